#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QWidget;

namespace sagwerk::Accessible {

// The role a widget shows on the accessibility bus where Qt's own guess is
// wrong: a one-of-many card is a radio button, a painted figure a label, a
// page title a heading. Set before the widget is first shown.
void setRole(QWidget* widget, QAccessible::Role role);

// Puts `control` on the bus beside the control it sits in rather than inside
// it: a row that is a radio button must not hold a button of its own.
void liftOut(QWidget* control);

// Says `text` to a screen reader without moving the keyboard focus: a
// notification object in `anchor`'s window takes the text and reports itself
// shown, which is what screen readers speak on Linux. Texts of one moment are
// said together; nothing is said while the window is hidden.
void announce(QWidget* anchor, const QString& text);

// Says the new name of `control` when it has the focus. Qt's bridge reports
// a name change without the name, which screen readers then do not say.
void announceName(QWidget* control);

// Makes a drawn control a button on the bus whose action runs `press`, the
// path its click takes.
void setPressAction(QWidget* control, std::function<void()> press);

// Lets a screen reader say `field` when Tab brings the focus there. Qt
// selects a line edit's text on a Tab focus before it tells the bus of the
// focus; Orca takes the caret move that comes first for the focus change and
// then says nothing. The text is selected once the focus has been told.
void sayFocusBeforeSelection(QLineEdit* field);

// Parts read out in one go, one sentence each: a full stop is added where a
// part ends in no punctuation, line breaks become spaces, empty parts go.
QString sentences(const QStringList& parts);

// The Tab stops inside `root` in the order the eye reads them: line by line
// from the top, left to right within a line; a control's own controls (a
// row's toolbar) right after it.
QList<QWidget*> screenOrder(QWidget* root);

// Where the focus enters the group of radio buttons `stop` belongs to: the
// chosen one beside it; `stop` itself when it is no radio button or none is chosen.
QWidget* groupEntry(QWidget* stop);

// Marks a part whose Tab stops stay together in the screen order (the
// sidebar, a page), placed by its own position among its neighbours.
void setTabRegion(QWidget* widget);

// Moves the focus from `current` to the next (or previous) Tab stop of
// `root` in screen order, from the last to the first one when `wrap`. False
// (nothing moved) when `current` is not inside `root` or is at the end.
bool moveFocus(QWidget* root, QWidget* current, bool next, bool wrap = false);

// While one lives, focus moves are not told to the bus: a list that is
// rebuilt parks the focus for a moment, and a reader is to hear only where
// it lands.
class QuietFocus {
public:
    QuietFocus();
    ~QuietFocus();
    QuietFocus(const QuietFocus&) = delete;
    QuietFocus& operator=(const QuietFocus&) = delete;
};

// The factories for our controls; once, after the application object exists.
void install();

} // namespace sagwerk::Accessible
