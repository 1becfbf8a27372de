#pragma once

#include "fakes/FakeAudioBackend.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeFocusProbe.h"
#include "fakes/FakeHotkeyGrabber.h"
#include "fakes/FakeKeyListener.h"
#include "fakes/FakePermissionProbe.h"
#include "fakes/FakeRecordingPlayer.h"
#include "fakes/FakeScheduler.h"
#include "fakes/FakeSoundPlayer.h"
#include "fakes/FakeWorkspace.h"

#include <QString>
#include <vector>

namespace sagwerk::test {

// One of each platform fake, installed with setPlatform(). There is one per
// process, because the shared services (hot keys, toast) keep the seams they
// found on first use; install() puts every fake back to its first state.
class FakePlatform final {
public:
    // Resets the fakes and the shared services that hold platform state,
    // installs the fakes and captures the system log. Call it in SetUp().
    static FakePlatform& install();

    FakeScheduler scheduler;
    FakeKeyListener keys;
    FakeInputState input;
    FakeHotkeyGrabber hotkeys;
    FakeClipboard clipboard;
    FakeClipboard selection;
    FakeKeySender keySender{clipboard, selection};
    FakeFocusProbe focus;
    FakeSoundPlayer sounds;
    FakeWorkspace workspace;
    FakeLoginItem loginItem;
    FakePermissionProbe permissions;
    FakeAudioBackend audio;
    FakeRecordingPlayer recordings;

    // The system-log lines written since install().
    std::vector<QString> systemLog;

private:
    FakePlatform() = default;
    void reset();
};

} // namespace sagwerk::test
