#pragma once
// Item addresses: "qelm://", the database name (a file path, or a server
// name and a path), "/", the path word of the item's kind, "/" and the
// identifier in decimal; a note tab adds "/" and its identifier to its
// note's address, an anchor "/" and its identifier to its tab's. Path
// words: "contacts" (contacts and groups), "notes", "tasks", "todos",
// "mails", "passwords" (entries and groups).
//
// The Links table stores an address into its own database relative: from
// the "/" before the path word on. A database name is recognised inside an
// address only when it holds ".qelm" (the extension of database files);
// any other address is kept and compared as written.
//
// Pure text functions apart from ItemLink, which may read the note of an
// anchor's tab.
#include <cstdint>
#include <string>
#include <string_view>

#include "items/itemtypes.h"

namespace qelm {

class TDB;

inline constexpr std::string_view kItemLinkScheme = "qelm://";
// LinkItemType of an address naming no kind it knows.
inline constexpr TItemType kNoLinkItemType = static_cast<TItemType>(255);

// The address of an item of db. For itNoteTab idParent is the note; for
// itAnchor idParent is the tab (its note is read from the database). Empty
// for kinds that have no addresses.
std::string ItemLink(TDB& db, TItemType itemType, int64_t idParent, int64_t idItem);
// The address made from a database name; idNote is used for anchors only.
std::string ItemLinkOf(std::string_view databaseName, TItemType itemType, int64_t idParent, int64_t idItem,
                       int64_t idNote = 0);

// The text begins with "qelm://" (in any letter case).
bool IsItemLink(std::string_view text);
// The database part of an address with every "/" made "\" (empty when the
// address names no ".qelm" file).
std::string LinkDatabasePath(std::string_view link);
// The address names the database called databaseName (the path compared
// with "/" and "\" alike and without regard to letter case).
bool LinkIsOfDatabase(std::string_view link, std::string_view databaseName);
// 1-based position of the path word: after the database part of a full
// address, after the leading "/" of a relative one, else 1.
size_t LinkPathStart(std::string_view link);
// The kind named by the path word (itContact for "contacts", itNote,
// itTask, itToDo, itMessage, itPassEntry), kNoLinkItemType otherwise.
TItemType LinkItemType(std::string_view link);
// The identifier after the path word (0 when it is not a number).
int64_t LinkItemID(std::string_view link);
// The field after the identifier (a note tab's identifier), as text.
std::string LinkSubID(std::string_view link);

// The form stored in the Links table: relative for an address of the
// database called databaseName, else the address as written.
std::string StoredLinkForm(std::string_view link, std::string_view databaseName);
// The Link column of the Links table holds at most this many bytes.
inline constexpr size_t kMaxLinkBytes = 200;
// The stored form of the address fits a link row (a longer one stays in
// its text as an address).
bool LinkFitsRow(std::string_view link, std::string_view databaseName);
// The full address of a stored form: a relative one gets "qelm://" and the
// database name in front.
std::string FullLinkForm(std::string_view stored, std::string_view databaseName);

}  // namespace qelm
