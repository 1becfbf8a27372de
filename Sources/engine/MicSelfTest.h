#pragma once

#include <QStringList>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace sagwerk {

class AudioRecorder;
class Scheduler;

// "--mic-test [IDs…]": a 3-second recording per named device and then the
// default input, each result written to the diagnostic log. Runs without the
// application's windows; `exit` ends the process.
class MicSelfTest final {
public:
    MicSelfTest(AudioRecorder& recorder, Scheduler& scheduler, std::function<void(int)> exit);

    // The device IDs that follow "--mic-test", or none when the switch is absent.
    static std::optional<QStringList> deviceArguments(const QStringList& arguments);

    void run(const QStringList& deviceIDs, bool microphoneAuthorized);

private:
    void step(std::size_t index);

    AudioRecorder& recorder_;
    Scheduler& scheduler_;
    std::function<void(int)> exit_;
    std::vector<std::optional<nlohmann::json>> devices_; // none = the default input
    std::optional<nlohmann::json> saved_;
};

} // namespace sagwerk
