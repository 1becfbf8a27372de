/*
 * Exercises StatsStore, which keeps per-day totals and word, phrase, capital and app counts beside
 * a HistoryStore in one data folder and saves them to stats.json. Each test runs in a fresh
 * temporary folder under the Berlin zone set in SetUp. open() simulates a restart by building a
 * new HistoryStore and a StatsStore over it, so the state on disk is checked by reopening or by
 * parsing the file directly. The tests cover how record() splits and counts text, pruning of the
 * word tables, strict loading with a replay of history.json when loading fails, day keys and weeks
 * across time zones, saturation at 64-bit limits, rankings, WAV durations and the written file
 * format.
 */
#include "stores/StatsStore.h"
#include "stores/HistoryStore.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <sys/stat.h>

// Readable values in failure messages.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace sagwerk {
namespace {

using nlohmann::json;
using Day = StatsStore::Day;

// An unreadable or missing file yields an empty array, so a comparison with expected bytes fails
// instead of throwing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first. The ASSERT returns only from this helper, so a failed open
// leaves the file unwritten and the later checks fail.
void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Writes mono 16-bit PCM silence, so its length in seconds is frames / rate: 32000 / 16000 gives 2
// seconds.
void writeWav(const QString& path, sf_count_t frames, int rate) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const std::vector<short> silence(static_cast<size_t>(frames), 0);
    sf_write_short(file, silence.data(), frames);
    sf_close(file);
}

// tzset makes the C library re-read TZ, so a store built afterwards sees the new zone.
void setTimeZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

const QTimeZone berlin("Europe/Berlin");

// Noon by default keeps the date clear of midnight and of the clock changes.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), berlin);
}

QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

std::string key(const QDate& date) {
    return date.toString(Qt::ISODate).toStdString();
}

// The keys follow Day's field order of words, dictations, timed words and seconds.
json dayJson(std::int64_t words, std::int64_t dictations, std::int64_t timedWords = 0, double seconds = 0) {
    return {{"words", words}, {"dictations", dictations}, {"timedWords", timedWords}, {"seconds", seconds}};
}

// The smallest file that loads. Its seededFromHistory flag prevents a replay, and it is exactly
// what reset() writes.
json emptyStats() {
    return {{"days", json::object()},
            {"words", json::object()},
            {"phrases", json::object()},
            {"apps", json::object()},
            {"seededFromHistory", true}};
}

// Turns the QString ranking into standard types so that gtest can print both sides of a
// comparison.
std::vector<std::pair<std::string, std::int64_t>> plain(const StatsStore::Ranking& ranking) {
    std::vector<std::pair<std::string, std::int64_t>> result;
    for (const auto& [text, count] : ranking)
        result.emplace_back(text.toStdString(), count);
    return result;
}

// Every test runs in Berlin's time zone, so day keys are predictable.
class StatsStoreTest : public ::testing::Test {
protected:
    // Stores the caller's TZ so TearDown can put it back, since the zone is process-wide.
    void SetUp() override {
        test::wipeUserData();
        ASSERT_TRUE(root_.isValid());
        if (const char* zone = std::getenv("TZ"))
            previousZone_ = zone;
        setTimeZone("Europe/Berlin");
    }

    void TearDown() override {
        // stats_ was built over *history_, so it is destroyed first.
        stats_.reset();
        history_.reset();
        if (previousZone_)
            setTimeZone(previousZone_->c_str());
        else {
            ::unsetenv("TZ");
            ::tzset();
        }
    }

    QString directory() const { return root_.path() + QStringLiteral("/data"); }
    QString statsPath() const { return directory() + QStringLiteral("/stats.json"); }

    // A restart: both stores are made afresh over the same folder.
    StatsStore& open() {
        // The old StatsStore goes before the HistoryStore it was built over is replaced.
        stats_.reset();
        history_ = std::make_unique<HistoryStore>(directory());
        stats_ = std::make_unique<StatsStore>(directory(), *history_);
        return *stats_;
    }

    void writeStats(const json& value) { writeFile(statsPath(), QByteArray::fromStdString(value.dump())); }
    json readStats() const { return json::parse(readAll(statsPath()).toStdString()); }

    void writeHistory(const std::vector<HistoryEntry>& entries) {
        writeFile(directory() + QStringLiteral("/history.json"), HistoryStore::encode(entries));
    }

    QTemporaryDir root_;
    std::optional<std::string> previousZone_;
    std::unique_ptr<HistoryStore> history_;
    std::unique_ptr<StatsStore> stats_;
};

// Words are timed only for recordings longer than half a second. Then all three words count as
// timed, with the given seconds, while untimed recordings add to words and dictations alone.
TEST_F(StatsStoreTest, RecordCountsTheDayAndTimesOnlyLongerRecordings) {
    struct Case {
        const char* name;
        std::optional<double> seconds;
        Day expected;
    };
    const std::vector<Case> cases = {
        {"no duration", std::nullopt, {3, 1, 0, 0}},
        {"half a second", 0.5, {3, 1, 0, 0}},
        {"just longer", 0.51, {3, 1, 3, 0.51}},
        {"two seconds", 2.0, {3, 1, 3, 2.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file and resetting lets each case start from zero, without a replay.
        QFile::remove(statsPath());
        StatsStore& stats = open();
        stats.reset();
        stats.record(QStringLiteral("Das ist gut"), c.seconds, std::nullopt, local(2025, 3, 7));
        // The 20:00 instant falls on the same day key as the noon recording.
        EXPECT_EQ(stats.day(local(2025, 3, 7, 20)), c.expected);
        // A reopened store must read back the same day from disk.
        EXPECT_EQ(open().data().days.at(QStringLiteral("2025-03-07")), c.expected);
    }
}

// All ten tokens count as words, but "Ja", "ok", "3D", "2024" and "und" stay out of the word
// table. Both spellings of "Grüße" merge with the stored decomposed one into the composed key: 1 +
// 2 = 3.
TEST_F(StatsStoreTest, RecordFiltersTheWordTablesButCountsEveryToken) {
    // Spelled with a decomposed umlaut by an earlier writer: still the same word.
    json stored = emptyStats();
    stored["words"][QStringLiteral(u"gru\u0308ße").toStdString()] = 1;
    writeStats(stored);
    StatsStore& stats = open();
    QSignalSpy changed(&stats, &StatsStore::dataChanged);
    stats.record(QStringLiteral(u"Ja ok 3D 2024 und Haus, haus. Gru\u0308ße und Grüße"), std::nullopt,
                 std::nullopt, local(2025, 3, 7));
    EXPECT_EQ(stats.day(local(2025, 3, 7)).words, 10);
    const StatsStore::Counts expected{{QStringLiteral("haus"), 2}, {QStringLiteral("grüße"), 3}};
    EXPECT_EQ(stats.data().words, expected);
    // One signal for one counted dictation.
    EXPECT_EQ(changed.count(), 1);

    // Nothing to count: no dictation, no write, no change.
    QFile::remove(statsPath());
    // Text with no words neither counts a dictation nor names the app, and writes no file and
    // emits no signal.
    stats.record(QStringLiteral("… ?! -- ,"), 3.0, QStringLiteral("Editor"), local(2025, 3, 8));
    EXPECT_FALSE(QFileInfo::exists(statsPath()));
    EXPECT_EQ(stats.day(local(2025, 3, 8)), Day{});
    EXPECT_TRUE(stats.data().apps.empty());
    EXPECT_EQ(changed.count(), 1);
}

// Repeating a phrase in one text still counts it once. Without any capitals the capitalized table
// stays absent, also in the file.
TEST_F(StatsStoreTest, RecordCountsCapitalsPhrasesApplicationsAndSince) {
    StatsStore& stats = open();
    stats.record(QStringLiteral("guten morgen, guten morgen"), std::nullopt, QStringLiteral("Mail"),
                 local(2025, 3, 7));
    EXPECT_EQ(stats.data().phrases, (StatsStore::Counts{{QStringLiteral("guten morgen"), 1}}));
    EXPECT_EQ(stats.data().capitalized, std::nullopt);
    EXPECT_FALSE(readStats().contains("capitalized"));

    // "Sie" is a stop word, so it is not counted as a capital either.
    stats.record(QStringLiteral("Ich war in Berlin. Dann kam Anna! Wir sehen Sie"), std::nullopt, QString(),
                 local(2025, 3, 5));
    // Only "Berlin" and "Anna" count as capitals. The sentence openings "Ich", "Dann" and "Wir" do
    // not. Berlin comes twice, the second time after "Und".
    stats.record(QStringLiteral("Und Berlin wieder"), std::nullopt, std::nullopt, local(2025, 3, 9));
    const StatsStore::Counts capitals{{QStringLiteral("anna"), 1}, {QStringLiteral("berlin"), 2}};
    EXPECT_EQ(stats.data().capitalized, capitals);
    // Apps add words, not dictations: four words for Mail. An empty app name is not counted.
    EXPECT_EQ(stats.data().apps, (StatsStore::Counts{{QStringLiteral("Mail"), 4}}));
    // since is the earliest recorded instant, even when it is recorded after a later one, and it
    // survives a reopen.
    EXPECT_EQ(stats.data().since, local(2025, 3, 5));
    EXPECT_EQ(open().data().since, local(2025, 3, 5));
}

// Over 6000 words the table is cut to 3000, and over 12000 phrases to 5000. At or under a limit
// nothing is cut.
TEST_F(StatsStoreTest, PruneCutsOnlyBeyondTheLimits) {
    struct Case {
        const char* name;
        int words;
        int phrases;
        QString text; // adds one new word or one new phrase
        std::size_t expectedWords;
        std::size_t expectedPhrases;
    };
    const std::vector<Case> cases = {
        {"6000 words stay", 5999, 0, QStringLiteral("neuwort"), 6000, 0},
        {"6001 words are cut", 6000, 0, QStringLiteral("neuwort"), 3000, 0},
        {"12000 phrases stay", 0, 11999, QStringLiteral("2 3"), 0, 12000},
        {"12001 phrases are cut", 0, 12000, QStringLiteral("2 3"), 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Distinct counts from 2 up, so the survivors are known.
        json stats = emptyStats();
        // Every stored count is at least 2, so the new entry with 1 is always the first cut.
        // Keeping the 3000 highest of 2..6001 leaves 3002 as the lowest.
        for (int i = 0; i < c.words; ++i)
            stats["words"]["wort" + std::to_string(i)] = i + 2;
        for (int i = 0; i < c.phrases; ++i)
            stats["phrases"]["satz " + std::to_string(i)] = i + 2;
        writeStats(stats);
        StatsStore& store = open();
        store.record(c.text, std::nullopt, std::nullopt, local(2025, 3, 7));
        EXPECT_EQ(store.data().words.size(), c.expectedWords);
        EXPECT_EQ(store.data().phrases.size(), c.expectedPhrases);
        const auto lowest = [](const StatsStore::Counts& counts) {
            std::int64_t least = std::numeric_limits<std::int64_t>::max();
            for (const auto& [k, count] : counts)
                least = std::min(least, count);
            return least;
        };
        // The most frequent survive: counts 6001 down to 3002, or 12001 down to 7002.
        if (c.expectedWords == 3000) {
            EXPECT_EQ(lowest(store.data().words), 3002);
        }
        if (c.expectedPhrases == 5000) {
            EXPECT_EQ(lowest(store.data().phrases), 7002);
        }
        // The cut is also written to disk.
        EXPECT_EQ(readStats()["words"].size(), c.expectedWords);
    }
}

// Any missing key, wrong type, negative count or out-of-range number rejects the whole file. It is
// then kept as stats.defekt.json, and the store starts empty and replays the history. capitalized
// and since may be absent, and since may be null.
TEST_F(StatsStoreTest, LoadingNeedsTheRequiredKeys) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"complete", [](json&) {}, true},
        {"without capitalized and since",
         [](json& j) {
             j.erase("capitalized");
             j.erase("since");
         },
         true},
        {"since null", [](json& j) { j["since"] = nullptr; }, true},
        {"without seededFromHistory", [](json& j) { j.erase("seededFromHistory"); }, false},
        {"day without seconds", [](json& j) { j["days"]["2025-03-01"].erase("seconds"); }, false},
        {"day words as fraction", [](json& j) { j["days"]["2025-03-01"]["words"] = 1.5; }, false},
        {"count as string", [](json& j) { j["words"]["haus"] = "3"; }, false},
        {"apps null", [](json& j) { j["apps"] = nullptr; }, false},
        {"since as string", [](json& j) { j["since"] = "gestern"; }, false},
        // JSON numbers beyond double's range, written as text below.
        {"since beyond any number", [](json& j) { j["since"] = "@1e999@"; }, false},
        {"extra key beyond any number", [](json& j) { j["note"] = "@-1e999@"; }, false},
        // No dictation counts below zero; the page would show a negative speaking rate.
        {"day words negative", [](json& j) { j["days"]["2025-03-01"]["words"] = -3; }, false},
        {"day dictations negative", [](json& j) { j["days"]["2025-03-01"]["dictations"] = -1; }, false},
        {"day timed words negative", [](json& j) { j["days"]["2025-03-01"]["timedWords"] = -3; }, false},
        {"day seconds negative", [](json& j) { j["days"]["2025-03-01"]["seconds"] = -1.5; }, false},
        {"day seconds beyond any number", [](json& j) { j["days"]["2025-03-01"]["seconds"] = "@1e999@"; },
         false},
        {"word count negative", [](json& j) { j["words"]["haus"] = -3; }, false},
        {"capitalized count negative", [](json& j) { j["capitalized"]["haus"] = -1; }, false},
        {"app count negative",
         [](json& j) { j["apps"]["Editor"] = std::numeric_limits<std::int64_t>::min(); }, false},
    };
    // The one history entry that the failed cases replay from.
    writeHistory({{QUuid::createUuid(), local(2025, 2, 1), QStringLiteral("Hallo schöne Welt"),
                   QStringLiteral("x"), std::nullopt, std::nullopt}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must create its own stats.defekt.json, if any.
        QFile::remove(directory() + QStringLiteral("/stats.defekt.json"));
        json stats = emptyStats();
        stats["days"]["2025-03-01"] = dayJson(3, 1, 3, 1.5);
        stats["words"]["haus"] = 3;
        stats["capitalized"] = {{"haus", 1}};
        stats["since"] = 762500000.5;
        c.change(stats);
        QByteArray bytes = QByteArray::fromStdString(stats.dump());
        // Strips the quotes and markers so that "@1e999@" becomes a bare 1e999 number in the JSON
        // text.
        bytes.replace("\"@", "").replace("@\"", "");
        writeFile(statsPath(), bytes);

        const StatsStore::Storage& data = open().data();
        EXPECT_TRUE(data.seededFromHistory);
        if (c.loads) {
            EXPECT_EQ(data.words, (StatsStore::Counts{{QStringLiteral("haus"), 3}}));
            EXPECT_EQ(data.days.at(QStringLiteral("2025-03-01")), (Day{3, 1, 3, 1.5}));
            EXPECT_EQ(data.capitalized.has_value(), stats.contains("capitalized"));
            EXPECT_EQ(data.since.has_value(), stats.contains("since") && !stats["since"].is_null());
            EXPECT_FALSE(QFileInfo::exists(directory() + QStringLiteral("/stats.defekt.json")));
        } else {
            // Started empty and replayed the history; the file that did not load is kept.
            EXPECT_EQ(data.words,
                      (StatsStore::Counts{{QStringLiteral("schöne"), 1}, {QStringLiteral("welt"), 1}}));
            EXPECT_EQ(data.days.size(), 1u);
            // The rejected file is kept byte for byte.
            EXPECT_EQ(readAll(directory() + QStringLiteral("/stats.defekt.json")), bytes);
            EXPECT_EQ(readStats()["seededFromHistory"], true);
        }
    }
}

// The history lists the newest entry first. A failed entry without text adds nothing, and its
// audio is ignored. The audio of the newest entry, 32000 / 16000 = 2 seconds, times its four
// words, while the oldest entry without audio adds untimed words only.
TEST_F(StatsStoreTest, ReplaysTheHistoryOnce) {
    const HistoryEntry newest{
        QUuid::createUuid(), local(2025, 3, 10, 9), QStringLiteral("Neue Notiz zum Projekt"),
        QStringLiteral("x"), std::nullopt,          true};
    const HistoryEntry failed{
        QUuid::createUuid(), local(2025, 3, 9),        QStringLiteral("Verworfener Text"),
        std::nullopt,        QStringLiteral("Fehler"), true};
    const HistoryEntry oldest{
        QUuid::createUuid(), local(2025, 3, 1), QStringLiteral("Alter Eintrag aus Berlin"),
        QStringLiteral("x"), std::nullopt,      std::nullopt};
    writeHistory({newest, failed, oldest});
    const auto audio = [&](const HistoryEntry& e) {
        // Audio files are named by the entry's id in upper case, without braces.
        return directory() + QStringLiteral("/audio/") + e.id.toString(QUuid::WithoutBraces).toUpper() +
               QStringLiteral(".wav");
    };
    writeWav(audio(newest), 32000, 16000);
    writeWav(audio(failed), 16000, 16000);

    // Loaded, but not yet replayed into: the replay adds to it and moves `since` back.
    json stats = emptyStats();
    stats["seededFromHistory"] = false;
    stats["days"]["2025-03-05"] = dayJson(2, 1);
    stats["since"] = 763000000.0;
    writeStats(stats);

    const StatsStore::Storage replayed = open().data();
    EXPECT_TRUE(replayed.seededFromHistory);
    EXPECT_EQ(replayed.days.size(), 3u);
    EXPECT_EQ(replayed.days.at(QStringLiteral("2025-03-10")), (Day{4, 1, 4, 2.0}));
    EXPECT_EQ(replayed.days.at(QStringLiteral("2025-03-01")), (Day{4, 1, 0, 0}));
    // since moves back to the oldest replayed entry because that one is earlier.
    EXPECT_EQ(replayed.since, oldest.date);
    EXPECT_EQ(readStats()["seededFromHistory"], true);

    // A second open does not replay again, so nothing is counted twice.
    EXPECT_EQ(open().data(), replayed);
}

// A history that cannot be written (a full disk, here a folder in its
// place) holds the statistics back: they never count a dictation the
// history on disk lacks, and both catch up with the next dictation.
TEST_F(StatsStoreTest, StatisticsWaitForTheHistoryOnDisk) {
    StatsStore& stats = open();
    const QString historyPath = directory() + QStringLiteral("/history.json");
    const auto dictate = [&] {
        history_->add(QStringLiteral("Hallo schöne Welt"), QStringLiteral("x"), std::nullopt, std::nullopt);
        stats.record(QStringLiteral("Hallo schöne Welt"), 1.0, std::nullopt, local(2025, 3, 1));
    };
    // A folder at the history path makes history writes fail.
    ASSERT_TRUE(QDir().mkpath(historyPath + QStringLiteral("/inhalt")));
    dictate();
    // The stats file holds no day while the history could not be written.
    EXPECT_TRUE(readStats()["days"].empty());

    ASSERT_TRUE(QDir(historyPath).removeRecursively());
    dictate();
    // Once the history can be written again, the held-back dictation is counted together with the
    // new one: two dictations in both stores.
    EXPECT_EQ(readStats()["days"]["2025-03-01"]["dictations"], 2);
    EXPECT_EQ(HistoryStore::decode(readAll(historyPath))->size(), 2u);
}

TEST_F(StatsStoreTest, ResetIsNeverFollowedByAReplay) {
    writeHistory({{QUuid::createUuid(), local(2025, 3, 1), QStringLiteral("Ein Eintrag"), QStringLiteral("x"),
                   std::nullopt, std::nullopt}});
    StatsStore& stats = open();
    // The first open replayed the one history entry.
    ASSERT_EQ(stats.allTime().dictations, 1);
    stats.reset();

    StatsStore::Storage empty;
    empty.seededFromHistory = true;
    // reset() clears everything but keeps seededFromHistory true, so the history entry is not
    // replayed on the next open.
    EXPECT_EQ(stats.data(), empty);
    EXPECT_EQ(readStats(), emptyStats());
    EXPECT_EQ(open().data(), empty);
}

// Berlin is UTC+1 in March and UTC+2 in July: 23:30 UTC on 6 March is 00:30 on 7 March, and 22:00
// UTC on 1 July is midnight on 2 July.
TEST_F(StatsStoreTest, DaysFollowTheLocalTimeZoneOfTheStart) {
    StatsStore& stats = open();
    const std::vector<std::pair<QDateTime, std::string>> cases = {
        {utc(2025, 3, 6, 22, 59, 59), "2025-03-06"},
        {utc(2025, 3, 6, 23, 30), "2025-03-07"},
        {utc(2025, 7, 1, 21, 59, 59), "2025-07-01"},
        {utc(2025, 7, 1, 22, 0), "2025-07-02"},
    };
    for (const auto& [date, day] : cases)
        EXPECT_EQ(stats.dayKey(date).toStdString(), day) << date.toString(Qt::ISODate).toStdString();

    stats.record(QStringLiteral("kurz nach Mitternacht"), std::nullopt, std::nullopt,
                 utc(2025, 3, 6, 23, 30));
    EXPECT_EQ(stats.data().days.count(QStringLiteral("2025-03-07")), 1u);

    // The zone is taken once, when the store is made.
    setTimeZone("America/New_York");
    // The existing store keeps Berlin after TZ changes; only a new store uses New York, where that
    // instant is still 6 March.
    EXPECT_EQ(stats.dayKey(utc(2025, 3, 6, 23, 30)), QStringLiteral("2025-03-07"));
    EXPECT_EQ(open().dayKey(utc(2025, 3, 6, 23, 30)), QStringLiteral("2025-03-06"));
}

TEST_F(StatsStoreTest, WeekRunsFromMondayToSunday) {
    StatsStore& stats = open();
    const std::vector<std::pair<QDateTime, QDate>> cases = {
        {local(2025, 3, 9, 18), QDate(2025, 3, 3)},         // a Sunday
        {local(2025, 3, 3, 0), QDate(2025, 3, 3)},          // a Monday at midnight
        {utc(2025, 3, 2, 23, 30), QDate(2025, 3, 3)},       // Sunday in UTC, Monday here
        {local(2025, 3, 30, 12), QDate(2025, 3, 24)},       // clocks go forward that Sunday
        {local(2025, 10, 27, 0, 30), QDate(2025, 10, 27)},  // the Monday after they went back
        {local(2025, 10, 26, 23, 30), QDate(2025, 10, 20)}, // the Sunday they went back
    };
    for (const auto& [date, monday] : cases) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        // Seven local midnights from Monday to Sunday, including weeks where the clock changes on
        // Sunday.
        const std::vector<QDateTime> days = stats.week(date);
        ASSERT_EQ(days.size(), 7u);
        for (int i = 0; i < 7; ++i) {
            const QDateTime start = days[static_cast<size_t>(i)].toTimeZone(berlin);
            EXPECT_EQ(start.date(), monday.addDays(i));
            EXPECT_EQ(start.time(), QTime(0, 0));
        }
    }

    // Tehran left summer time on a Wednesday at midnight in 2021: whole
    // days, not 24-hour steps, keep the Thursday on Thursday.
    setTimeZone("Asia/Tehran");
    const QTimeZone tehran("Asia/Tehran");
    // Wednesday 22 September 2021 must lead to Monday 20 September.
    const std::vector<QDateTime> days = open().week(QDateTime(QDate(2021, 9, 22), QTime(12, 0), tehran));
    ASSERT_EQ(days.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        const QDateTime start = days[static_cast<size_t>(i)].toTimeZone(tehran);
        EXPECT_EQ(start.date(), QDate(2021, 9, 20).addDays(i));
        EXPECT_EQ(start.time(), QTime(0, 0));
    }
}

// A hand-edited file may hold counts at the limits of 64 bits: they stop
// there instead of wrapping round to negative numbers.
TEST_F(StatsStoreTest, CountsNearTheLimitSaturate) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    json stats = emptyStats();
    // Day sums, table counts and app counts stop at the int64 maximum when added to; seconds,
    // being doubles, add normally.
    stats["days"]["2025-03-03"] = dayJson(most, most, most, 1.0);
    stats["days"]["2025-03-04"] = dayJson(most, 1, 7, 1.0);
    stats["words"]["haus"] = most;
    stats["apps"]["Editor"] = most - 1;
    stats["phrases"]["guten morgen"] = most;
    // The same word composed and decomposed: one key, their sum.
    stats["capitalized"] = {{"m\u00fcller", most}, {"mu\u0308ller", most}};
    writeStats(stats);

    StatsStore& store = open();
    EXPECT_EQ(store.data().capitalized->at(QStringLiteral("m\u00fcller")), most);
    // Both days together exceed the maximum in words, dictations and timed words, so all three
    // saturate, while the seconds sum to 2.0.
    EXPECT_EQ(store.allTime(), (Day{most, most, most, 2.0}));

    // Adds six words, two of them "haus", the phrase "guten morgen" and a capital "Müller", to
    // values already at or one below the maximum.
    store.record(QStringLiteral("Haus Haus, guten Morgen bei Müller"), 2.0, QStringLiteral("Editor"),
                 local(2025, 3, 3));
    const StatsStore::Storage& data = store.data();
    EXPECT_EQ(data.days.at(QStringLiteral("2025-03-03")), (Day{most, most, most, 3.0}));
    EXPECT_EQ(data.words.at(QStringLiteral("haus")), most);
    EXPECT_EQ(data.apps.at(QStringLiteral("Editor")), most);
    EXPECT_EQ(data.phrases.at(QStringLiteral("guten morgen")), most);
    EXPECT_EQ(data.capitalized->at(QStringLiteral("m\u00fcller")), most);
    EXPECT_EQ(readStats()["days"]["2025-03-03"]["words"], most);
}

TEST_F(StatsStoreTest, Aggregates) {
    StatsStore& stats = open();
    EXPECT_EQ(stats.day(local(2025, 3, 6)), Day{});
    EXPECT_EQ(stats.total({}), Day{});
    EXPECT_EQ(stats.allTime(), Day{});

    const QDateTime now = local(2025, 3, 6, 10); // a Thursday
    // 3 and 5 March lie in the Thursday's week, 28 February in the week before, and 23 February
    // two weeks back.
    stats.record(QStringLiteral("eins zwei"), 1.0, std::nullopt, local(2025, 3, 3));
    stats.record(QStringLiteral("drei"), std::nullopt, std::nullopt, local(2025, 3, 5));
    stats.record(QStringLiteral("vier fünf sechs"), 2.0, std::nullopt, local(2025, 2, 28));
    stats.record(QStringLiteral("sieben"), std::nullopt, std::nullopt, local(2025, 2, 23)); // two weeks back

    // The week holds "eins zwei", timed for one second, and the untimed "drei": 3 words, 2
    // dictations, 2 timed words, 1.0 seconds.
    EXPECT_EQ(stats.total(stats.week(now)), (Day{3, 2, 2, 1.0}));
    EXPECT_EQ(stats.lastWeek(now), (Day{3, 1, 3, 2.0}));
    // total sums the day of each given instant. Two instants on 3 March count that day twice: 2 +
    // 2 words.
    EXPECT_EQ(stats.total({local(2025, 3, 3), local(2025, 3, 3, 23)}), (Day{4, 2, 4, 2.0}));
    EXPECT_EQ(stats.allTime(), (Day{7, 4, 5, 3.0}));
}

TEST_F(StatsStoreTest, StreakCountsConsecutiveDaysBackFromToday) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> days; // (days before today, dictations)
        int expected;
    };
    const std::vector<Case> cases = {
        {"today and two before", {{0, 1}, {1, 2}, {2, 1}}, 3},
        {"an unfinished today does not break it", {{1, 1}, {2, 1}}, 2},
        {"nothing today or yesterday", {{2, 1}, {3, 1}}, 0},
        {"a missing day ends it", {{0, 1}, {2, 1}}, 1},
        {"a day without dictations ends it", {{0, 1}, {1, 0}, {2, 1}}, 1},
        {"nothing at all", {}, 0},
    };
    // Half past midnight: today can still be empty without ending the streak.
    const QDateTime now = local(2025, 3, 12, 0, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json stats = emptyStats();
        for (const auto& [before, dictations] : c.days)
            stats["days"][key(now.date().addDays(-before))] = dayJson(dictations * 3, dictations);
        writeStats(stats);
        EXPECT_EQ(open().streak(now), c.expected);
    }
}

TEST_F(StatsStoreTest, TopWordsBreakTiesByCodePoints) {
    json stats = emptyStats();
    // "und" and "ab" have the highest counts but are left out of the ranking.
    stats["words"] = {{"haus", 5},  {"auto", 5},    {"baum", 7},   {"und", 9},  {"ab", 9},
                      {"zebra", 1}, {"ähnlich", 1}, {"berlin", 2}, {"ßabc", 2}, {"weg", 3}};
    // A letter beyond the Basic Multilingual Plane sorts after one inside it.
    stats["words"]["abc\U0001D400"] = 6;
    stats["words"]["abc\uFF21"] = 6;
    // A capitalized count of 1 against a word count of 2 shows "Berlin", while 0 keeps "weg" lower
    // case. "ßabc" is shown upper-cased as "SSabc".
    stats["capitalized"] = {{"berlin", 1}, {"ßabc", 4}, {"weg", 0}};
    writeStats(stats);
    StatsStore& store = open();

    // Counts descend, and ties are ordered by code point: U+FF21 comes before U+1D400, and "z"
    // (U+007A) comes before "ä" (U+00E4).
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"baum", 7}, {"abc\uFF21", 6}, {"abc\U0001D400", 6}, {"auto", 5},  {"haus", 5},
        {"weg", 3},  {"Berlin", 2},    {"SSabc", 2},         {"zebra", 1}, {"ähnlich", 1}};
    EXPECT_EQ(plain(store.topWords(20)), expected);
    EXPECT_EQ(plain(store.topWords(2)), (decltype(expected){{"baum", 7}, {"abc\uFF21", 6}}));
}

TEST_F(StatsStoreTest, TopPhrasesLeaveOutOverlaps) {
    json stats = emptyStats();
    // "guten morgen" sits inside the equally counted "guten morgen zusammen", and "berlin mitte"
    // sits inside "hotel berlin mitte". "rote rose" overlaps the higher "rote rosen". All three
    // are left out.
    stats["phrases"] = {{"guten morgen", 4}, {"guten morgen zusammen", 4}, {"rote rose", 4},
                        {"rote rosen", 5},   {"einmal mehr", 9}, // stop words at both ends
                        {"haus am see", 3},  {"hotel berlin mitte", 2},    {"berlin mitte", 2},
                        {"blauer himmel", 1}};
    // A capital in the chosen phrase must not hide the overlap.
    stats["capitalized"] = {{"berlin", 1}};
    writeStats(stats);
    StatsStore& store = open();

    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"rote rosen", 5}, {"guten morgen zusammen", 4}, {"haus am see", 3}, {"hotel Berlin mitte", 2}};
    // "blauer himmel", with a count of 1, is not listed even though the limit leaves room.
    EXPECT_EQ(plain(store.topPhrases(6)), expected);
    EXPECT_EQ(plain(store.topPhrases(2)),
              (decltype(expected){{"rote rosen", 5}, {"guten morgen zusammen", 4}}));
}

// Apps are ordered by their word counts, highest first, and cut to the limit.
TEST_F(StatsStoreTest, TopAppsOrderByWords) {
    json stats = emptyStats();
    stats["apps"] = {{"Mail", 10}, {"Editor", 30}, {"Terminal", 20}};
    writeStats(stats);
    StatsStore& store = open();
    EXPECT_EQ(plain(store.topApps(5)), (std::vector<std::pair<std::string, std::int64_t>>{
                                           {"Editor", 30}, {"Terminal", 20}, {"Mail", 10}}));
    EXPECT_EQ(plain(store.topApps(1)), (std::vector<std::pair<std::string, std::int64_t>>{{"Editor", 30}}));
}

TEST_F(StatsStoreTest, DurationIsFramesOverSampleRate) {
    const QString wav = root_.filePath(QStringLiteral("eins.wav"));
    writeWav(wav, 24000, 16000);
    const QString text = root_.filePath(QStringLiteral("notiz.wav"));
    writeFile(text, "kein Ton");
    // 24000 frames / 16000 Hz = 1.5 seconds. A file that is not audio, or no file at all, has no
    // duration.
    EXPECT_EQ(StatsStore::durationOf(wav), 1.5);
    EXPECT_EQ(StatsStore::durationOf(text), std::nullopt);
    EXPECT_EQ(StatsStore::durationOf(root_.filePath(QStringLiteral("fehlt.wav"))), std::nullopt);
}

TEST_F(StatsStoreTest, WritesCompactPrivateFile) {
    StatsStore& stats = open();
    // Four words timed for 1.25 seconds, at half a second past midnight UTC.
    stats.record(QStringLiteral("Wir fahren nach Berlin"), 1.25, QStringLiteral("Editor"),
                 QDateTime(QDate(2001, 1, 2), QTime(0, 0, 0, 500), Qt::UTC));
    // Names that need escaping.
    const QString app = QStringLiteral(u"Büro \"Notiz\" \\ \t\u0001 \U0001F600");
    stats.record(QStringLiteral("guten tag"), std::nullopt, app,
                 QDateTime(QDate(2001, 1, 3), QTime(8, 0), Qt::UTC));
    const QByteArray bytes = readAll(statsPath());
    // Written compactly, with no line breaks and no space after the colons.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(": "));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(statsPath()).constData(), &info), 0);
    // The file is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const json file = json::parse(bytes.toStdString());
    EXPECT_EQ(file["days"]["2001-01-02"], dayJson(4, 1, 4, 1.25));
    // since is stored as seconds after 2001-01-01 00:00 UTC: one day plus half a second gives
    // 86400.5.
    EXPECT_EQ(file["since"], 86400.5);
    EXPECT_EQ(file["capitalized"], (json{{"berlin", 1}}));
    // The escaped app name is read back unchanged with its two words.
    EXPECT_EQ(file["apps"], (json{{"Editor", 4}, {app.toStdString(), 2}}));
    EXPECT_EQ(file["seededFromHistory"], true);

    const StatsStore::Storage written = stats.data();
    // Reopening reads back everything that was written.
    EXPECT_EQ(open().data(), written);
}

} // namespace
} // namespace sagwerk
