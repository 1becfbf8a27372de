#pragma once

namespace sagwerk {

class Scheduler;
class KeyListener;
class InputState;
class HotkeyGrabber;
class Clipboard;
class KeySender;
class FocusProbe;
class SoundPlayer;
class Workspace;
class LoginItem;
class PermissionProbe;
class AudioBackend;
class RecordingPlayer;

// The process-wide operating-system seams, set once at start-up (tests set
// fakes). The stateless parts of the program (Inserter, FocusInspector,
// Sounds, Permissions, AudioDevices) reach the system only through these.
struct Platform {
    Scheduler* scheduler = nullptr;
    KeyListener* keys = nullptr;
    InputState* input = nullptr;
    HotkeyGrabber* hotkeys = nullptr;
    Clipboard* clipboard = nullptr;
    // The primary selection, which some terminals paste from.
    Clipboard* selection = nullptr;
    KeySender* keySender = nullptr;
    FocusProbe* focus = nullptr;
    SoundPlayer* sounds = nullptr;
    Workspace* workspace = nullptr;
    LoginItem* loginItem = nullptr;
    PermissionProbe* permissions = nullptr;
    AudioBackend* audio = nullptr;
    RecordingPlayer* recordings = nullptr;
};

Platform& platform();
void setPlatform(const Platform& p);

} // namespace sagwerk
