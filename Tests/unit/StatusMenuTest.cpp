/*
 * Drives the tray menu that the running controller's status object fills into a QMenu, then checks
 * its entries by their visible text. The fixture opens the menu as the tray does, finds actions by
 * exact title and reaches the recent-dictations submenu through its parent entry. Tests set up the
 * history, fakes, wave and login item, open the menu, trigger actions and then inspect the fakes.
 * Each open refills the same menu object, which must replace rather than add entries.
 */
#include "unit/ControllerFixture.h"

#include <QAction>
#include <QMenu>
#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;

// The first entry while a permission or the key listener is missing; triggering it opens the main
// window.
const QString warning = QStringLiteral("Berechtigungen fehlen: Einstellungen öffnen");

class StatusMenuTest : public RunningController {
protected:
    // Opens the menu as the tray does.
    QMenu& open() {
        // Fills the fixture's single menu on every call, so repeated opens test that old entries
        // are replaced.
        status->fill(menu);
        return menu;
    }

    // Separators have no text, so they appear as --- to keep the order visible in one list.
    static QStringList titles(const QMenu& m) {
        QStringList result;
        for (const QAction* action : m.actions())
            result << (action->isSeparator() ? QStringLiteral("---") : action->text());
        return result;
    }

    // Returns the first top-level action whose text matches exactly, or null; submenu entries are
    // not searched.
    QAction* item(const QString& title) {
        for (QAction* action : menu.actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    QMenu* recent() {
        QAction* action = item(QStringLiteral("Letzte Diktate"));
        // Null when the entry is missing or has no submenu, so callers assert before
        // dereferencing.
        return action ? action->menu() : nullptr;
    }

    QMenu menu;
};

TEST_F(StatusMenuTest, HoldsItsEntriesInOrder) {
    open();
    EXPECT_EQ(titles(menu),
              (QStringList{QStringLiteral("sag-werk öffnen"), QStringLiteral("Letzte Diktate"),
                           QStringLiteral("---"), QStringLiteral("Wave anzeigen"),
                           QStringLiteral("Beim Login starten"), QStringLiteral("---"),
                           QStringLiteral("Nach Updates suchen …"), QStringLiteral("Beenden")}));
    ASSERT_NE(recent(), nullptr);
    // With an empty history the submenu holds one disabled placeholder.
    EXPECT_EQ(titles(*recent()), QStringList{QStringLiteral("Noch nichts diktiert")});
    EXPECT_FALSE(recent()->actions().front()->isEnabled());
    EXPECT_EQ(item(QStringLiteral("Beenden"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    item(QStringLiteral("sag-werk öffnen"))->trigger();
    item(QStringLiteral("Nach Updates suchen …"))->trigger();
    EXPECT_EQ(windows.mainWindowShows, 1);
    EXPECT_EQ(updater.checks, 1);
}

TEST_F(StatusMenuTest, WarnsWhileAPermissionOrTheKeyListenerIsMissing) {
    const std::vector<std::pair<const char*, std::function<void(FakePlatform&)>>> rows{
        {"microphone",
         [](FakePlatform& f) { f.permissions.microphoneStatus = MicrophoneAuthorization::Denied; }},
        {"accessibility", [](FakePlatform& f) { f.permissions.accessibility = false; }},
        {"input monitoring", [](FakePlatform& f) { f.permissions.inputMonitoring = false; }},
        {"key listener", [](FakePlatform& f) { f.keys.installed = false; }},
    };
    // Each row resets the permissions and the key listener before breaking one thing, so only that
    // row's cause can raise the warning.
    for (const auto& [name, breakIt] : rows) {
        SCOPED_TRACE(name);
        fakes->permissions = FakePermissionProbe();
        fakes->keys.installed = true;
        breakIt(*fakes);
        open();
        ASSERT_GE(menu.actions().size(), 2);
        EXPECT_EQ(menu.actions()[0]->text(), warning);
        EXPECT_TRUE(menu.actions()[1]->isSeparator());
        // Read before triggering, because earlier rows already showed the window.
        const int shows = windows.mainWindowShows;
        menu.actions()[0]->trigger();
        EXPECT_EQ(windows.mainWindowShows, shows + 1);
    }
}

TEST_F(StatusMenuTest, ListsDictationsOnOneLineOfAtMostSeventyCharacters) {
    const QString seventy(70, QLatin1Char('a'));
    const QString accented = QStringLiteral("e\u0301").repeated(71); // 71 characters of two code points
    history.push(QStringLiteral("Zeile 1\nZeile 2\r\nZeile 3"));
    history.push(QString(), QStringLiteral("Server weg."));
    history.push(seventy + QStringLiteral("b"));
    history.push(accented);
    history.push(seventy);
    history.push(QStringLiteral("Max & Moritz"));
    open();

    // The history lists the newest first, so the last push heads the submenu. The & is doubled so
    // Qt shows it literally rather than as a mnemonic, and a failed entry shows a fixed line. Line
    // breaks become spaces, and beyond 70 clusters a title keeps 70 and appends …, so 71 accented
    // e become 70 plus ….
    EXPECT_EQ(titles(*recent()), (QStringList{QStringLiteral("Max && Moritz"), seventy,
                                              QStringLiteral("e\u0301").repeated(70) + QStringLiteral("…"),
                                              seventy + QStringLiteral("…"),
                                              QStringLiteral("Nicht erkannt: im Verlauf wiederholen"),
                                              QStringLiteral("Zeile 1 Zeile 2 Zeile 3")}));
    // The last item is the oldest entry, the multi-line one.
    EXPECT_EQ(recent()->actions().back()->toolTip(), QStringLiteral("Klicken zum Kopieren"));
}

// Where the cut falls: counted in user-perceived characters, a cluster is
// never split, and a line break (also CR LF) is one space. Failed entries sit
// between the good ones in history order.
TEST_F(StatusMenuTest, CutsTitlesAtSeventyCharactersWithoutSplittingOne) {
    const QString failed = QStringLiteral("Nicht erkannt: im Verlauf wiederholen");
    const QString a69(69, QLatin1Char('a'));
    const QString a70(70, QLatin1Char('a'));
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up, skin tone
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    struct Row {
        const char* name;
        QString text;
        std::optional<QString> error;
        QString title;
    };
    // Traces: three line feeds count as three characters, leaving room for 67 letters before ….
    // With a69, one flag reaches 70 and the second flag is the 71st, so it is cut. A family ZWJ
    // sequence is one character and fits as the 70th.
    const std::vector<Row> rows{
        {"70 letters", a70, {}, a70},
        {"71 letters", a70 + QStringLiteral("b"), {}, a70 + QStringLiteral("…")},
        {"failed between good ones", QString(), QStringLiteral("Server weg."), failed},
        {"emoji as the 70th", a69 + thumb, {}, a69 + thumb},
        {"emoji as the 71st", a70 + thumb, {}, a70 + QStringLiteral("…")},
        {"ZWJ sequence as the 70th of 71",
         a69 + family + QStringLiteral("b"),
         {},
         a69 + family + QStringLiteral("…")},
        {"ZWJ sequence as the 71st", a70 + family, {}, a70 + QStringLiteral("…")},
        {"flags at the boundary", a69 + flag + flag, {}, a69 + flag + QStringLiteral("…")},
        {"failed with text", QStringLiteral("halb"), QStringLiteral("Zeitüberschreitung"), failed},
        {"CR LF is one character",
         QString(34, QLatin1Char('a')) + QStringLiteral("\r\n") + QString(35, QLatin1Char('b')),
         {},
         QString(34, QLatin1Char('a')) + QStringLiteral(" ") + QString(35, QLatin1Char('b'))},
        {"line breaks count",
         QStringLiteral("\n").repeated(3) + a70,
         {},
         QStringLiteral("   ") + QString(67, QLatin1Char('a')) + QStringLiteral("…")},
        {"multi-line",
         QStringLiteral("Erste\nZweite\r\nDritte\rVierte"),
         {},
         QStringLiteral("Erste Zweite Dritte Vierte")},
        {"only failed at the end", QString(), QStringLiteral("Kein Modell."), failed},
    };
    // The history lists the newest first.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        history.push(row->text, row->error);
    open();

    ASSERT_NE(recent(), nullptr);
    const QList<QAction*> items = recent()->actions();
    // One item per history entry, failed ones included, in row order because the rows were pushed
    // in reverse.
    ASSERT_EQ(items.size(), static_cast<qsizetype>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const QAction* action = items[static_cast<qsizetype>(i)];
        EXPECT_EQ(action->text(), rows[i].title);
        if (rows[i].error) {
            // Failed entries carry no data, so there is nothing to copy; good ones keep the whole
            // untruncated text as data.
            EXPECT_FALSE(action->data().isValid());
        } else {
            EXPECT_EQ(action->data().toString(), rows[i].text) << "copies the full text";
            EXPECT_EQ(action->toolTip(), QStringLiteral("Klicken zum Kopieren"));
        }
    }
}

TEST_F(StatusMenuTest, ChoosingADictationCopiesItsFullText) {
    history.push(QStringLiteral("Zeile 1\nZeile 2"));
    history.push(QString(), QStringLiteral("Server weg."));
    open();

    // Index 0 is the failed push, the newest. Index 1 copies its full text as UTF-8 plain text,
    // line break included, and pastes nothing.
    recent()->actions()[1]->trigger();
    EXPECT_EQ(fakes->clipboard.content, (ClipboardSnapshot{{QStringLiteral("text/plain;charset=utf-8"),
                                                            QByteArrayLiteral("Zeile 1\nZeile 2")}}));
    EXPECT_TRUE(fakes->keySender.pasted.empty());

    recent()->actions()[0]->trigger();
    // Choosing the failed entry opens the main window instead of copying anything.
    EXPECT_EQ(windows.mainWindowShows, 1);
}

TEST_F(StatusMenuTest, IsBuiltAfreshOnEveryOpening) {
    open();
    history.push(QStringLiteral("Neu"));
    open();
    // Eight is the same top-level count as on a first open, and one submenu child means the
    // earlier submenu was removed, so a second fill neither duplicates entries nor leaves extra
    // submenus.
    EXPECT_EQ(menu.actions().size(), 8);
    EXPECT_EQ(menu.findChildren<QMenu*>().size(), 1);
    EXPECT_EQ(titles(*recent()), QStringList{QStringLiteral("Neu")});
}

TEST_F(StatusMenuTest, WaveSwitchFollowsTheWave) {
    ASSERT_TRUE(wave->visible);
    open();
    EXPECT_TRUE(item(QStringLiteral("Wave anzeigen"))->isChecked());
    item(QStringLiteral("Wave anzeigen"))->trigger();
    EXPECT_FALSE(wave->visible);
    // The switch also stores the choice under dongleVisible in the user defaults.
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), false);

    open();
    EXPECT_FALSE(item(QStringLiteral("Wave anzeigen"))->isChecked());
    item(QStringLiteral("Wave anzeigen"))->trigger();
    EXPECT_TRUE(wave->visible);
}

TEST_F(StatusMenuTest, LoginSwitchFollowsTheLoginItem) {
    fakes->loginItem.enabled = true;
    open();
    EXPECT_TRUE(item(QStringLiteral("Beim Login starten"))->isChecked());
    item(QStringLiteral("Beim Login starten"))->trigger();
    EXPECT_FALSE(fakes->loginItem.enabled);

    open();
    EXPECT_FALSE(item(QStringLiteral("Beim Login starten"))->isChecked());
    fakes->loginItem.failure = QStringLiteral("keine Schreibrechte");
    // When the login item fails to change, it stays off and the reason is written to the system
    // log.
    item(QStringLiteral("Beim Login starten"))->trigger();
    EXPECT_FALSE(fakes->loginItem.enabled);
    EXPECT_THAT(fakes->systemLog, ElementsAre(QStringLiteral(
                                      "sag-werk: Autostart-Änderung fehlgeschlagen: keine Schreibrechte")));
}

} // namespace
} // namespace sagwerk::test
