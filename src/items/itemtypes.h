#pragma once
// The 18 item kinds, the database objects behind each kind, and the item
// identifiers that carry their kind.
//
// An identifier tells its table: the kinds with 32-bit keys (mail folders,
// note trees, to-do lists, anchors, calendars) use kind << 24 | 24 random
// bits; every other kind uses kind << 56 | 56 random bits. 0 means "none";
// so do -1 and, for parents, every value from -999 to 0.
#include <cstdint>

namespace qelm {

// The classes of the kinds, each deriving from TQELMItem and held in a
// list deriving from TQELMItemList (one header per family):
//   itContact, itContGroup      TContact, TContactGroup / TContactList, TGroupList   contact.h
//   itNote, itNoteTab           TNote, TNoteTab / TNoteList, TNoteTabList            note.h
//   itNoteTree, itToDoList      TTreeInfo / TNoteTreeInfoList, ... (tree records)    treeinfo.h, note.h
//   itTask                      TTask / TTaskList (over TBaseTask/TBaseTaskList)     task.h
//   itToDo                      TToDo / TToDoList (over TBaseTask/TBaseTaskList)     todo.h
//   itCalendar                  TCalendar / TCalendarList                            calendar.h
//   itAttachment                TAttachment / TAttachmentList                        attachment.h
//   itAnchor                    TAnchor / TAnchorList                                anchor.h
//   itPassEntry, itPassGroup    TPassEntry, TPassGroup / lists of each               password.h
//   itMessage, itMailFolder     TMessage, TMailFolder / lists of each                mail.h
//   itMailAccount, itMailIdentity, itSMTPServer   the mail records                   mailaccount.h
// Links of every kind are in links.h, item addresses in itemlink.h. The
// families not built yet follow the same pattern.
enum TItemType : uint8_t {
  itContact = 0,
  itContGroup = 1,
  itNote = 2,
  itTask = 3,
  itToDo = 4,
  itAttachment = 5,
  itNoteTab = 6,
  itMessage = 7,
  itMailFolder = 8,
  itMailAccount = 9,
  itPassEntry = 10,
  itPassGroup = 11,
  itNoteTree = 12,
  itToDoList = 13,
  itMailIdentity = 14,
  itSMTPServer = 15,
  itAnchor = 16,
  itCalendar = 17,
};
inline constexpr int kItemTypeCount = 18;

// A set of kinds: kind n is bit n.
using TItemTypes = uint32_t;
constexpr TItemTypes ItemTypeBit(TItemType t) { return TItemTypes(1) << t; }
constexpr bool HasItemType(TItemTypes set, TItemType t) { return (set & ItemTypeBit(t)) != 0; }

// What the database holds for one kind; nullptr where the kind has none.
struct TItemKindInfo {
  const char* EditView;     // rows are tested, trashed and deleted here
  const char* IdColumn;
  const char* ParentColumn;
  const char* LoadSource;   // what a list loads from (with its alias)
  const char* LinkPath;     // the path part of the kind's item addresses
  int IdWidth;              // 32 or 64
  const char* HistoryView;  // earlier versions, where the kind keeps them
  const char* HistoryColumns;
  const char* InfoSource;   // TQELMItemInfoList loads of whole tables
};
const TItemKindInfo& KindInfo(TItemType t);

// Kinds whose new items are put last among their siblings by index.
inline constexpr TItemTypes kOrderedKinds = 0x23956;
// Kinds whose children are trashed before their parent, and whose deleted
// items are forgotten by their children's cached parent.
inline constexpr TItemTypes kTreeKinds = ItemTypeBit(itContGroup) | ItemTypeBit(itNote) | ItemTypeBit(itToDo) |
                                         ItemTypeBit(itMailFolder) | ItemTypeBit(itPassGroup);
inline constexpr TItemTypes kTreeDeleteKinds = kTreeKinds | ItemTypeBit(itTask);

// A new identifier of kind t (never from a database generator).
int64_t NewItemID(TItemType t);
// The kind an identifier carries; itContact for 0 and for unknown kinds.
TItemType ItemTypeOfID(int64_t id);
// 0 and -1 stand for "no item".
constexpr bool IsNoItemID(int64_t id) { return id == 0 || id == -1; }
// Parents from -999 to 0 stand for "top level".
constexpr bool IsNoParentID(int64_t id) { return id >= -999 && id <= 0; }

// All 64 user bits: an item everybody may read or write.
inline constexpr uint64_t kAllAccess = ~uint64_t(0);

}  // namespace qelm
