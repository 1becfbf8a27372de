// The XDG autostart entry as the desktop reads it: GLib's desktop-entry
// loader (what GNOME's session and many others use) must accept the entry
// the program writes and start exactly the program, whatever its path holds.

// First: GLib names a struct member "signals", which Qt's headers define away.
#include <gio/gdesktopappinfo.h>

#include "platform/linux/DesktopWorkspace.h"
#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace sagwerk::test {
namespace {

class AutostartEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        QFile::remove(AutostartEntry::path());
        marker_ = root_.path() + QStringLiteral("/gestartet");
        qputenv("SAGWERK_AUTOSTART_MARKER", QFile::encodeName(marker_));
    }
    void TearDown() override {
        QFile::remove(AutostartEntry::path());
        qunsetenv("SAGWERK_AUTOSTART_MARKER");
    }

    // A stand-in for the program at `path` that notes how it was called.
    QString program(const QString& folder) {
        const QString path = root_.path() + QLatin1Char('/') + folder + QStringLiteral("/sag-werk");
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(writeStandIn(path));
        return path;
    }

    static bool writeStandIn(const QString& path) {
        return writeFile(path, "#!/bin/sh\nprintf '%s' \"$0\" > \"$SAGWERK_AUTOSTART_MARKER\"\n") &&
               QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner);
    }

    // Starts the autostart entry as the desktop does; what it started, by its path.
    QString launchedProgram() {
        QFile::remove(marker_);
        GDesktopAppInfo* info =
            g_desktop_app_info_new_from_filename(QFile::encodeName(AutostartEntry::path()));
        if (!info) {
            ADD_FAILURE() << "not accepted: " << readFile(AutostartEntry::path()).toStdString();
            return {};
        }
        GError* error = nullptr;
        EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error));
        if (error)
            ADD_FAILURE() << error->message;
        g_clear_error(&error);
        g_object_unref(info);
        EXPECT_TRUE(
            eventually([&] { return QFileInfo::exists(marker_) && !readFile(marker_).isEmpty(); }, 5000));
        return QString::fromUtf8(readFile(marker_));
    }

    QTemporaryDir root_;
    QString marker_;
};

TEST_F(AutostartEntryTest, TheDesktopAcceptsTheEntryAndStartsTheProgram) {
    const QStringList folders = {
        QStringLiteral("bin"),           QStringLiteral("Meine Programme"),      QStringLiteral("100%"),
        QStringLiteral("a%f b%%c %u"),   QStringLiteral("x\"$HOME`id`\\y'z;&|"), QStringLiteral("tab\there"),
        QStringLiteral("Übersetzung ß"),
    };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const QString executable = program(folder);
        AutostartEntry entry(executable);
        ASSERT_EQ(entry.enable().toStdString(), "")
            << AutostartEntry::execLine(executable).toStdString() << " -> "
            << AutostartEntry::execArguments(AutostartEntry::execLine(executable))
                   .value_or(QStringList{QStringLiteral("(none)")})
                   .join(QLatin1Char('|'))
                   .toStdString();
        EXPECT_TRUE(entry.isEnabled());
        EXPECT_FALSE(AutostartEntry(program(QStringLiteral("anderes"))).isEnabled());

        EXPECT_EQ(launchedProgram(), executable);
    }
}

// The switch shows what the desktop will do: an entry the user switched off,
// one that starts another program or one the desktop cannot read is off.
TEST_F(AutostartEntryTest, OnlyAnEntryThatStartsThisProgramCountsAsOn) {
    const QString executable = program(QStringLiteral("bin"));
    AutostartEntry entry(executable);
    const QString exec = QStringLiteral("Exec=") + AutostartEntry::execLine(executable) + QLatin1Char('\n');
    struct Case {
        const char* name;
        QString text;
        bool on;
    };
    const QString head = QStringLiteral("[Desktop Entry]\nType=Application\nName=sag-werk\n");
    const std::vector<Case> cases = {
        {"as written", head + exec, true},
        {"unquoted with arguments", head + QStringLiteral("Exec=%1 --leise %U\n").arg(executable), true},
        {"hidden", head + exec + QStringLiteral("Hidden=true\n"), false},
        {"switched off", head + exec + QStringLiteral("X-GNOME-Autostart-enabled=false\n"), false},
        {"in another group", QStringLiteral("[Desktop Action x]\n") + exec, false},
        {"another program", head + QStringLiteral("Exec=/bin/true\n"), false},
        {"no program", head + QStringLiteral("Exec=\n"), false},
        {"unknown field code", head + QStringLiteral("Exec=%1 %q\n").arg(executable), false},
        {"unterminated quote", head + QStringLiteral("Exec=\"%1\n").arg(executable), false},
        {"unknown escape", head + QStringLiteral("Exec=%1\\q\n").arg(executable), false},
    };
    QDir().mkpath(QFileInfo(AutostartEntry::path()).absolutePath());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(AutostartEntry::path(), c.text.toUtf8()));
        EXPECT_EQ(entry.isEnabled(), c.on);
    }

    // An entry that would start nothing is not left behind as on.
    AutostartEntry gone(root_.path() + QStringLiteral("/fehlt/sag-werk"));
    EXPECT_NE(gone.enable(), QString());
    EXPECT_FALSE(QFileInfo::exists(AutostartEntry::path()));
    EXPECT_FALSE(gone.isEnabled());
}

// The full program runs as sag-werk-app; what the desktop starts at login
// and from its menu is the entry program beside it, which hands a start over
// while one runs. A stand-in takes the entry program's place beside this one.
TEST_F(AutostartEntryTest, TheProgramsEntriesStartTheEntryProgram) {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/sag-werk");
    ASSERT_FALSE(QFileInfo::exists(beside));
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } remove{beside};
    ASSERT_TRUE(writeStandIn(beside));

    AutostartEntry entry;
    ASSERT_EQ(entry.enable().toStdString(), "");
    EXPECT_EQ(launchedProgram(), beside);

    const QStringList menuEntry =
        QString::fromUtf8(readFile(QStringLiteral(SAGWERK_DESKTOP_ENTRY))).split(QLatin1Char('\n'));
    EXPECT_TRUE(menuEntry.contains(QStringLiteral("Exec=sag-werk"))) << menuEntry.join('\n').toStdString();
}

} // namespace
} // namespace sagwerk::test
