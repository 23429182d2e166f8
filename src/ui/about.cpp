/*
 * Builds the about dialog. The program icon sits beside a column holding the bold title with its
 * version, a tagged-text block with a localized line plus web and mail links, and a translator
 * credit, all above a single OK button. The widgets are created first and then placed in layouts,
 * and LocalizeForm runs last so the OK button gets its tagged caption. SupportMailLink separately
 * builds a mailto URL whose subject carries the version and whose body opens with a greeting.
 */
#include "ui/about.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "env/langstr.h"
#include "env/params.h"
#include "items/texttags.h"
#include "ui/localize.h"
#include "ui/qtstr.h"
#include "ui/tagtext.h"

namespace qelm {

// The subject and body are written already percent-encoded (%20 for a space, %0A for a line feed)
// because they go into the URL as they stand.
std::string SupportMailLink() {
  return std::string("mailto:") + kSupportMailAddress + "?subject=QELMArch%20v.%20" + kApplicationVersion +
         "&body=Dear%20Support,%0A%0AProblem%20description:";
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  IconLabel = new QLabel(this);
  int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  // Falls back to a standard style icon when the application has no window icon, so the label does
  // not show an empty pixmap.
  QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DriveHDIcon)
                                                   : QApplication::windowIcon();
  // The size comes from the style's message-box icon metric, and passing the device pixel ratio
  // gives a sharp pixmap on high-DPI screens.
  IconLabel->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
  IconLabel->setAlignment(Qt::AlignTop);
  TitleLabel = new QLabel(this);
  TitleLabel->setObjectName(QStringLiteral("TitleLabel"));
  // Plain text, so the title and version are shown literally and never parsed as rich text.
  TitleLabel->setTextFormat(Qt::PlainText);
  TitleLabel->setText(QString::fromUtf8(kApplicationTitle) + u' ' + QString::fromUtf8(kApplicationVersion));
  QFont big = TitleLabel->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.2);
  TitleLabel->setFont(big);

  VendorText = new TTagText(this);
  VendorText->setObjectName(QStringLiteral("VendorText"));
  // Text 8093 is converted to tagged form so its own characters display as written; the two
  // addresses are then appended as links, each on a line of its own.
  VendorText->setText(QStr(PlainToTagged(LangText(8093))) + QStringLiteral("\n<a href=\"") + QString::fromUtf8(kWebAddress) +
                      QStringLiteral("\">") + QString::fromUtf8(kWebAddress) + QStringLiteral("</a>\n<a href=\"mailto:") +
                      QString::fromUtf8(kSupportMailAddress) + QStringLiteral("\">") +
                      QString::fromUtf8(kSupportMailAddress) + QStringLiteral("</a>"));

  TranslatorText = new TTagText(this);
  TranslatorText->setObjectName(QStringLiteral("TranslatorText"));
  // Guards the index into Languages: a negative or too large CurrentLanguage leaves language null,
  // which hides the credit.
  const TLanguage* language =
      CurrentLanguage >= 0 && CurrentLanguage < static_cast<int>(Languages.size()) ? &Languages[CurrentLanguage] : nullptr;
  if (language && language->ID != 9) {
    QString name = QStr(PlainToTagged(language->TranslatorName));
    QString url = QStr(PlainToTagged(language->TranslatorURL));
    // The translator's name becomes a link only when a URL is given; an empty URL leaves the bare
    // name.
    QString who = url.isEmpty() ? name : QStringLiteral("<a href=\"") + url + QStringLiteral("\">") + name +
                                              QStringLiteral("</a>");
    TranslatorText->setText(QStr(PlainToTagged(LangText(1))) + u' ' + who);
  } else {
    TranslatorText->hide();
  }

  auto* buttons = new QDialogButtonBox(this);
  OKBtn = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  // Added with an empty caption because text 10 is filled in when LocalizeForm runs at the end of
  // the constructor.
  SetTag(OKBtn, 10);
  OKBtn->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* text = new QVBoxLayout;
  text->addWidget(TitleLabel);
  text->addWidget(VendorText);
  text->addWidget(TranslatorText);
  auto* row = new QHBoxLayout;
  row->addWidget(IconLabel);
  row->addSpacing(12);
  row->addLayout(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // With a fixed size constraint the dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  LocalizeForm(this);
  OKBtn->setFocus();
}

}  // namespace qelm
