#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sagwerk::ModelListText {

// A size the way the desktop's file managers show it in German: decimal
// units, no decimals for bytes and KB, one for MB, two from GB on, trailing
// zeros dropped ("1,62 GB", "77,7 MB", "1 GB").
QString fileSize(std::int64_t bytes);

// "42 % von 1,62 GB": the fraction done cut toward zero to whole percent.
QString progress(double fraction, std::int64_t bytes);

// Whether the runner reports the model: its exact name, or the name with
// ":latest" appended. Case-sensitive, nothing trimmed.
bool runnerHas(const std::optional<QStringList>& reported, const QString& id);

} // namespace sagwerk::ModelListText
