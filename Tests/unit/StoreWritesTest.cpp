// The stores' writes handed to the background: what reaches the disk, and when.

#include "stores/StoreFiles.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
} // namespace sagwerk::test
