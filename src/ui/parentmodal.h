#pragma once
// Dialogs that are modal towards their owner only: the owner's window takes
// no input while the dialog is open; the program's other windows do.
#include <QDialog>

namespace qelm {

// Shows dialog modally over the window of its parent (over every window
// of the program when it has no parent) and returns its result. On every
// way out (OK, Cancel, the close button, Esc, an exception) the dialog is
// hidden, so its owner takes input again, and the owner is brought back to
// the front.
int ShowParentModal(QDialog& dialog);

// The window new dialogs belong to: the active window, else the first
// visible top-level window, else nullptr.
QWidget* DialogOwner();

}  // namespace qelm
