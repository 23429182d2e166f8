/*
 * Checks that LocalizeForm copies texts from a loaded language file into tagged widgets, menus and
 * actions, and that BuildLanguageMenu lists the loaded languages. Before each test the fixture
 * writes two .lng files into a temporary folder, resets the settings and loads that folder. The
 * expectations read texts from Test.lng and expect that language to be the checked one, so both
 * tests depend on it being current after loading.
 */
#include "ui/localize.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <fstream>

#include "env/langstr.h"
#include "env/params.h"
#include "support/testenv.h"

namespace qelm {
namespace {

class LocalizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Texts 10003 and 10006 are 10000 above texts 3 and 6, and the test expects them as the
    // tooltips of the controls tagged 3 and 6. Text 1 holds a doubled ampersand and text 4 is a
    // "|"-separated list, so the accelerator rule and the item split are both exercised.
    std::ofstream(FDir.File("Test.lng")) << "[Info]\nLanguageName=Test\nLanguageID=09\n[Texts]\n"
                                            "1=Tom && Jerry\n2=&Server:\n3=Window\n10003=A window hint\n"
                                            "4=one|two|three\n5=Type a name\n6=&OK\n10006=Press to accept\n"
                                            "7=&File\n8=Options\n";
    // A second language gives the language menu two entries to sort. Its name starts in lower
    // case.
    std::ofstream(FDir.File("Zweite.lng")) << "[Info]\nLanguageName=deutsch\nLanguageID=07\n[Texts]\n1=Tom & Jerry\n";
    // The shared settings are reset before loading, so every test starts from the same language
    // state.
    ResetSettings();
    ASSERT_TRUE(LoadLanguagesFrom(FDir.Path().string()));
  }
  // Resetting again keeps a language chosen here from reaching later tests.
  void TearDown() override { ResetSettings(); }
  test::TTempDir FDir;
};

TEST_F(LocalizeTest, PutsTextsIntoTaggedControls) {
  QDialog form;
  SetTag(&form, 3);
  auto* plainLabel = new QLabel(&form);
  SetTag(plainLabel, 1);
  auto* buddyLabel = new QLabel(&form);
  auto* edit = new QLineEdit(&form);
  buddyLabel->setBuddy(edit);
  SetTag(buddyLabel, 2);
  auto* button = new QPushButton(&form);
  SetTag(button, 1);
  auto* ok = new QPushButton(&form);
  SetTag(ok, 6);
  auto* list = new QComboBox(&form);
  // The box already holds three items with index 1 selected. Tag 4's three pieces replace them,
  // and the selection is expected to stay at 1.
  list->addItems({"a", "b", "c"});
  list->setCurrentIndex(1);
  SetTag(list, 4);
  auto* editable = new QComboBox(&form);
  editable->setEditable(true);
  SetTag(editable, 5);
  auto* group = new QGroupBox(&form);
  SetTag(group, 8);
  auto* untouched = new QCheckBox(QStringLiteral("keep"), &form);
  // This widget gets its tag only through the plain "tag" property, not through SetTag, and its
  // text is expected to stay "keep".
  untouched->setProperty("tag", 4);
  // The label sits inside the group box and has no buddy. Its "&Server:" therefore loses the
  // ampersand, which also shows that grandchildren of the form are reached.
  auto* nested = new QLabel(group);
  SetTag(nested, 2);

  LocalizeForm(&form);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Window"));
  EXPECT_EQ(form.toolTip(), QStringLiteral("A window hint"));
  EXPECT_EQ(plainLabel->text(), QStringLiteral("Tom & Jerry"));  // no focus control: one "&" goes
  EXPECT_EQ(button->text(), QStringLiteral("Tom && Jerry"));     // a button keeps both
  EXPECT_EQ(buddyLabel->text(), QStringLiteral("&Server:"));
  EXPECT_EQ(nested->text(), QStringLiteral("Server:"));
  EXPECT_EQ(ok->text(), QStringLiteral("&OK"));
  EXPECT_EQ(ok->toolTip(), QStringLiteral("Press to accept"));
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->itemText(2), QStringLiteral("three"));
  EXPECT_EQ(list->currentIndex(), 1);
  EXPECT_EQ(editable->lineEdit()->placeholderText(), QStringLiteral("Type a name"));
  EXPECT_EQ(group->title(), QStringLiteral("Options"));
  EXPECT_EQ(untouched->text(), QStringLiteral("keep"));
}

TEST_F(LocalizeTest, MenusAndTheLanguageMenu) {
  QWidget form;
  QMenu file(&form);
  SetTag(&file, 7);
  QAction* exit = file.addAction(QString());
  SetTag(exit, 8);
  LocalizeForm(&form);
  EXPECT_EQ(file.title(), QStringLiteral("&File"));
  EXPECT_EQ(exit->text(), QStringLiteral("Options"));

  QMenu languages(&form);
  // A leftover action shows that building the menu clears what was there before.
  languages.addAction(QStringLiteral("stale"));
  int chosen = -1;
  BuildLanguageMenu(&languages, [&](int index) { chosen = index; });
  // After the stale entry and two builds there must be exactly two actions.
  BuildLanguageMenu(&languages, [&](int index) { chosen = index; });  // rebuilt, not doubled
  auto actions = languages.actions();
  ASSERT_EQ(actions.size(), 2);
  // "deutsch" comes before "Test" even though a plain byte order would put the lower-case name
  // last.
  EXPECT_EQ(actions[0]->text(), QStringLiteral("deutsch"));  // sorted without regard to case
  EXPECT_EQ(actions[1]->text(), QStringLiteral("Test"));
  EXPECT_TRUE(actions[1]->isChecked());
  EXPECT_FALSE(actions[0]->isChecked());
  actions[0]->trigger();
  // The callback receives the index kept in the action's "tag" property. Triggering also moves the
  // check mark, so the entries behave as an exclusive group.
  EXPECT_EQ(chosen, actions[0]->property("tag").toInt());
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_FALSE(actions[1]->isChecked());
}

}  // namespace
}  // namespace qelm
