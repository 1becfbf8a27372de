#pragma once

#include <QAbstractButton>

namespace sagwerk {

// A checkable button drawn as a switch (a capsule track with a round knob,
// the track in the accent while on), with its label beside it. Space and a
// click toggle it; the accessibility bus sees a check box with the label.
class Switch final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 32;
    static constexpr int trackHeight = 18;
    static constexpr int labelSpacing = 8;

    explicit Switch(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace sagwerk
