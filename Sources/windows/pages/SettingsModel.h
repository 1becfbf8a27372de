#pragma once

#include "engine/AudioDevices.h"
#include "engine/Permissions.h"
#include "platform/PermissionProbe.h"
#include "platform/UiTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sagwerk {

class LoginItem;

// The settings page's texts and decisions, without widgets.
namespace SettingsModel {

struct Language {
    const char* code;
    const char* label;
};
// The languages the recogniser is offered, "auto" first.
const std::array<Language, 6>& languages();
// The row of `code` in languages(); none for a code written by hand.
std::optional<std::size_t> languageIndex(const QString& code);

// One entry of the microphone picker: what it shows and the "microphoneUID"
// it stands for (empty: the system default).
struct MicrophoneEntry {
    QString title;
    QString value;
    bool operator==(const MicrophoneEntry&) const = default;
};
inline constexpr const char* systemDefaultTitle = "Systemstandard";
inline constexpr const char* disconnectedTitle = "Gewähltes Mikrofon (nicht verbunden)";

// "Systemstandard", the devices in list order, and the stored choice while
// its device is not connected, so that it stays selected.
std::vector<MicrophoneEntry> microphoneEntries(const std::vector<AudioDevices::Device>& devices,
                                               const QString& chosen);
// Whether a device is chosen that is not in the list.
bool chosenIsMissing(const std::vector<AudioDevices::Device>& devices, const QString& chosen);
QString microphoneDetail(const std::vector<AudioDevices::Device>& devices, const QString& chosen);
// Another count, or at some position another id, uid or name.
bool differs(const std::vector<AudioDevices::Device>& shown, const std::vector<AudioDevices::Device>& now);

QString activationSubtitle(std::int64_t keyCode);
QString pasteLastSubtitle(bool registered);
QString keepAudioSubtitle();
// The version, then which server is asked for updates and that nothing else
// is sent; without a usable feed address, that none is set (or the one set
// cannot be used) and nothing is asked.
QString updatesSubtitle(const QString& version, const QString& feed);
QString licensesSubtitle();

// The dock positions in the order of the picker, with their titles.
struct DockOption {
    DongleDock dock;
    const char* title;
};
const std::array<DockOption, 4>& dockOptions();

// Switches the login item on or off; a failure goes to the system log. Returns
// the login item's real state afterwards.
bool changeLoginItem(LoginItem& item, bool on);

// Where the notices file may lie: beside the program's share folder (the
// installed layout, which the build tree copies), then the install prefix.
QStringList noticesCandidates(const QString& programFolder);
std::optional<QString> noticesFile(const QString& programFolder);

} // namespace SettingsModel

} // namespace sagwerk
