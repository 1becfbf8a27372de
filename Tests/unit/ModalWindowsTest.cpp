// Which windows a modal dialog holds: where assistive technology may not act.

#include "platform/ModalWindows.h"

#include <QDialog>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace sagwerk {
namespace {

// The program's kinds of window: its main window, a second one (the setup
// assistant), the Wave and a pop-up list.
struct Desktop {
    QWidget main;
    QWidget other;
    QWidget wave{nullptr, Qt::Tool | Qt::FramelessWindowHint};
    QWidget popup{nullptr, Qt::Popup};

    Desktop() {
        for (QWidget* w : {&main, &other, &wave})
            w->show();
    }
};

std::unique_ptr<QDialog> dialog(QWidget* parent, Qt::WindowModality modality) {
    auto box = std::make_unique<QDialog>(parent);
    box->setWindowModality(modality);
    box->show();
    return box;
}

bool blocked(QWidget& window) {
    return blockedByModal(window.windowHandle());
}

TEST(ModalWindows, ADialogHoldsTheWindowsItWasOpenedFromOrAllOfThem) {
    {
        Desktop desktop;
        EXPECT_FALSE(blocked(desktop.main));
        EXPECT_FALSE(blocked(desktop.wave));
    }
    {
        // A sheet of the main window: the other windows stay free.
        Desktop desktop;
        const auto sheet = dialog(&desktop.main, Qt::WindowModal);
        EXPECT_TRUE(blocked(desktop.main));
        EXPECT_FALSE(blocked(*sheet));
        EXPECT_FALSE(blocked(desktop.other));
        EXPECT_FALSE(blocked(desktop.wave));
        // Once it is closed, nothing is held.
        sheet->hide();
        EXPECT_FALSE(blocked(desktop.main));
    }
    {
        // A message for the whole program holds every window but pop-ups.
        Desktop desktop;
        const auto message = dialog(nullptr, Qt::ApplicationModal);
        EXPECT_TRUE(blocked(desktop.main));
        EXPECT_TRUE(blocked(desktop.other));
        EXPECT_TRUE(blocked(desktop.wave));
        EXPECT_FALSE(blocked(*message));
        desktop.popup.show();
        EXPECT_FALSE(blocked(desktop.popup));
        desktop.popup.hide();
    }
    {
        // A confirmation opened from a sheet holds the sheet too.
        Desktop desktop;
        const auto sheet = dialog(&desktop.main, Qt::WindowModal);
        const auto confirmation = dialog(sheet.get(), Qt::WindowModal);
        EXPECT_TRUE(blocked(desktop.main));
        EXPECT_TRUE(blocked(*sheet));
        EXPECT_FALSE(blocked(*confirmation));
        EXPECT_FALSE(blocked(desktop.other));
    }
    EXPECT_FALSE(blockedByModal(nullptr));
}

} // namespace
} // namespace sagwerk
