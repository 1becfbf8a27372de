#pragma once

#include "windows/theme/WarningBox.h"

class QPushButton;

namespace sagwerk {

class ThemeLabel;

// Shown while config.json cannot be read: the store's reason and the way out
// (show the file, or reset it and keep the broken one as config.defekt.json).
// Takes no room otherwise.
class ConfigBrokenBanner : public WarningBox {
    Q_OBJECT

public:
    explicit ConfigBrokenBanner(QWidget* parent = nullptr);

    QPushButton* revealButton() const { return reveal_; }
    QPushButton* resetButton() const { return reset_; }
    ThemeLabel* reasonLabel() const { return reason_; }

private:
    void refresh();

    ThemeLabel* headline_;
    ThemeLabel* reason_;
    QPushButton* reveal_;
    QPushButton* reset_;
};

// Opens the file manager with config.json selected (the folder when no file
// manager answers). Reports nothing.
void revealConfigFile();

} // namespace sagwerk
