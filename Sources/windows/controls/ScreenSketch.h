#pragma once

#include "platform/UiTypes.h"

#include <QWidget>

#include <optional>

namespace sagwerk {

// A miniature screen with its menu bar and, unless hidden, the Wave at its dock.
class ScreenSketch final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize sketchSize{80, 54};

    explicit ScreenSketch(std::optional<DongleDock> dock, QWidget* parent = nullptr);

    // The Wave's centre in a sketch of w × h.
    static QPointF waveCentre(DongleDock dock, qreal w, qreal h);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<DongleDock> dock_;
};

} // namespace sagwerk
