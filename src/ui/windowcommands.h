#pragma once
// The window's OK and Analyze buttons run the same command steps as
// `qelmarch archive` and `qelmarch dupes`: the window adds the sign-in it
// holds, the review window and the message boxes of the reports.
namespace qelm {

class TMainForm;

// Sets the form's OnRunArchive and OnRunDupes. Main thread.
void ConnectCommands(TMainForm& form);

}  // namespace qelm
