#pragma once

#include "engine/AudioDevices.h"
#include "platform/PermissionProbe.h"

#include <QObject>

#include <optional>
#include <vector>

namespace sagwerk {

// What the desktop last answered about the microphones and the three
// permissions. The questions wait on other processes (the sound server, the
// session bus, the X server), so they are asked off the main thread and the
// windows show the latest answers, following `changed`. Main thread only.
class DesktopStatus final : public QObject {
    Q_OBJECT

public:
    struct Answers {
        std::vector<AudioDevices::Device> microphones;
        MicrophoneAuthorization microphone = MicrophoneAuthorization::Authorized;
        bool accessibility = true;
        bool inputMonitoring = true;

        bool allGranted() const {
            return microphone == MicrophoneAuthorization::Authorized && accessibility && inputMonitoring;
        }
        bool operator==(const Answers&) const = default;
    };

    static DesktopStatus& shared();

    // The latest answers. Only while there never was one and none is on its
    // way are the questions asked on the calling thread; while the first is
    // on its way, nothing counts as missing.
    const Answers& latest();

    // Asks again off the main thread; `changed` follows when an answer differs.
    void refresh();

    // While anything watches, the desktop's notices ask again: a microphone
    // plugged in or out, the sound server or the accessibility bus coming,
    // going or answering again. Watching starts with a fresh question.
    void watch();
    void unwatch();

    // Forgets the answers: the seams were set anew (tests).
    void reset();

signals:
    void changed();

private:
    DesktopStatus() = default;
    static Answers ask();
    void take(quint64 generation, Answers answers);
    void listen(bool on);

    std::optional<Answers> answers_;
    Answers unknown_;
    quint64 generation_ = 0;
    bool asking_ = false;
    bool again_ = false;
    int watchers_ = 0;
};

} // namespace sagwerk
