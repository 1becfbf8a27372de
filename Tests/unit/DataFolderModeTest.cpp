/*
 * Checks that writing history and then calling Paths::ensureDataDirectory leaves the data folder
 * readable only by its owner. A symlink is followed, so its target is the folder that gets
 * tightened. A folder owned by another user keeps its mode, and exactly one SystemLog line says
 * why. Each case clears earlier state, plants a folder, makes one write and compares the mode bits
 * and the captured log lines.
 */
#include "stores/HistoryStore.h"
#include "stores/Paths.h"
#include "stores/SystemLog.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace sagwerk {
namespace {

// Returns the permission bits of path, including setuid, setgid and sticky, through stat, which
// follows symlinks. It returns 0 when stat fails, so a missing folder never matches an expected
// mode.
unsigned mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A data folder made before this version (or by hand) may be open to
// others; the first write makes it the user's alone, or says why not.
TEST(DataFolderModeTest, AnExistingDataFolderBecomesPrivateOrTheLogSaysWhy) {
    QStringList logged;
    // Collects every log line. Reset puts back the default sink when the test leaves, even through
    // an early ASSERT return.
    SystemLog::setSink([&](const QString& line) { logged << line; });
    struct Reset {
        ~Reset() { SystemLog::setSink({}); }
    } reset;
    const QString data = Paths::dataDirectory();
    QTemporaryDir elsewhere;
    const QString target = elsewhere.path() + QStringLiteral("/daten");

    struct Case {
        const char* name;
        std::function<bool()> plant;
        QString folder;    // whose mode counts
        unsigned expected; // its mode afterwards
        bool logs;
    };
    const std::vector<Case> cases = {
        {"a folder open to all",
         [&] { return QDir().mkpath(data) && ::chmod(QFile::encodeName(data), 0755) == 0; }, data, 0700u,
         false},
        {"a folder open to the group",
         [&] { return QDir().mkpath(data) && ::chmod(QFile::encodeName(data), 0770) == 0; }, data, 0700u,
         false},
        {"a link to an open folder",
         [&] {
             return QDir().mkpath(target) && ::chmod(QFile::encodeName(target), 0755) == 0 &&
                    QFile::link(target, data);
         },
         target, 0700u, false},
        {"another user's folder",
         [&] {
             // Giving the folder to euid + 4242 works only as root. Otherwise plant returns false
             // and the case is skipped.
             return QDir().mkpath(data) && ::chmod(QFile::encodeName(data), 0755) == 0 &&
                    ::chown(QFile::encodeName(data), ::geteuid() + 4242, static_cast<gid_t>(-1)) == 0;
         },
         data, 0755u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::wipeUserData();
        // Removes the symlink planted by the link case. QFile::remove deletes the link itself, and
        // the next line removes its target folder.
        QFile::remove(data);
        QDir(target).removeRecursively();
        logged.clear();
        if (!c.plant()) {
            // Handing a folder to someone else needs root.
            ASSERT_NE(::geteuid(), 0u);
            continue;
        }

        HistoryStore store(data);
        store.add(QStringLiteral("Hallo"), QStringLiteral("hallo"), std::nullopt, std::nullopt);
        EXPECT_TRUE(QFileInfo::exists(store.url()));
        // Asks for the folder again after the write, so the log check below sees repeated
        // requests.
        Paths::ensureDataDirectory();
        EXPECT_EQ(mode(c.folder), c.expected);
        if (c.logs) {
            // Once, although every write asks again.
            ASSERT_EQ(logged.size(), 1);
            EXPECT_TRUE(logged[0].startsWith(QStringLiteral("sag-werk: Ordner ") + data))
                << logged[0].toStdString();
        } else {
            EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
        }
    }
    ::chown(QFile::encodeName(data), ::geteuid(), static_cast<gid_t>(-1));
    test::wipeUserData();
}

} // namespace
} // namespace sagwerk
