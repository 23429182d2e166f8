/*
 * Holds one TItemKindInfo row per kind, indexed by the kind's enum value, and encodes and decodes
 * the kind an identifier carries. KindInfo guards the table index, NewItemID reads the row's
 * IdWidth to choose between the two identifier layouts, and ItemTypeOfID reads either layout back.
 */
#include "items/itemtypes.h"

#include "base/random.h"

namespace qelm {
namespace {

// Rows follow the enum order, so kKinds[t] describes kind t, each row giving its fields in
// TItemKindInfo order; the itMailAccount row holds only width 64, and itMailFolder only a load
// source and width 32.
constexpr TItemKindInfo kKinds[kItemTypeCount] = {
    {"ContactEditView", "idContact", nullptr, "ContactEditView C", "contacts", 64, "HistContactView",
     "idContact,LastChanged,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,Picture",
     "ContactEditView"},
    {"GroupEditView", "idContact", "idParent", "GroupFullView C", "contacts", 64, "HistGroupView",
     "idContact,LastChanged,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,0,0,0",
     "GroupEditView"},
    {"NoteEditView", "idNote", "idParent", "NoteFullView", "notes", 64, "HistNoteView",
     "idNote,0,0,LastChanged,LastChanged,Title,0,IconIndex,0,0,idEditor,ReadAccess,WriteAccess,Tags,0,LastChanged",
     "NoteFullView"},
    {"TaskEditView", "idTask", "idParent", "TaskFullView", "tasks", 64, "HistTaskView",
     "idTask,0,LastChanged,LastChanged,StartTime,EndTime,Title,Location,Text,Priority,Completion,Exclusive,"
     "Repeating,AllDay,Completed,Category,0,0,idEditor,ReadAccess,WriteAccess,Text2,Tags,0,Calendar,null",
     "TaskFullView"},
    {"ToDoEditView", "idToDo", "idParent", "ToDoFullView", "todos", 64, "HistToDoView",
     "idToDo,0,0,LastChanged,LastChanged,Title,Text,StartTime,EndTime,Location,Priority,Completion,Completed,"
     "Category,0,0,ShowInSch,idEditor,ReadAccess,WriteAccess,Text2,Tags,FieldsData,FieldsData2,Floating,0",
     "ToDoFullView"},
    {"AttachmentEditView", "idAttachment", "idParent", nullptr, nullptr, 64, nullptr, nullptr, "AttachmentFullView"},
    {"NoteTabEditView", "idNoteTab", "idNote", "NoteTabFullView", nullptr, 64, "HistNoteTabView",
     "idNoteTab,LastChanged,Name,Text,FormatedText,0,Color,0,idEditor,ReadAccess,WriteAccess,Text2,BackColor,null",
     "NoteTabEditView"},
    {"MessageView", "idMessage", nullptr, "MessageView M", "mails", 64, nullptr, nullptr, "MessageView"},
    {nullptr, nullptr, nullptr, "MailFolderView", nullptr, 32, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 64, nullptr, nullptr, nullptr},
    {"PassEntryEditView", "idPassEntry", nullptr, "PassEntryFullView", "passwords", 64, "HistPassEntryView",
     "idPassEntry,LastChanged,LastChanged,Subject,FieldsData,idEditor,ReadAccess,WriteAccess,FieldsData2,Tags,"
     "IconIndex",
     "PassEntryEditView"},
    {"PassGroupEditView", "idPassGroup", "idParent", "PassGroupFullView", "passwords", 64, nullptr, nullptr,
     "PassGroupEditView"},
    {"NoteTreeEditView", "idNoteTree", nullptr, "NoteTreeFullView", nullptr, 32, nullptr, nullptr,
     "NoteTreeEditView"},
    {"ToDoListEditView", "idToDoList", nullptr, "ToDoListFullView", nullptr, 32, nullptr, nullptr,
     "ToDoListEditView"},
    {"MailIdentityView", "idIdentity", nullptr, "MailIdentityView", nullptr, 64, nullptr, nullptr,
     "MailIdentityView"},
    {"MailSMTPServerView", "idServer", nullptr, "MailSMTPServerView", nullptr, 64, nullptr, nullptr,
     "MailSMTPServerView"},
    {"AnchorEditView", "idAnchor", "idParent", "AnchorFullView", nullptr, 32, nullptr, nullptr, "AnchorFullView"},
    {"CalendarEditView", "idCalendar", nullptr, "CalendarFullView", nullptr, 32, nullptr, nullptr,
     "CalendarFullView"},
};

constexpr uint64_t kLow56 = (uint64_t(1) << 56) - 1;
constexpr uint64_t kBelowMax = uint64_t(0x7FFFFFFFFFFFFFFF);  // 2^63 - 1

}  // namespace

const TItemKindInfo& KindInfo(TItemType t) {
  // A kind out of range gets a value-initialised row: every pointer null and IdWidth 0.
  static const TItemKindInfo kNone{};
  return t < kItemTypeCount ? kKinds[t] : kNone;
}

int64_t NewItemID(TItemType t) {
  // An anchor (16) gets 16 << 24 plus fewer than 2^24 random values, so its identifier lies from
  // 0x10000000 to 0x10FFFFFF and fits in 32 bits; any other width, the 0 of an unknown kind
  // included, takes the 56-bit layout.
  if (KindInfo(t).IdWidth == 32)
    return (static_cast<int64_t>(t) << 24) | static_cast<int64_t>(RandomBelow(uint64_t(1) << 24));
  // The random value, below 2^63 - 1, is masked to its low 56 bits, so the kind alone fills the
  // top byte: a note (2) gets an identifier from 2 << 56 up.
  return static_cast<int64_t>((static_cast<uint64_t>(t) << 56) | (RandomBelow(kBelowMax) & kLow56));
}

TItemType ItemTypeOfID(int64_t id) {
  uint64_t u = static_cast<uint64_t>(id);
  // A value with no bits above bit 31 is first read as a 32-bit key, its kind taken from bits 24
  // to 31; only the five 32-bit kinds are accepted there.
  if ((u >> 32) == 0) {
    unsigned k = static_cast<unsigned>((u >> 24) & 0xFF);
    if (k == itMailFolder || k == itNoteTree || k == itToDoList || k == itAnchor || k == itCalendar)
      return static_cast<TItemType>(k);
  }
  unsigned top = static_cast<unsigned>(u >> 56);
  // Otherwise the kind is the top byte; 0, every negative identifier and any top byte of 18 or
  // more give itContact.
  return top < kItemTypeCount ? static_cast<TItemType>(top) : itContact;
}

}  // namespace qelm
