#pragma once

#include <QString>
#include <optional>

namespace sagwerk {

// The user's choice of light, dark or the desktop's appearance for the
// program's windows, stored under "appearance".
enum class AppAppearance { system, light, dark };

namespace Appearance {

QString rawValue(AppAppearance appearance);
std::optional<AppAppearance> fromRaw(const QString& raw);

// The stored choice; system when missing or not a case name.
AppAppearance current();
// Stores the choice and applies it.
void setCurrent(AppAppearance appearance);

// Applies the stored choice to the whole application: light and dark set the
// palette the windows use; system follows the desktop's colour scheme where
// the desktop tells it, else the platform palette.
void apply();

} // namespace Appearance
} // namespace sagwerk
