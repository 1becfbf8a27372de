#pragma once

#include "windows/controls/AppearancePicker.h"
#include "windows/controls/LLMModelList.h"
#include "windows/controls/PillPicker.h"
#include "windows/controls/WhisperModelList.h"
#include "windows/setup/SetupStep.h"

namespace sagwerk {

// A step that is its header over one control the settings page has too; the
// control reads its state anew each time the step is built.
template <typename Control, int index> class ControlStep final : public SetupStep {
public:
    explicit ControlStep(QWidget* parent = nullptr)
        : SetupStep(0, parent)
        , control_(new Control) {
        addHeader(index);
        add(control_);
    }

    Control* control() const { return control_; }

private:
    Control* control_;
};

// Light, dark or following the desktop.
using AppearanceStep = ControlStep<AppearancePicker, 2>;
// Where the Wave sits, or that it is hidden.
using PillStep = ControlStep<PillPicker, 3>;
// The speech models, fetched and chosen.
using WhisperStep = ControlStep<WhisperModelList, 4>;
// Smoothing with a model of the local runner, or none.
using LLMStep = ControlStep<LLMModelList, 5>;

} // namespace sagwerk
