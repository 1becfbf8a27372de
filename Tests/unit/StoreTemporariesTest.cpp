/*
 * Checks that each store, on first reading its file, deletes a stale partial write lying beside
 * it. For every store, a leftover named after its file, or after one of its kept-aside copies,
 * plus a suffix is written and backdated. The store is then constructed and destroyed, and the
 * leftover must be gone.
 */
#include "fakes/FakeHistory.h"
#include "stores/Config.h"
#include "stores/ConfigStore.h"
#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/StatsStore.h"
#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace sagwerk {
namespace {

// Each store, when it first reads its file, removes what a write of that
// file killed half-way left beside it.
TEST(StoreTemporariesTest, EveryStoreRemovesItsOwnLeftoversAtStart) {
    test::wipeUserData();
    const QString data = Paths::dataDirectory();
    const QString settings = Paths::settingsDirectory();
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(settings));
    test::FakeHistory history;
    struct Case {
        const char* name;
        QString leftover;
        std::function<void()> start;
    };
    // The kept-aside rows show that leftovers of the numbered copies are removed by the same store
    // as the main file.
    const std::vector<Case> cases = {
        {"history", data + QStringLiteral("/history.json.k3Jd9Q"), [&] { HistoryStore store(data); }},
        {"statistics", data + QStringLiteral("/stats.json.0aZ9xY"), [&] { StatsStore store(data, history); }},
        {"statistics kept aside", data + QStringLiteral("/stats.defekt.json.QQQQQQ"),
         [&] { StatsStore store(data, history); }},
        {"history kept aside again", data + QStringLiteral("/history.defekt-2.json.Zz9Yy8"),
         [&] { HistoryStore store(data); }},
        {"configuration", Config::url() + QStringLiteral(".Ab12Cd"), [&] { ConfigStore store; }},
        {"user defaults", settings + QStringLiteral("/defaults.json.mN0pQr"),
         [&] { UserDefaults defaults(settings + QStringLiteral("/defaults.json")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeFile(c.leftover, "halb geschrieben"));
        QFile file(c.leftover);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The modification time is set an hour back, so the leftover is not one written just
        // before the store starts.
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        c.start();
        EXPECT_FALSE(QFileInfo::exists(c.leftover));
    }
    // Wiped again at the end, since this plain test has no tear-down.
    test::wipeUserData();
}

} // namespace
} // namespace sagwerk
