// The stores' writes handed to the background: what reaches the disk, and when.

#include "stores/DiagLog.h"
#include "stores/StoreFiles.h"
#include "stores/SystemLog.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace sagwerk::test {
namespace {

class StoreWritesTest : public ::testing::Test {
protected:
    void TearDown() override { StoreFiles::setWritesInBackground(false); }

    QString file(const char* name) const { return folder_.path() + QLatin1Char('/') + QLatin1String(name); }

    QTemporaryDir folder_;
};

TEST_F(StoreWritesTest, OnTheCallingThreadAWriteIsDoneOnReturn) {
    bool after = false;
    EXPECT_TRUE(StoreFiles::save(file("a.json"), "eins", 0600, [&] { after = true; }));
    EXPECT_EQ(readFile(file("a.json")), QByteArray("eins"));
    EXPECT_TRUE(after);
    // A write that fails runs nothing after it.
    after = false;
    EXPECT_FALSE(StoreFiles::save(file("missing/a.json"), "eins", 0600, [&] { after = true; }));
    EXPECT_FALSE(after);
}

TEST_F(StoreWritesTest, InTheBackgroundTheNewestContentWinsAndAFlushWaitsForIt) {
    StoreFiles::setWritesInBackground(true);
    std::atomic_int afterWrites = 0;
    for (int i = 1; i <= 50; ++i) {
        StoreFiles::save(file("history.json"), QByteArray::number(i), 0600, [&] { ++afterWrites; });
        StoreFiles::save(file("stats.json"), "s" + QByteArray::number(i));
    }
    StoreFiles::flushWrites();
    EXPECT_EQ(readFile(file("history.json")), QByteArray("50"));
    EXPECT_EQ(readFile(file("stats.json")), QByteArray("s50"));
    // Every write's follow-up ran, once its content or a newer one was on disk.
    EXPECT_EQ(afterWrites, 50);
    EXPECT_EQ(QFileInfo(file("history.json")).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());

    // Switched off, the writes still waiting go first.
    StoreFiles::save(file("history.json"), "spät");
    StoreFiles::setWritesInBackground(false);
    EXPECT_EQ(readFile(file("history.json")), QByteArray("spät"));
}

// The history and the statistics are saved in turn after each dictation. A
// slow disk must not let a newer statistics write overtake the history
// write handed over before it: killed in between, the statistics would count
// a dictation the history lacks.
TEST_F(StoreWritesTest, AWriteNeverOvertakesAnotherFileHandedOverBeforeIt) {
    StoreFiles::setWritesInBackground(true);
    std::promise<void> writing;
    std::promise<void> handedOver;
    std::shared_future<void> released = handedOver.get_future().share();
    std::mutex lock;
    std::vector<std::pair<int, int>> onDisk; // (history, statistics) after each write
    const auto snapshot = [&] {
        const std::lock_guard guard(lock);
        onDisk.emplace_back(readFile(file("history.json")).toInt(), readFile(file("stats.json")).toInt());
    };
    for (int i = 1; i <= 50; ++i) {
        StoreFiles::save(file("history.json"), QByteArray::number(i), 0600, [&, i] {
            if (i == 1) {
                // The disk is slow while the rest is handed over.
                writing.set_value();
                released.wait();
            }
            snapshot();
        });
        if (i == 1)
            writing.get_future().wait();
        StoreFiles::save(file("stats.json"), QByteArray::number(i), 0600, snapshot);
    }
    handedOver.set_value();
    StoreFiles::flushWrites();
    ASSERT_FALSE(onDisk.empty());
    for (const auto& [history, statistics] : onDisk)
        EXPECT_LE(statistics, history);
    EXPECT_EQ(onDisk.back(), std::make_pair(50, 50));
}

// A write that fails is said in the system log and the program's own log,
// and a file that must not get ahead of it is held back; on the calling
// thread and in the background alike.
TEST_F(StoreWritesTest, AFailedWriteIsLoggedAndHoldsBackWhatFollowsIt) {
    QStringList logged;
    std::mutex lock;
    SystemLog::setSink([&](const QString& line) {
        const std::lock_guard guard(lock);
        logged << line;
    });
    struct Reset {
        ~Reset() { SystemLog::setSink({}); }
    } reset;
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "calling thread");
        StoreFiles::setWritesInBackground(background);
        logged.clear();
        // A folder in the file's place: the replacing rename fails.
        const QString history = file(background ? "b/history.json" : "a/history.json");
        const QString stats = QFileInfo(history).path() + QStringLiteral("/stats.json");
        ASSERT_TRUE(QDir().mkpath(history + QStringLiteral("/inhalt")));
        EXPECT_EQ(StoreFiles::save(history, "1"), background);
        EXPECT_EQ(StoreFiles::save({stats, "1", 0600, {}, {}, history}), background);
        StoreFiles::flushWrites();
        EXPECT_FALSE(QFileInfo::exists(stats));
        ASSERT_EQ(logged.size(), 2);
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("sag-werk: history.json nicht gespeichert: ")))
            << logged[0].toStdString();
        EXPECT_EQ(logged[1],
                  QStringLiteral("sag-werk: stats.json nicht gespeichert: history.json konnte zuvor nicht "
                                 "gespeichert werden"));
        DiagLog::flush();
        EXPECT_TRUE(QString::fromUtf8(readFile(DiagLog::url()))
                        .contains(QStringLiteral("history.json nicht gespeichert")));

        // Once the history is written again, so is what follows it.
        ASSERT_TRUE(QDir(history).removeRecursively());
        StoreFiles::save(history, "2");
        StoreFiles::save({stats, "2", 0600, {}, {}, history});
        StoreFiles::flushWrites();
        EXPECT_EQ(readFile(stats), QByteArray("2"));
    }
}

} // namespace
} // namespace sagwerk::test
