// The review window of duplicates on a real database, offscreen: fill,
// filter, checks by mouse and menu, preview as plain text, OK with its
// question.
#include "ui/resultform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "commands/dupereview.h"
#include "items/itemsfixture.h"
#include "items/note.h"
#include "items/task.h"
#include "whenshown.h"

namespace qelm {
namespace {

class ResultFormTest : public test::TItemsDBTest {
 protected:
  // Three tasks alike in title, times and text but with LastChanged 45000, 45001 and 45002, and
  // two notes alike in title, are stored and searched for duplicates of both kinds; the tests
  // below expect one Calendar group of three lines and one Notes group of two.
  void SetUp() override {
    TItemsDBTest::SetUp();
    TTaskList tasks(FDB);
    for (int i = 0; i < 3; ++i) {
      TTask& t = tasks.AddNew();
      // The markup stays in the database as typed; PreviewAndHintArePlainText looks for it
      // literally in the hint and in the preview.
      t.SetTitle("<b>call</b> Ann");
      t.SetStartTime(45000.5);
      t.SetEndTime(45000.6);
      t.SetText("bring the <i>contract</i>");
      t.SetLastChanged(45000 + i);
      FTasks.push_back(t.idItem());
    }
    tasks.Store(false);
    TNoteList notes(FDB);
    for (int i = 0; i < 2; ++i) {
      TNote& n = notes.AddNew();
      n.SetTitle("idea");
      n.SetLastChanged(45000 + i);
      FNotes.push_back(n.idItem());
    }
    notes.Store(false);
    // FSearch is filled anew for every test, and each test wraps it in its own TDupeReview, whose
    // check states the form reads and writes.
    FindDuplicates(FDB, DupeKindBit(dkTasks) | DupeKindBit(dkNotes), FSearch);
  }
  // The item lines under the group lines, in order.
  std::vector<QTreeWidgetItem*> Lines(const TResultForm& form) {
    // Only two levels are walked, so the result is flat: in the unfiltered view indexes 0 to 2 are
    // the tasks and 3 and 4 the notes.
    std::vector<QTreeWidgetItem*> out;
    for (int g = 0; g < form.ResultsVT->topLevelItemCount(); ++g)
      for (int i = 0; i < form.ResultsVT->topLevelItem(g)->childCount(); ++i)
        out.push_back(form.ResultsVT->topLevelItem(g)->child(i));
    return out;
  }
  TDupeSearch FSearch;
  std::vector<int64_t> FTasks, FNotes;
};

TEST_F(ResultFormTest, FillFilterAndChecks) {
  TDupeReview review(FSearch);
  TResultForm form(review);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Duplicates Found"));
  EXPECT_EQ(form.ResultsVT->columnCount(), 5);
  EXPECT_EQ(form.ResultsVT->headerItem()->text(2), QStringLiteral("Subject"));
  ASSERT_EQ(form.ResultsVT->topLevelItemCount(), 2);
  EXPECT_EQ(form.ResultsVT->topLevelItem(0)->text(0), QStringLiteral("Calendar"));
  EXPECT_EQ(form.ResultsVT->topLevelItem(1)->text(0), QStringLiteral("Notes"));
  std::vector<QTreeWidgetItem*> lines = Lines(form);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0]->text(2), QStringLiteral("<b>call</b> Ann"));
  std::vector<Qt::CheckState> states;
  for (auto* l : lines) states.push_back(l->checkState(0));
  // One line per group starts unchecked and the rest checked; the question asked when all are
  // checked shows that a checked line is one its group would not keep.
  EXPECT_EQ(states, (std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Checked, Qt::Checked, Qt::Unchecked,
                                                 Qt::Checked}));

  // A click on a check box reaches the review; a filter change keeps it.
  lines[1]->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(review.Checked(form.RowOf(lines[1])));
  // Index 3 shows only the Notes group, so SelectAllMI checks just its two lines; back at index 0,
  // the task unchecked by the click above is still unchecked.
  form.FilterCB->setCurrentIndex(3);  // notes
  ASSERT_EQ(form.ResultsVT->topLevelItemCount(), 1);
  form.SelectAllMI->trigger();
  form.FilterCB->setCurrentIndex(0);
  lines = Lines(form);
  states.clear();
  for (auto* l : lines) states.push_back(l->checkState(0));
  EXPECT_EQ(states, (std::vector<Qt::CheckState>{Qt::Unchecked, Qt::Unchecked, Qt::Checked, Qt::Checked,
                                                 Qt::Checked}));
  // Inversion works on all five lines of the full view: U,U,C,C,C becomes C,C,U,U,U, so two stay
  // checked.
  form.InverseSelectionMI->trigger();
  EXPECT_EQ(review.CheckedCount(), 2);

  // The keyboard passes over group lines.
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.ResultsVT->setFocus();
  form.ResultsVT->setCurrentItem(Lines(form)[2]);
  QTest::keyClick(form.ResultsVT, Qt::Key_Down);
  EXPECT_EQ(form.ResultsVT->currentItem(), Lines(form)[3]);
  QTest::keyClick(form.ResultsVT, Qt::Key_Up);
  QTest::keyClick(form.ResultsVT, Qt::Key_Up);
  EXPECT_EQ(form.ResultsVT->currentItem(), Lines(form)[1]);
  form.hide();
}

// Item texts show as typed: markup in a title or text is not interpreted.
TEST_F(ResultFormTest, PreviewAndHintArePlainText) {
  TDupeReview review(FSearch);
  TResultForm form(review);
  QTreeWidgetItem* line = Lines(form)[0];
  EXPECT_NE(form.HintOf(line).indexOf(QStringLiteral("<i>contract</i>")), -1);
  QString shown;
  // WhenShown is armed first because ShowPreview blocks in the dialog's own loop; reject closes
  // the dialog so the call returns.
  test::WhenShown<QDialog>([&](QDialog* d) {
    shown = d->findChild<QPlainTextEdit*>()->toPlainText();
    d->reject();
  });
  form.ShowPreview(form.RowOf(line));
  EXPECT_NE(shown.indexOf(QStringLiteral("<i>contract</i>")), -1) << shown.toStdString();
}

// OK asks once when a group would keep nothing; No keeps the window open.
TEST_F(ResultFormTest, OKAsksWhenAGroupKeepsNothing) {
  TDupeReview review(FSearch);
  {
    TResultForm form(review);
    // With the checks as filled, every group keeps one line, so OK closes without a question.
    test::WhenShown<TResultForm>([](TResultForm* f) { f->OKBtn->click(); });
    EXPECT_TRUE(form.Execute());
    EXPECT_EQ(FFront.Count("message"), 0);
  }
  review.CheckAll();
  TResultForm form(review);
  // After CheckAll every group would keep nothing: the first answer, No, keeps the window open,
  // and the second, Yes, lets OK close it, two questions in all.
  FFront.MessageAnswers = {kIdNo, kIdYes};
  test::WhenShown<TResultForm>([this](TResultForm* f) {
    f->OKBtn->click();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(FFront.Count("message"), 1);
    f->OKBtn->click();
  });
  EXPECT_TRUE(form.Execute());
  EXPECT_EQ(FFront.Count("message"), 2);
}

TEST_F(ResultFormTest, CancelDeletesNothing) {
  TDupeReview review(FSearch);
  TResultForm form(review);
  test::WhenShown<TResultForm>([](TResultForm* f) { f->CancelBtn->click(); });
  EXPECT_FALSE(form.Execute());
}

}  // namespace
}  // namespace qelm
