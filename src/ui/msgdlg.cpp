/*
 * Shows a modal message whose text label sits in a scroll area sized to fit the screen, with an
 * optional "don't show again" box and either OK or a Yes/No pair. ShowTagMessage sets up the box
 * and buttons, lets SetMessage size the text area, runs the dialog, and writes the box's state
 * back into show. OK and Yes accept the dialog; No rejects it.
 */
#include "ui/msgdlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "env/langstr.h"
#include "env/params.h"
#include "ui/localize.h"
#include "ui/parentmodal.h"
#include "ui/tagtext.h"

namespace qelm {

TMessageDialog::TMessageDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("MessageDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Created without a parent; the scroll area takes it over in setWidget.
  TagText1 = new TTagText;
  TagText1->setObjectName(QStringLiteral("TagText1"));
  TextScroll = new QScrollArea(this);
  TextScroll->setObjectName(QStringLiteral("TextScroll"));
  TextScroll->setWidget(TagText1);
  TextScroll->setWidgetResizable(true);
  TextScroll->setFrameShape(QFrame::NoFrame);
  // Horizontal scrolling is off because SetMessage fixes the width the text wraps to.
  TextScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  TextScroll->viewport()->setAutoFillBackground(false);
  TagText1->setAutoFillBackground(false);
  DontShowCB = new QCheckBox(this);
  DontShowCB->setObjectName(QStringLiteral("DontShowCB"));
  SetTag(DontShowCB, 8912);

  auto* buttons = new QDialogButtonBox(this);
  OKBtn = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  SetTag(OKBtn, 10);
  YesBtn = buttons->addButton(QString(), QDialogButtonBox::YesRole);
  YesBtn->setObjectName(QStringLiteral("YesBtn"));
  SetTag(YesBtn, 25);
  NoBtn = buttons->addButton(QString(), QDialogButtonBox::NoRole);
  NoBtn->setObjectName(QStringLiteral("NoBtn"));
  SetTag(NoBtn, 26);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(YesBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(NoBtn, &QPushButton::clicked, this, &QDialog::reject);
  YesBtn->hide();
  NoBtn->hide();
  OKBtn->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(TextScroll);
  layout->addWidget(DontShowCB);
  layout->addWidget(buttons);
  // The dialog takes the size its layout asks for, so it follows the fixed sizes that SetMessage
  // sets.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  LocalizeForm(this);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
}

// The text wraps at 60 average characters. The visible height is capped at the screen height less
// 12 lines, but never below 4 lines. For example, with 20-pixel lines and 1000 pixels available,
// room is 760, so a 900-pixel text scrolls in a 760-pixel area.
void TMessageDialog::SetMessage(const QString& text) {
  TagText1->setText(text);
  int width = fontMetrics().averageCharWidth() * 60;
  int height = TagText1->heightForWidth(width);
  // Room for the text: the screen less the title bar, the box, the buttons
  // and the margins.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
  int room = screen->availableGeometry().height() - 12 * fontMetrics().height();
  room = std::max(room, 4 * fontMetrics().height());
  int scrollBar = 0;
  if (height > room) {
    // The scroll bar's width is added to the area so the text keeps its 60-character wrap width.
    scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, TextScroll);
    TextScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  } else {
    TextScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  // The label is as tall as its text at this width; the scroll area shows
  // as much of it as there is room for.
  TagText1->setMinimumHeight(height);
  TextScroll->setFixedSize(width + scrollBar, std::min(height, room));
}

// A negative dontShowText hides the box; 0 keeps its localized default text. Yes/No replace OK
// only when both texts are at least 1. show is updated whatever button closes the dialog.
bool ShowTagMessage(const QString& text, bool& show, int dontShowText, int noText, int yesText, QWidget* owner) {
  TMessageDialog dialog(owner ? owner : DialogOwner());
  dialog.DontShowCB->setVisible(dontShowText >= 0);
  if (dontShowText > 0) dialog.DontShowCB->setText(LangQText(dontShowText));
  dialog.DontShowCB->setChecked(!show);
  if (yesText >= 1 && noText >= 1) {
    dialog.OKBtn->hide();
    dialog.YesBtn->show();
    dialog.NoBtn->show();
    dialog.YesBtn->setText(LangQText(yesText));
    dialog.NoBtn->setText(LangQText(noText));
    dialog.YesBtn->setDefault(true);
  }
  dialog.SetMessage(text);
  bool result = ShowParentModal(dialog) == QDialog::Accepted;
  show = !dialog.DontShowCB->isChecked();
  return result;
}

// Only OK and no box are shown, and the show flag is discarded.
bool ShowTagMessageOK(const QString& text, QWidget* owner) {
  bool show = true;
  return ShowTagMessage(text, show, -1, 0, 0, owner);
}

}  // namespace qelm
