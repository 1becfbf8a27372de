// The settings page on the headless desktop: microphones plugged in and out
// of a real PulseAudio, Strg+Super+V held by another X client, the real XDG
// autostart entry, and the real Wave and bubble.

#include "engine/AudioDevices.h"
#include "engine/Controller.h"
#include "engine/GlobalHotkeys.h"
#include "fakes/FakeHistory.h"
#include "fakes/FakePanels.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeRecorder.h"
#include "fakes/FakeSpeechEngine.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopWorkspace.h"
#include "platform/linux/PulseAudioBackend.h"
#include "platform/linux/X11HotkeyGrabber.h"
#include "stores/ConfigStore.h"
#include "stores/UserDefaults.h"
#include "support/ControllerWithPanels.h"
#include "support/DesktopFixture.h"
#include "support/Eventually.h"
#include "support/PulseServer.h"
#include "support/TestEnvironment.h"
#include "windows/controls/SegmentedPicker.h"
#include "windows/controls/ToggleSwitch.h"
#include "windows/pages/SettingsView.h"
#include "windows/panels/DonglePanel.h"
#include "windows/panels/ResultBubble.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

// Last: Xlib's macros would clash with the headers above.
#include "support/OtherXClient.h"

namespace sagwerk::test {
namespace {

constexpr int limitMs = 10000;

bool eventually(const std::function<bool()>& condition, int ms = limitMs) {
    return test::eventually(condition, ms, 10);
}

QStringList entries(const QComboBox* combo) {
    QStringList titles;
    for (int i = 0; i < combo->count(); ++i)
        titles << combo->itemText(i);
    return titles;
}

class SettingsDesktopTest : public DesktopFixture {
protected:
    void TearDown() override {
        page.reset();
        DesktopFixture::TearDown();
    }

    void open() {
        page = std::make_unique<SettingsView>();
        page->resize(900, 700);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }

    std::unique_ptr<SettingsView> page;
};

// --- Microphones on a real sound server ------------------------------------

class SettingsMicrophoneTest : public SettingsDesktopTest {
protected:
    static void SetUpTestSuite() { server = new PulseServer; }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server->ready()) << server->error().toStdString();
        SettingsDesktopTest::SetUp();
        backend = std::make_unique<PulseAudioBackend>();
        changePlatform([&](Platform& p) { p.audio = backend.get(); });
    }
    void TearDown() override {
        SettingsDesktopTest::TearDown();
        for (const auto& source : sources)
            server->remove(source);
        backend.reset();
    }

    PulseServer::PipeSource plug(const QString& name, const QString& description) {
        auto source = server->addPipeSource(name, description);
        EXPECT_TRUE(source.has_value());
        sources.push_back(source.value_or(PulseServer::PipeSource{}));
        return sources.back();
    }
    void unplug(const QString& name) {
        for (auto it = sources.begin(); it != sources.end(); ++it) {
            if (it->name == name) {
                ASSERT_TRUE(server->remove(*it));
                sources.erase(it);
                return;
            }
        }
    }

    static inline PulseServer* server = nullptr;
    std::unique_ptr<PulseAudioBackend> backend;
    std::vector<PulseServer::PipeSource> sources;
};

TEST_F(SettingsMicrophoneTest, AnUnpluggedChoiceStaysSelectedAndComesBackWithItsDevice) {
    plug(QStringLiteral("settings_usb"), QStringLiteral("USB-Mikrofon"));
    plug(QStringLiteral("settings_headset"), QStringLiteral("Headset"));
    UserDefaults::standard().set(AudioDevices::microphoneKey, "settings_headset");
    ASSERT_NO_FATAL_FAILURE(open());
    QComboBox* picker = page->microphonePicker();
    ASSERT_TRUE(entries(picker).contains(QStringLiteral("Headset")))
        << entries(picker).join(", ").toStdString();
    EXPECT_EQ(picker->currentText(), QStringLiteral("Headset"));

    // Soon after the server reports it gone (the fake scheduler runs the
    // question the news prompt).
    unplug(QStringLiteral("settings_headset"));
    EXPECT_TRUE(eventually(
        [&] {
            fakes->scheduler.runBackground();
            return picker->currentText() == QStringLiteral("Gewähltes Mikrofon (nicht verbunden)");
        },
        2500))
        << entries(picker).join(", ").toStdString();
    EXPECT_FALSE(entries(picker).contains(QStringLiteral("Headset")));
    EXPECT_EQ(page->subtitle(QStringLiteral("Mikrofon")),
              QStringLiteral(
                  "Das gewählte Mikrofon ist nicht verbunden, bis dahin nutzt sag-werk den Systemstandard."));
    EXPECT_EQ(UserDefaults::standard().get<QString>(AudioDevices::microphoneKey),
              QStringLiteral("settings_headset"));

    plug(QStringLiteral("settings_headset"), QStringLiteral("Headset"));
    EXPECT_TRUE(eventually(
        [&] {
            fakes->scheduler.runBackground();
            return picker->currentText() == QStringLiteral("Headset");
        },
        2500));
    EXPECT_FALSE(entries(picker).contains(QStringLiteral("Gewähltes Mikrofon (nicht verbunden)")));

    // The keyboard goes to the top entry: the system default, which forgets the device.
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Home);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Systemstandard"));
    EXPECT_EQ(UserDefaults::standard().object(AudioDevices::microphoneKey), std::nullopt);
}

// --- Strg+Super+V held elsewhere -------------------------------------------

class SettingsHotkeyTest : public SettingsDesktopTest {
protected:
    void SetUp() override {
        // The shared hot keys keep the grabber they find first: the real one,
        // bound before the fakes go in around it. It lives as long as they do.
        static auto* grabber = new X11HotkeyGrabber;
        Platform real;
        real.hotkeys = grabber;
        setPlatform(real);
        GlobalHotkeys::shared();
        SettingsDesktopTest::SetUp();
        changePlatform([](Platform& p) { p.hotkeys = grabber; });
        // An earlier test may have made them over the fake.
        fakes->hotkeys.forwardTo = grabber;
    }
    void TearDown() override {
        GlobalHotkeys::shared().unregister(GlobalHotkeys::Action::pasteLast);
        fakes->hotkeys.forwardTo = nullptr;
        SettingsDesktopTest::TearDown();
    }
};

TEST_F(SettingsHotkeyTest, AKeyHeldByAnotherClientShowsTheWarning) {
    constexpr unsigned xV = 55;
    OtherXClient other;
    ASSERT_EQ(other.grab(xV, ControlMask | Mod4Mask), (std::vector<int>{0, 0, 0, 0}));
    ControllerWithPanels app(*fakes);
    EXPECT_FALSE(app.controller->updatePasteLastHotkey());
    ASSERT_NO_FATAL_FAILURE(open());
    const QString taken = QStringLiteral("Strg+Super+V ist bereits von einer anderen App belegt.");
    EXPECT_EQ(page->subtitle(QStringLiteral("Letztes Diktat einfügen")), taken);

    // Off brings back the first text; on again still finds the key taken.
    page->pasteLastSwitch()->click();
    EXPECT_TRUE(page->subtitle(QStringLiteral("Letztes Diktat einfügen"))
                    .startsWith(QStringLiteral("Strg+Super+V fügt")));
    page->pasteLastSwitch()->click();
    EXPECT_TRUE(page->pasteLastSwitch()->isChecked());
    EXPECT_EQ(page->subtitle(QStringLiteral("Letztes Diktat einfügen")), taken);

    // Let go by the other client: the next attempt holds it.
    other.ungrab(xV, ControlMask | Mod4Mask);
    page->pasteLastSwitch()->click();
    page->pasteLastSwitch()->click();
    EXPECT_TRUE(page->pasteLastOK());
    EXPECT_TRUE(GlobalHotkeys::shared().isRegistered(GlobalHotkeys::Action::pasteLast));
}

// --- The real autostart entry --------------------------------------------

TEST_F(SettingsDesktopTest, ARefusedLoginItemLeavesTheSwitchOffAndLogs) {
    // The entry names the program users start; the test runner has none beside it.
    AutostartEntry entry(QStringLiteral(SAGWERK_BINARY));
    Platform p = platform();
    p.loginItem = &entry;
    setPlatform(p);
    // A file where the folder should be: refused even for root.
    const QString folder = QFileInfo(AutostartEntry::path()).absolutePath();
    QDir(folder).removeRecursively();
    QDir().mkpath(QFileInfo(folder).absolutePath());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_NO_FATAL_FAILURE(open());
    ToggleSwitch* toggle = page->autostartSwitch();
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_EQ(fakes->systemLog.size(), 1u);
    EXPECT_TRUE(
        fakes->systemLog[0].startsWith(QStringLiteral("sag-werk: Autostart-Änderung fehlgeschlagen: ")))
        << fakes->systemLog[0].toStdString();

    // Once the folder can be made, the same switch registers.
    QFile::remove(folder);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(QFile::exists(AutostartEntry::path()));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(QFile::exists(AutostartEntry::path()));
}

// --- The Wave ---------------------------------------------------------------

TEST_F(SettingsDesktopTest, AnotherPositionHidesAVisibleBubbleAndMovesTheWave) {
    ControllerWithPanels app(*fakes);
    app.controller->showDongle(true);
    ASSERT_TRUE(eventually([&] { return app.wave->isVisible(); }));
    ASSERT_NO_FATAL_FAILURE(open());
    app.controller->showNote(QStringLiteral("Nichts gehört. Ist das richtige Mikrofon aktiv?"));
    ASSERT_TRUE(eventually([&] { return app.bubble->isVisible(); }));

    QTest::mouseClick(page->dockPicker()->segment(1), Qt::LeftButton); // "Links"
    EXPECT_FALSE(app.bubble->isVisible());
    EXPECT_EQ(UserDefaults::standard().get<QString>("dongleDock"), QStringLiteral("left"));
    EXPECT_TRUE(eventually([&] { return app.wave->frame().height() > app.wave->frame().width(); }));

    QTest::mouseClick(page->waveSwitch(), Qt::LeftButton);
    EXPECT_TRUE(eventually([&] { return !app.wave->isVisible(); }));
    EXPECT_EQ(UserDefaults::standard().get<bool>("dongleVisible"), false);
}

} // namespace
} // namespace sagwerk::test
