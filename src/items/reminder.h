#pragma once
// Reminders of tasks and to-dos (Reminders rows keyed by the owner) and the
// participants of a meeting (ParticipantView rows keyed by the owner).
// Both are created lazily by their owner and written with it; their
// setters mark the owner changed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/datetime.h"

namespace qelm {

class TBaseTask;
class TDB;
class TSQL;

class TReminder {
 public:
  explicit TReminder(TBaseTask* owner);
  int64_t idReminder() const { return FidReminder; }
  void SetidReminder(int64_t value) { FidReminder = value; }
  TBaseTask* Owner() const { return FOwner; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

  TDateTime Time() const { return FTime; }
  void SetTime(TDateTime value);
  int SoundType() const { return FSoundType; }
  void SetSoundType(int value);
  const std::string& SoundFile() const { return FSoundFile; }
  void SetSoundFile(const std::string& value);
  int MessageType() const { return FMessageType; }
  void SetMessageType(int value);
  const std::string& MessageText() const { return FMessageText; }
  void SetMessageText(const std::string& value);
  const std::string& RunProgram() const { return FRunProgram; }
  void SetRunProgram(const std::string& value);
  const std::string& Email() const { return FEmail; }
  void SetEmail(const std::string& value);

  // No reminder: time 0, defaults elsewhere.
  void Reset();
  // Values of another reminder (not its identifier unless withID).
  void Assign(const TReminder& other, bool withID);
  // The seven reminder columns starting at column first (idReminder,
  // ShowTime, SoundType, SoundFile, MessageType, MessageText, RunProgram).
  void LoadFromRow(TSQL& sql, int first);
  // With a time: update, else insert; without: removes the owner's
  // reminders.
  void Store(bool inTransaction);

 private:
  friend class TReminderList;
  friend class TBaseTask;
  friend class TTaskRepeatInfo;
  void Changed();

  TBaseTask* FOwner;
  int64_t FidReminder;
  bool FModified = false;
  TDateTime FTime = 0;
  int FSoundType = 0;
  std::string FSoundFile;
  int FMessageType = 1;
  std::string FMessageText;
  std::string FRunProgram;
  std::string FEmail;
};

class TReminderList {
 public:
  explicit TReminderList(TBaseTask* owner) : FOwner(owner) {}
  int Count() const { return static_cast<int>(FItems.size()); }
  TReminder& operator[](int i) const { return *FItems[i]; }
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

  // The owner's reminders; includeViewed also those the user dismissed.
  void Load(bool includeViewed);
  TReminder& AddNew();
  void Delete(int index);
  void Clear();
  void Assign(const TReminderList& other);
  // Every reminder's time moves by delta.
  void ChangeTime(TDateTime delta);
  int IndexOfReminder(int64_t id) const;
  TReminder* FindReminder(int64_t id) const;
  void Store(bool inTransaction);

  // Gives each owner without a reminder list its list, loaded as Load
  // would; many owners with one pass over the reminders instead of one
  // select each.
  static void LoadMany(const std::vector<TBaseTask*>& owners, bool includeViewed);

 private:
  TBaseTask* FOwner;
  bool FModified = false;
  std::vector<std::unique_ptr<TReminder>> FItems;
};

enum TParticipantStatus : uint8_t {
  tpsNeedsAction,
  tpsAccepted,
  tpsDeclined,
  tpsTentative,
  tpsOrganizer,
  tpsOrganizerCancelled
};

class TParticipant {
 public:
  explicit TParticipant(TBaseTask* owner);
  int64_t idParticipant() const { return FidParticipant; }
  bool Modified() const { return FModified; }
  const std::string& Email() const { return FEmail; }
  void SetEmail(const std::string& value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  int64_t idContact() const { return FidContact; }
  void SetidContact(int64_t value);
  bool Optional() const { return FOptional; }
  void SetOptional(bool value);
  TParticipantStatus Status() const { return FStatus; }
  void SetStatus(TParticipantStatus value);
  bool InviteAsked() const { return FInviteAsked; }
  void SetInviteAsked(bool value);
  bool InviteSent() const { return FInviteSent; }
  void SetInviteSent(bool value);

  void Store(TDB& db);

 private:
  friend class TParticipantList;
  template <typename T>
  void Set(T& field, const T& value);

  TBaseTask* FOwner;
  int64_t FidParticipant;
  bool FModified = true;
  std::string FEmail, FName;
  int64_t FidContact = 0;
  bool FOptional = false;
  TParticipantStatus FStatus = tpsNeedsAction;
  bool FInviteAsked = false, FInviteSent = false;
};

class TParticipantList {
 public:
  explicit TParticipantList(TBaseTask* owner) : FOwner(owner) {}
  int Count() const { return static_cast<int>(FItems.size()); }
  TParticipant& operator[](int i) const { return *FItems[i]; }
  bool Modified() const { return FModified; }
  // The organizer changed: the rows are rewritten at the next store.
  void SetModifiedForOrganizer() { FModified = true; }
  // Whether the next store rewrites the rows (false: it writes only the
  // participants changed one by one).
  void SetModified(bool value) { FModified = value; }

  // The owner's participants; the organizer row becomes the owner's
  // organizer.
  void Load();
  // Gives each owner without a participant list its list, loaded as Load
  // would; many owners with one pass over the participants instead of one
  // select each.
  static void LoadMany(const std::vector<TBaseTask*>& owners);
  void Store(bool inTransaction);
  void Assign(const TParticipantList& other, bool fullCopy);
  TParticipant& AddNew();
  void Delete(int index);
  void Clear();
  // "Name <mail>" entries joined by ","; the mail alone without a name.
  std::string AsText() const;
  std::string AsTextList(bool namesOnly) const;
  // Case-insensitive match of the e-mail address.
  TParticipant* FindByAddress(const std::string& email) const;
  int IndexOfParticipant(int64_t id) const;

 private:
  // Appends the participant of the current row (columns from first on:
  // idParticipant,Name,EMail,idContact,status,optional,asked,sent).
  void ReadRow(TSQL& sql, int first);
  // Moves the organizer row onto the owner.
  void TakeOrganizer();

  TBaseTask* FOwner;
  bool FModified = false;
  std::vector<std::unique_ptr<TParticipant>> FItems;
};

// A new random identifier for reminders and participants.
int64_t NewRecordID();

}  // namespace qelm
