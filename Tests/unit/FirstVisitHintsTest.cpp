/*
 * Tests page identifiers and first-visit hints. Pages maps each page to an exact raw string and
 * reads the start page from user defaults. FirstVisitHints keeps the dismissed pages as a
 * comma-separated list under "hintsSeen" and emits changed for each dismissal and reset. MainView
 * must build each page's hint and broken-config banner inside its own window. Tests that touch
 * user defaults or the config file wipe user data first, and the one that loads a broken file
 * reloads the shared store at the end.
 */
#include "stores/Config.h"
#include "stores/ConfigStore.h"
#include "windows/ConfigBrokenBanner.h"
#include "windows/FirstVisitHint.h"
#include "windows/FirstVisitHints.h"
#include "windows/MainView.h"
#include "windows/Page.h"

#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

TEST(Page, RawValuesAreExactAndStartPageFallsBackToHome) {
    for (Page page : Pages::allCases)
        EXPECT_EQ(Pages::fromRaw(Pages::rawValue(page)), page);
    EXPECT_EQ(Pages::fromRaw(QStringLiteral("Stats")), std::nullopt);
    EXPECT_EQ(Pages::fromRaw(QString()), std::nullopt);

    struct Case {
        std::optional<nlohmann::json> stored;
        Page expected;
    };
    for (const Case& c :
         {Case{std::nullopt, Page::home}, Case{"stats", Page::stats}, Case{"Stats", Page::home},
          Case{"", Page::home}, Case{"settings", Page::settings}, Case{42, Page::home}}) {
        test::wipeUserData();
        if (c.stored)
            UserDefaults::standard().set(Pages::startPageKey, *c.stored);
        SCOPED_TRACE(c.stored ? c.stored->dump() : "missing");
        EXPECT_EQ(Pages::startPage(), c.expected);
    }
}

TEST(FirstVisitHints, SeenListIgnoresEmptyPiecesAndMatchesExactly) {
    struct Case {
        const char* seen;
        std::vector<Page> hidden;
    };
    // The list is split on commas and empty pieces are skipped. Each piece is compared exactly,
    // without trimming or case folding, so "statsx", "Stats" and " stats" hide nothing.
    for (const Case& c : {Case{"", {}}, Case{"stats,,home", {Page::stats, Page::home}},
                          Case{"stats,home,", {Page::stats, Page::home}}, Case{"statsx", {}},
                          Case{"Stats", {}}, Case{" stats", {}}, Case{"settings", {Page::settings}}}) {
        for (Page page : Pages::allCases) {
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), page) != c.hidden.end();
            EXPECT_EQ(FirstVisitHints::isSeen(QString::fromUtf8(c.seen), page), hidden)
                << c.seen << " / " << Pages::rawValue(page).toStdString();
        }
    }
}

TEST(FirstVisitHints, DismissingAppendsInOrderAndResetBringsAllBack) {
    test::wipeUserData();
    auto& hints = FirstVisitHints::shared();
    QSignalSpy changed(&hints, &FirstVisitHints::changed);
    for (Page page : Pages::allCases)
        EXPECT_TRUE(hints.isShown(page));

    // Each dismissal appends the page's raw value, comma-separated, in the order of the calls.
    hints.dismiss(Page::stats);
    EXPECT_EQ(UserDefaults::standard().get<QString>("hintsSeen"), QStringLiteral("stats"));
    hints.dismiss(Page::home);
    EXPECT_EQ(UserDefaults::standard().get<QString>("hintsSeen"), QStringLiteral("stats,home"));
    EXPECT_FALSE(hints.isShown(Page::home));
    EXPECT_TRUE(hints.isShown(Page::settings));

    hints.reset();
    EXPECT_EQ(UserDefaults::standard().get<QString>("hintsSeen"), QString());
    for (Page page : Pages::allCases)
        EXPECT_TRUE(hints.isShown(page));
    // Two dismissals and one reset give three signals.
    EXPECT_EQ(changed.count(), 3);
}

TEST(FirstVisitHints, HistoryTextKeepsTheShortcutSymbols) {
    const auto text = FirstVisitHints::text(Page::home);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("Strg+Super+V fügt das letzte Diktat überall ein.")));
    for (Page page : Pages::allCases)
        EXPECT_TRUE(FirstVisitHints::text(page).has_value());
}

// Each page is made before it is placed in the window: its hint and its
// broken-file banner must not open as windows of their own meanwhile (they
// flashed on the screen and closed the menu the user had open).
TEST(FirstVisitHints, APageMakesNoWindowOfItsOwnAndShowsItsHintAndBannerWithIt) {
    test::FakePlatform::install();
    test::wipeUserData();
    ASSERT_TRUE(QDir().mkpath(Config::directory()));
    // "dictionary" holds a string instead of a list, so the reload marks the file broken and the
    // pages show the banner.
    ASSERT_TRUE(test::writeFile(Config::url(), R"({"dictionary": "Kubernetes"})"));
    ConfigStore::shared().reload();
    ASSERT_TRUE(ConfigStore::shared().brokenReason());
    // The snippets hint is dismissed so that page checks its hint stays hidden while the others
    // show theirs.
    FirstVisitHints::shared().dismiss(Page::snippets);

    // Every window that shows, even for a moment.
    struct ShownWindows final : QObject {
        QStringList names;
        // Records the class name of every top-level widget that gets a Show event. Returning false
        // passes the event on.
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && widget->isWindow() && event->type() == QEvent::Show)
                names << QString::fromLatin1(widget->metaObject()->className());
            return false;
        }
    } shown;
    // A filter on the application sees events for every object.
    qApp->installEventFilter(&shown);
    MainView view;
    // Building the view must show no window before view.show.
    EXPECT_EQ(shown.names, QStringList());
    view.show();
    for (Page page : {Page::stats, Page::dictionary, Page::snippets, Page::settings, Page::home}) {
        shown.names.clear();
        view.setPage(page);
        SCOPED_TRACE(Pages::rawValue(page).toStdString());
        EXPECT_EQ(shown.names, QStringList());
        // findChild searches all descendants of the view.
        const auto* hint = view.findChild<FirstVisitHint*>();
        ASSERT_TRUE(hint);
        EXPECT_EQ(hint->isVisible(), page != Page::snippets);
        // The banner is checked on the dictionary, snippets and settings pages only.
        if (page != Page::home && page != Page::stats) {
            const auto* banner = view.findChild<ConfigBrokenBanner*>();
            ASSERT_TRUE(banner);
            EXPECT_TRUE(banner->isVisible());
        }
    }
    view.hide();
    qApp->removeEventFilter(&shown);
    // Wipes the broken file and reloads, so the shared store stops reporting it broken for later
    // tests.
    test::wipeUserData();
    ConfigStore::shared().reload();
}

} // namespace
} // namespace sagwerk
