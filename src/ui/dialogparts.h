#pragma once
// Small pieces the dialogs share.
#include <QString>

class QDialog;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace qelm {

// An OK (default) and Cancel button row wired to accept and reject.
QDialogButtonBox* MakeOKCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

// Puts text into edit whose typing limit is limit; a longer stored value
// (a login or password from the settings) raises the limit to its length
// instead of being cut.
void SetTextKeepingWhole(QLineEdit* edit, const QString& text, int limit);

}  // namespace qelm
