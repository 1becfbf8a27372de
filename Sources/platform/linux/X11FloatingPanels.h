#pragma once

#include "platform/FloatingPanels.h"
#include "platform/linux/XDisplay.h"

namespace sagwerk {

// EWMH hints for the floating panels: sticky on all desktops
// (_NET_WM_DESKTOP 0xFFFFFFFF), above, skipped by task bars and pagers; and
// compositing = the _NET_WM_CM_Sn selection has an owner.
class X11FloatingPanels final : public FloatingPanels {
public:
    void prepare(QWidget& window) override;
    bool compositing() const override;

private:
    XDisplay display_;
};

} // namespace sagwerk
