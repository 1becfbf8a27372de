// The desktop's latest answers as the windows read them, over the fakes.

#include "engine/DesktopStatus.h"
#include "fakes/FakePlatform.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

class DesktopStatusTest : public ::testing::Test {
protected:
    void SetUp() override { fakes = &FakePlatform::install(); }
    void TearDown() override {
        while (watching-- > 0)
            status.unwatch();
    }

    void watch() {
        status.watch();
        ++watching;
    }

    DesktopStatus& status = DesktopStatus::shared();
    FakePlatform* fakes = nullptr;
    int watching = 0;
};

TEST_F(DesktopStatusTest, OnlyTheFirstLookAsksOnTheSpotAndOnlyNewsAreAnnounced) {
    fakes->audio.devices = {{QStringLiteral("usb"), QStringLiteral("USB-Mikrofon")}};
    fakes->permissions.accessibility = false;
    QSignalSpy changed(&status, &DesktopStatus::changed);
    EXPECT_FALSE(status.latest().accessibility);
    EXPECT_EQ(status.latest().microphones.size(), 1u);

    // Later looks take what was last answered; a new question goes elsewhere.
    fakes->permissions.accessibility = true;
    status.refresh();
    EXPECT_FALSE(status.latest().accessibility);
    EXPECT_EQ(fakes->scheduler.pendingBackground(), 1u);
    fakes->scheduler.runBackground();
    EXPECT_TRUE(status.latest().accessibility);
    EXPECT_EQ(changed.count(), 1);

    // The same answer again is no news.
    status.refresh();
    fakes->scheduler.runBackground();
    EXPECT_EQ(changed.count(), 1);

    // Asked again while a question is on its way: once more after it.
    status.refresh();
    status.refresh();
    EXPECT_EQ(fakes->scheduler.pendingBackground(), 1u);
    fakes->scheduler.runBackground();
    EXPECT_EQ(fakes->scheduler.pendingBackground(), 1u);
}

TEST_F(DesktopStatusTest, TheDesktopsNoticesCountWhileAnythingWatches) {
    watch();
    watch();
    ASSERT_TRUE(fakes->permissions.onChange && fakes->audio.onInputsChanged);
    fakes->scheduler.runBackground();

    fakes->audio.devices.push_back({QStringLiteral("headset"), QStringLiteral("Headset")});
    fakes->audio.onInputsChanged(); // from the sound server's thread: arrives through the event loop
    QCoreApplication::processEvents();
    fakes->scheduler.runBackground();
    EXPECT_EQ(status.latest().microphones.size(), 1u);
    EXPECT_EQ(status.latest().microphone, MicrophoneAuthorization::Authorized);

    status.unwatch();
    --watching;
    EXPECT_TRUE(fakes->permissions.onChange) << "one still watches";
    status.unwatch();
    --watching;
    EXPECT_FALSE(fakes->permissions.onChange || fakes->audio.onInputsChanged);
}

} // namespace
} // namespace sagwerk::test
