#pragma once

#include <QWidget>

namespace sagwerk {

// A circular selection mark, 16 × 16: a ring, with a dot when selected.
class RadioDot final : public QWidget {
    Q_OBJECT

public:
    explicit RadioDot(bool selected = false, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selected_;
};

} // namespace sagwerk
