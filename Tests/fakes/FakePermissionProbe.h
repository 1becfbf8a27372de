/*
 * A permission probe that grants every permission by default and logs microphone requests and
 * opened panes. announce() runs the registered change callback, as the desktop would after a
 * permission changes.
 */
#pragma once

#include "platform/PermissionProbe.h"

#include <vector>

namespace sagwerk::test {

class FakePermissionProbe final : public PermissionProbe {
public:
    MicrophoneAuthorization microphone() const override { return microphoneStatus; }
    bool accessibilityTrusted() const override { return accessibility; }
    bool inputMonitoringAvailable() const override { return inputMonitoring; }
    void setOnChange(std::function<void()> changed) override { onChange = std::move(changed); }
    // Only counted: microphoneStatus stays as set, so a test changes it itself and calls
    // announce().
    void requestMicrophone() override { ++microphoneRequests; }
    bool openPane(PermissionPane pane) override {
        openedPanes.push_back(pane);
        // Every pane counts as opened.
        return true;
    }

    MicrophoneAuthorization microphoneStatus = MicrophoneAuthorization::Authorized;
    bool accessibility = true;
    bool inputMonitoring = true;
    int microphoneRequests = 0;
    std::function<void()> onChange; // set while the windows watch

    // As the desktop tells of a change.
    void announce() const {
        if (onChange)
            onChange();
    }
    std::vector<PermissionPane> openedPanes;
};

} // namespace sagwerk::test
