// The index of desktop entries the statistics name applications by, over
// real folders: which entry wins, and how a watched index follows the folders.

#include "platform/linux/DesktopEntries.h"
#include "support/Eventually.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

using DesktopEntries::Index;

class DesktopEntriesTest : public ::testing::Test {
protected:
    // LC_ALL and LC_MESSAGES override LANG, so both are cleared and LANG alone sets the locale;
    // the watched index, which is given no locale list, then picks the Name[de] keys.
    void SetUp() override {
        environment_.set("XDG_DATA_HOME", home_.path().toLocal8Bit());
        environment_.set("XDG_DATA_DIRS", system_.path().toLocal8Bit());
        environment_.unset("LC_ALL");
        environment_.unset("LC_MESSAGES");
        environment_.set("LANG", "de_DE.UTF-8");
    }

    // Writes root/applications/file, making any subfolder in the file name (kde/dolphin.desktop
    // makes kde/); Type=Application is added only when the keys carry no Type, so the Type=Link
    // entry stays a link.
    static void add(const QTemporaryDir& root, const QString& file, const QByteArray& keys) {
        const QString path = root.path() + QStringLiteral("/applications/") + file;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        const QByteArray type = keys.contains("Type=") ? "" : "Type=Application\n";
        ASSERT_TRUE(writeFile(path, "[Desktop Entry]\n" + type + keys));
    }
    // Home comes before system, the same order as XDG_DATA_HOME before XDG_DATA_DIRS, so a user's
    // entry is met first.
    QStringList paths() const {
        return {home_.path() + QStringLiteral("/applications"),
                system_.path() + QStringLiteral("/applications")};
    }

    QTemporaryDir home_;
    QTemporaryDir system_;
    EnvironmentScope environment_;
};

TEST_F(DesktopEntriesTest, TheFirstEntryWinsByWindowClassThenFileNameThenProgram) {
    // The user's own entries come first and hide the system's of the same name.
    add(home_, QStringLiteral("editor.desktop"), "Name=Editor (eigener)\nExec=myeditor\n");
    // Were this entry not hidden by the user's editor.desktop, the class KATE would match its
    // StartupWMClass=Kate before any file name and give "Editor (System)"; the row expects
    // Kate-Editor from kate.desktop instead.
    add(system_, QStringLiteral("editor.desktop"), "Name=Editor (System)\nStartupWMClass=Kate\n");
    // The row passing /usr/lib/kate still expects this entry although its path differs from the
    // Exec program's; the %U argument is not part of the program.
    add(system_, QStringLiteral("kate.desktop"), "Name=Kate\nName[de]=Kate-Editor\nExec=/usr/bin/kate %U\n");
    // Matched by "Zenity", the part after the last dot of the file name.
    add(system_, QStringLiteral("org.gnome.Zenity.desktop"), "Name=Zenity-Dialog\n");
    add(system_, QStringLiteral("mail.desktop"), "Name=Post\nExec=\"/opt/Mail App/mailer\" --new\n");
    add(system_, QStringLiteral("gone.desktop"), "Name=Versteckt\nHidden=true\nStartupWMClass=Gone\n");
    // An entry with no Name does not count: class Term falls through to term.desktop, whose class
    // is lowercase "term".
    add(system_, QStringLiteral("nameless.desktop"), "StartupWMClass=Term\n");
    add(system_, QStringLiteral("term.desktop"), "Name=Terminal\nStartupWMClass=term\n");
    add(system_, QStringLiteral("kde/dolphin.desktop"), "Name=Dolphin\nStartupWMClass=dolphin\n");
    add(system_, QStringLiteral("link.desktop"), "Type=Link\nName=Verweis\nStartupWMClass=Link\n");
    // Both entries fit the class Beta, one by StartupWMClass and one by file name; the window
    // class wins, so the answer is Alpha.
    add(system_, QStringLiteral("alpha.desktop"), "Name=Alpha\nStartupWMClass=Beta\n");
    add(system_, QStringLiteral("beta.desktop"), "Name=Beta-Programm\n");
    // Locales are tried in this order, so Name[de] gives "Kate-Editor" over plain "Kate".
    const Index index(paths(), {QStringLiteral("de_DE"), QStringLiteral("de")});

    struct Row {
        const char* what;
        QStringList windowClass;
        QString executable;
        std::optional<QString> name;
    };
    const std::vector<Row> rows{
        {"the window class before the file name", {"beta", "Beta"}, {}, QStringLiteral("Alpha")},
        {"file name, in any case", {"notes", "KATE"}, {}, QStringLiteral("Kate-Editor")},
        {"last dotted part of the file name", {"zenity", "Zenity"}, {}, QStringLiteral("Zenity-Dialog")},
        {"program of Exec", {"x", "X"}, QStringLiteral("/usr/lib/kate"), QStringLiteral("Kate-Editor")},
        {"quoted program", {"x", "X"}, QStringLiteral("/opt/Mail App/mailer"), QStringLiteral("Post")},
        {"the user's entry hides the system's", {"editor", "Editor"}, {}, QStringLiteral("Editor (eigener)")},
        {"a hidden entry names nothing", {"gone", "Gone"}, {}, std::nullopt},
        {"an entry without a name gives way", {"term", "Term"}, {}, QStringLiteral("Terminal")},
        {"a subfolder's entry", {"dolphin", "Dolphin"}, {}, QStringLiteral("Dolphin")},
        {"no application", {"link", "Link"}, {}, std::nullopt},
        {"nothing matches", {"none", "None"}, QStringLiteral("/usr/bin/none"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The prebuilt index and the one-shot lookup must agree on every row.
        EXPECT_EQ(index.applicationName(row.windowClass, row.executable), row.name);
        // The same answer as reading every entry anew.
        EXPECT_EQ(DesktopEntries::applicationName(row.windowClass, row.executable, paths(),
                                                  {QStringLiteral("de_DE"), QStringLiteral("de")}),
                  row.name);
    }
}

TEST_F(DesktopEntriesTest, AWatchedIndexFollowsTheFoldersAsEntriesComeChangeAndGo) {
    // Neither folder exists yet.
    DesktopEntries::WatchedIndex index;
    const QStringList windowClass{QStringLiteral("notiz"), QStringLiteral("Notiz")};
    // Nothing exists yet, so the answer is nullopt; the later checks show the folders are picked
    // up once add creates them.
    EXPECT_EQ(index.applicationName(windowClass, {}), std::nullopt);

    // Polls for up to 5000 ms; nullopt reads as an empty string, so names(QString()) means that no
    // entry matches.
    const auto names = [&](const QString& expected) {
        return eventually(
            [&] { return index.applicationName(windowClass, {}).value_or(QString()) == expected; }, 5000);
    };
    add(home_, QStringLiteral("notiz.desktop"), "Name=Notes\nName[de]=Notizen\n");
    EXPECT_TRUE(names(QStringLiteral("Notizen")));

    // Replaced as package managers do, by a rename over it.
    const QString entry = home_.path() + QStringLiteral("/applications/notiz.desktop");
    // Written beside the entry and renamed over it, so the index sees a rename, not a change to
    // the old file.
    ASSERT_TRUE(writeFile(entry + QStringLiteral(".neu"),
                          "[Desktop Entry]\nType=Application\nName=Notes\nName[de]=Notizblock\n"));
    ASSERT_EQ(::rename(QFile::encodeName(entry + QStringLiteral(".neu")).constData(),
                       QFile::encodeName(entry).constData()),
              0);
    EXPECT_TRUE(names(QStringLiteral("Notizblock")));

    // After the removal no entry names the class any longer.
    ASSERT_TRUE(QFile::remove(entry));
    EXPECT_TRUE(names(QString()));
}

} // namespace
} // namespace sagwerk::test
