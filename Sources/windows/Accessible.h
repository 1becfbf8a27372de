#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace sagwerk::Accessible {

// The role a widget shows on the accessibility bus where Qt's own guess is
// wrong: a one-of-many card is a radio button, a painted figure a label, a
// page title a heading. Set before the widget is first shown.
void setRole(QWidget* widget, QAccessible::Role role);

// Says `text` to a screen reader without moving the keyboard focus: a
// notification object in `anchor`'s window takes the text and reports itself
// shown, which is what screen readers speak on Linux.
void announce(QWidget* anchor, const QString& text);

// The factories for our controls; once, after the application object exists.
void install();

} // namespace sagwerk::Accessible
