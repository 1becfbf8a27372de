#pragma once

#include <QAbstractButton>

namespace sagwerk {

// An on/off switch: a checkable button drawn as a capsule track with a round
// knob, the track in the accent while on, with an optional label beside it.
// Space and a click toggle it; the accessibility bus sees a check box named
// by the label, or by the accessible name a row without a label gives it.
class ToggleSwitch final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int trackWidth = 34;
    static constexpr int trackHeight = 20;
    static constexpr int labelSpacing = 8;

    explicit ToggleSwitch(QWidget* parent = nullptr);
    explicit ToggleSwitch(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace sagwerk
