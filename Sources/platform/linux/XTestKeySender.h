#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

#include <memory>

namespace sagwerk {

class AtspiFocusProbe;
class XDisplay;

// The paste shortcut through XTest: Ctrl+V, or Ctrl+Shift+V for terminal
// emulators, on the key that gives "v" in the current layout. Modifiers the
// user still holds (the activation key) are released for the duration and
// pressed again afterwards, else the target sees Ctrl+Alt+V and does nothing.
// The events come from the XTest device, which the key listener ignores.
class XTestKeySender final : public KeySender {
public:
    // focus tells a terminal by its accessibility role; may be null.
    explicit XTestKeySender(const AtspiFocusProbe* focus = nullptr);
    ~XTestKeySender() override;
    XTestKeySender(const XTestKeySender&) = delete;
    XTestKeySender& operator=(const XTestKeySender&) = delete;

    void sendPaste() override;
    void beep() override;

    // Whether a window of this WM_CLASS (instance, class) is a terminal
    // emulator known to paste with Ctrl+Shift+V.
    static bool isTerminalClass(const QStringList& windowClass);

private:
    std::unique_ptr<XDisplay> x_;
    const AtspiFocusProbe* focus_;
};

} // namespace sagwerk
