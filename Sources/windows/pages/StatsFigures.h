#pragma once

#include "stores/StatsStore.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace sagwerk {

// The figures and texts of the statistics page, derived from the store's
// queries. No widget here, so each can be checked on its own.
namespace StatsFigures {

// The typing speed dictating is compared with, in words per minute.
inline constexpr double typingWordsPerMinute = 40;
// Below this much timed speech (all time) no speaking rate is shown.
inline constexpr double minimumTimedSeconds = 10;
inline constexpr double barAreaHeight = 120;
inline constexpr double maximumBarWidth = 36;
// Any non-zero value gets at least this many points of bar.
inline constexpr double smallestBar = 4;
inline constexpr double barRadius = 4;
inline constexpr double dimmedOpacity = 0.45;

// Words per minute over all timed dictations; none below minimumTimedSeconds.
std::optional<double> speakingRate(const StatsStore::Day& allTime);
// Typing at 40 WPM less speaking at `rate`; 0 unless dictating is faster.
double minutesSaved(std::int64_t words, std::optional<double> rate);

// "+12 % ggü. Vorwoche (1.234)", or "Vorwoche: keine Diktate".
QString weekComparison(const StatsStore::Day& week, const StatsStore::Day& last);
// "88 WPM", or "–" without a rate.
QString speedValue(std::optional<double> rate);
// "2,3× so schnell wie Tippen (Ø 40 WPM)", or a promise without a rate.
QString speedDetail(std::optional<double> rate);
// "< 1 Min.", "12 Min.", "2 Std. 5 Min."
QString duration(double minutes);
// The all-time sentence under the page; `since` is shown as a day in `zone`.
QString footer(const StatsStore::Day& allTime, const std::optional<QDateTime>& since, const QTimeZone& zone);
// A ranking bar: its share of the row by the top count, at least smallestBar.
double rankingBarWidth(double rowWidth, std::int64_t count, std::int64_t topCount);

struct Tile {
    QString title;
    QString value;
    QString detail;
};

// What one drawing of the page needs from the store, read once.
struct Summary {
    StatsStore::Day week;
    StatsStore::Day lastWeek;
    StatsStore::Day allTime;
    std::optional<double> rate;
    int streak = 0;

    static Summary of(const StatsStore& store, const QDateTime& now);
    // Nothing dictated yet (or since the last reset).
    bool empty() const { return allTime.words <= 0; }
    std::array<Tile, 4> tiles() const;
};

} // namespace StatsFigures

// The bars of this week, Monday first, and what the caption above them says.
class WeekChartModel final {
public:
    struct Column {
        QDate date;
        std::int64_t words = 0;
        bool today = false;
    };

    static WeekChartModel of(const StatsStore& store, const QDateTime& now);
    explicit WeekChartModel(std::vector<Column> columns);

    const std::vector<Column>& columns() const { return columns_; }
    // The largest value, at least 1.
    std::int64_t top() const;

    // The hovered day with its words, else the strongest day; none for a
    // week without words.
    std::optional<QString> caption(std::optional<int> hovered) const;
    // Every day with its words in one line, for those who cannot see the bars.
    QString summary() const;
    double barHeight(int column, double areaHeight = StatsFigures::barAreaHeight) const;
    double opacity(int column, std::optional<int> hovered) const;
    QString weekdayLabel(int column) const;

    // The pointer left `column`: forget it only if no neighbour took over.
    static std::optional<int> afterLeaving(std::optional<int> hovered, int column);

private:
    std::vector<Column> columns_;
};

} // namespace sagwerk
