#pragma once

#include "windows/pages/StatsFigures.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace sagwerk {

// This week's words as seven bars, Monday first, with today's weekday in
// bold. The caption above names the day under the pointer, or else the
// strongest day.
class WeekChart final : public QWidget {
    Q_OBJECT

public:
    static constexpr int captionHeight = 16;
    static constexpr int spacing = 8;
    static constexpr int columnSpacing = 10;
    static constexpr int labelSpacing = 6;
    static constexpr int labelHeight = 14;
    static constexpr int baselineLift = 20;

    WeekChart(const StatsStore& store, std::function<QDateTime()> clock, QWidget* parent = nullptr);

    std::optional<int> hovered() const { return hovered_; }
    const WeekChartModel& model() const { return model_; }
    std::optional<QString> caption() const { return model_.caption(hovered_); }
    // Where column `index` lies, the gaps shared with its neighbours.
    QRect columnRect(int index) const;
    QRectF barRect(int index) const;

    // Reads the store afresh.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // The arrow keys walk the days as the pointer does.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int rowTop() const;
    qreal columnWidth() const;
    void setHovered(std::optional<int> hovered);
    void fitHeight();

    const StatsStore& store_;
    std::function<QDateTime()> clock_;
    WeekChartModel model_;
    std::optional<int> hovered_;
};

} // namespace sagwerk
