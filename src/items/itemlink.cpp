/*
 * Builds, parses and converts item addresses as text; only ItemLink reads the database, for an
 * anchor's note. Parsing rests on DatabasePartEnd, which LinkDatabasePath, LinkPathStart and
 * PathField build on in turn, so field lookups work on full and relative addresses alike.
 * StoredLinkForm and FullLinkForm convert between a full address of one database and its relative
 * Links-table form.
 */
#include "items/itemlink.h"

#include <cctype>
#include <charconv>

#include "db/tdb.h"

namespace qelm {
namespace {

// Byte by byte, so the copy keeps the input's length and a position found in it is valid in the
// original.
std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string Backslashed(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '/') c = '\\';
  return r;
}

// The "/"-separated fields from the path word on: 0 the path word, 1 the
// identifier, 2 the sub-identifier.
std::string_view PathField(std::string_view link, int index) {
  // LinkPathStart is 1-based: for "/notes/12/7" it is 2, pos is 1, and fields 0, 1 and 2 are
  // "notes", "12" and "7".
  size_t pos = LinkPathStart(link) - 1;
  if (pos > link.size()) return {};
  std::string_view rest = link.substr(pos);
  for (int i = 0; i < index; ++i) {
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    rest.remove_prefix(slash + 1);
  }
  return rest.substr(0, rest.find('/'));
}

// Where the database part of a full address ends (after its ".qelm"), or
// npos. The path words and identifiers that follow never hold ".qelm", so
// the last ".qelm" followed by "/" or the end is the file's own extension
// even when a folder of the path is named like a database.
size_t DatabasePartEnd(std::string_view link) {
  std::string lower = LowerAscii(link);
  size_t best = std::string::npos;
  for (size_t p = lower.find(".qelm"); p != std::string::npos; p = lower.find(".qelm", p + 1)) {
    size_t end = p + 5;
    if (end == lower.size() || lower[end] == '/') best = end;
  }
  if (best == std::string::npos) {
    // With no match followed by "/" or the end, the first ".qelm" ends the part.
    size_t first = lower.find(".qelm");
    if (first != std::string::npos) best = first + 5;
  }
  return best;
}

}  // namespace

std::string ItemLinkOf(std::string_view databaseName, TItemType itemType, int64_t idParent, int64_t idItem,
                       int64_t idNote) {
  std::string head = std::string(kItemLinkScheme) + std::string(databaseName);
  switch (itemType) {
    case itNoteTab:
      return head + "/notes/" + std::to_string(idParent) + "/" + std::to_string(idItem);
    case itAnchor:
      return head + "/notes/" + std::to_string(idNote) + "/" + std::to_string(idParent) + "/" +
             std::to_string(idItem);
    default: {
      const char* word = KindInfo(itemType).LinkPath;
      // A kind without a path word, such as attachments, has no address.
      if (!word) return {};
      return head + "/" + word + "/" + std::to_string(idItem);
    }
  }
}

std::string ItemLink(TDB& db, TItemType itemType, int64_t idParent, int64_t idItem) {
  int64_t idNote = 0;
  if (itemType == itAnchor) {
    idNote = db.ReadFieldAsInt64("select idNote from NoteTabEditView where idNoteTab=:P0", idParent);
    if (idNote < 0) idNote = 0;
  }
  return ItemLinkOf(db.DatabaseName(), itemType, idParent, idItem, idNote);
}

bool IsItemLink(std::string_view text) {
  return text.size() >= kItemLinkScheme.size() && LowerAscii(text.substr(0, kItemLinkScheme.size())) == kItemLinkScheme;
}

std::string LinkDatabasePath(std::string_view link) {
  size_t end = DatabasePartEnd(link);
  if (end == std::string::npos || end <= kItemLinkScheme.size()) return {};
  return Backslashed(link.substr(kItemLinkScheme.size(), end - kItemLinkScheme.size()));
}

bool LinkIsOfDatabase(std::string_view link, std::string_view databaseName) {
  if (databaseName.empty()) return false;
  std::string path = LinkDatabasePath(link);
  // Both sides pass through Backslashed and LowerAscii, so "C:/X.qelm" in a link matches the name
  // "c:\x.qelm".
  return !path.empty() && LowerAscii(path) == LowerAscii(Backslashed(databaseName));
}

size_t LinkPathStart(std::string_view link) {
  std::string path = LinkDatabasePath(link);
  if (!path.empty()) return path.size() + 9;
  return !link.empty() && link[0] == '/' ? 2 : 1;
}

TItemType LinkItemType(std::string_view link) {
  std::string_view word = PathField(link, 0);
  if (word == "contacts") return itContact;
  if (word == "notes") return itNote;
  if (word == "tasks") return itTask;
  if (word == "todos") return itToDo;
  if (word == "mails") return itMessage;
  if (word == "passwords") return itPassEntry;
  // Note tab and anchor addresses also begin with "notes" and so report itNote.
  return kNoLinkItemType;
}

int64_t LinkItemID(std::string_view link) {
  std::string_view field = PathField(link, 1);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  // "/notes/12/7" gives 12; a missing field, "x" or "12a" gives 0.
  if (ec != std::errc() || p != field.data() + field.size()) return 0;
  return v;
}

std::string LinkSubID(std::string_view link) { return std::string(PathField(link, 2)); }

std::string StoredLinkForm(std::string_view link, std::string_view databaseName) {
  if (!LinkIsOfDatabase(link, databaseName)) return std::string(link);
  // Keeps from the "/" before the path word: in the example above position 18 - 2 = 16 from 0,
  // leaving "/notes/3".
  return std::string(link.substr(LinkPathStart(link) - 2));
}

bool LinkFitsRow(std::string_view link, std::string_view databaseName) {
  return StoredLinkForm(link, databaseName).size() <= kMaxLinkBytes;
}

std::string FullLinkForm(std::string_view stored, std::string_view databaseName) {
  // Only a relative form, which starts with "/", gets the prefix, so an address of another
  // database, stored as written, comes back unchanged.
  if (!stored.empty() && stored[0] == '/')
    return std::string(kItemLinkScheme) + std::string(databaseName) + std::string(stored);
  return std::string(stored);
}

}  // namespace qelm
