#pragma once

#include <QWidget>

namespace sagwerk {

class ThemeLabel;

// The head of a page: the title (26 pt bold) over the subtitle (13 pt,
// secondary), a flexible space, and an optional trailing widget, aligned to
// the top.
//
//     new PageHeader(QStringLiteral("Wörterbuch"), QStringLiteral("Namen und ..."),
//                    AccentButtonStyle::button(QStringLiteral("Neues Wort"), Symbol("plus")));
class PageHeader : public QWidget {
    Q_OBJECT

public:
    PageHeader(const QString& title, const QString& subtitle, QWidget* trailing = nullptr,
               QWidget* parent = nullptr);

    ThemeLabel* title() const { return title_; }
    ThemeLabel* subtitle() const { return subtitle_; }

private:
    ThemeLabel* title_;
    ThemeLabel* subtitle_;
};

} // namespace sagwerk
