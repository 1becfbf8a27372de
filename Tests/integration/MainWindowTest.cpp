// The main window and its history page, driven with QTest clicks and keys on
// the real widgets in the headless desktop.

#include "windows/MainWindow.h"
#include "engine/Controller.h"
#include "engine/HotkeyStore.h"
#include "fakes/FakePlatform.h"
#include "platform/Hotkey.h"
#include "platform/Platform.h"
#include "platform/linux/CanberraRecordingPlayer.h"
#include "stores/Config.h"
#include "stores/ConfigStore.h"
#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"
#include "stores/Toast.h"
#include "support/Eventually.h"
#include "support/RecognisingController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "windows/ConfigBrokenBanner.h"
#include "windows/FirstVisitHint.h"
#include "windows/FirstVisitHints.h"
#include "windows/HistoryRow.h"
#include "windows/HistoryView.h"
#include "windows/MainView.h"
#include "windows/Sidebar.h"
#include "windows/ToastOverlay.h"
#include "windows/theme/EmptyState.h"
#include "windows/theme/IconButton.h"
#include "windows/theme/SymbolLabel.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace sagwerk {
namespace {

using test::eventually;

// Scans the fake clipboard's (type, data) pairs and returns the first whose type begins with
// "text/plain", decoded as UTF-8. The prefix match lets a type that carries parameters count too.
// With no such entry it returns an empty string, so a comparison fails instead of reading a
// missing item.
QString clipboardText(const test::FakeClipboard& clipboard) {
    for (const auto& [type, data] : clipboard.snapshot())
        if (type.startsWith(QStringLiteral("text/plain")))
            return QString::fromUtf8(data);
    return {};
}

// A kept recording of `seconds` in the temporary folder, for the store to take.
QString recording(double seconds) {
    // A fresh UUID in the name gives each call its own file in the temporary folder, so two
    // recordings in one test never share a path.
    const QString path = QDir::tempPath() + QStringLiteral("/diktat-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
    test::writeFile(path, test::makeWav(seconds));
    return path;
}

// Pixels inside `area` (view coordinates) that differ clearly from `ground`:
// the ink of a symbol or a text drawn there.
int inkIn(const QImage& image, QRect area, const QColor& ground) {
    // The area is given in view (logical) coordinates and is scaled by the image's device pixel
    // ratio to reach image pixels. For example, at ratio 2 a left edge of 10 starts the scan at
    // pixel 20. The loop bounds are inclusive on both ends.
    const qreal ratio = image.devicePixelRatio();
    int ink = 0;
    for (int y = int(area.top() * ratio); y <= int(area.bottom() * ratio); ++y)
        for (int x = int(area.left() * ratio); x <= int(area.right() * ratio); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts as ink when the summed absolute channel differences exceed 90. On a
            // white ground, (200,220,240) gives 55+35+15=105 and counts, while a faint
            // anti-aliased edge such as (230,240,250) gives 45 and does not.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                90)
                ++ink;
        }
    return ink;
}

// HistoryStore, ConfigStore and the hint and toast singletons outlive a single test, so each test
// resets what it depends on before building its own view.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installs the fake platform first and keeps a pointer to it, so tests can inspect the
        // clipboard, workspace, permissions and scheduler fakes. The user data is then wiped, and
        // the config is reread, so no value from an earlier test carries over.
        fakes = &test::FakePlatform::install();
        test::wipeUserData();
        HistoryStore::shared().clear();
        ConfigStore::shared().reload();
    }

    // Switches to the home page and casts it. qobject_cast yields nullptr if the home page is not
    // a HistoryView. The tests treat the home page as the history page.
    HistoryView* history(MainView& view) {
        view.setPage(Page::home);
        return qobject_cast<HistoryView*>(view.currentPage());
    }

    // Looks a tool button up by its German tooltip and returns nullptr when none matches. Tests
    // use that nullptr to show a tool is absent, for example "Rohtext ausblenden" before the raw
    // text is shown.
    IconButton* tool(HistoryRow* row, const QString& tooltip) {
        for (IconButton* button : row->toolButtons())
            if (button->toolTip() == tooltip)
                return button;
        return nullptr;
    }

    // Keeps the order of toolButtons(), so comparing with a QStringList checks the order of the
    // tools as well as their set.
    QStringList tooltips(HistoryRow* row) {
        QStringList list;
        for (IconButton* button : row->toolButtons())
            list << button->toolTip();
        return list;
    }

    test::FakePlatform* fakes = nullptr;
};

// The activation policy is accessory while no window shows, becomes regular once the window shows,
// and returns to accessory after the close. A second show reuses the same window and keeps the
// page it had.
TEST_F(MainWindowTest, FirstShowBuildsTheCentredWindowAndAnotherShowBringsItBack) {
    auto& windows = MainWindowController::shared();
    EXPECT_EQ(MainWindowController::activationPolicy(), ActivationPolicy::accessory);
    windows.show();
    QWidget* window = windows.window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(980, 660));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("sag-werk"));
    const QPoint screenCentre = window->screen()->availableGeometry().center();
    // The window manager's frame may shift the client area a little.
    EXPECT_LE((window->geometry().center() - screenCentre).manhattanLength(), 40);
    EXPECT_EQ(MainWindowController::activationPolicy(), ActivationPolicy::regular);

    // The window refuses 500x300: its minimum size keeps it at least 860 by 560.
    window->resize(500, 300);
    QTest::qWait(100);
    EXPECT_GE(window->width(), 860);
    EXPECT_GE(window->height(), 560);

    windows.mainView()->setPage(Page::snippets);
    window->close();
    EXPECT_TRUE(eventually(
        [&] { return MainWindowController::activationPolicy() == ActivationPolicy::accessory; }, 1000));
    EXPECT_FALSE(window->isVisible());

    // Edited outside while the window was closed.
    Config config = ConfigStore::shared().config();
    // Config::save writes the file without going through the window. The check after the next show
    // expects ConfigStore to have taken up the change.
    config.language = QStringLiteral("en");
    Config::save(config);
    windows.show();
    EXPECT_EQ(windows.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(windows.mainView()->page(), Page::snippets);
    EXPECT_EQ(ConfigStore::shared().config().language, QStringLiteral("en"));
}

TEST_F(MainWindowTest, StartPageIsReadWhenTheViewIsBuilt) {
    struct Case {
        std::optional<const char*> stored;
        Page page;
    };
    // The stored raw value must match exactly: "stats" selects the stats page, while "Stats"
    // (wrong case), an empty string and a missing key all fall back to home.
    for (const Case& c : {Case{"stats", Page::stats}, Case{"Stats", Page::home}, Case{"", Page::home},
                          Case{std::nullopt, Page::home}}) {
        // Removing the key first keeps one case's stored value from leaking into the next.
        UserDefaults::standard().remove(Pages::startPageKey);
        if (c.stored)
            UserDefaults::standard().set(Pages::startPageKey, *c.stored);
        MainView view;
        SCOPED_TRACE(c.stored.value_or("missing"));
        EXPECT_EQ(view.page(), c.page);
        // The page's object name is its raw value plus "Page", so the stats page is named
        // "statsPage".
        EXPECT_EQ(view.currentPage()->objectName(), Pages::rawValue(c.page) + QStringLiteral("Page"));
        EXPECT_TRUE(view.sidebar()->button(c.page)->isChecked());
    }
}

TEST_F(MainWindowTest, SidebarSwitchesPagesWithMouseAndKeyboard) {
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseClick(view.sidebar()->button(Page::dictionary), Qt::LeftButton);
    EXPECT_EQ(view.page(), Page::dictionary);
    EXPECT_EQ(view.currentPage()->objectName(), QStringLiteral("dictionaryPage"));
    SidebarButton* settings = view.sidebar()->button(Page::settings);
    settings->setFocus();
    QTest::keyClick(settings, Qt::Key_Space);
    EXPECT_EQ(view.page(), Page::settings);
    // The check uses the accessible name when one is set and the button text otherwise, so either
    // way of labelling the button passes.
    EXPECT_EQ(settings->accessibleName().isEmpty() ? settings->text() : settings->accessibleName(),
              QStringLiteral("Einstellungen"));

    // The first hint names the activation key and follows it at once.
    EXPECT_EQ(view.sidebar()->keyHint()->label()->text(), Hotkey::name(61) + QStringLiteral(" halten"));
    // The hint label changes at once with the stored key, without rebuilding the view: it reads
    // the key's name followed by " halten".
    HotkeyStore::shared().setKeyCode(96); // F5
    EXPECT_EQ(view.sidebar()->keyHint()->label()->text(), Hotkey::name(96) + QStringLiteral(" halten"));
}

TEST_F(MainWindowTest, BrokenConfigShowsTheBannerUntilReset) {
    MainView view;
    view.resize(980, 660);
    view.setPage(Page::dictionary);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* banner = view.currentPage()->findChild<ConfigBrokenBanner*>();
    ASSERT_TRUE(banner);
    EXPECT_FALSE(banner->isVisible());

    // Writes a truncated JSON object straight to the config file. The banner must then appear
    // within 2.6 s with no explicit reload call, so the store notices the file change on its own.
    ASSERT_TRUE(test::writeFile(Config::url(), "{ \"language\": "));
    // The window notices the edit.
    ASSERT_TRUE(eventually([&] { return banner->isVisible(); }, 2600));
    const auto reason = ConfigStore::shared().brokenReason();
    ASSERT_TRUE(reason);
    // The reason label starts with the store's reason and ends with the note that the old file is
    // kept as config.defekt.json.
    EXPECT_TRUE(banner->reasonLabel()->text().startsWith(*reason));
    EXPECT_TRUE(banner->reasonLabel()->text().endsWith(
        QStringLiteral("(die alte bleibt als config.defekt.json erhalten).")));

    // Other pages with the banner show it as well; the history page has none.
    view.setPage(Page::settings);
    ASSERT_TRUE(view.currentPage()->findChild<ConfigBrokenBanner*>());
    EXPECT_TRUE(view.currentPage()->findChild<ConfigBrokenBanner*>()->isVisible());
    EXPECT_FALSE(history(view)->findChild<ConfigBrokenBanner*>());

    view.setPage(Page::snippets);
    banner = view.currentPage()->findChild<ConfigBrokenBanner*>();
    // The reveal button asks the workspace to reveal the config file once. The reset button then
    // hides the banner and leaves the old file in the config directory under the kept name.
    QTest::mouseClick(banner->revealButton(), Qt::LeftButton);
    ASSERT_EQ(fakes->workspace.revealed.size(), 1u);
    EXPECT_EQ(fakes->workspace.revealed.front(), Config::url());
    QTest::mouseClick(banner->resetButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(QFile::exists(Config::directory() + QStringLiteral("/config.defekt.json")));
}

TEST_F(MainWindowTest, HintsFollowHintsSeenWhereverItChanges) {
    // hintsSeen is a comma-separated list of page raw values. The empty item between the commas
    // matches no page. Stats and home are listed, so their hints stay hidden, while settings is
    // not listed and shows its hint.
    UserDefaults::standard().set("hintsSeen", "stats,,home");
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(history(view)->findChild<FirstVisitHint*>()->isVisible());
    view.setPage(Page::stats);
    EXPECT_FALSE(view.currentPage()->findChild<FirstVisitHint*>()->isVisible());
    view.setPage(Page::settings);
    auto* hint = view.currentPage()->findChild<FirstVisitHint*>();
    ASSERT_TRUE(hint->isVisible());

    QTest::mouseClick(hint->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(hint->isVisible());
    // Dismissing appends ",settings" to the stored string as it stands, keeping the empty item.
    EXPECT_EQ(UserDefaults::standard().get<QString>("hintsSeen"), QStringLiteral("stats,,home,settings"));

    // The settings page's reset: the hint comes back without leaving the page.
    FirstVisitHints::shared().reset();
    EXPECT_TRUE(hint->isVisible());

    // "statsx" is not "stats": entries are matched whole, not by prefix, so the stats hint shows
    // again. It also shows that a value set straight in UserDefaults is followed.
    UserDefaults::standard().set("hintsSeen", "statsx");
    view.setPage(Page::stats);
    EXPECT_TRUE(view.currentPage()->findChild<FirstVisitHint*>()->isVisible());
}

// The main window is made ready hidden: its history page makes no rows for
// a new dictation (the paste's clipboard answer would wait on them) and
// catches up as it shows, and again after it was closed.
TEST_F(MainWindowTest, AHistoryPageThatDoesNotShowCatchesUpAsItShows) {
    auto& store = HistoryStore::shared();
    MainView view;
    view.resize(980, 660);
    HistoryView* page = history(view);
    // Adding while the view has never shown leaves the page without rows. The row appears only
    // once the view is exposed.
    store.add(QStringLiteral("Erster Text"), QStringLiteral("Erster Text"), std::nullopt, std::nullopt);
    EXPECT_TRUE(page->rows().empty());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_TRUE(page->clearButton()->isVisible());

    view.hide();
    store.add(QStringLiteral("Zweiter Text"), QStringLiteral("Zweiter Text"), std::nullopt, std::nullopt);
    EXPECT_EQ(page->rows().size(), 1u);
    view.show();
    ASSERT_EQ(page->rows().size(), 2u);
    // Rows are newest first. "Zweiter Text" is exactly 12 characters, so left(12) isolates the
    // start of the accessible name.
    EXPECT_EQ(page->rows()[0]->accessibleName().left(12), QStringLiteral("Zweiter Text"));
}

TEST_F(MainWindowTest, HistoryRowsCopyDeleteAndClear) {
    auto& store = HistoryStore::shared();
    // The first entry has a raw text unlike its text and a recording, and it ends up as the older
    // row. The second has neither, and it becomes the newest row.
    store.add(QStringLiteral("Erster Text"), QStringLiteral("erster text äh"), std::nullopt, recording(0.5));
    store.add(QStringLiteral("Zweiter Text"), QStringLiteral("Zweiter Text"), std::nullopt, std::nullopt);
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HistoryView* page = history(view);
    ASSERT_EQ(page->rows().size(), 2u);
    EXPECT_TRUE(page->clearButton()->isVisible());
    EXPECT_FALSE(page->emptyCard()->isVisible());
    HistoryRow* newest = page->rows()[0];
    HistoryRow* older = page->rows()[1];
    EXPECT_EQ(tooltips(newest), (QStringList{"Kopieren", "Löschen"}));
    // The reserved widths match 30 px per tool: 2 tools give 60 and 5 tools give 150.
    EXPECT_EQ(newest->reservedWidth(), 60);
    EXPECT_EQ(tooltips(older),
              (QStringList{"Aufnahme anhören", "Neu erkennen (z. B. mit aktuellem Wörterbuch)",
                           "Rohtext (vor Glättung) anzeigen", "Kopieren", "Löschen"}));
    EXPECT_EQ(older->reservedWidth(), 150);

    // The toolbar shows under the pointer only.
    EXPECT_FALSE(older->toolbarShown());
    // Hover events arrive through the event loop, so the toolbar is polled for rather than checked
    // at once.
    QTest::mouseMove(older, QPoint(20, 10));
    EXPECT_TRUE(eventually([&] { return older->toolbarShown(); }, 1000));

    // A click on the row copies its text and says so.
    QTest::mouseClick(older, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clipboardText(fakes->clipboard), QStringLiteral("Erster Text"));
    EXPECT_EQ(Toast::shared().message(), QStringLiteral("In die Zwischenablage kopiert"));
    EXPECT_FALSE(Toast::shared().isError());
    EXPECT_TRUE(eventually(
        [&] { return view.toast()->message() == QStringLiteral("In die Zwischenablage kopiert"); }, 1000));
    // And with the keyboard.
    newest->setFocus();
    QTest::keyClick(newest, Qt::Key_Space);
    EXPECT_EQ(clipboardText(fakes->clipboard), QStringLiteral("Zweiter Text"));

    // The raw text toggle.
    QTest::mouseClick(tool(older, QStringLiteral("Rohtext (vor Glättung) anzeigen")), Qt::LeftButton);
    ASSERT_TRUE(older->rawLabel());
    EXPECT_TRUE(older->rawLabel()->font().italic());
    EXPECT_EQ(older->rawLabel()->text(), QStringLiteral("erster text äh"));
    ASSERT_TRUE(tool(older, QStringLiteral("Rohtext ausblenden")));
    QTest::mouseClick(tool(older, QStringLiteral("Rohtext ausblenden")), Qt::LeftButton);
    EXPECT_FALSE(older->rawLabel());

    // Delete and clear act at once.
    QTest::mouseClick(tool(newest, QStringLiteral("Löschen")), Qt::LeftButton);
    ASSERT_EQ(store.entries().size(), 1u);
    EXPECT_EQ(page->rows().size(), 1u);
    QTest::mouseClick(page->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(store.entries().empty());
    EXPECT_TRUE(page->rows().empty());
    EXPECT_TRUE(page->emptyCard()->isVisible());
    EXPECT_FALSE(page->clearButton()->isVisible());
    EXPECT_TRUE(
        page->emptyState()->message()->text().startsWith(QStringLiteral("Halte ") + Hotkey::name(61)));
}

// The window on the screen and an offscreen render of it (as the review
// images use) must show the same: the toolbar only under the pointer, the
// toast while it has a message.
TEST_F(MainWindowTest, HoverToolbarAndToastAreDrawnOnScreenAndInRenders) {
    HistoryStore::shared().add(QStringLiteral("Ein Text"), std::nullopt, std::nullopt, std::nullopt);
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HistoryRow* row = history(view)->rows().at(0);
    IconButton* remove = tool(row, QStringLiteral("Löschen"));
    ASSERT_TRUE(remove);
    // The tool's rectangle is mapped into view coordinates, so the same area can be measured in
    // both the screen grab and the offscreen render.
    const QRect toolArea(remove->mapTo(&view, QPoint(0, 0)), remove->size());
    // Each call waits 100 ms for repaints, then returns the on-screen grab and an offscreen
    // render. The render is filled transparent first, so only what the widgets paint themselves
    // shows in it.
    const auto images = [&] {
        QTest::qWait(100);
        QImage rendered(view.size(), QImage::Format_ARGB32_Premultiplied);
        rendered.fill(Qt::transparent);
        view.render(&rendered, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::DrawWindowBackground);
        return std::vector<QImage>{view.screen()->grabWindow(view.winId()).toImage(), rendered};
    };

    // Without hover, the delete tool's area must hold no ink against the card colour: neither its
    // symbol nor a hover background is drawn.
    for (const QImage& image : images())
        EXPECT_EQ(inkIn(image, toolArea, Theme::card()), 0);

    QTest::mouseMove(row, QPoint(20, 10));
    ASSERT_TRUE(eventually([&] { return row->toolbarShown(); }, 1000));
    Toast::shared().show(QStringLiteral("In die Zwischenablage kopiert"), false);
    ASSERT_TRUE(eventually([&] { return !view.toast()->message().isEmpty(); }, 1000));
    QTest::qWait(400); // the slide-in
    const QRect toast = view.toast()->geometry();
    for (const QImage& image : images()) {
        // Under the pointer, the symbol must stand out against the hover background by more than
        // 10 pixels.
        EXPECT_GT(inkIn(image, toolArea, Theme::hover()), 10);
        // The capsule's fill beside the symbol, and the text on it.
        const QColor fill = image.pixelColor(toast.left() + 6, toast.center().y());
        // The capsule's fill is sampled 6 px inside its left edge. The area inset 12 by 4 px must
        // then hold more than 30 pixels that differ from that fill, namely the text and the
        // symbol.
        EXPECT_GT(inkIn(image, toast.adjusted(12, 4, -12, -4), fill), 30);
    }
}

TEST_F(MainWindowTest, FailedEntriesOfferARetryOnlyWithTheirRecording) {
    auto& store = HistoryStore::shared();
    // Failed entries have an empty text and an error message. Only the second has a recording, and
    // as the newest it becomes rows()[0].
    store.add(QString(), std::nullopt, QStringLiteral("Ohne Aufnahme."), std::nullopt);
    store.add(QString(), std::nullopt, QStringLiteral("Server weg."), recording(0.5));
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HistoryView* page = history(view);
    HistoryRow* withAudio = page->rows()[0];
    HistoryRow* without = page->rows()[1];
    ASSERT_TRUE(withAudio->retryButton());
    EXPECT_EQ(withAudio->retryButton()->text(), QStringLiteral("Erneut versuchen"));
    // The retry button's accessible name joins its label and the error with ": ", so a screen
    // reader hears why the retry is offered.
    EXPECT_EQ(withAudio->retryButton()->accessibleName(), QStringLiteral("Erneut versuchen: Server weg."));
    EXPECT_EQ(tooltips(withAudio), (QStringList{"Aufnahme anhören", "Löschen"}));
    EXPECT_EQ(without->retryButton(), nullptr);
    EXPECT_EQ(tooltips(without), QStringList{"Löschen"});

    fakes->clipboard.write({{QStringLiteral("text/plain"), "vorher"}});
    // An earlier test's toast may still be up: what counts is that none follows the click.
    const int toasts = Toast::shared().generation();
    // A click on a failed row copies nothing: the clipboard keeps "vorher" and the toast
    // generation does not advance.
    QTest::mouseClick(withAudio, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clipboardText(fakes->clipboard), QStringLiteral("vorher"));
    EXPECT_EQ(Toast::shared().generation(), toasts);
}

TEST_F(MainWindowTest, RetryThroughTheControllerChangesTheRowInPlace) {
    const auto controller =
        test::recognisingController(*fakes, QStringLiteral("Neuer Text"), QStringLiteral("neuer text"));
    // The rows reach the controller through its shared instance. It is cleared at the end, before
    // the local controller is destroyed, so later tests find no stale pointer.
    Controller::setInstance(controller.get());

    auto& store = HistoryStore::shared();
    store.add(QString(), std::nullopt, QStringLiteral("Server weg."), recording(0.5));
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HistoryView* page = history(view);
    HistoryRow* row = page->rows()[0];

    // While the retry runs, the button stays in place but reads "Läuft …" and is disabled.
    QTest::mouseClick(row->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(row->retryButton());
    EXPECT_EQ(row->retryButton()->text(), QStringLiteral("Läuft …"));
    EXPECT_FALSE(row->retryButton()->isEnabled());

    // The background work finishes first and posts its result, and only running the posted work
    // applies it. Afterwards the same row object holds the new text and no retry button.
    fakes->scheduler.runBackground();
    fakes->scheduler.runPosted();
    EXPECT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->rows()[0], row);
    ASSERT_TRUE(row->textLabel());
    EXPECT_EQ(row->textLabel()->text(), QStringLiteral("Neuer Text"));
    EXPECT_EQ(row->retryButton(), nullptr);
    EXPECT_EQ(Toast::shared().message(), QStringLiteral("Neu erkannt"));

    // A successful entry re-recognised shows the note while it runs.
    QTest::mouseClick(tool(row, QStringLiteral("Neu erkennen (z. B. mit aktuellem Wörterbuch)")),
                      Qt::LeftButton);
    bool noteShown = false;
    for (ThemeLabel* label : row->findChildren<ThemeLabel*>())
        noteShown |= label->isVisible() && label->text() == QStringLiteral("Wird neu erkannt …");
    EXPECT_TRUE(noteShown);
    // The second recognition is run to completion here, before the controller is unset, so no
    // queued work outlives it.
    fakes->scheduler.runBackground();
    fakes->scheduler.runPosted();
    Controller::setInstance(nullptr);
}

TEST_F(MainWindowTest, PermissionWarningFollowsThePollAndLeadsToSettings) {
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HistoryView* page = history(view);
    EXPECT_FALSE(page->permissionWarning()->isVisible());
    // The accessibility bus goes away, and the desktop says so.
    fakes->permissions.accessibility = false;
    // The shown page must have registered a change handler with the permissions fake. Otherwise
    // announce() would reach nobody.
    ASSERT_TRUE(fakes->permissions.onChange) << "the shown page does not watch the desktop";
    fakes->permissions.announce();
    // The announcement triggers a check that runs as background work, and the warning follows it
    // asynchronously.
    fakes->scheduler.runBackground();
    EXPECT_TRUE(eventually([&] { return page->permissionWarning()->isVisible(); }, 2000));
    QTest::mouseClick(page->checkButton(), Qt::LeftButton);
    EXPECT_EQ(view.page(), Page::settings);
}

// What the sound server plays: the media names of its sink inputs.
QStringList playingOnSoundServer() {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    // Waits at most 3 s for pactl. If it fails or nothing plays, the output holds no names and the
    // list is empty.
    pactl.waitForFinished(3000);
    QStringList names;
    for (const QString& line : QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("media.name = ")))
            names << trimmed.mid(13).remove(QLatin1Char('"'));
    }
    return names;
}

TEST_F(MainWindowTest, PlayingOneRecordingStopsTheOtherOnTheSoundServer) {
    CanberraRecordingPlayer player;
    // The real player replaces the fake for this test, and the fake is put back at the end.
    platform().recordings = &player;
    auto& store = HistoryStore::shared();
    store.add(QStringLiteral("Eins"), std::nullopt, std::nullopt, recording(6));
    store.add(QStringLiteral("Zwei"), std::nullopt, std::nullopt, recording(6));
    // entries()[1] is the older entry ("Eins"), shown as rows()[1]. Its file name is what the
    // sound server is expected to list as the media name.
    const QString first = QFileInfo(*store.audioURL(store.entries()[1])).fileName();
    const QString second = QFileInfo(*store.audioURL(store.entries()[0])).fileName();
    MainView view;
    view.resize(980, 660);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    HistoryView* page = history(view);

    QTest::mouseClick(tool(page->rows()[1], QStringLiteral("Aufnahme anhören")), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return playingOnSoundServer() == QStringList{first}; }, 3000))
        << playingOnSoundServer().join(QLatin1Char(',')).toStdString();
    QTest::mouseClick(tool(page->rows()[0], QStringLiteral("Aufnahme anhören")), Qt::LeftButton);
    // The list must become exactly the second file: starting one recording stops the other rather
    // than mixing them.
    EXPECT_TRUE(eventually([&] { return playingOnSoundServer() == QStringList{second}; }, 3000))
        << playingOnSoundServer().join(QLatin1Char(',')).toStdString();

    // A file that is no sound is silent, and the running one has stopped.
    const QString broken = store.audioPath(store.entries()[0].id);
    // Overwriting the newest recording with text that is not a WAV makes its playback produce
    // nothing. The running playback must still stop, leaving the sound server with no sink inputs
    // from the program.
    test::writeFile(broken, "kein WAV");
    QTest::mouseClick(tool(page->rows()[0], QStringLiteral("Aufnahme anhören")), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return playingOnSoundServer().isEmpty(); }, 3000));
    platform().recordings = &fakes->recordings;
}

} // namespace
} // namespace sagwerk
