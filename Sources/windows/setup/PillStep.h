#pragma once

#include "windows/setup/SetupStep.h"

namespace sagwerk {

class PillPicker;

// Where the Wave sits, or that it is hidden.
class PillStep final : public SetupStep {
    Q_OBJECT

public:
    explicit PillStep(QWidget* parent = nullptr);

    PillPicker* picker() const { return picker_; }

private:
    PillPicker* picker_;
};

} // namespace sagwerk
