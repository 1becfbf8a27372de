#pragma once

#include "windows/setup/SetupStep.h"

namespace sagwerk {

// The greeting: the logo over the welcome text.
class WelcomeStep final : public SetupStep {
    Q_OBJECT

public:
    static constexpr int logoHeight = 34;

    explicit WelcomeStep(QWidget* parent = nullptr);
};

} // namespace sagwerk
