#pragma once

#include "stores/UserDefaults.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace sagwerk::SetupNavigator {

// The assistant's current step, written at every step change so that a quit
// or a restart resumes there; removed when the assistant is finished.
inline constexpr Setting<std::int64_t> stepSetting{"setupStep", 0};

// The step titles, in order; the caption names the current one.
const QStringList& titles();

inline constexpr int lastStep = 7;
// The speech-model step: it holds "Weiter" back until a model is installed.
inline constexpr int speechModelStep = 4;

// A stored step outside the list (only by editing the file by hand) counts
// as its nearest end.
int clamped(std::int64_t stored);
// The stored step (0 when absent), clamped.
int current();
// Writes `step` as the current step.
void store(int step);

// "Schritt 3 von 8 · Erscheinungsbild".
QString caption(int step);
// The progress capsule `index` is filled up to and including the current step.
bool filled(int index, int step);
// Whether "Weiter" is held back: on the speech-model step while no model of
// the catalogue is installed.
bool blocked(int step);
// Whether closing the window at the stored step counts as having done the
// setup: from "Erscheinungsbild" on, the assistant does not come back by itself.
bool closingCompletes(std::int64_t stored);

} // namespace sagwerk::SetupNavigator
