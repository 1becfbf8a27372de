#pragma once

#include <QString>

#include <cstdint>

namespace sagwerk::ModelListText {

// A size the way the desktop's file managers show it in German: decimal
// units, no decimals for bytes and KB, one for MB, two from GB on, trailing
// zeros dropped ("1,62 GB", "77,7 MB", "1 GB").
QString fileSize(std::int64_t bytes);

// "42 % von 1,62 GB": the fraction done cut toward zero to whole percent.
QString progress(double fraction, std::int64_t bytes);

} // namespace sagwerk::ModelListText
