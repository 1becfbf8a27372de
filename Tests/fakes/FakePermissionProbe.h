#pragma once

#include "platform/PermissionProbe.h"

#include <string>
#include <vector>

namespace sagwerk::test {

class FakePermissionProbe final : public PermissionProbe {
public:
    MicrophoneAuthorization microphone() const override { return microphoneStatus; }
    bool accessibilityTrusted() const override { return accessibility; }
    bool inputMonitoringAvailable() const override { return inputMonitoring; }
    void requestMicrophone() override { ++microphoneRequests; }
    bool openPane(const char* pane) override {
        openedPanes.emplace_back(pane);
        return true;
    }

    MicrophoneAuthorization microphoneStatus = MicrophoneAuthorization::Authorized;
    bool accessibility = true;
    bool inputMonitoring = true;
    int microphoneRequests = 0;
    std::vector<std::string> openedPanes;
};

} // namespace sagwerk::test
