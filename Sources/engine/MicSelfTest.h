#pragma once

#include <QStringList>

#include <functional>
#include <optional>

namespace sagwerk {

class AudioRecorder;
class Scheduler;

// "--mic-test [IDs…]": a 3-second recording per named device and then the
// default input, each result written to the diagnostic log. Runs without the
// application's windows; `exit` ends the process. The device under test is
// the recorder's alone: the user's choice of microphone is never touched, so
// a test cut short by a signal or a kill leaves it as it was.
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
    QStringList devices_; // empty = the default input
};

} // namespace sagwerk
