/*
 * Checks the German display text and sizes that the statistics page derives from StatsStore day
 * totals. These cover week-over-week percentages, durations, speaking rate, the four summary
 * tiles, the footer, ranking bar widths and the week chart. The pure formatting functions get
 * hand-built Day values. The Summary and WeekChartModel tests instead open a store through
 * StatsFixture over a prepared Storage and a fixed Berlin "now", so the week boundaries are known.
 * The hover checks drive the chart's opacity and pointer-leaving rules without any data.
 */
#include "windows/pages/StatsFigures.h"

#include "support/StatsFixture.h"

#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using Day = StatsStore::Day;
using test::StatsFixture;
namespace Figures = StatsFigures;

// A true minus sign, U+2212, which the expected strings put before negative percentages instead of
// an ASCII hyphen.
const QString minus(QChar(0x2212));

// Timed speech giving exactly `rate` words per minute over one minute.
Day allTimeAt(double rate, std::int64_t words = 1000) {
    // Day fields are words, dictations, timed words and seconds, in that order. Rate 32 gives 320
    // timed words over 600 seconds, which is ten minutes, so 320 / 10 = 32 words per minute.
    return {words, 10, static_cast<std::int64_t>(rate * 10), 600};
}

// The percentage is (week - last) / last * 100, rounded half away from zero. For 1 vs 3 that is
// -66.7, shown as 67 with the minus. For 3 vs 8 it is -62.5, shown as 63. A zero change keeps a
// plus sign, and the last week's count is grouped with dots (1.234).
TEST(StatsFiguresTest, WeekComparison) {
    struct Case {
        std::int64_t week, last;
        QString expected;
    };
    const std::vector<Case> cases = {
        {0, 100, minus + "100 % ggü. Vorwoche (100)"},
        {150, 100, "+50 % ggü. Vorwoche (100)"},
        {100, 100, "+0 % ggü. Vorwoche (100)"},
        {1, 3, minus + "67 % ggü. Vorwoche (3)"},
        // Halves go away from zero on both sides.
        {3, 8, minus + "63 % ggü. Vorwoche (8)"},
        {13, 8, "+63 % ggü. Vorwoche (8)"},
        {2468, 1234, "+100 % ggü. Vorwoche (1.234)"},
        {5, 0, "Vorwoche: keine Diktate"},
        {0, 0, "Vorwoche: keine Diktate"},
    };
    // A last week of zero cannot be divided by, so both such cases expect the fixed text, whatever
    // this week holds.
    for (const Case& c : cases)
        EXPECT_EQ(Figures::weekComparison(Day{c.week}, Day{c.last}), c.expected)
            << c.week << " vs " << c.last;
}

// Minutes are rounded to whole numbers first. Anything rounding to zero, negatives included, reads
// "< 1 Min.". 59.6 rounds to 60 and so switches to the hour form, and 100 becomes 1 Std. 40 Min.
TEST(StatsFiguresTest, Duration) {
    const std::vector<std::pair<double, QString>> cases = {
        {0, "< 1 Min."},         {0.4, "< 1 Min."},       {0.5, "1 Min."},       {59, "59 Min."},
        {59.4, "59 Min."},       {59.6, "1 Std. 0 Min."}, {60, "1 Std. 0 Min."}, {125, "2 Std. 5 Min."},
        {100, "1 Std. 40 Min."}, {-3, "< 1 Min."},
    };
    for (const auto& [minutes, expected] : cases)
        EXPECT_EQ(Figures::duration(minutes), expected) << minutes;
}

// The rate is timed words divided by seconds / 60, and only from ten seconds on: 20 / (10 / 60) =
// 120, while 9.9 seconds or an empty Day give no value.
TEST(StatsFiguresTest, SpeakingRateNeedsTenSecondsOfSpeech) {
    EXPECT_FALSE(Figures::speakingRate(Day{100, 3, 20, 9.9}));
    EXPECT_FALSE(Figures::speakingRate(Day{}));
    EXPECT_DOUBLE_EQ(*Figures::speakingRate(Day{100, 3, 20, 10}), 120);
    // Only timed words count into the rate, not all words.
    EXPECT_DOUBLE_EQ(*Figures::speakingRate(Day{5000, 3, 90, 60}), 90);
}

// The four tiles for this week's words and an all-time rate.
struct TileCase {
    const char* name;
    // This week's totals, from which the time-saved value is taken.
    Day week;
    // All-time totals, which feed both the rate and the time-saved detail.
    Day allTime;
    std::array<QString, 3> speed;     // title, value, detail of the tile
    std::array<QString, 2> timeSaved; // value, detail
};

// Time saved compares typing at 40 WPM with speaking at the rate: 600 words take 15 minutes typed
// and 5 spoken, saving 10. 3000 words give 75 - 25 = 50, and 6000 give 150 - 50 = 100 minutes. At
// or under 40 WPM nothing is saved. The factor is the rate over 40 with one decimal and a German
// comma, so 92 / 40 = 2,3.
TEST(StatsFiguresTest, SpeedAndTimeSavedTiles) {
    const std::vector<TileCase> cases = {
        {"no rate under ten seconds",
         Day{600, 3},
         Day{600, 3, 20, 9.9},
         {"Sprechtempo", "–", "Erscheint nach ein paar Diktaten."},
         {"< 1 Min.", "Gesamt: < 1 Min. gegenüber Tippen"}},
        {"slower than typing saves nothing",
         Day{600, 3},
         allTimeAt(32),
         {"Sprechtempo", "32 WPM", "0,8× so schnell wie Tippen (Ø 40 WPM)"},
         {"< 1 Min.", "Gesamt: < 1 Min. gegenüber Tippen"}},
        {"exactly typing speed saves nothing",
         Day{600, 3},
         allTimeAt(40),
         {"Sprechtempo", "40 WPM", "1,0× so schnell wie Tippen (Ø 40 WPM)"},
         {"< 1 Min.", "Gesamt: < 1 Min. gegenüber Tippen"}},
        {"a half goes up",
         Day{0, 0},
         allTimeAt(87.5, 0),
         {"Sprechtempo", "88 WPM", "2,2× so schnell wie Tippen (Ø 40 WPM)"},
         {"< 1 Min.", "Gesamt: < 1 Min. gegenüber Tippen"}},
        {"rate 92",
         Day{0, 0},
         allTimeAt(92, 0),
         {"Sprechtempo", "92 WPM", "2,3× so schnell wie Tippen (Ø 40 WPM)"},
         {"< 1 Min.", "Gesamt: < 1 Min. gegenüber Tippen"}},
        {"600 words at 120",
         Day{600, 3},
         allTimeAt(120, 3000),
         {"Sprechtempo", "120 WPM", "3,0× so schnell wie Tippen (Ø 40 WPM)"},
         {"10 Min.", "Gesamt: 50 Min. gegenüber Tippen"}},
        {"6000 words at 120",
         Day{6000, 30},
         allTimeAt(120, 6000),
         {"Sprechtempo", "120 WPM", "3,0× so schnell wie Tippen (Ø 40 WPM)"},
         {"1 Std. 40 Min.", "Gesamt: 1 Std. 40 Min. gegenüber Tippen"}},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        Figures::Summary summary;
        summary.week = c.week;
        summary.allTime = c.allTime;
        // Mirrors how Summary::of derives the rate from the all-time totals, as
        // SummaryReadsTheStore shows.
        summary.rate = Figures::speakingRate(c.allTime);
        const auto tiles = summary.tiles();
        EXPECT_EQ(tiles[1].title, c.speed[0]);
        EXPECT_EQ(tiles[1].value, c.speed[1]);
        EXPECT_EQ(tiles[1].detail, c.speed[2]);
        EXPECT_EQ(tiles[2].title, "Zeit gespart diese Woche");
        EXPECT_EQ(tiles[2].value, c.timeSaved[0]);
        EXPECT_EQ(tiles[2].detail, c.timeSaved[1]);
    }
}

// Word counts and the dictation count get thousands dots, but the percentage and the streak do
// not. 12340 against 1000 is +1134 %, and the streak 1234 stays ungrouped while 1.234 dictations
// are grouped.
TEST(StatsFiguresTest, WordAndStreakTilesGroupOnlyTheCounts) {
    Figures::Summary summary;
    summary.week = Day{12340, 1234};
    summary.lastWeek = Day{1000};
    summary.streak = 1234;
    const auto tiles = summary.tiles();
    EXPECT_EQ(tiles[0].title, "Wörter diese Woche");
    EXPECT_EQ(tiles[0].value, "12.340");
    EXPECT_EQ(tiles[0].detail, "+1134 % ggü. Vorwoche (1.000)");
    EXPECT_EQ(tiles[3].title, "Tage in Folge");
    EXPECT_EQ(tiles[3].value, "1234");
    EXPECT_EQ(tiles[3].detail, "1.234 Diktate diese Woche");
}

TEST(StatsFiguresTest, Footer) {
    const QTimeZone berlin("Europe/Berlin");
    // Without a start date the sentence has no "seit" part.
    EXPECT_EQ(Figures::footer(Day{1234, 56}, std::nullopt, berlin),
              "Insgesamt 1.234 Wörter in 56 Diktaten. Sprechtempo inklusive Denkpausen.");
    // Shortly before midnight UTC is already the next day in Berlin.
    const QDateTime since(QDate(2024, 12, 31), QTime(23, 30), Qt::UTC);
    // The start instant is converted into the given zone before its date is printed: 23:30 UTC on
    // 31 December is 00:30 on 1 January in Berlin.
    EXPECT_EQ(Figures::footer(Day{5, 1234}, since, berlin),
              "Insgesamt 5 Wörter in 1.234 Diktaten seit 1. Januar 2025. Sprechtempo inklusive Denkpausen.");
}

// The width is rowWidth * count / top, with a floor of 4 and a top of 0 treated as 1. So 300 * 1 /
// 10 = 30, 30 * 1 / 10 = 3 is raised to 4, and 300 * 1 / 1 = 300.
TEST(StatsFiguresTest, RankingBarWidths) {
    struct Case {
        double rowWidth;
        std::int64_t count, top;
        double expected;
    };
    const std::vector<Case> cases = {
        {300, 7, 7, 300}, // the first entry spans the row
        {300, 1, 10, 30}, // a tenth of the top count, a tenth of the row
        {30, 1, 10, 4},   // but never under 4
        {0, 5, 5, 4},     // before the row has a width
        {300, 1, 0, 300}, // an empty list's top counts as 1
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Figures::rankingBarWidth(c.rowWidth, c.count, c.top), c.expected)
            << c.count << "/" << c.top << " of " << c.rowWidth;
}

class WeekChartTest : public ::testing::Test {
protected:
    // Wednesday of the week from Monday 3 to Sunday 9 March 2025.
    const QDateTime now = StatsFixture::berlin(2025, 3, 5, 12);
    StatsFixture fixture;
};

// Storage keys are ISO dates. The 500 words on Sunday 2 March fall before this week's Monday, so
// they appear nowhere.
TEST_F(WeekChartTest, ColumnsOfThisWeekWithTodayAlone) {
    StatsStore::Storage storage;
    storage.days["2025-03-02"] = StatsFixture::day(500); // last week's Sunday
    storage.days["2025-03-03"] = StatsFixture::day(30);
    storage.days["2025-03-09"] = StatsFixture::day(60);
    const WeekChartModel chart = WeekChartModel::of(fixture.open(storage), now);

    ASSERT_EQ(chart.columns().size(), 7u);
    std::vector<std::int64_t> words;
    std::vector<QString> labels;
    int bold = 0;
    for (int i = 0; i < 7; ++i) {
        words.push_back(chart.columns()[std::size_t(i)].words);
        labels.push_back(chart.weekdayLabel(i));
        bold += chart.columns()[std::size_t(i)].today ? 1 : 0;
    }
    EXPECT_EQ(words, (std::vector<std::int64_t>{30, 0, 0, 0, 0, 0, 60}));
    EXPECT_EQ(labels, (std::vector<QString>{"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."}));
    EXPECT_EQ(bold, 1);
    EXPECT_TRUE(chart.columns()[2].today);

    // The default full bar is 120 high, scaled by words / top: 60 / 60 gives 120, 30 / 60 gives
    // 60, and an empty day gets no bar.
    EXPECT_EQ(chart.top(), 60);
    EXPECT_DOUBLE_EQ(chart.barHeight(6), 120);
    EXPECT_DOUBLE_EQ(chart.barHeight(0), 60);
    EXPECT_DOUBLE_EQ(chart.barHeight(1), 0);
    EXPECT_EQ(chart.caption(std::nullopt), "Stärkster Tag: Sonntag, 9. März mit 60 Wörtern");
    // Every day in words, also the empty ones, for a screen reader.
    EXPECT_EQ(chart.summary(),
              "Diese Woche: Montag, 3. März: 30 Wörter, Dienstag, 4. März: 0 Wörter, Mittwoch, 5. März: 0 "
              "Wörter, Donnerstag, 6. März: 0 Wörter, Freitag, 7. März: 0 Wörter, Samstag, 8. März: 0 Wörter, "
              "Sonntag, 9. März: 60 Wörter");
}

// A week with no words has a top of 1, so nothing divides by zero, and no caption unless a column
// is hovered. An index past the seventh column, or a chart without columns, also gives no caption.
TEST_F(WeekChartTest, BarsAndCaptions) {
    using Column = WeekChartModel::Column;
    std::vector<Column> columns;
    for (int i = 0; i < 7; ++i)
        columns.push_back({QDate(2025, 3, 3).addDays(i), 0, false});
    const WeekChartModel empty(columns);
    EXPECT_EQ(empty.top(), 1);
    EXPECT_FALSE(empty.caption(std::nullopt));
    EXPECT_EQ(empty.caption(1), "Dienstag, 4. März: 0 Wörter");
    EXPECT_FALSE(WeekChartModel({}).caption(std::nullopt));
    EXPECT_FALSE(empty.caption(7));

    columns[1].words = 2000;
    columns[3].words = 2000; // a tie: the earlier day is named
    columns[4].words = 1;
    const WeekChartModel tied(columns);
    EXPECT_EQ(tied.caption(std::nullopt), "Stärkster Tag: Dienstag, 4. März mit 2.000 Wörtern");
    EXPECT_EQ(tied.caption(4), "Freitag, 7. März: 1 Wörter");
    // 1 / 2000 * 120 would be 0.06, so a day with any words is raised to 4. Empty days stay at 0,
    // as the previous test shows.
    EXPECT_DOUBLE_EQ(tied.barHeight(4), 4); // the smallest visible bar
    // The second argument replaces the default full height: the top day at 60 is 60 high.
    EXPECT_DOUBLE_EQ(tied.barHeight(3, 60), 60);
}

// Every column is fully opaque while nothing is hovered and only the hovered one stays so; the
// rest drop to 0.45.
TEST(WeekChartHoverTest, DimsOthersAndFollowsThePointer) {
    const WeekChartModel chart({});
    EXPECT_DOUBLE_EQ(chart.opacity(2, std::nullopt), 1);
    EXPECT_DOUBLE_EQ(chart.opacity(2, 2), 1);
    EXPECT_DOUBLE_EQ(chart.opacity(3, 2), 0.45);

    // Onto the neighbour: it enters before the old column reports leaving.
    std::optional<int> hovered = 2;
    hovered = 3;
    // afterLeaving clears the hover only when the column leaving is still the hovered one. A stale
    // leave from column 2 therefore keeps 3, and leaving 3 then clears it.
    hovered = WeekChartModel::afterLeaving(hovered, 2);
    EXPECT_EQ(hovered, 3);
    hovered = WeekChartModel::afterLeaving(hovered, 3);
    EXPECT_EQ(hovered, std::nullopt);
}

TEST_F(WeekChartTest, SummaryReadsTheStore) {
    StatsStore::Storage storage;
    storage.days["2025-02-24"] = StatsFixture::day(100, 2, 100, 50);
    storage.days["2025-03-03"] = StatsFixture::day(150, 3, 150, 100);
    storage.days["2025-03-04"] = StatsFixture::day(0, 0);
    storage.days["2025-03-05"] = StatsFixture::day(10, 1);
    // This week runs from 3 to 5 March: 150 + 0 + 10 words and 3 + 0 + 1 dictations. 24 February
    // belongs to last week, and all time adds up to 260 words.
    const auto summary = Figures::Summary::of(fixture.open(storage), now);
    EXPECT_EQ(summary.week, (Day{160, 4, 150, 100}));
    EXPECT_EQ(summary.lastWeek, (Day{100, 2, 100, 50}));
    EXPECT_EQ(summary.allTime.words, 260);
    EXPECT_EQ(summary.streak, 1); // the 4th had no dictation
    // All-time timed words 250 over 150 seconds: 250 / 2.5 = 100 WPM.
    EXPECT_DOUBLE_EQ(*summary.rate, 250 / (150.0 / 60));
    EXPECT_FALSE(summary.empty());
    // 160 against 100 gives +60 %.
    EXPECT_EQ(summary.tiles()[0].detail, "+60 % ggü. Vorwoche (100)");

    // A store opened over empty storage yields an empty summary.
    EXPECT_TRUE(Figures::Summary::of(fixture.open({}), now).empty());
}

} // namespace
} // namespace sagwerk
