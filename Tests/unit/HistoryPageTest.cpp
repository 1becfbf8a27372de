/*
 * Tests the history page's helpers with plain values: entries, dates and flags. They check which
 * toolbar tools a row gets from its facts, the raw button's tooltip, grouping entries by local
 * day, day titles, time strings and fixed texts. AudioPlayer is also checked for allowing one
 * playback at a time, against the fake platform's recordings.
 */
#include "windows/HistoryPage.h"
#include "windows/AudioPlayer.h"

#include "fakes/FakePlatform.h"

#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using HistoryPage::Tool;

// Gives each entry a fresh random id; the date defaults to now, so only tests that pass a date
// depend on the calendar.
HistoryEntry entry(const QString& text, const QDateTime& date = QDateTime::currentDateTime()) {
    HistoryEntry e;
    e.id = QUuid::createUuid();
    e.date = date;
    e.text = text;
    return e;
}

// A row: failed clears the text and sets an error, hasRecording goes to facts, raw is set on the
// entry, and tools is the expected order of buttons.
struct ToolbarCase {
    const char* name;
    bool failed;
    bool hasRecording;
    std::optional<QString> raw;
    std::vector<Tool> tools;
};

void PrintTo(const ToolbarCase& c, std::ostream* os) {
    *os << c.name;
}

class Toolbar : public ::testing::TestWithParam<ToolbarCase> {};

TEST_P(Toolbar, ShowsTheButtonsTheEntryAllowsAndKeepsTheirRoom) {
    const ToolbarCase& c = GetParam();
    HistoryEntry e = entry(QStringLiteral("Hallo Welt"));
    if (c.failed) {
        e.text.clear();
        e.error = QStringLiteral("Der Server antwortet nicht.");
    }
    e.raw = c.raw;
    // facts condenses the entry and the recording flag; toolbar, buttonCount and reservedWidth all
    // work from it.
    const auto facts = HistoryPage::facts(e, c.hasRecording);

    std::vector<Tool> tools;
    for (const auto& button : HistoryPage::toolbar(facts, false))
        tools.push_back(button.tool);
    EXPECT_EQ(tools, c.tools);
    EXPECT_EQ(HistoryPage::buttonCount(facts), static_cast<int>(c.tools.size()));
    // Each tool reserves 30 pixels of width, so five tools reserve 150 even before the buttons are
    // drawn.
    EXPECT_EQ(HistoryPage::reservedWidth(facts), 30 * static_cast<int>(c.tools.size()));
}

// As the rows show, play needs a recording, and a raw text that is empty or equal to the text
// gives no raw button. A failed entry shows neither copy nor recognizeAgain. recognizeAgain
// appears for the successful entry that has a recording.
INSTANTIATE_TEST_SUITE_P(
    HistoryPage, Toolbar,
    ::testing::Values(
        ToolbarCase{"failed_with_recording", true, true, std::nullopt, {Tool::play, Tool::remove}},
        ToolbarCase{"failed_without_recording", true, false, std::nullopt, {Tool::remove}},
        ToolbarCase{"all_five",
                    false,
                    true,
                    QStringLiteral("hallo welt äh"),
                    {Tool::play, Tool::recognizeAgain, Tool::raw, Tool::copy, Tool::remove}},
        ToolbarCase{
            "no_recording_raw_equal", false, false, QStringLiteral("Hallo Welt"), {Tool::copy, Tool::remove}},
        ToolbarCase{"raw_empty_counts_as_none", false, false, QString(), {Tool::copy, Tool::remove}},
        ToolbarCase{"failed_with_raw", true, false, QStringLiteral("etwas"), {Tool::raw, Tool::remove}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(HistoryPage, RawButtonTooltipFollowsTheToggle) {
    // These facts give the toolbar a raw button; tooltipOf returns an empty string if none is
    // found, which would fail both checks.
    const HistoryPage::RowFacts facts{false, false, true};
    const auto tooltipOf = [&](bool showRaw) {
        for (const auto& button : HistoryPage::toolbar(facts, showRaw))
            if (button.tool == Tool::raw)
                return button.tooltip;
        return QString();
    };
    EXPECT_EQ(tooltipOf(false), QStringLiteral("Rohtext (vor Glättung) anzeigen"));
    EXPECT_EQ(tooltipOf(true), QStringLiteral("Rohtext ausblenden"));
}

// 00:00 and 00:05 fall on the same local day, 23:59 on the day before, and an entry a week old
// gets its own group. The newest-first order is kept within and across groups, and no entries give
// no groups.
TEST(HistoryPage, GroupsByLocalDayNewestFirstAcrossMidnight) {
    const QDate day(2026, 3, 3);
    const auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m)); };
    // Newest first, as the store keeps them.
    const std::vector<HistoryEntry> entries{
        entry(QStringLiteral("nach Mitternacht 2"), at(day, 0, 5)),
        entry(QStringLiteral("nach Mitternacht 1"), at(day, 0, 0)),
        entry(QStringLiteral("vor Mitternacht"), at(day.addDays(-1), 23, 59)),
        entry(QStringLiteral("alt"), at(day.addDays(-7), 9, 30)),
    };
    const auto groups = HistoryPage::groups(entries);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].day, day);
    ASSERT_EQ(groups[0].entries.size(), 2u);
    EXPECT_EQ(groups[0].entries[0].text, QStringLiteral("nach Mitternacht 2"));
    EXPECT_EQ(groups[0].entries[1].text, QStringLiteral("nach Mitternacht 1"));
    EXPECT_EQ(groups[1].day, day.addDays(-1));
    EXPECT_EQ(groups[2].day, day.addDays(-7));
    EXPECT_TRUE(HistoryPage::groups({}).empty());
}

// Today and yesterday are named relative to the date passed in; older days get the long date, and
// the change of year does not break "Gestern".
TEST(HistoryPage, DayTitles) {
    const QDate today(2026, 3, 3);
    EXPECT_EQ(HistoryPage::dayTitle(today, today), QStringLiteral("Heute"));
    EXPECT_EQ(HistoryPage::dayTitle(today.addDays(-1), today), QStringLiteral("Gestern"));
    EXPECT_EQ(HistoryPage::dayTitle(today.addDays(-2), today), QStringLiteral("1. März 2026"));
    // Yesterday across a year's end.
    EXPECT_EQ(HistoryPage::dayTitle(QDate(2025, 12, 31), QDate(2026, 1, 1)), QStringLiteral("Gestern"));
    EXPECT_EQ(HistoryPage::dayTitle(QDate(2025, 12, 30), QDate(2026, 1, 1)),
              QStringLiteral("30. Dezember 2025"));
}

TEST(HistoryPage, TimeAndTexts) {
    // The time is in 24-hour form with zero-padded hours and minutes.
    EXPECT_EQ(HistoryPage::timeText(QDateTime(QDate(2026, 3, 3), QTime(7, 5))), QStringLiteral("07:05"));
    EXPECT_EQ(HistoryPage::timeText(QDateTime(QDate(2026, 3, 3), QTime(23, 59))), QStringLiteral("23:59"));
    // A reader hears the row's day header with its time.
    const QDate today(2026, 3, 3);
    EXPECT_EQ(HistoryPage::spokenTime(QDateTime(today, QTime(7, 4)), today), QStringLiteral("Heute, 07:04"));
    EXPECT_EQ(HistoryPage::spokenTime(QDateTime(QDate(2025, 12, 15), QTime(7, 4)), today),
              QStringLiteral("15. Dezember 2025, 07:04"));
    EXPECT_EQ(HistoryPage::subtitle(),
              QStringLiteral(
                  "Deine letzten 20 Diktate. Ein Klick kopiert den Text, Strg+Super+V fügt das letzte ein."));
    // The key name passed in is inserted into the empty-page prompt.
    EXPECT_EQ(HistoryPage::emptyMessage(QStringLiteral("Rechte Alt")),
              QStringLiteral("Halte Rechte Alt, sprich los und lass los.\nDein Text erscheint hier."));
    EXPECT_EQ(HistoryPage::retryTitle(false), QStringLiteral("Erneut versuchen"));
    EXPECT_EQ(HistoryPage::retryTitle(true), QStringLiteral("Läuft …"));
}

TEST(AudioPlayer, OnePlaybackAtATime) {
    // Each test installs its own fake platform and reads the playback state from its recordings.
    auto& fakes = test::FakePlatform::install();
    AudioPlayer::play(QStringLiteral("/a.wav"));
    EXPECT_EQ(fakes.recordings.playing, QStringLiteral("/a.wav"));
    // A second play stops the running one before starting, so stops becomes 1 and playing names
    // the new path.
    AudioPlayer::play(QStringLiteral("/b.wav"));
    EXPECT_EQ(fakes.recordings.playing, QStringLiteral("/b.wav"));
    EXPECT_EQ(fakes.recordings.stops, 1);
    // A recording that went away only stops the running one.
    AudioPlayer::play(std::nullopt);
    EXPECT_EQ(fakes.recordings.playing, std::nullopt);
    EXPECT_EQ(fakes.recordings.started.size(), 2u);
    // One that cannot be played stays silent.
    fakes.recordings.unplayable << QStringLiteral("/kaputt.wav");
    AudioPlayer::play(QStringLiteral("/kaputt.wav"));
    // The unplayable path was never started, and the earlier playback was already stopped by the
    // nullopt call, so nothing plays.
    EXPECT_EQ(fakes.recordings.playing, std::nullopt);
}

} // namespace
} // namespace sagwerk
