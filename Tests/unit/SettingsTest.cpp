// The settings page: its texts and decisions on their own, then the page
// over the platform fakes.

#include "windows/pages/SettingsModel.h"
#include "windows/pages/SettingsView.h"

#include "ControllerFixture.h"
#include "engine/GlobalHotkeys.h"
#include "engine/Updater.h"
#include "stores/ConfigStore.h"
#include "stores/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "windows/FirstVisitHint.h"
#include "windows/FirstVisitHints.h"
#include "windows/MainView.h"
#include "windows/Sidebar.h"
#include "windows/controls/LLMInstructionsCard.h"
#include "windows/controls/LLMModelList.h"
#include "windows/controls/SegmentedPicker.h"
#include "windows/controls/ToggleSwitch.h"
#include "windows/theme/Components.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace sagwerk {
namespace {

using AudioDevices::Device;
using SettingsModel::MicrophoneEntry;
using test::FakePlatform;

// --- The logic --------------------------------------------------------------

const Device usb{QStringLiteral("usb"), QStringLiteral("usb"), QStringLiteral("USB-Mikrofon")};
// Devices are built as id, uid and name. Later cases rely on the uid "built" standing for this
// microphone in the stored choice.
const Device built{QStringLiteral("built"), QStringLiteral("built"), QStringLiteral("Eingebautes Mikrofon")};
// The two detail texts the microphone row switches between: one while the choice is the system
// default or connected, the other while the chosen device is absent.
const QString connectedDetail =
    QStringLiteral("Wechselt das Gerät während der Aufnahme, läuft sie mit dem neuen weiter.");
const QString missingDetail =
    QStringLiteral("Das gewählte Mikrofon ist nicht verbunden, bis dahin nutzt sag-werk den Systemstandard.");

// In every case the list starts with the system default, whose uid is empty, then each device as
// name and uid. A chosen uid that no device has is appended as a placeholder entry, so the combo
// can still show it as selected.
TEST(SettingsModel, MicrophoneEntriesKeepAMissingChoiceSelectable) {
    const MicrophoneEntry standard{QStringLiteral("Systemstandard"), QString()};
    struct Case {
        const char* what;
        std::vector<Device> devices;
        QString chosen;
        std::vector<MicrophoneEntry> entries;
        QString detail;
    };
    const Case cases[] = {
        {"system default, no devices", {}, QString(), {standard}, connectedDetail},
        {"system default",
         {usb, built},
         QString(),
         {standard, {usb.name, usb.uid}, {built.name, built.uid}},
         connectedDetail},
        {"chosen and connected",
         {usb, built},
         QStringLiteral("built"),
         {standard, {usb.name, usb.uid}, {built.name, built.uid}},
         connectedDetail},
        {"chosen and unplugged",
         {usb},
         QStringLiteral("built"),
         {standard,
          {usb.name, usb.uid},
          {QStringLiteral("Gewähltes Mikrofon (nicht verbunden)"), QStringLiteral("built")}},
         missingDetail},
        {"chosen, list unreadable",
         {},
         QStringLiteral("built"),
         {standard, {QStringLiteral("Gewähltes Mikrofon (nicht verbunden)"), QStringLiteral("built")}},
         missingDetail},
        // The uid identifies the device, not the name.
        {"a device of the same name",
         {{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("built")}},
         QStringLiteral("built"),
         {standard,
          {QStringLiteral("built"), QStringLiteral("x")},
          {QStringLiteral("Gewähltes Mikrofon (nicht verbunden)"), QStringLiteral("built")}},
         missingDetail},
    };
    // Entries and detail come from the same inputs, so both must agree on when a choice counts as
    // missing.
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsModel::microphoneEntries(c.devices, c.chosen), c.entries) << c.what;
        EXPECT_EQ(SettingsModel::microphoneDetail(c.devices, c.chosen), c.detail) << c.what;
    }
}

// Comparison is by order and by field: a swapped order, an extra device, a new name or a new id
// each count as different. Equal lists, including two empty ones, do not.
TEST(SettingsModel, ADeviceListDiffersInCountOrAnyFieldAtAnyPosition) {
    // Same id and uid as usb, only the name changed.
    const Device renamed{usb.id, usb.uid, QStringLiteral("Headset")};
    const Device otherId{QStringLiteral("usb-2"), usb.uid, usb.name};
    struct Case {
        std::vector<Device> shown, now;
        bool differs;
    };
    const Case cases[] = {
        {{usb, built}, {usb, built}, false}, {{}, {}, false},          {{usb, built}, {built, usb}, true},
        {{usb}, {usb, built}, true},         {{usb}, {renamed}, true}, {{usb}, {otherId}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsModel::differs(c.shown, c.now), c.differs);
}

TEST(SettingsModel, OnlyTheOfferedCodesSelectALanguage) {
    // Only exact codes from the offered list map to a picker position: auto is 0 and it is 5.
    // Other, empty, uppercase or padded codes give nullopt, so nothing is selected.
    EXPECT_EQ(SettingsModel::languageIndex(QStringLiteral("auto")), 0u);
    EXPECT_EQ(SettingsModel::languageIndex(QStringLiteral("it")), 5u);
    for (const char* code : {"nl", "", "DE", "de "})
        EXPECT_EQ(SettingsModel::languageIndex(QString::fromLatin1(code)), std::nullopt) << code;
}

TEST(SettingsModel, UpdatesSentenceNamesTheFeedHostOrSaysWhyNoneIsAsked) {
    // Only the host of a usable feed URL is named, without port or path. Plain http is accepted
    // here only for localhost.
    EXPECT_EQ(
        SettingsModel::updatesSubtitle(QStringLiteral("1.2.0"),
                                       QStringLiteral("https://updates.example.org/sag-werk/feed.json")),
        QStringLiteral("Version 1.2.0. Nach neuen Versionen fragt sag-werk nur bei updates.example.org, und "
                       "außer dieser Anfrage wird nichts übertragen."));
    EXPECT_EQ(
        SettingsModel::updatesSubtitle(QStringLiteral("1.2.0"), QStringLiteral("http://localhost:8080/f")),
        QStringLiteral("Version 1.2.0. Nach neuen Versionen fragt sag-werk nur bei localhost, und "
                       "außer dieser Anfrage wird nichts übertragen."));
    // A feed that is empty or blank after trimming counts as unset, not as invalid.
    for (const char* feed : {"", " "})
        EXPECT_EQ(SettingsModel::updatesSubtitle(QStringLiteral("1.2.0"), QString::fromLatin1(feed)),
                  QStringLiteral("Version 1.2.0. Es ist kein Update-Server eingestellt, sag-werk fragt "
                                 "deshalb nirgends nach neuen Versionen."))
            << feed;
    // The updater asks nothing else: a set address it does not use is named as such.
    for (const char* feed : {"file:///etc/passwd", "kein feed", "https://", "https:///x",
                             "http://updates.example.org/feed.json"})
        EXPECT_EQ(SettingsModel::updatesSubtitle(QStringLiteral("1.2.0"), QString::fromLatin1(feed)),
                  QStringLiteral("Version 1.2.0. Die Update-Adresse ist ungültig, sag-werk fragt "
                                 "deshalb nirgends nach neuen Versionen."))
            << feed;
}

TEST(SettingsModel, AnUndecidedMicrophoneIsAskedForEverythingElseOpensTheSettings) {
    using Pane = Permissions::Pane;
    using Mic = MicrophoneAuthorization;
    struct Case {
        bool granted;
        Pane pane;
        Mic microphone;
        Permissions::Offer action;
    };
    const Case cases[] = {
        {true, Pane::microphone, Mic::Authorized, Permissions::Offer::granted},
        {false, Pane::microphone, Mic::NotDetermined, Permissions::Offer::request},
        {false, Pane::microphone, Mic::Denied, Permissions::Offer::openSettings},
        {false, Pane::microphone, Mic::Restricted, Permissions::Offer::openSettings},
        {false, Pane::accessibility, Mic::NotDetermined, Permissions::Offer::openSettings},
        {true, Pane::inputMonitoring, Mic::Denied, Permissions::Offer::granted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Permissions::offer(c.granted, c.pane, c.microphone), c.action);
}

TEST(SettingsModel, ALoginItemChangeReportsTheRealStateAndLogsAFailure) {
    // Installing the fakes returns them, and their systemLog collects what the code logs.
    auto& fakes = FakePlatform::install();
    test::FakeLoginItem item;
    // The result is the item's state after the attempt; with no failure set, it simply follows the
    // request.
    EXPECT_TRUE(SettingsModel::changeLoginItem(item, true));
    EXPECT_FALSE(SettingsModel::changeLoginItem(item, false));
    EXPECT_TRUE(fakes.systemLog.empty());

    // While a failure is set, the state stays where it was: enabling leaves it off (false), and
    // disabling leaves it on (true). Each failure logs one line with the failure text.
    item.failure = QStringLiteral("Keine Berechtigung");
    EXPECT_FALSE(SettingsModel::changeLoginItem(item, true));
    // Marked enabled so that the failing disable can be seen to keep it on.
    item.enabled = true;
    EXPECT_TRUE(SettingsModel::changeLoginItem(item, false));
    EXPECT_EQ(fakes.systemLog,
              (std::vector<QString>{
                  QStringLiteral("sag-werk: Autostart-Änderung fehlgeschlagen: Keine Berechtigung"),
                  QStringLiteral("sag-werk: Autostart-Änderung fehlgeschlagen: Keine Berechtigung")}));
}

TEST(SettingsModel, NoticesAreFoundInTheShareFolderBesideTheProgram) {
    // Notices are looked for under share/sag-werk beside the parent of the program's bin folder.
    QTemporaryDir prefix;
    const QString bin = prefix.path() + QStringLiteral("/bin");
    const QString notices = prefix.path() + QStringLiteral("/share/sag-werk/THIRD_PARTY_NOTICES.txt");
    // The first candidate is expected even before the file exists.
    EXPECT_EQ(SettingsModel::noticesCandidates(bin).first(), notices);
    // An empty file is enough for noticesFile to return its path.
    QDir().mkpath(QFileInfo(notices).absolutePath());
    QFile file(notices);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(SettingsModel::noticesFile(bin), notices);
}

// --- The page -----------------------------------------------------------------

template <typename T> std::vector<T*> visible(QWidget* root) {
    // isVisibleTo(root) checks the parent chain up to root, so widgets under a hidden ancestor are
    // left out even while the page shows.
    std::vector<T*> found;
    for (T* child : root->findChildren<T*>())
        if (child->isVisibleTo(root))
            found.push_back(child);
    return found;
}

class SettingsViewTest : public ::testing::Test {
protected:
    // Each test starts from installed fakes, wiped defaults, a config reloaded from that wiped
    // state and all hints reset, so tests do not depend on their order.
    void SetUp() override {
        fakes = &FakePlatform::install();
        test::wipeUserData();
        ConfigStore::shared().reload();
        FirstVisitHints::shared().reset();
        // The fake's devices are given as uid and name: the USB and built-in microphones from
        // above.
        fakes->audio.devices = {{usb.uid, usb.name}, {built.uid, built.name}};
    }
    void TearDown() override { test::wipeUserData(); }

    // Shown because the page watches the desktop only while it shows; the size gives it a layout
    // whose positions are read later.
    std::unique_ptr<SettingsView> open() {
        auto page = std::make_unique<SettingsView>();
        page->resize(900, 700);
        page->show();
        return page;
    }

    // The desktop tells of a change (`notice`, set while the page watches),
    // and its new answers arrive.
    void desktopTells(const std::function<void()>& notice) {
        // An empty callback means the page never registered, which fails the test here instead of
        // calling an empty function.
        ASSERT_TRUE(notice) << "the page does not watch the desktop";
        notice();
        // Pending events run first, so the page's reaction to the notice is queued; then the fake
        // scheduler runs the background work that brings the new answers.
        QCoreApplication::processEvents();
        fakes->scheduler.runBackground();
    }

    static QStringList entries(QComboBox* combo) {
        QStringList titles;
        for (int i = 0; i < combo->count(); ++i)
            titles << combo->itemText(i);
        return titles;
    }

    FakePlatform* fakes = nullptr;
};

TEST_F(SettingsViewTest, SectionsAndRowsComeInTheirOrder) {
    auto page = open();
    QStringList captions;
    // Section captions are recognized as labels whose text is the uppercase form of their
    // accessible name, which leaves out ordinary row titles.
    for (QLabel* label : visible<QLabel>(page.get()))
        if (!label->accessibleName().isEmpty() && label->text() == label->accessibleName().toUpper())
            captions << label->text();
    EXPECT_EQ(captions, (QStringList{"ERSCHEINUNGSBILD", "DIKTIEREN", "SPRACHERKENNUNG (WHISPER-MODELL)",
                                     "TEXTGLÄTTUNG (LOKALES LLM ÜBER OLLAMA)", "BERECHTIGUNGEN", "APP"}));
    const QStringList rows{"Sprache",
                           "Aktivierungstaste",
                           "Mikrofon",
                           "Töne",
                           "Letztes Diktat einfügen",
                           "Aufnahmen im Verlauf behalten",
                           "Bedienungshilfen",
                           "Eingabeüberwachung",
                           "Beim Login starten",
                           "Wave am Bildschirm",
                           "Position der Wave",
                           "Updates",
                           "Einrichtung",
                           "Erklärungen",
                           "Lizenzen",
                           "Konfigurationsdatei"};
    // Rows are compared by vertical position in the scroll content, so each must lie below the
    // previous one.
    int lastY = -1;
    for (const QString& title : rows) {
        QWidget* row = page->row(title);
        ASSERT_NE(row, nullptr) << title.toStdString();
        const int y = row->mapTo(page->widget(), QPoint()).y();
        EXPECT_GT(y, lastY) << title.toStdString();
        lastY = y;
    }
    // Every switch can be found by assistive technology under its row's title.
    for (ToggleSwitch* toggle : page->findChildren<ToggleSwitch*>())
        EXPECT_FALSE(toggle->accessibleName().isEmpty() && toggle->text().isEmpty());
}

TEST_F(SettingsViewTest, TheMicrophoneListIsRebuiltOnlyWhenItChanges) {
    // The stored choice is the built-in microphone's uid, so that entry starts out selected.
    UserDefaults::standard().set(AudioDevices::microphoneKey, "built");
    auto page = open();
    QComboBox* picker = page->microphonePicker();
    EXPECT_EQ(entries(picker), (QStringList{"Systemstandard", "USB-Mikrofon", "Eingebautes Mikrofon"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Eingebautes Mikrofon"));

    // A mark on an entry survives news that leave the devices as they were.
    picker->setItemData(1, QStringLiteral("mark"), Qt::UserRole + 1);
    desktopTells(fakes->audio.onInputsChanged);
    EXPECT_EQ(picker->itemData(1, Qt::UserRole + 1).toString(), QStringLiteral("mark"));

    // Unplugging the built-in microphone changes the list. It is rebuilt with the placeholder
    // selected, and the stored choice is kept.
    fakes->audio.devices = {{usb.uid, usb.name}};
    desktopTells(fakes->audio.onInputsChanged);
    EXPECT_EQ(entries(picker),
              (QStringList{"Systemstandard", "USB-Mikrofon", "Gewähltes Mikrofon (nicht verbunden)"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("Gewähltes Mikrofon (nicht verbunden)"));
    EXPECT_EQ(page->subtitle("Mikrofon"), missingDetail);
    EXPECT_EQ(UserDefaults::standard().get<QString>(AudioDevices::microphoneKey), QStringLiteral("built"));

    // Choosing the system default forgets the device.
    emit picker->activated(0);
    // The key is removed rather than set to empty, and the placeholder goes away because nothing
    // missing is chosen any more.
    EXPECT_EQ(UserDefaults::standard().object(AudioDevices::microphoneKey), std::nullopt);
    EXPECT_EQ(entries(picker), (QStringList{"Systemstandard", "USB-Mikrofon"}));
    EXPECT_EQ(page->subtitle("Mikrofon"), connectedDetail);
}

// A microphone that appears while the list is open: the open list keeps its
// highlight and Return picks it; the new entry shows once the list closed.
TEST_F(SettingsViewTest, AnOpenMicrophoneListIsRefreshedOnlyAfterItCloses) {
    auto page = open();
    page->activateWindow();
    // The popup needs an active window to take key presses.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    QComboBox* picker = page->microphonePicker();
    page->ensureWidgetVisible(picker);
    picker->setFocus();
    // Space opens the popup of a focused combo box.
    QTest::keyClick(picker, Qt::Key_Space);
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    // Down moves the highlight to row 1, the USB entry.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 1);

    // A device that arrives while the popup is open leaves the entries and the highlight as they
    // were.
    fakes->audio.devices.push_back({QStringLiteral("headset"), QStringLiteral("Headset")});
    desktopTells(fakes->audio.onInputsChanged);
    EXPECT_TRUE(list->window()->isVisible());
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(entries(picker), (QStringList{"Systemstandard", "USB-Mikrofon", "Eingebautes Mikrofon"}));

    // Return picks the highlighted USB entry, which is stored by its uid.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(UserDefaults::standard().get<QString>(AudioDevices::microphoneKey), QStringLiteral("usb"));
    // The rebuild waits for the popup to close, so the test polls up to 500 ms for the fourth
    // entry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->count() == 4; }, 500));
    EXPECT_EQ(entries(picker),
              (QStringList{"Systemstandard", "USB-Mikrofon", "Eingebautes Mikrofon", "Headset"}));
    // After the rebuild, the USB entry chosen just before stays selected.
    EXPECT_EQ(picker->currentText(), QStringLiteral("USB-Mikrofon"));
}

TEST_F(SettingsViewTest, AHandWrittenLanguageSelectsNothingUntilOneIsPicked) {
    // nl is not an offered code, so the picker shows no selection (index -1) rather than a wrong
    // language.
    ConfigStore::shared().update([](Config& config) { config.language = QStringLiteral("nl"); });
    auto page = open();
    EXPECT_EQ(page->languagePicker()->currentIndex(), -1);

    // Picking index 1 writes the code de to the config and ends the empty selection.
    emit page->languagePicker()->activated(1);
    EXPECT_EQ(ConfigStore::shared().config().language, QStringLiteral("de"));
    EXPECT_EQ(page->languagePicker()->currentText(), QStringLiteral("Deutsch"));
}

TEST_F(SettingsViewTest, TheActivationSubtitleFollowsTheKeyAtOnce) {
    auto page = open();
    // The page is already open, so the subtitle must follow the hotkey store live.
    HotkeyStore::shared().setKeyCode(96); // F5
    EXPECT_TRUE(page->subtitle("Aktivierungstaste").startsWith(QStringLiteral("F5 halten und sprechen.")));
}

TEST_F(SettingsViewTest, TheContextCardShowsOnlyWhileSmoothingIsOn) {
    // The card follows config.llm.enabled in both directions while the page stays open.
    ConfigStore::shared().update([](Config& config) { config.llm.enabled = true; });
    auto page = open();
    EXPECT_TRUE(page->instructionsCard()->isVisibleTo(page.get()));
    ConfigStore::shared().update([](Config& config) { config.llm.enabled = false; });
    EXPECT_FALSE(page->instructionsCard()->isVisibleTo(page.get()));
    ConfigStore::shared().update([](Config& config) { config.llm.enabled = true; });
    EXPECT_TRUE(page->instructionsCard()->isVisibleTo(page.get()));
}

TEST_F(SettingsViewTest, PermissionRowsShowTheStateAndTheRightButton) {
    // The microphone is undecided and accessibility is missing; input monitoring is left at the
    // fake's default, which shows as granted.
    fakes->permissions.microphoneStatus = MicrophoneAuthorization::NotDetermined;
    fakes->permissions.accessibility = false;
    auto page = open();
    const auto& mic = page->permissionRow(Permissions::Pane::microphone);
    const auto& ax = page->permissionRow(Permissions::Pane::accessibility);
    const auto& input = page->permissionRow(Permissions::Pane::inputMonitoring);
    EXPECT_EQ(mic.state->label()->text(), QStringLiteral("Fehlt"));
    EXPECT_TRUE(mic.request->isVisibleTo(page.get()));
    EXPECT_FALSE(mic.open->isVisibleTo(page.get()));
    EXPECT_TRUE(ax.open->isVisibleTo(page.get()));
    EXPECT_EQ(input.state->label()->text(), QStringLiteral("Erteilt"));
    EXPECT_FALSE(input.open->isVisibleTo(page.get()));

    // Both clicks go to the fake: one microphone request and the accessibility pane opened.
    mic.request->click();
    ax.open->click();
    EXPECT_EQ(fakes->permissions.microphoneRequests, 1);
    EXPECT_EQ(fakes->permissions.openedPanes, std::vector{PermissionPane::accessibility});

    // Granted in the desktop's settings, and a denied microphone: the news show both.
    fakes->permissions.accessibility = true;
    fakes->permissions.microphoneStatus = MicrophoneAuthorization::Denied;
    desktopTells(fakes->permissions.onChange);
    EXPECT_EQ(ax.state->label()->text(), QStringLiteral("Erteilt"));
    EXPECT_FALSE(ax.open->isVisibleTo(page.get()));
    // A microphone that is now denied can no longer be asked for, so the request button gives way
    // to the open button.
    EXPECT_FALSE(mic.request->isVisibleTo(page.get()));
    EXPECT_TRUE(mic.open->isVisibleTo(page.get()));
}

TEST_F(SettingsViewTest, ThePageWatchesTheDesktopOnlyWhileItShows) {
    auto page = open();
    EXPECT_TRUE(page->isWatching());
    // Showing registers both desktop callbacks.
    EXPECT_TRUE(fakes->audio.onInputsChanged && fakes->permissions.onChange);
    // Its first sight of the desktop is asked afresh, off the main thread.
    EXPECT_EQ(fakes->scheduler.pendingBackground(), 1u);
    // Hiding clears both callbacks, so a hidden page reacts to no news.
    page->hide();
    EXPECT_FALSE(page->isWatching());
    EXPECT_FALSE(fakes->audio.onInputsChanged || fakes->permissions.onChange);
}

TEST_F(SettingsViewTest, ARefusedLoginItemChangeLeavesTheSwitchOff) {
    fakes->loginItem.failure = QStringLiteral("Ordner für den Autostart nicht anlegbar");
    auto page = open();
    // The switch ends in the state the attempt returned: off after the failure, with one log line
    // carrying the failure text.
    page->autostartSwitch()->click();
    EXPECT_FALSE(page->autostartSwitch()->isChecked());
    EXPECT_EQ(fakes->systemLog,
              std::vector<QString>{QStringLiteral(
                  "sag-werk: Autostart-Änderung fehlgeschlagen: Ordner für den Autostart nicht anlegbar")});

    // Without a failure, the next click enables the login item and the switch stays on.
    fakes->loginItem.failure.clear();
    page->autostartSwitch()->click();
    EXPECT_TRUE(page->autostartSwitch()->isChecked());
    EXPECT_TRUE(fakes->loginItem.enabled);
}

TEST_F(SettingsViewTest, ButtonsOfTheAppSection) {
    auto page = open();
    page->button(QStringLiteral("Im Dateimanager zeigen"))->click();
    // The reveal button hands the config file's path to the workspace fake.
    EXPECT_EQ(fakes->workspace.revealed, std::vector<QString>{Config::url()});

    // The automatic updates setting is read when the page shows, so hiding and showing again picks
    // up the stored false.
    UserDefaults::standard().set(Updater::automaticSetting.key, false);
    page->hide();
    page->show();
    EXPECT_FALSE(page->automaticUpdatesSwitch()->isChecked());
    page->automaticUpdatesSwitch()->click();
    EXPECT_TRUE(Updater::shared().automaticallyChecks());
}

TEST_F(SettingsViewTest, WiederAnzeigenBringsBackThePagesOwnHintAtOnce) {
    // The settings hint starts dismissed, so it is hidden when the page opens.
    FirstVisitHints::shared().dismiss(Page::settings);
    MainView view;
    view.setPage(Page::settings);
    view.resize(980, 660);
    view.show();
    auto* page = qobject_cast<SettingsView*>(view.currentPage());
    ASSERT_NE(page, nullptr);
    auto* hint = page->findChild<FirstVisitHint*>();
    ASSERT_NE(hint, nullptr);
    EXPECT_FALSE(hint->isVisibleTo(page));
    // The button brings the hint back at once, and the hintsSeen value reads back empty
    // afterwards.
    page->button(QStringLiteral("Wieder anzeigen"))->click();
    EXPECT_TRUE(hint->isVisibleTo(page));
    EXPECT_EQ(UserDefaults::standard().get<QString>("hintsSeen"), QString());
}

// Typing into the context card and leaving it at once, in the ways a user
// leaves it: the text must reach config.json, and the page must survive.
TEST_F(SettingsViewTest, TextTypedJustBeforeLeavingTheContextCardIsSaved) {
    struct Case {
        const char* name;
        std::function<void(MainView&, SettingsView&)> leave;
        bool smoothingAfter;
    };
    // Two ways of leaving right after typing: switching pages through the sidebar, which keeps
    // smoothing on, and switching smoothing off, which hides the card that holds the editor.
    const Case cases[] = {
        {"another page",
         [](MainView& view, SettingsView&) {
             QTest::mouseClick(view.sidebar()->button(Page::home), Qt::LeftButton);
         },
         true},
        {"smoothing switched off",
         [](MainView&, SettingsView& page) {
             auto* list = page.findChild<LLMModelList*>();
             QTest::mouseClick(list->smoothingSwitch(), Qt::LeftButton);
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from wiped defaults with smoothing on, so the card is shown.
        test::wipeUserData();
        ConfigStore::shared().update([](Config& config) { config.llm.enabled = true; });
        MainView view;
        view.setPage(Page::settings);
        view.resize(980, 660);
        view.show();
        // As a user sees it: laid out and on screen before the first key.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view)) << c.name;
        auto* page = qobject_cast<SettingsView*>(view.currentPage());
        ASSERT_NE(page, nullptr) << c.name;
        QPlainTextEdit* editor = page->instructionsCard()->editor();
        editor->setFocus();
        // Leaving follows the last key with no wait, so the text must be written when the user
        // leaves.
        QTest::keyClicks(editor, QStringLiteral("Ich duze alle"));
        c.leave(view, *page);

        // The file on disk is decoded, not only the store in memory, to show that the write
        // reached config.json.
        QFile file(Config::url());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        // std::get throws if decoding yields the error alternative, which fails the case.
        const Config saved = std::get<Config>(Config::decode(file.readAll()));
        EXPECT_EQ(saved.llm.instructions, QStringLiteral("Ich duze alle")) << c.name;
        EXPECT_EQ(saved.llm.enabled, c.smoothingAfter) << c.name;
        EXPECT_EQ(ConfigStore::shared().config().llm.instructions, QStringLiteral("Ich duze alle")) << c.name;
    }
}

// Runs with the shared controller, whose fakes include hotkeys, the wave and the bubble.
class SettingsWithControllerTest : public test::SharedController {};

TEST_F(SettingsWithControllerTest, AKeyTakenElsewhereShowsTheWarningUntilSwitchedOff) {
    fakes->hotkeys.failWith = 10; // BadAccess
    // The controller tries to register the paste-last hotkey before the page exists, so the page
    // opens showing that failure.
    controller->updatePasteLastHotkey();
    SettingsView page;
    page.show();
    const QString taken = QStringLiteral("Strg+Super+V ist bereits von einer anderen App belegt.");
    EXPECT_EQ(page.subtitle("Letztes Diktat einfügen"), taken);

    // Switching off stores false and clears the warning, since a hotkey that is off cannot be
    // taken.
    page.pasteLastSwitch()->click();
    EXPECT_FALSE(page.pasteLastSwitch()->isChecked());
    EXPECT_EQ(UserDefaults::standard().get<bool>("pasteLastHotkey"), false);
    EXPECT_TRUE(page.pasteLastOK());
    EXPECT_TRUE(page.subtitle("Letztes Diktat einfügen").startsWith(QStringLiteral("Strg+Super+V fügt")));

    // Switching on tries again; with the failure still set, the warning returns.
    page.pasteLastSwitch()->click();
    EXPECT_TRUE(page.pasteLastSwitch()->isChecked());
    EXPECT_EQ(page.subtitle("Letztes Diktat einfügen"), taken);

    // With failures cleared, off and on again registers the hotkey, and the fake holds it with
    // both modifiers.
    fakes->hotkeys.failWith = 0;
    page.pasteLastSwitch()->click();
    page.pasteLastSwitch()->click();
    EXPECT_TRUE(page.pasteLastOK());
    EXPECT_TRUE(fakes->hotkeys.holds(9, GlobalHotkeys::command | GlobalHotkeys::control));
}

TEST_F(SettingsWithControllerTest, TheWaveSwitchAndPositionGoThroughTheController) {
    SettingsView page;
    page.show();
    // The count is read first, since earlier steps may already have counted hides.
    const int hides = bubble->hides;
    // Segment 2 is the right dock; changing the dock hides the bubble once.
    page.dockPicker()->segment(2)->click();
    EXPECT_EQ(bubble->hides, hides + 1);
    EXPECT_EQ(wave->dockValue, DongleDock::right);

    ASSERT_TRUE(page.waveSwitch()->isChecked());
    // The fake wave is marked visible so that the switch has something to hide.
    wave->visible = true;
    page.waveSwitch()->click();
    EXPECT_FALSE(wave->isVisible());
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), false);
}

} // namespace
} // namespace sagwerk
