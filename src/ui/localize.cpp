/*
 * Puts language texts into Qt objects that carry a negative "tag" property. LocalizeForm handles
 * the form's own tag, then visits every descendant and passes each tagged one to LocalizeObject,
 * which decides what to set from the object's Qt type. BuildLanguageMenu rebuilds a menu from
 * scratch as an exclusive group of checkable actions, each calling back with its language index.
 */
#include "ui/localize.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include "env/langstr.h"
#include "ui/qtstr.h"

namespace qelm {

namespace {

// A label without a buddy draws "&" as it stands; the texts are written for
// labels that show a mnemonic, so the markers go.
QString WithoutMnemonics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      // A doubled "&&" yields one "&", and a lone "&" is skipped while the character after it is
      // kept, so "&File && Edit" becomes "File & Edit".
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

void SetHint(QWidget* widget, int n) { widget->setToolTip(LangQText(10000 + n)); }

void LocalizeObject(QObject* object, int n) {
  QString text = LangQText(n);
  if (auto* label = qobject_cast<QLabel*>(object)) {
    // A label with a buddy shows its mnemonic, so it keeps the markers.
    label->setText(label->buddy() ? text : WithoutMnemonics(text));
  } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
    if (combo->isEditable()) {
      if (combo->lineEdit()) combo->lineEdit()->setPlaceholderText(text);
    } else {
      // The index is saved before clear() and restored only if the new list is long enough;
      // otherwise nothing is selected.
      int index = combo->currentIndex();
      combo->clear();
      combo->addItems(text.split(u'\n'));
      combo->setCurrentIndex(index < combo->count() ? index : -1);
    }
    SetHint(combo, n);
  } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    if (button->text() != text) button->setText(text);
    SetHint(button, n);
  } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
    if (group->title() != text) group->setTitle(text);
    SetHint(group, n);
  } else if (auto* edit = qobject_cast<QLineEdit*>(object)) {
    if (edit->text() != text) edit->setText(text);
    SetHint(edit, n);
  } else if (auto* menu = qobject_cast<QMenu*>(object)) {
    menu->setTitle(text);
  } else if (auto* action = qobject_cast<QAction*>(object)) {
    action->setText(text);
  }
}

}  // namespace

// The number is stored negated so that a positive tag, such as the language index
// BuildLanguageMenu stores, is never read as a text number.
void SetTag(QObject* object, int number) { object->setProperty("tag", -number); }

int TagOf(const QObject* object) {
  QVariant tag = object->property("tag");
  // A missing property reads as 0, and LocalizeForm skips 0.
  return tag.isValid() ? tag.toInt() : 0;
}

QString LangQText(int number) { return QStr(LangText(number)); }

void LocalizeForm(QWidget* form) {
  if (int tag = TagOf(form); tag < 0) {
    QString caption = LangQText(-tag);
    if (form->windowTitle() != caption) form->setWindowTitle(caption);
    SetHint(form, -tag);
  }
  for (QObject* child : form->findChildren<QObject*>())
    if (int tag = TagOf(child); tag < 0) LocalizeObject(child, -tag);
}

void BuildLanguageMenu(QMenu* menu, std::function<void(int)> handler) {
  // The previous group is deleted before clear(); only direct children named languageGroup are
  // removed.
  for (QActionGroup* old : menu->findChildren<QActionGroup*>(QStringLiteral("languageGroup"), Qt::FindDirectChildrenOnly))
    delete old;
  menu->clear();
  auto* group = new QActionGroup(menu);
  group->setObjectName(QStringLiteral("languageGroup"));
  group->setExclusive(true);
  for (const auto& entry : LanguageMenuEntries()) {
    // Ampersands in language names are doubled so Qt shows them instead of treating them as
    // mnemonics.
    QAction* action = menu->addAction(QStr(entry.Name).replace(u'&', QStringLiteral("&&")));
    action->setCheckable(true);
    action->setChecked(entry.Checked);
    action->setProperty("tag", entry.Index);
    group->addAction(action);
    int index = entry.Index;
    // handler and index are captured by value, and an empty handler makes the action do nothing.
    QObject::connect(action, &QAction::triggered, menu, [handler, index] {
      if (handler) handler(index);
    });
  }
}

}  // namespace qelm
