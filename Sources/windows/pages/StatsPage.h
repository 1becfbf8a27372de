#pragma once

#include "windows/PageSkeleton.h"

#include <QDateTime>

#include <functional>

class QMessageBox;
class QPushButton;

namespace sagwerk {

class StatsStore;
class WeekChart;

// The page "Statistik": this week's figures, the week chart, the rankings
// and the all-time footer, redrawn whenever the store publishes; and the
// reset of all statistics after a confirmation.
class StatsPage final : public PageSkeleton {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    explicit StatsPage(StatsStore& store, QWidget* parent = nullptr, Clock clock = {});

    // Places a widget (the first-visit hint) between the header and the figures.
    void addAboveContent(QWidget* widget);

    QPushButton* resetButton() const { return resetButton_; }
    WeekChart* weekChart() const { return chart_; }
    // Shows the confirmation; its destructive button resets the store.
    QMessageBox* askReset();

    // Reads the store afresh and rebuilds the figures.
    void refresh();

private:
    QWidget* buildStatistics();
    QWidget* buildEmptyCard();

    StatsStore& store_;
    Clock clock_;
    QPushButton* resetButton_;
    QWidget* body_ = nullptr;
    WeekChart* chart_ = nullptr;
};

} // namespace sagwerk
