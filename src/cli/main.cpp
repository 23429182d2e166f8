// qelmarch: without arguments the main window; with a command a run without
// any window (no QApplication is even created, so it runs without a
// display).
#include "ui/windowapp.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  if (argc <= 1) return qelm::RunWindowMode(argc, argv);
  return qelm::RunCommandLine(argc, argv);
}
