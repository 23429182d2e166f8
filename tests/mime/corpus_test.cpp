// Real mail from the two corpora Debian ships: every message is parsed, its
// attachments cut out and put back. The kept bytes are the original minus
// the cut ranges, the cut bytes are the extracted parts' own, the decoded
// contents are what GMime itself decodes, and the rejoined message is the
// original byte for byte.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "mime/mailheaders.h"
#include "mime/sourcecut.h"

namespace qelm {
namespace {
namespace fs = std::filesystem;

const char* const kCorpora[] = {
    "/usr/lib/python3.11/test/test_email/data",
    "/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata",
};

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const char* dir : kCorpora) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && ((name.starts_with("msg_") && ext == ".txt") || ext == ".raw" || ext == ".golden"))
        files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The leaves of a message as GMime decodes them on its own: a plain parse
// (no persisted stream) walked in source order without entering attached
// messages, each part written out through its data wrapper.
std::vector<std::string> GMimeLeafContents(const std::string& source) {
  std::vector<std::string> contents;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(source.data(), source.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  if (!message) return contents;
  std::vector<GMimeObject*> todo{g_mime_message_get_mime_part(message)};
  while (!todo.empty()) {
    GMimeObject* o = todo.back();
    todo.pop_back();
    if (!o) continue;
    if (GMIME_IS_MULTIPART(o)) {
      for (int i = g_mime_multipart_get_count(GMIME_MULTIPART(o)) - 1; i >= 0; --i)
        todo.push_back(g_mime_multipart_get_part(GMIME_MULTIPART(o), i));
      continue;
    }
    std::string data;
    if (GMIME_IS_PART(o)) {
      if (GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(o))) {
        GMimeStream* out = g_mime_stream_mem_new();
        g_mime_data_wrapper_write_to_stream(w, out);
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
        data.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
        g_object_unref(out);
      }
    }
    contents.push_back(data);
  }
  g_object_unref(message);
  return contents;
}

TEST(MailCorpusTest, EveryMessageCutsAndRejoinsExactly) {
  const auto files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "the mail corpora are not installed (scripts/setup.sh installs them)";
  int parts = 0, messagesWithParts = 0, leaves = 0, leavingLeaves = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string source = ReadFile(file);
    TMimeMessage message(source);
    const std::vector<TExtractedPart> extracted = message.ExtractAttachments();
    const std::string kept = extracted.empty() ? source : CutSource(source, extracted);

    // The kept bytes are the original without the cut ranges, in order.
    std::string expectedKept;
    size_t pos = 0;
    size_t removed = 0;
    for (const TExtractedPart& p : extracted) {
      for (const TSourceCut& c : p.Cuts) {
        ASSERT_GE(c.Offset, pos);
        ASSERT_EQ(source.compare(c.Offset, c.Bytes.size(), c.Bytes), 0);
        expectedKept += source.substr(pos, c.Offset - pos);
        pos = c.Offset + c.Bytes.size();
        removed += c.Bytes.size();
      }
    }
    expectedKept += source.substr(pos);
    EXPECT_EQ(kept, expectedKept);
    EXPECT_EQ(kept.size() + removed, source.size());
    EXPECT_EQ(RestoreSource(kept, extracted), source);

    // Decoded contents equal GMime's own decoding of the same leaves.
    const auto gmime = GMimeLeafContents(source);
    ASSERT_EQ(gmime.size(), message.Leaves().size());
    for (const TExtractedPart& p : extracted) {
      ASSERT_GE(p.Leaf, 0);
      // Attached messages are their bytes as written; invitations are converted.
      if (!p.Invitation && p.ContentType != "message/rfc822" && p.ContentType != "message/global") {
        EXPECT_EQ(p.Data, gmime[static_cast<size_t>(p.Leaf)]) << p.FileName;
      }
      EXPECT_FALSE(p.FileName.empty());
    }
    for (size_t i = 0; i < message.Leaves().size(); ++i) {
      const TMimeLeaf& leaf = message.Leaves()[i];
      ++leaves;
      if (leaf.Leaves) ++leavingLeaves;
      // One classifier: a leaf leaves iff a part was made from it.
      const bool made = std::any_of(extracted.begin(), extracted.end(),
                                    [&](const TExtractedPart& p) { return p.Leaf == static_cast<int>(i); });
      EXPECT_EQ(made, leaf.Leaves) << i;
      const bool emptyBody = message.Leaves().size() == 1 && leaf.ContentStart == leaf.ContentEnd;
      if (leaf.Attachment && !leaf.Leaves && !leaf.Protected && !emptyBody && !message.IsReadReceipt())
        ADD_FAILURE() << "attachment " << i << " (" << leaf.MimeType << ") could not be cut";
    }

    // A kept source holds no more attachments to move.
    if (!extracted.empty()) {
      TMimeMessage again(kept);
      EXPECT_TRUE(again.ExtractAttachments().empty());
      ++messagesWithParts;
    }
    parts += static_cast<int>(extracted.size());
  }
  std::printf("%zu messages, %d leaves, %d leaving, %d parts from %d messages\n", files.size(), leaves,
              leavingLeaves, parts, messagesWithParts);
  EXPECT_GT(parts, 20);
}

}  // namespace
}  // namespace qelm
