// Real mail from the corpora Debian ships, stored and read back, plain and
// enciphered: the Headers and Body columns, inflated by zlib itself, hold
// exactly the source with the attachments cut out; the attachment rows hold
// exactly the extracted parts; and the message put back together from the
// rows is the original byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "items/attachment.h"
#include "mail/mailfixture.h"
#include "mail/messagesource.h"
#include "sample/sample_mail.h"
#include "mime/sourcecut.h"

namespace qelm {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class MessageCorpusTest : public test::TMailDBTest {};

TEST_P(MessageCorpusTest, EveryMessageComesBackFromItsRows) {
  const std::vector<std::string> files = MailCorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no MIME corpus installed (scripts/setup.sh installs them)";
  std::map<int64_t, std::string> originals;
  {
    TMessageList list(FDB);
    for (const std::string& file : files) {
      const std::string source = ReadFile(file);
      TMessage& m = NewMessage(list, source);
      originals[m.idItem()] = file;
    }
    list.Store(false);
    // Identifiers are final once stored.
    originals.clear();
    for (int i = 0; i < list.Count(); ++i) originals[list[i].idItem()] = files[static_cast<size_t>(i)];
  }
  Reopen();
  TMessageList list(FDB);
  list.LoadAll();
  ASSERT_EQ(list.Count(), static_cast<int>(files.size()));
  int withAttachments = 0;
  for (int i = 0; i < list.Count(); ++i) {
    TMessage& m = list[i];
    const std::string& file = originals.at(m.idItem());
    const std::string original = ReadFile(file);
    const TMovedAttachments moved = MoveAttachmentsOut(original);

    const std::optional<std::string> headers = RawColumn(m.idItem(), "Headers");
    const std::optional<std::string> body = RawColumn(m.idItem(), "Body");
    std::optional<std::string> h = headers ? test::ForeignInflate(*headers) : std::string();
    std::optional<std::string> b;
    if (body) b = test::ForeignInflate(*body);
    ASSERT_TRUE(h.has_value()) << file;
    ASSERT_EQ(body.has_value(), b.has_value()) << file;
    EXPECT_EQ(JoinStoredSource(*h, b ? std::optional<std::string_view>(*b) : std::nullopt), moved.Kept) << file;

    m.Attachments().Load(true);
    ASSERT_EQ(m.Attachments().Count(), static_cast<int>(moved.Parts.size())) << file;
    std::vector<std::string> stored, extracted;
    for (int k = 0; k < m.Attachments().Count(); ++k) stored.push_back(m.Attachments()[k].Data());
    for (const TExtractedPart& p : moved.Parts) extracted.push_back(p.Data);
    std::sort(stored.begin(), stored.end());
    std::sort(extracted.begin(), extracted.end());
    EXPECT_EQ(stored, extracted) << file;
    if (!moved.Parts.empty()) ++withAttachments;

    EXPECT_EQ(m.SourceFull(), original) << file;
    EXPECT_EQ(m.Size(), static_cast<int32_t>(original.size())) << file;
  }
  EXPECT_GT(withAttachments, 20);
}

QELM_ALL_CIPHERS(MessageCorpusTest);

}  // namespace
}  // namespace qelm
