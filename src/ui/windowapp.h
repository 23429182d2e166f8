#pragma once
// The window mode of the program: settings and language at start, the main
// window and its message loop, the settings written at the end.

namespace qelm {

// Runs the program with its main window; returns the exit code.
int RunWindowMode(int argc, char** argv);

}  // namespace qelm
