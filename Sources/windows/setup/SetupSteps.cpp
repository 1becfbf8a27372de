/*
 * Maps a step index to a newly built step widget, so each visit gets an object whose state starts
 * over. Only the permissions step receives the relaunch callback.
 */
#include "windows/setup/SetupSteps.h"

#include "windows/setup/AppearanceStep.h"
#include "windows/setup/HotkeyStep.h"
#include "windows/setup/LLMStep.h"
#include "windows/setup/PermissionsStep.h"
#include "windows/setup/PillStep.h"
#include "windows/setup/TourStep.h"
#include "windows/setup/WelcomeStep.h"
#include "windows/setup/WhisperStep.h"

#include <algorithm>

namespace sagwerk::SetupSteps {

QWidget* make(int index, std::function<void()> onRelaunch, QWidget* parent) {
    // Clamping turns an out-of-range index into the nearest step: -3 builds the welcome step and
    // 12 the tour. After clamping, the default case is reached only by 7.
    switch (std::clamp(index, 0, count - 1)) {
    case 0:
        return new WelcomeStep(parent);
    case 1:
        return new PermissionsStep(std::move(onRelaunch), parent);
    case 2:
        return new AppearanceStep(parent);
    case 3:
        return new PillStep(parent);
    case 4:
        return new WhisperStep(parent);
    case 5:
        return new LLMStep(parent);
    case 6:
        return new HotkeyStep(parent);
    default:
        return new TourStep(parent);
    }
}

} // namespace sagwerk::SetupSteps
