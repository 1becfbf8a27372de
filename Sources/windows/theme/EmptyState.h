#pragma once

#include "windows/theme/Symbol.h"

#include <QWidget>

namespace sagwerk {

class ThemeLabel;

// What a list shows when it is empty: the symbol (26 pt, accent) on a soft
// accent circle of 56, the title (15 pt semibold) and the message (13 pt,
// secondary, lines centred; it may contain "\n"), stacked with spacing 10,
// padded 48 above and below, spanning the offered width. Pages put it in a
// Card.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    static constexpr int circle = 56;
    static constexpr int symbolSize = 26;

    EmptyState(Symbol symbol, const QString& title, const QString& message, QWidget* parent = nullptr);

    void setContent(Symbol symbol, const QString& title, const QString& message);
    ThemeLabel* title() const { return title_; }
    ThemeLabel* message() const { return message_; }

private:
    class Badge;
    Badge* badge_;
    ThemeLabel* title_;
    ThemeLabel* message_;
};

} // namespace sagwerk
