#pragma once

#include <QString>
#include <optional>

namespace sagwerk {

// The dictation controller's state, drawn by the Wave and the status image.
enum class DictationState { idle, recording, processing, error };

// Where the Wave sits.
enum class DongleDock { bottom, left, right, free };

QString toString(DongleDock dock);
std::optional<DongleDock> dongleDockFrom(const QString& raw);

} // namespace sagwerk
