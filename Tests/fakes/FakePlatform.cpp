/*
 * Builds the one process-wide set of platform fakes and installs them. install() points a Platform
 * at the fakes' members, hands it to setPlatform, then reset() clears the shared services and
 * gives every fake a fresh value, so each test starts from the same state.
 */
#include "fakes/FakePlatform.h"

#include "engine/DesktopStatus.h"
#include "engine/GlobalHotkeys.h"
#include "engine/HotkeyStore.h"
#include "platform/Platform.h"
#include "stores/SystemLog.h"

namespace sagwerk::test {

FakePlatform& FakePlatform::install() {
    // A function-local static, so there is one instance for the process and the addresses handed
    // to setPlatform stay valid for every later test.
    static FakePlatform fakes;
    Platform p;
    p.scheduler = &fakes.scheduler;
    p.keys = &fakes.keys;
    p.input = &fakes.input;
    p.hotkeys = &fakes.hotkeys;
    p.clipboard = &fakes.clipboard;
    p.selection = &fakes.selection;
    p.keySender = &fakes.keySender;
    p.focus = &fakes.focus;
    p.sounds = &fakes.sounds;
    p.workspace = &fakes.workspace;
    p.loginItem = &fakes.loginItem;
    p.permissions = &fakes.permissions;
    p.audio = &fakes.audio;
    p.recordings = &fakes.recordings;
    setPlatform(p);
    fakes.reset();
    return fakes;
}

void FakePlatform::reset() {
    // The shared services first, while the fakes still hold their grabs.
    GlobalHotkeys::shared().unregister(GlobalHotkeys::Action::pasteLast);
    GlobalHotkeys::shared().unregister(GlobalHotkeys::Action::cancel);
    // Listening once more forgets a press an earlier test's recorder took.
    HotkeyStore::shared().setCapturing(true);
    HotkeyStore::shared().setCapturing(false);
    if (HotkeyStore::shared().keyCode() != HotkeyStore::keyCodeSetting.fallback)
        HotkeyStore::shared().setKeyCode(HotkeyStore::keyCodeSetting.fallback);

    // Each fake is replaced by assignment in place, so the addresses already registered with
    // setPlatform remain the ones in use.
    scheduler = FakeScheduler();
    keys = FakeKeyListener();
    input = FakeInputState();
    hotkeys = FakeHotkeyGrabber();
    clipboard = FakeClipboard();
    selection = FakeClipboard();
    // Points again at this object's own boards; the new value also drops the keys and pastes the
    // old sender recorded.
    keySender = FakeKeySender(clipboard, selection);
    focus = FakeFocusProbe();
    sounds = FakeSoundPlayer();
    workspace = FakeWorkspace();
    loginItem = FakeLoginItem();
    permissions = FakePermissionProbe();
    audio = FakeAudioBackend();
    recordings = FakeRecordingPlayer();
    // The answers of the fakes just replaced are gone with them.
    DesktopStatus::shared().reset();

    systemLog.clear();
    // The sink appends to this instance's systemLog, which the test reads through the reference
    // install() returns.
    SystemLog::setSink([this](const QString& line) { systemLog.push_back(line); });
}

} // namespace sagwerk::test
