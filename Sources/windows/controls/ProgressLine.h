#pragma once

#include <QWidget>

namespace sagwerk {

// A thin progress bar, 4 high and as wide as offered. The accent part is
// never narrower than 4, so a bar at 0 still shows a stub.
class ProgressLine final : public QWidget {
    Q_OBJECT

public:
    static constexpr int lineHeight = 4;

    explicit ProgressLine(double value = 0, QWidget* parent = nullptr);

    double value() const { return value_; }
    void setValue(double value);

    // The accent part's width in a bar `width` wide (the value is not clamped).
    static qreal filledWidth(double value, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_;
};

} // namespace sagwerk
