#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sagwerk {

// The desktop entries (*.desktop) of the installed applications, looked up
// to name the application a window belongs to.
namespace DesktopEntries {

// The localised Name of the entry for a window of WM_CLASS `windowClass`
// (instance, class) whose process runs `executable` (a path or a name; may be
// empty): the entry whose StartupWMClass is the class or instance, else the
// one named after them, else the one whose Exec starts that executable.
// `languages` in order of preference, e.g. {"de_DE", "de"}.
std::optional<QString> applicationName(const QStringList& windowClass, const QString& executable,
                                       const QStringList& searchPaths, const QStringList& languages);

// The folders holding desktop entries ($XDG_DATA_HOME and $XDG_DATA_DIRS
// with "/applications"), most important first.
QStringList searchPaths();

// Name[...] keys to try for the current locale (LC_ALL, LC_MESSAGES, LANG):
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang.
QStringList currentLanguages();

} // namespace DesktopEntries

} // namespace sagwerk
