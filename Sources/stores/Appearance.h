#pragma once

#include <QObject>
#include <QPalette>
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
// palette the windows use; system stands for one of them (see resolveSystem),
// so the windows always paint in the program's own colours.
void apply();

// What "system" stands for: the colour scheme the desktop announces, else
// dark when the desktop's own palette is dark, else light.
AppAppearance resolveSystem(std::optional<AppAppearance> announced, const QPalette& desktop);

// The desktop's own palette: the platform theme's colours as they were
// before the program applied its appearance. What belongs to the desktop
// rather than to the program's windows (the tray image on the panel) is
// drawn from it.
QPalette desktopPalette();

// Announces a change of desktopPalette() (the desktop switched its theme).
class DesktopPaletteSignal final : public QObject {
    Q_OBJECT

signals:
    void changed();
};
DesktopPaletteSignal& desktopPaletteSignal();

} // namespace Appearance
} // namespace sagwerk
