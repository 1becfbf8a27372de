#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace sagwerk::SetupSteps {

// The assistant's steps, in order: welcome, permissions, appearance, the
// Wave, the speech model, smoothing, the key, the tour.
inline constexpr int count = 8;

// The view of step `index` (0 … count - 1), built anew each time the step
// comes up so its state starts fresh. `onRelaunch` is the permissions step's
// restart.
QWidget* make(int index, std::function<void()> onRelaunch, QWidget* parent = nullptr);

} // namespace sagwerk::SetupSteps
