/*
 * Turns StatsStore totals into the numbers and German texts of the statistics page. Summary::of
 * reads this week, last week, the all-time totals and the streak once, and derives the speaking
 * rate. tiles then formats the four tiles from those values alone. WeekChartModel::of builds one
 * column per day start that store.week gives, and its methods answer bar heights, opacity and
 * captions by column index and the hovered column.
 */
#include "windows/pages/StatsFigures.h"

#include "windows/pages/GermanFormat.h"

#include <algorithm>

namespace sagwerk {

namespace StatsFigures {

std::optional<double> speakingRate(const StatsStore::Day& allTime) {
    // Written as a negated >= so that a NaN seconds value also yields no rate.
    if (!(allTime.seconds >= minimumTimedSeconds))
        return std::nullopt;
    // Example: 600 timed words over 300 seconds give 600 / 5 = 120 WPM.
    return static_cast<double>(allTime.timedWords) / (allTime.seconds / 60);
}

double minutesSaved(std::int64_t words, std::optional<double> rate) {
    // When dictation is not faster than typing, the saving is 0 rather than a negative time.
    if (!rate || *rate <= typingWordsPerMinute)
        return 0;
    const double w = static_cast<double>(words);
    // Example: 1200 words at 120 WPM give 1200/40 - 1200/120 = 30 - 10 = 20 minutes.
    return w / typingWordsPerMinute - w / *rate;
}

QString weekComparison(const StatsStore::Day& week, const StatsStore::Day& last) {
    if (last.words < 1)
        return QStringLiteral("Vorwoche: keine Diktate");
    const double change = (static_cast<double>(week.words) / static_cast<double>(last.words) - 1) * 100;
    // Zero counts as a rise and gets a plus. A drop gets a typographic minus, and only the
    // magnitude goes through GermanFormat::rounded.
    const QString sign = change >= 0 ? QStringLiteral("+") : QString(QChar(0x2212));
    const std::int64_t magnitude = GermanFormat::rounded(std::abs(change));
    return sign + QString::number(magnitude) + QStringLiteral(" % ggü. Vorwoche (") +
           GermanFormat::integer(last.words) + QLatin1Char(')');
}

QString speedValue(std::optional<double> rate) {
    if (!rate)
        return QStringLiteral("–");
    return QString::number(GermanFormat::rounded(*rate)) + QStringLiteral(" WPM");
}

QString speedDetail(std::optional<double> rate) {
    if (!rate)
        return QStringLiteral("Erscheint nach ein paar Diktaten.");
    return GermanFormat::oneDecimal(*rate / typingWordsPerMinute) +
           QStringLiteral("× so schnell wie Tippen (Ø 40 WPM)");
}

QString duration(double minutes) {
    const std::int64_t m = GermanFormat::rounded(minutes);
    // A rounded value below 1 reads as under a minute; 125 reads as 2 Std. 5 Min.
    if (m < 1)
        return QStringLiteral("< 1 Min.");
    if (m <= 59)
        return QString::number(m) + QStringLiteral(" Min.");
    return QString::number(m / 60) + QStringLiteral(" Std. ") + QString::number(m % 60) +
           QStringLiteral(" Min.");
}

QString footer(const StatsStore::Day& allTime, const std::optional<QDateTime>& since, const QTimeZone& zone) {
    QString text = QStringLiteral("Insgesamt ") + GermanFormat::integer(allTime.words) +
                   QStringLiteral(" Wörter in ") + GermanFormat::integer(allTime.dictations) +
                   QStringLiteral(" Diktaten");
    // The start date is shown in the given zone, so a timestamp near midnight shows the day it
    // fell on there.
    if (since && since->isValid())
        text += QStringLiteral(" seit ") + GermanFormat::longDate(since->toTimeZone(zone).date());
    return text + QStringLiteral(". Sprechtempo inklusive Denkpausen.");
}

double rankingBarWidth(double rowWidth, std::int64_t count, std::int64_t topCount) {
    // A top count of 0 or less is treated as 1. For example, a row of 300 with count 5 and top 20
    // gives 75, and a count of 0 still gets smallestBar.
    const double top = topCount > 0 ? static_cast<double>(topCount) : 1;
    return std::max(smallestBar, rowWidth * static_cast<double>(count) / top);
}

Summary Summary::of(const StatsStore& store, const QDateTime& now) {
    Summary summary;
    // This week is summed from its day starts, while last week and all time come from the store as
    // totals.
    summary.week = store.total(store.week(now));
    summary.lastWeek = store.lastWeek(now);
    summary.allTime = store.allTime();
    summary.rate = speakingRate(summary.allTime);
    summary.streak = store.streak(now);
    return summary;
}

std::array<Tile, 4> Summary::tiles() const {
    return {{
        {QStringLiteral("Wörter diese Woche"), GermanFormat::integer(week.words),
         weekComparison(week, lastWeek)},
        {QStringLiteral("Sprechtempo"), speedValue(rate), speedDetail(rate)},
        {QStringLiteral("Zeit gespart diese Woche"), duration(minutesSaved(week.words, rate)),
         QStringLiteral("Gesamt: ") + duration(minutesSaved(allTime.words, rate)) +
             QStringLiteral(" gegenüber Tippen")},
        {QStringLiteral("Tage in Folge"), QString::number(streak),
         GermanFormat::integer(week.dictations) + QStringLiteral(" Diktate diese Woche")},
    }};
}

} // namespace StatsFigures

WeekChartModel WeekChartModel::of(const StatsStore& store, const QDateTime& now) {
    const QString today = store.dayKey(now);
    std::vector<Column> columns;
    for (const QDateTime& start : store.week(now)) {
        const QString key = store.dayKey(start);
        // A day missing from the store counts 0 words. Today is marked by comparing day keys, not
        // dates.
        const auto stored = store.data().days.find(key);
        columns.push_back({start.toTimeZone(store.timeZone()).date(),
                           stored == store.data().days.end() ? 0 : stored->second.words, key == today});
    }
    return WeekChartModel(std::move(columns));
}

WeekChartModel::WeekChartModel(std::vector<Column> columns)
    : columns_(std::move(columns)) {}

std::int64_t WeekChartModel::top() const {
    // Starting at 1 keeps barHeight from dividing by zero in a week without words.
    std::int64_t top = 1;
    for (const Column& column : columns_)
        top = std::max(top, column.words);
    return top;
}

std::optional<QString> WeekChartModel::caption(std::optional<int> hovered) const {
    if (hovered && *hovered >= 0 && *hovered < static_cast<int>(columns_.size())) {
        const Column& column = columns_[static_cast<std::size_t>(*hovered)];
        return GermanFormat::fullDay(column.date) + QStringLiteral(": ") +
               GermanFormat::integer(column.words) + QStringLiteral(" Wörter");
    }
    // max_element keeps the first of equal values: the earlier day wins a tie.
    const auto strongest = std::max_element(
        columns_.begin(), columns_.end(), [](const Column& a, const Column& b) { return a.words < b.words; });
    if (strongest == columns_.end() || strongest->words < 1)
        return std::nullopt;
    return QStringLiteral("Stärkster Tag: ") + GermanFormat::fullDay(strongest->date) +
           QStringLiteral(" mit ") + GermanFormat::integer(strongest->words) + QStringLiteral(" Wörtern");
}

double WeekChartModel::barHeight(int column, double areaHeight) const {
    const std::int64_t words = columns_.at(static_cast<std::size_t>(column)).words;
    // Example: 50 words against a top of 200 in 120 points give 30. One word would give 0.6 and is
    // raised to smallestBar, while 0 draws nothing.
    if (words <= 0)
        return 0;
    return std::max(StatsFigures::smallestBar,
                    static_cast<double>(words) * areaHeight / static_cast<double>(top()));
}

double WeekChartModel::opacity(int column, std::optional<int> hovered) const {
    // Without a hover every bar is fully opaque; with one, only that column is.
    return !hovered || *hovered == column ? 1.0 : StatsFigures::dimmedOpacity;
}

QString WeekChartModel::weekdayLabel(int column) const {
    return GermanFormat::shortWeekday(columns_.at(static_cast<std::size_t>(column)).date);
}

QString WeekChartModel::summary() const {
    QStringList days;
    for (const Column& column : columns_)
        days << GermanFormat::fullDay(column.date) + QStringLiteral(": ") +
                    GermanFormat::integer(column.words) + QStringLiteral(" Wörter");
    return QStringLiteral("Diese Woche: ") + days.join(QStringLiteral(", "));
}

std::optional<int> WeekChartModel::afterLeaving(std::optional<int> hovered, int column) {
    // Example: if the hover is already 3 when the leave of 2 arrives, 3 is kept; leaving the
    // hovered 2 clears it.
    return hovered == column ? std::nullopt : hovered;
}

} // namespace sagwerk
