#include "ui/windowcommands.h"

#include <string>

#include "commands/archive.h"
#include "commands/dupes.h"
#include "env/front.h"
#include "env/langstr.h"
#include "env/params.h"
#include "sync/archive.h"
#include "ui/mainform.h"
#include "ui/resultform.h"

namespace qelm {

namespace {

// The database the window names: a local file, or server and path (a
// server typed as "\\host" and a path typed as "\\host\path" are used
// without the host's backslashes).
std::string ServerOf() {
  std::string server = Server1;
  if (server.rfind("\\\\", 0) == 0) server.erase(0, 2);
  return server;
}

std::string SourceOf(const TMainFormChoice& choice) {
  if (choice.Local) return choice.SourcePath;
  std::string server = ServerOf(), path = choice.SourcePath;
  if (path.rfind("\\\\", 0) == 0) {
    size_t slash = path.find('\\', 2);
    path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  }
  return server + ":" + path;
}

// After a source was opened: the server and the login (with its password
// when the user wants it remembered), or the local file's password.
void RememberSource(const TMainFormChoice& choice) {
  if (choice.Local) {
    if (choice.RememberLocalPassword && !choice.LocalPassword.empty())
      AddToRecentList(Logins, "||" + choice.LocalPassword);
    return;
  }
  AddToRecentList(Servers, ServerOf());
  for (auto it = Logins.begin(); it != Logins.end(); ++it)
    if (it->substr(0, it->find('|')) == NetLogin1) {
      Logins.erase(it);
      break;
    }
  AddToRecentList(Logins, NetRememb1 ? NetLogin1 + "|" + NetPass1 : NetLogin1);
}

// The session's sign-in for the commands: the source's content password,
// and on a server the window's login.
void UseSignIn(const TMainFormChoice& choice) {
  LocalPassword = choice.LocalPassword;
  if (!choice.Local) {
    ServerLogin = NetLogin1;
    ServerPassword = NetPass1;
  }
}

// The archive command with the settings' options: the same steps as
// `qelmarch archive`; the report in a message box. A Cancel ends it
// without a message (what was committed stays, and the next run goes on).
void RunArchiveFromWindow(const TMainFormChoice& choice) {
  UseSignIn(choice);
  TArchiveCommand command;
  command.Source = SourceOf(choice);
  command.Options = ArchiveOptionsFromSettings();
  // The kinds this build cannot archive yet stay where they are.
  command.Options.ItemKinds &= kArchivableKinds;
  if (command.Options.ItemKinds == 0) {
    ShowMessageBox(LangText(8094), LangText(83), kMbOK | kMbIconInformation);
    return;
  }
  if (command.Options.Action == aaArchive) command.Archive = choice.ArchivePath;
  TArchiveOutcome outcome;
  TArchiveEnd end;
  try {
    end = RunArchiveCommand(command, outcome);
  } catch (const EArchiveRefused& e) {
    ShowMessageBox(e.what(), LangText(80), kMbOK | kMbIconError);
    return;
  }
  if (end == TArchiveEnd::NotOpened) return;
  RememberSource(choice);
  if (end == TArchiveEnd::Cancelled || end == TArchiveEnd::Declined) return;
  std::string text = ArchiveReportText(command.Options, outcome.Report);
  if (!outcome.CompressNote.empty()) text += "\n\n" + outcome.CompressNote;
  ShowMessageBox(text, LangText(83), kMbOK | kMbIconInformation);
}

// The duplicate command: search, review in the result window, delete
// what it leaves checked, report the number.
void RunDupes(QWidget* owner, const TMainFormChoice& choice) {
  UseSignIn(choice);
  TDupesCommand command = DupesCommandFromSettings(SourceOf(choice));
  if (command.Kinds == 0) {
    ShowMessageBox(LangText(8094), LangText(83), kMbOK | kMbIconInformation);
    return;
  }
  TDupesOutcome outcome;
  RunDupesCommand(
      command,
      [owner](TDupeReview& review) {
        TResultForm form(review, owner);
        return form.Execute();
      },
      outcome);
  if (outcome.Opened) RememberSource(choice);
  if (outcome.Deletion.Deleted != 0)
    ShowMessageBox(DupesReportText(outcome.Deletion.Deleted), LangText(8026), kMbOK | kMbIconInformation);
}

}  // namespace

void ConnectCommands(TMainForm& form) {
  form.OnRunArchive = [](const TMainFormChoice& choice) { RunArchiveFromWindow(choice); };
  form.OnRunDupes = [&form](const TMainFormChoice& choice) { RunDupes(&form, choice); };
}

}  // namespace qelm
