#pragma once

#include <functional>

namespace sagwerk {

enum class MicrophoneAuthorization { NotDetermined, Restricted, Denied, Authorized };

// The desktop's settings for one of the three permissions.
enum class PermissionPane { microphone, accessibility, inputMonitoring };

// What stands for the three privacy permissions on this desktop. The answers
// may wait on other processes: the windows ask through DesktopStatus, off the
// main thread.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    virtual MicrophoneAuthorization microphone() const = 0;
    virtual bool accessibilityTrusted() const = 0;
    virtual bool inputMonitoringAvailable() const = 0;

    // While set, `changed` runs on the main thread when an answer may have
    // changed (the accessibility bus came or went). Empty stops it. A probe
    // whose answers never change has nothing to tell.
    virtual void setOnChange(std::function<void()> changed) { (void)changed; }

    virtual void requestMicrophone() = 0;
    // Opens the desktop's settings page for the pane; false when there is none.
    virtual bool openPane(PermissionPane pane) = 0;
};

} // namespace sagwerk
