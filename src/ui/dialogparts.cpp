/*
 * Two helpers shared by the dialogs: one builds an OK/Cancel button box wired to a dialog's accept
 * and reject and tagged for localization, and the other fills a line edit without cutting a stored
 * value that is longer than the edit's limit.
 */
#include "ui/dialogparts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "ui/localize.h"

namespace qelm {

QDialogButtonBox* MakeOKCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
  auto* box = new QDialogButtonBox(dialog);
  ok = box->addButton(QString(), QDialogButtonBox::AcceptRole);
  cancel = box->addButton(QString(), QDialogButtonBox::RejectRole);
  ok->setObjectName(QStringLiteral("OKBtn"));
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  ok->setDefault(true);
  // Tags 10 and 11 supply the captions when the owning dialog calls LocalizeForm; until then both
  // buttons are blank.
  SetTag(ok, 10);
  SetTag(cancel, 11);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

void SetTextKeepingWhole(QLineEdit* edit, const QString& text, int limit) {
  // The limit must be raised before setText, which would otherwise truncate the text: with limit
  // 30 and a 40-character text, the max length becomes 40.
  edit->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
  edit->setText(text);
}

}  // namespace qelm
