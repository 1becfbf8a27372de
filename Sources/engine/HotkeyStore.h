#pragma once

#include "stores/UserDefaults.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace sagwerk {

// The chosen activation key, and whether the key recorder is listening.
class HotkeyStore final : public QObject {
    Q_OBJECT

public:
    inline static constexpr Setting<std::int64_t> keyCodeSetting{"hotkeyKeyCode", 61};

    HotkeyStore();
    static HotkeyStore& shared();

    std::int64_t keyCode() const { return keyCode_; }
    // Publishes first, then stores.
    void setKeyCode(std::int64_t keyCode);

    bool isCapturing() const { return isCapturing_; }
    void setCapturing(bool capturing);

signals:
    void keyCodeChanged();
    void capturingChanged();

private:
    std::int64_t keyCode_;
    bool isCapturing_ = false;
};

} // namespace sagwerk
