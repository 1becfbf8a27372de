/*
 * Sets TZ for the whole process while the fixture lives, then restores the earlier value, or its
 * absence. It calls tzset() each time so that the C library's local time follows. open() writes a
 * table as stats.json into a temporary folder and builds a StatsStore over that folder and a
 * FakeHistory. berlin() and day() build the times and rows such tables use.
 */
#pragma once

#include "fakes/FakeHistory.h"
#include "stores/StatsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace sagwerk::test {

// A statistics store over a temporary folder, made from a given table, in
// Berlin's time zone so that days and weeks are predictable.
class StatsFixture final {
public:
    StatsFixture() {
        if (const char* zone = std::getenv("TZ"))
            previousZone_ = zone;
        setZone("Europe/Berlin");
    }
    ~StatsFixture() {
        // The store goes first, while the zone is still Berlin's.
        store_.reset();
        if (previousZone_)
            setZone(previousZone_->c_str());
        else {
            ::unsetenv("TZ");
            ::tzset();
        }
    }
    StatsFixture(const StatsFixture&) = delete;
    StatsFixture& operator=(const StatsFixture&) = delete;

    static QDateTime berlin(int year, int month, int day, int hour = 12) {
        // The hour defaults to 12, and the minutes are always 0.
        return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone("Europe/Berlin"));
    }

    QString directory() const { return folder_.path(); }
    QString statsPath() const { return folder_.path() + QStringLiteral("/stats.json"); }

    // Writes the table as stats.json and opens a store over it (no replay).
    StatsStore& open(StatsStore::Storage storage) {
        storage.seededFromHistory = true;
        QFile file(statsPath());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(StatsStore::encode(storage));
        file.close();
        // The old store is destroyed before the new one opens the same folder.
        store_.reset();
        store_ = std::make_unique<StatsStore>(folder_.path(), history_);
        return *store_;
    }

    static StatsStore::Day day(std::int64_t words, std::int64_t dictations = 1, std::int64_t timedWords = 0,
                               double seconds = 0) {
        // The fields are words, dictations, timedWords and seconds, in that order: day(120) is 120
        // words over one dictation, with no timed words and 0 seconds.
        return {words, dictations, timedWords, seconds};
    }

private:
    static void setZone(const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

    QTemporaryDir folder_;
    FakeHistory history_;
    std::unique_ptr<StatsStore> store_;
    std::optional<std::string> previousZone_;
};

} // namespace sagwerk::test
