#pragma once
// TMessageDialog: a message in tagged text (bold, colours, links, lists)
// with an optional "do not show this message again" box and OK, or Yes and
// No. Modal towards its owner only (parentmodal.h).
#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace qelm {

class TTagText;

class TMessageDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TMessageDialog(QWidget* parent = nullptr);

  // Sets the text. Its width is fixed; its height follows the text (lists
  // and wrapped lines included) up to what the screen has room for, and a
  // longer text scrolls.
  void SetMessage(const QString& text);

  TTagText* TagText1;
  QScrollArea* TextScroll;
  QCheckBox* DontShowCB;
  QPushButton* OKBtn;
  QPushButton* YesBtn;
  QPushButton* NoBtn;
};

// Shows text in the message dialog. The box is shown when dontShowText >= 0
// (captioned with text dontShowText when above 0) and starts checked when
// show is false; afterwards show := the box is not checked. With yesText and
// noText both >= 1 the buttons are Yes and No with those texts, else OK.
// Returns true for OK or Yes; No, Esc or closing the window give false.
bool ShowTagMessage(const QString& text, bool& show, int dontShowText = -1, int noText = 0, int yesText = 0,
                    QWidget* owner = nullptr);
// The text with OK only.
bool ShowTagMessageOK(const QString& text, QWidget* owner = nullptr);

}  // namespace qelm
