#pragma once

namespace sagwerk {

enum class MicrophoneAuthorization { NotDetermined, Restricted, Denied, Authorized };

// What stands for the three privacy permissions on this desktop.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    virtual MicrophoneAuthorization microphone() const = 0;
    virtual bool accessibilityTrusted() const = 0;
    virtual bool inputMonitoringAvailable() const = 0;

    virtual void requestMicrophone() = 0;
    // Opens the desktop's settings page for the pane; false when there is none.
    virtual bool openPane(const char* pane) = 0;
};

} // namespace sagwerk
