// Moving the attachments out of one large message (about 100 MB: a text
// body and a base64 attachment): the time of parse + cut against GMime
// decoding the same message on its own, and the peak memory of parse + cut
// in copies of the source (the source itself counts as one).
#include <gmime/gmime.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "benchutil.h"
#include "mime/sourcecut.h"

using namespace qelm;

namespace {

// Resident and peak resident size in bytes (the peak is reset by
// ResetPeak, which Linux allows since 4.0).
size_t StatusValue(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
  }
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string Base64Lines(size_t bytes) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(bytes / 3 * 4 + bytes / 57 * 2 + 8);
  uint32_t x = 12345;
  for (size_t done = 0; done < bytes; done += 57) {
    for (int k = 0; k < 76; ++k) {
      x = x * 1103515245 + 12345;
      out += kDigits[(x >> 16) & 63];
    }
    out += "\r\n";
  }
  return out;
}

std::string BigMessage(size_t attachmentBytes) {
  std::string s =
      "From: a@x\r\nTo: b@y\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"BIG\"\r\n\r\n--BIG\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nSee the attachment.\r\n--BIG\r\n"
      "Content-Type: application/octet-stream; name=\"big.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  s += Base64Lines(attachmentBytes);
  s += "--BIG--\r\n";
  return s;
}

// GMime on its own: a parse over a copy of the source and every leaf
// decoded into memory.
size_t GMimeDecodeAll(const std::string& source) {
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(source.data(), source.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  size_t total = 0;
  GMimeObject* root = g_mime_message_get_mime_part(message);
  GMimePartIter* it = g_mime_part_iter_new(root);
  do {
    GMimeObject* o = g_mime_part_iter_get_current(it);
    if (o && GMIME_IS_PART(o)) {
      GMimeStream* out = g_mime_stream_mem_new();
      g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(o)), out);
      total += g_mime_stream_length(out);
      g_object_unref(out);
    }
  } while (g_mime_part_iter_next(it));
  g_mime_part_iter_free(it);
  g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return total;
}

}  // namespace

int main() {
  const size_t before = StatusValue("VmRSS");
  const std::string source = BigMessage(75u * 1000 * 1000);
  const double mb = static_cast<double>(source.size()) / 1e6;
  std::printf("message of %.1f MB\n", mb);

  ResetPeak();
  size_t parts = 0, kept = 0;
  {
    TMovedAttachments moved = MoveAttachmentsOut(source);
    parts = moved.Parts.size();
    kept = moved.Kept.size();
  }
  const size_t peak = StatusValue("VmHWM");
  std::printf("parse + cut: %zu part(s) out, %zu bytes kept; peak %.1f MB = %.2f copies of the source "
              "(the source included)\n",
              parts, kept, static_cast<double>(peak - before) / 1e6,
              static_cast<double>(peak - before) / static_cast<double>(source.size()));

  bench::Compare("parse + cut of one large message (baseline: GMime parse and decode of every part)",
                 {{"GMime decode all", [&] { GMimeDecodeAll(source); }, {}},
                  {"MoveAttachmentsOut", [&] { MoveAttachmentsOut(source); }, {}}},
                 3);
  return 0;
}
