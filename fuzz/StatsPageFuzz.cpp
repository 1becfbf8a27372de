// What the statistics page shows from stats.json as found on disk: the
// figures and texts of its tiles, chart and footer.

#include "FuzzInput.h"
#include "stores/StatsStore.h"
#include "windows/pages/StatsFigures.h"

#include <QTimeZone>

#include <cmath>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A rejected file ends the run.
    const auto storage = StatsStore::decode(fuzz::bytes(data, size));
    if (!storage)
        return 0;
    // Sums every day as the all-time tile does. The days vector keeps the map's order for the week
    // and chart checks below.
    StatsStore::Day allTime;
    std::vector<StatsStore::Day> days;
    for (const auto& [key, day] : storage->days) {
        allTime += day;
        days.push_back(day);
    }
    // A rate may be absent; if present it must be finite and not negative.
    const auto rate = StatsFigures::speakingRate(allTime);
    fuzz::require(!rate || (std::isfinite(*rate) && *rate >= 0),
                  "a speaking rate below zero or beyond any number");
    // Also takes the absent rate case, and must still give a finite, non-negative figure.
    const double saved = StatsFigures::minutesSaved(allTime.words, rate);
    fuzz::require(std::isfinite(saved) && saved >= 0, "minutes saved below zero or beyond any number");
    // The footer is built with UTC, so the check does not depend on the machine's time zone.
    fuzz::require(!StatsFigures::duration(saved).isEmpty() && !StatsFigures::speedValue(rate).isEmpty() &&
                      !StatsFigures::speedDetail(rate).isEmpty() &&
                      !StatsFigures::footer(allTime, storage->since, QTimeZone::utc()).isEmpty(),
                  "a text is empty");
    // The first and second days in map order stand for this week and last week, or an empty Day
    // when there are too few.
    const StatsStore::Day week = days.empty() ? StatsStore::Day{} : days.front();
    const StatsStore::Day last = days.size() < 2 ? StatsStore::Day{} : days[1];
    fuzz::require(!StatsFigures::weekComparison(week, last).isEmpty(), "no week comparison");

    // The chart over the first seven days found, and the ranking bars.
    std::vector<WeekChartModel::Column> columns;
    // Seven consecutive columns, each taking the matching day's words or 0 when there are fewer
    // days. Only the third column has its flag set.
    for (std::size_t i = 0; i < 7; ++i)
        columns.push_back(
            {QDate(2025, 3, 3).addDays(static_cast<qint64>(i)), i < days.size() ? days[i].words : 0, i == 2});
    const WeekChartModel chart(columns);
    // The top stays at least 1 even when every column holds 0 words.
    fuzz::require(chart.top() >= 1, "the chart's top below one");
    for (int column = 0; column < 7; ++column) {
        // Every bar must fit within barAreaHeight, whatever the word counts.
        const double height = chart.barHeight(column);
        fuzz::require(std::isfinite(height) && height >= 0 && height <= StatsFigures::barAreaHeight,
                      "a bar outside its area");
        // Opacity with 3 as the second argument must stay in 0 to 1 for every column.
        const double opacity = chart.opacity(column, 3);
        fuzz::require(opacity >= 0 && opacity <= 1, "an opacity outside 0...1");
    }
    // The caption with no selection only has to run.
    chart.caption(std::nullopt);
    // The largest word count, starting from 0, so with no words or only counts at or below 0 the
    // top stays 0.
    std::int64_t top = 0;
    for (const auto& [word, count] : storage->words)
        top = std::max(top, count);
    for (const auto& [word, count] : storage->words) {
        // The width must stay within 0 to 200 for any count, including negative counts or a top of
        // 0.
        const double width = StatsFigures::rankingBarWidth(200, count, top);
        fuzz::require(std::isfinite(width) && width >= 0 && width <= 200, "a ranking bar outside its row");
    }
    return 0;
}
