/*
 * Tests of Controller::setup and first-run autostart on ControllerFixture, whose fakes record what
 * setup did: status images, wave states and visibility, engine starts, microphone requests,
 * registered hotkeys, setup window shows, updater starts and login item enables. The fixture's
 * installed flag switches between a run from the build tree and one from the install prefix.
 * Defaults such as permissionsRequested.developerID, dongleVisible, setupCompleted and
 * autostartInitialized are stored before setup() to choose a path, and are read back afterwards to
 * see what setup recorded.
 */
#include "unit/ControllerFixture.h"

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;

using SetupTest = ControllerFixture;

// With nothing stored, one setup() must reach idle, ask for the microphone once and record that it
// asked, install the key tap, register the hotkey, and show the setup window once with argument
// false.
TEST_F(SetupTest, AFirstStartBringsEverythingUp) {
    controller->setup();

    EXPECT_THAT(status->images, ElementsAre(DictationState::idle));
    EXPECT_THAT(wave->applied, ElementsAre(DictationState::idle));
    EXPECT_TRUE(wave->visible);
    EXPECT_EQ(engine->starts, 1);
    EXPECT_EQ(fakes->permissions.microphoneRequests, 1);
    EXPECT_EQ(UserDefaults::standard().get<bool>("permissionsRequested.developerID"), true);
    EXPECT_TRUE(controller->keyTapInstalled());
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_TRUE(fakes->hotkeys.holds(9, 0x1100));
    // setupShows records each show call's argument; false is also what SetupWindowTest's openAt
    // passes for a window opened at the program's start.
    EXPECT_THAT(windows.setupShows, ElementsAre(false));
    // Run from the build tree: neither updater nor login item.
    EXPECT_EQ(updater.starts, 0);
    EXPECT_EQ(fakes->loginItem.enables, 0);
    EXPECT_EQ(UserDefaults::standard().object("autostartInitialized"), std::nullopt);
}

// One dongleVisible case: the stored JSON value, or none, and whether the wave must be shown.
struct WaveRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const WaveRow& row, std::ostream* os) { *os << row.name; }
    std::optional<nlohmann::json> stored;
    bool shown;
};

class SetupWaveTest : public ControllerFixture, public ::testing::WithParamInterface<WaveRow> {};

// Only a stored boolean false hides the wave. An absent key, true, the string "nein" and the
// number 0 all leave it shown, so the value is not read for truthiness.
TEST_P(SetupWaveTest, TheWaveStaysHiddenOnlyWhenStoredAsFalse) {
    if (GetParam().stored)
        UserDefaults::standard().set("dongleVisible", *GetParam().stored);
    controller->setup();
    EXPECT_EQ(wave->visible, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupWaveTest,
                         ::testing::Values(WaveRow{"Absent", std::nullopt, true}, WaveRow{"True", true, true},
                                           WaveRow{"String", "nein", true}, WaveRow{"Number", 0, true},
                                           WaveRow{"False", false, false}),
                         RowName());

// One microphone case: the status the fake reports, and how many requests setup must make.
struct MicrophoneRow {
    const char* name;
    // Test names and failure messages show the row's name, not its bytes.
    friend void PrintTo(const MicrophoneRow& row, std::ostream* os) { *os << row.name; }
    MicrophoneAuthorization status;
    int requests;
};

class SetupMicrophoneTest : public ControllerFixture, public ::testing::WithParamInterface<MicrophoneRow> {};

// With the first request already recorded, setup asks again only for NotDetermined; Authorized and
// Denied give no request.
TEST_P(SetupMicrophoneTest, OnALaterStartOnlyAnUndecidedMicrophoneIsAskedFor) {
    UserDefaults::standard().set("permissionsRequested.developerID", true);
    fakes->permissions.microphoneStatus = GetParam().status;
    controller->setup();
    EXPECT_EQ(fakes->permissions.microphoneRequests, GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(Setup, SetupMicrophoneTest,
                         ::testing::Values(MicrophoneRow{"Undecided", MicrophoneAuthorization::NotDetermined,
                                                         1},
                                           MicrophoneRow{"Granted", MicrophoneAuthorization::Authorized, 0},
                                           MicrophoneRow{"Denied", MicrophoneAuthorization::Denied, 0}),
                         RowName());

// installed makes this a start from the install prefix, and setupCompleted keeps the setup window
// shut. Setup then starts the updater once, enables the login item once and stores
// autostartInitialized.
TEST_F(SetupTest, FromTheInstallPrefixTheUpdaterAndLoginItemStart) {
    installed = true;
    UserDefaults::standard().set("setupCompleted", true);
    controller->setup();
    EXPECT_EQ(updater.starts, 1);
    EXPECT_EQ(fakes->loginItem.enables, 1);
    EXPECT_EQ(UserDefaults::standard().get<bool>("autostartInitialized"), true);
    EXPECT_TRUE(windows.setupShows.empty());

    // The user switched it off again: a later start leaves it off.
    fakes->loginItem.enabled = false;
    // With autostartInitialized stored, this call must not enable the login item again, even
    // though it now reports off.
    controller->enableAutostartOnFirstRun();
    EXPECT_EQ(fakes->loginItem.enables, 1);
}

// Before installed is set, the call does nothing. Once set, it tries once even though the fake
// fails with "kaputt".
TEST_F(SetupTest, AutostartWaitsForTheFirstStartFromTheInstallPrefix) {
    fakes->loginItem.failure = QStringLiteral("kaputt");
    controller->enableAutostartOnFirstRun();
    EXPECT_EQ(fakes->loginItem.enables, 0);

    installed = true;
    controller->enableAutostartOnFirstRun();
    EXPECT_EQ(fakes->loginItem.enables, 1);
    // A failure is not logged, and not tried again.
    EXPECT_TRUE(fakes->systemLog.empty());
    controller->enableAutostartOnFirstRun();
    EXPECT_EQ(fakes->loginItem.enables, 1);
}

// level and click are copies of the callbacks setup handed to the wave, kept so they can be called
// after the controller is gone.
TEST_F(SetupTest, TheWaveShowsTheRecordersLevelWhileTheControllerLives) {
    controller->setup();
    recorder->levelValue = 0.42f;
    auto level = wave->levelProvider;
    auto click = wave->onClick;
    EXPECT_FLOAT_EQ(level(), 0.42f);

    controller.reset();
    // After reset, the level callback answers 0 instead of reading the destroyed recorder.
    EXPECT_FLOAT_EQ(level(), 0.0f);
    click(); // must not reach the gone controller
}

} // namespace
} // namespace sagwerk::test
