#pragma once

#include "platform/FloatingPanels.h"
#include "platform/linux/XDisplay.h"

#include <xcb/xcb.h>

namespace sagwerk {

// EWMH hints for the floating panels: sticky on all desktops
// (_NET_WM_DESKTOP 0xFFFFFFFF), above, skipped by task bars and pagers; and
// compositing = the _NET_WM_CM_Sn selection has an owner. Frames are put on
// the window with one PutImage over Qt's own connection, so they stay in
// order with Qt's requests for the same window (moves, resizes, its shape).
class X11FloatingPanels final : public FloatingPanels {
public:
    ~X11FloatingPanels() override;

    void prepare(QWidget& window) override;
    bool compositing() const override;
    bool present(QWidget& window, const QImage& frame) override;

private:
    // Qt's connection, asked for once: it lasts as long as the application.
    xcb_connection_t* qtConnection();

    XDisplay display_;
    xcb_connection_t* qtConnection_ = nullptr;
    // The window last presented to, with its depth and a graphics context.
    xcb_window_t target_ = XCB_NONE;
    std::uint8_t depth_ = 0;
    xcb_gcontext_t context_ = XCB_NONE;
};

} // namespace sagwerk
