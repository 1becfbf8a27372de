#pragma once

#include <QWidget>

namespace sagwerk {

class ThemeLabel;

// The head of every setup step: the title (24 pt bold) over the text (13 pt,
// secondary, wrapping), with 18 of empty space below.
class StepHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spaceBelow = 18;

    StepHeader(const QString& title, const QString& text, QWidget* parent = nullptr);

    ThemeLabel* title() const { return title_; }
    ThemeLabel* text() const { return text_; }

private:
    ThemeLabel* title_;
    ThemeLabel* text_;
};

} // namespace sagwerk
