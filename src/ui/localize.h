#pragma once
// Puts the language texts into Qt windows. A widget, action or menu shows
// text n when its "tag" property is -n (SetTag); its tool tip is text
// 10000 + n. Positive or missing tags are left alone.
#include <QString>
#include <functional>

class QMenu;
class QObject;
class QWidget;

namespace qelm {

// Marks object to show language text number (stores -number as "tag").
void SetTag(QObject* object, int number);
// The "tag" property, 0 when there is none.
int TagOf(const QObject* object);

// LangText(number) as a QString.
QString LangQText(int number);

// Localizes form and every object it owns (at any depth):
// - the form itself: window title; tool tip from text 10000 + n;
// - a label: its text; without a buddy, "&&" becomes "&" and a single "&"
//   is dropped, as such a label has no mnemonic to show;
// - an editable combo box: the grey hint of its edit; another combo box:
//   its items become the lines of the text, keeping the selected index;
// - buttons, check and radio boxes, group boxes, line edits: their text or
//   title; tool tip from text 10000 + n;
// - actions (menu items) and menus: their text or title.
void LocalizeForm(QWidget* form);

// Fills menu with one checkable item per language, sorted by name, the
// current one checked; choosing an item calls handler with the language's
// index in Languages. Earlier items of the menu are removed.
void BuildLanguageMenu(QMenu* menu, std::function<void(int)> handler);

}  // namespace qelm
