#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace sagwerk {

class AtspiFocusProbe;
class XDisplay;

// The paste shortcut through XTest: Ctrl+V, Ctrl+Shift+V for terminal
// emulators, Shift+Insert for those that bind no Ctrl+Shift+V by default
// (xterm, rxvt) and for the editors that take no Ctrl+V (Emacs, gvim), on the
// keys of the current layout. Modifiers the user still
// holds (the activation key) are lifted first, else the target sees
// Ctrl+Alt+V and does nothing; so is a held key of the shortcut itself, whose
// press the server would drop. Nothing is pressed again on the user's behalf.
// The key listener ignores these events (OwnKeyEvents).
class XTestKeySender final : public KeySender {
public:
    // focus tells a terminal by its accessibility role; may be null.
    explicit XTestKeySender(const AtspiFocusProbe* focus = nullptr);
    ~XTestKeySender() override;
    XTestKeySender(const XTestKeySender&) = delete;
    XTestKeySender& operator=(const XTestKeySender&) = delete;

    PasteKeys pasteKeysOfFocus() const override;
    bool focusPastesSelection() const override;
    void sendPaste(PasteKeys keys) override;
    void sendNeutralKey() override;
    void beep() override;

    // The paste shortcut of a window of this WM_CLASS (instance, class) when
    // it is a known terminal emulator or an editor that does not paste with
    // Ctrl+V.
    static std::optional<PasteKeys> pasteKeysOfClass(const QStringList& windowClass);

    // Runs right after the paste keys went out: tests let go of a key there.
    void setAfterPasteKeys(std::function<void()> hook) { afterPasteKeys_ = std::move(hook); }

private:
    // Reads the mapping notices that arrived: Xlib's copy of the keymap and
    // the neutral key follow the current one.
    void followKeymap();

    std::function<void()> afterPasteKeys_;
    unsigned char neutralKey_ = 0; // 0 until looked up
    std::unique_ptr<XDisplay> x_;
    const AtspiFocusProbe* focus_;
};

} // namespace sagwerk
