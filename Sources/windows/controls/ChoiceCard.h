#pragma once

#include <QAbstractButton>
#include <QSize>

#include <functional>

namespace sagwerk {

class ThemeLabel;

// A clickable card: a miniature picture over a title, outlined in the accent
// when it is the chosen one. A real button (focus, Space, the accessibility
// bus with the title as its name and the choice as its checked state).
class ChoiceCard final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr qreal radius = 12;
    static constexpr int padding = 10;
    static constexpr int spacing = 8;

    ChoiceCard(const QString& title, bool selected, QSize previewSize, std::function<void()> action,
               QWidget* preview, QWidget* parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The choice changes only through setSelected.
    void nextCheckState() override {}

private:
    ThemeLabel* title_;
    std::function<void()> action_;
};

} // namespace sagwerk
