#pragma once

#include "windows/setup/SetupStep.h"

namespace sagwerk {

class AppearancePicker;

// The appearance: light, dark or following the desktop.
class AppearanceStep final : public SetupStep {
    Q_OBJECT

public:
    explicit AppearanceStep(QWidget* parent = nullptr);

    AppearancePicker* picker() const { return picker_; }

private:
    AppearancePicker* picker_;
};

} // namespace sagwerk
