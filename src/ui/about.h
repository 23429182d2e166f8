#pragma once
// The about box and the addresses the Help menu and the about box link to.
#include <QDialog>

class QLabel;
class QPushButton;

namespace qelm {

class TTagText;

// Where users write to for support, and the program's web page.
inline constexpr const char* kSupportMailAddress = "support@qelmarch.example.org";
inline constexpr const char* kWebAddress = "https://qelmarch.example.org/";

// The new mail the Help, Write to Support command opens.
std::string SupportMailLink();

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel* IconLabel;
  QLabel* TitleLabel;
  TTagText* VendorText;      // a fixed line and the two links
  TTagText* TranslatorText;  // hidden for English
  QPushButton* OKBtn;
};

}  // namespace qelm
