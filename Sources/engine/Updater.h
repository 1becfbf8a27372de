#pragma once

#include "platform/Panels.h"
#include "stores/UserDefaults.h"

#include <QString>

namespace sagwerk {

// Our own small updater: a feed address, a user-initiated check and an
// automatic-check flag.
class Updater final : public UpdateService {
public:
    inline static const Setting<QString> feedSetting{"updateFeedURL", QString()};
    inline static constexpr Setting<bool> automaticSetting{"updateAutomaticChecks", true};

    static Updater& shared();
    static QString version();

    // True when the executable lies under the prefix it was installed to.
    static bool runsFromInstallPrefix();

    void start() override;
    void checkForUpdates() override;
    bool automaticallyChecks() const override;
    void setAutomaticallyChecks(bool on) override;

    bool isStarted() const { return started_; }

private:
    bool started_ = false;
};

} // namespace sagwerk
