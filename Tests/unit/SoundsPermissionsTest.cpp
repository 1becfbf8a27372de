/*
 * Checks the sound cues and the permission helpers against FakePlatform, which records the names
 * of played sounds, the last volume, microphone requests, opened settings panes and the states the
 * tests set for each permission. SetUp installs the fakes and wipes user data, so no stored
 * setting or first-launch flag carries over from one test to the next.
 */
#include "engine/DesktopStatus.h"
#include "engine/Permissions.h"
#include "engine/Sounds.h"
#include "fakes/FakePlatform.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SoundsPermissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
    }

    FakePlatform* fakes = nullptr;
};

TEST_F(SoundsPermissionsTest, CuesPlayTheirSoundsAtTheFixedVolume) {
    for (auto cue : {Sounds::Cue::start, Sounds::Cue::stop, Sounds::Cue::cancel})
        Sounds::play(cue);
    // Each cue has its own sound name, the sounds are recorded in the order played, and all of
    // them use the same volume.
    EXPECT_THAT(fakes->sounds.played,
                ElementsAre(QStringLiteral("Tink"), QStringLiteral("Pop"), QStringLiteral("Bottle")));
    EXPECT_DOUBLE_EQ(fakes->sounds.lastVolume, 0.35);
}

TEST_F(SoundsPermissionsTest, OnlyAStoredFalseSilencesTheCues) {
    // A stored string, even one that reads as "off", is not a false, so the stop cue still plays;
    // only the boolean false silences the two cues after it.
    UserDefaults::standard().set("soundsEnabled", "aus");
    Sounds::play(Sounds::Cue::stop);
    UserDefaults::standard().set("soundsEnabled", false);
    Sounds::play(Sounds::Cue::start);
    Sounds::play(Sounds::Cue::cancel);
    EXPECT_THAT(fakes->sounds.played, ElementsAre(QStringLiteral("Pop")));
}

TEST_F(SoundsPermissionsTest, FirstLaunchAsksOnceAndMarksItFirst) {
    // The request is made even when the status is Denied; the stored flag then keeps a second
    // launch from asking again.
    fakes->permissions.microphoneStatus = MicrophoneAuthorization::Denied;
    Permissions::requestOnFirstLaunch();
    EXPECT_EQ(fakes->permissions.microphoneRequests, 1);
    EXPECT_EQ(UserDefaults::standard().get<bool>("permissionsRequested.developerID"), true);

    Permissions::requestOnFirstLaunch();
    EXPECT_EQ(fakes->permissions.microphoneRequests, 1);
}

TEST_F(SoundsPermissionsTest, EachPaneOpensItsOwnSettings) {
    using Pane = Permissions::Pane;
    Permissions::openSettings(Pane::microphone);
    Permissions::openSettings(Pane::accessibility);
    Permissions::openSettings(Pane::inputMonitoring);
    EXPECT_THAT(fakes->permissions.openedPanes,
                ElementsAre(Pane::microphone, Pane::accessibility, Pane::inputMonitoring));
    // The log names them as before.
    EXPECT_STREQ(Permissions::paneName(Pane::microphone), "Privacy_Microphone");
    EXPECT_STREQ(Permissions::paneName(Pane::accessibility), "Privacy_Accessibility");
    EXPECT_STREQ(Permissions::paneName(Pane::inputMonitoring), "Privacy_ListenEvent");
}

TEST_F(SoundsPermissionsTest, AllGrantedNeedsAllThree) {
    // With the fakes' starting states all three permissions count as granted.
    EXPECT_TRUE(Permissions::allGranted());
    struct Row {
        MicrophoneAuthorization microphone;
        bool accessibility;
        bool input;
    };
    // Each row takes away exactly one permission; NotDetermined and Restricted both count as not
    // granted for the microphone.
    for (const Row& row : {Row{MicrophoneAuthorization::NotDetermined, true, true},
                           Row{MicrophoneAuthorization::Restricted, true, true},
                           Row{MicrophoneAuthorization::Authorized, false, true},
                           Row{MicrophoneAuthorization::Authorized, true, false}}) {
        fakes->permissions.microphoneStatus = row.microphone;
        fakes->permissions.accessibility = row.accessibility;
        fakes->permissions.inputMonitoring = row.input;
        // The desktop's answers are taken off the main thread.
        DesktopStatus::shared().refresh();
        // Running the background tasks lets the refresh finish before allGranted reads its result.
        fakes->scheduler.runBackground();
        EXPECT_FALSE(Permissions::allGranted());
    }
}

} // namespace
} // namespace sagwerk::test
