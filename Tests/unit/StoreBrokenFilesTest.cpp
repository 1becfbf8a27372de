// A file of the user's that does not decode is kept aside, every copy of it,
// and logged; the stores never write over one they could not keep.

#include "fakes/FakeHistory.h"
#include "stores/Config.h"
#include "stores/ConfigStore.h"
#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/StatsStore.h"
#include "stores/StoreFiles.h"
#include "stores/SystemLog.h"
#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace sagwerk {
namespace {

class StoreBrokenFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::wipeUserData();
        ASSERT_TRUE(QDir().mkpath(data()));
        ASSERT_TRUE(QDir().mkpath(Paths::settingsDirectory()));
        SystemLog::setSink([this](const QString& line) { logged << line; });
    }
    void TearDown() override {
        SystemLog::setSink({});
        test::wipeUserData();
    }

    static QString data() { return Paths::dataDirectory(); }
    static QString in(const QString& folder, const char* name) {
        return folder + QLatin1Char('/') + QLatin1String(name);
    }

    QStringList logged;
};

// Each store meets a broken file, then another one, then the second again:
// both stay, numbered, and the same bytes are not kept twice.
TEST_F(StoreBrokenFilesTest, EveryBrokenCopyIsKeptBesideTheEarlierOnes) {
    test::FakeHistory history;
    std::unique_ptr<ConfigStore> config;
    struct Case {
        const char* name;
        QString path;
        std::function<void()> meet; // the store reads the broken file and replaces it
    };
    const std::vector<Case> cases = {
        {"history", in(data(), "history.json"),
         [&] {
             HistoryStore store(data());
             store.add(QStringLiteral("neu"), QStringLiteral("neu"), std::nullopt, std::nullopt);
         }},
        {"statistics", in(data(), "stats.json"), [&] { StatsStore store(data(), history); }},
        {"configuration, reset twice", Config::url(),
         [&] {
             if (!config)
                 config = std::make_unique<ConfigStore>();
             config->reload();
             ASSERT_TRUE(config->brokenReason());
             config->resetBrokenFile();
             EXPECT_FALSE(config->brokenReason());
         }},
        {"user defaults", in(Paths::settingsDirectory(), "defaults.json"),
         [&] { UserDefaults(in(Paths::settingsDirectory(), "defaults.json")).set("a", 1); }},
    };
    const QByteArray first = R"({"days": {"2025-03-01": {"words": 9)";
    const QByteArray second = "{";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = StoreFiles::keptCopyPath(c.path);
        const QFileInfo info(copy);
        const QString numbered =
            info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-2.json");
        const QString third =
            info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral("-3.json");
        logged.clear();
        for (const QByteArray& broken : {first, second, second}) {
            ASSERT_TRUE(test::writeFile(c.path, broken));
            ASSERT_NO_FATAL_FAILURE(c.meet());
            EXPECT_NE(test::readFile(c.path), broken);
        }
        EXPECT_EQ(test::readFile(copy), first);
        EXPECT_EQ(test::readFile(numbered), second);
        EXPECT_FALSE(QFileInfo::exists(third));
        EXPECT_EQ(StoreFiles::keptCopies(c.path), (QStringList{copy, numbered}));
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_TRUE(logged.last().contains(numbered)) << logged.join(QLatin1Char('\n')).toStdString();
    }
}

// A file broken by hand while the program runs is kept before the next save
// replaces it, as it would be at a start; one edited into another readable
// file is simply replaced, the way the stores always write.
TEST_F(StoreBrokenFilesTest, AFileBrokenWhileTheProgramRunsIsKeptBeforeTheNextSave) {
    HistoryStore history(data());
    StatsStore stats(data(), history);
    const auto dictate = [&] {
        history.add(QStringLiteral("Guten Morgen Berlin"), QStringLiteral("x"), std::nullopt, std::nullopt);
        stats.record(QStringLiteral("Guten Morgen Berlin"), 2.0, std::nullopt, QDateTime::currentDateTime());
    };
    dictate();
    for (const char* name : {"history.json", "stats.json"}) {
        SCOPED_TRACE(name);
        const QString path = in(data(), name);
        const QString copy = StoreFiles::keptCopyPath(path);

        // Readable, only older: no copy.
        const QByteArray earlier = test::readFile(path);
        dictate();
        ASSERT_TRUE(test::writeFile(path, earlier));
        dictate();
        EXPECT_FALSE(QFileInfo::exists(copy));

        const QByteArray broken = test::readFile(path).chopped(3) + " von Hand";
        ASSERT_TRUE(test::writeFile(path, broken));
        logged.clear();
        dictate();
        EXPECT_EQ(test::readFile(copy), broken);
        EXPECT_NE(test::readFile(path), broken);
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].startsWith(QStringLiteral("sag-werk: ") + QLatin1String(name)))
            << logged[0].toStdString();
        EXPECT_TRUE(logged[0].endsWith(copy)) << logged[0].toStdString();
    }
    EXPECT_EQ(history.entries().size(), 7u);
    EXPECT_EQ(HistoryStore::decode(test::readFile(in(data(), "history.json")))->size(), 7u);
    EXPECT_EQ(StatsStore::decode(test::readFile(in(data(), "stats.json")))->days.begin()->second.dictations,
              7);
}

} // namespace
} // namespace sagwerk
