#pragma once

#include "stores/UserDefaults.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace sagwerk {

// The chosen activation key, and whether the key recorder is listening.
class HotkeyStore final : public QObject {
    Q_OBJECT

public:
    inline static constexpr Setting<std::int64_t> keyCodeSetting{"hotkeyKeyCode", 61};

    HotkeyStore();
    static HotkeyStore& shared();

    std::int64_t keyCode() const { return keyCode_; }
    // Stores, then publishes.
    void setKeyCode(std::int64_t keyCode);

    bool isCapturing() const { return isCapturing_; }
    void setCapturing(bool capturing);

    // The recorder took a press of `keyCode` at `time` (seconds of the
    // scheduler's clock). The key watcher hears that same press on a path of
    // its own, before or after the recorder does.
    void notePressTaken(std::int64_t keyCode, double time);
    // Asked by the key watcher the moment an activation-key press or release
    // arrives, with the time the key went down or up (same clock): false
    // while the recorder listens, and for the press the recorder took and
    // that press's release.
    bool reachesGestures(std::int64_t keyCode, bool pressed, double time);

signals:
    void keyCodeChanged();
    void capturingChanged();

private:
    struct TakenPress {
        std::int64_t keyCode;
        double time;
        bool pressSeen;
    };

    std::int64_t keyCode_;
    bool isCapturing_ = false;
    std::optional<TakenPress> taken_;
};

} // namespace sagwerk
