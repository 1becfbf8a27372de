/*
 * Holds the settings page's widget-free logic: the language and dock tables, the entries and texts
 * of the microphone picker, subtitles built from live values, the login-item switch and the search
 * for the licence file. Each function is a pure mapping from its arguments or static tables,
 * except changeLoginItem, which acts on the item and may write to the system log. noticesFile also
 * checks the file system.
 */
#include "windows/pages/SettingsModel.h"

#include "engine/Updater.h"
#include "platform/Hotkey.h"
#include "platform/Workspace.h"
#include "stores/HistoryStore.h"
#include "stores/SystemLog.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace sagwerk::SettingsModel {

// Built once and returned by reference; the picker shows the rows in this order, and languageIndex
// counts rows in the same order.
const std::array<Language, 6>& languages() {
    static const std::array<Language, 6> table{{
        {"auto", "Automatisch erkennen"},
        {"de", "Deutsch"},
        {"en", "English"},
        {"fr", "Français"},
        {"es", "Español"},
        {"it", "Italiano"},
    }};
    return table;
}

// A linear search that returns the first row whose code matches exactly, e.g. "fr" → 3. An empty
// string or an unknown code gives none.
std::optional<std::size_t> languageIndex(const QString& code) {
    const auto& table = languages();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (code == QLatin1String(table[i].code))
            return i;
    return std::nullopt;
}

// An empty choice means the system default, which is never missing. Any other choice is missing
// when no device's uid equals it.
bool chosenIsMissing(const std::vector<AudioDevices::Device>& devices, const QString& chosen) {
    return !chosen.isEmpty() && std::none_of(devices.begin(), devices.end(),
                                             [&](const AudioDevices::Device& d) { return d.uid == chosen; });
}

std::vector<MicrophoneEntry> microphoneEntries(const std::vector<AudioDevices::Device>& devices,
                                               const QString& chosen) {
    // The system default always comes first with an empty value, so row 0 is the fallback
    // selection.
    std::vector<MicrophoneEntry> entries{{QString::fromUtf8(systemDefaultTitle), QString()}};
    for (const auto& device : devices)
        entries.push_back({device.name, device.uid});
    // The disconnected choice keeps its uid as value and comes last, so the stored value still has
    // a row to be selected.
    if (chosenIsMissing(devices, chosen))
        entries.push_back({QString::fromUtf8(disconnectedTitle), chosen});
    return entries;
}

QString microphoneDetail(const std::vector<AudioDevices::Device>& devices, const QString& chosen) {
    if (chosenIsMissing(devices, chosen))
        return QStringLiteral(
            "Das gewählte Mikrofon ist nicht verbunden, bis dahin nutzt sag-werk den Systemstandard.");
    return QStringLiteral("Wechselt das Gerät während der Aufnahme, läuft sie mit dem neuen weiter.");
}

bool differs(const std::vector<AudioDevices::Device>& shown, const std::vector<AudioDevices::Device>& now) {
    // Vector comparison: first the sizes, then each pair of devices in order using Device's own
    // equality.
    return shown != now;
}

QString activationSubtitle(std::int64_t keyCode) {
    return Hotkey::name(keyCode) +
           QStringLiteral(" halten und sprechen. Doppelt tippen startet den Dauer-Modus, ein weiterer Tipp "
                          "beendet ihn. Esc bricht ab.");
}

QString pasteLastSubtitle(bool registered) {
    return registered ? QStringLiteral("Strg+Super+V fügt das letzte Diktat erneut ein, zum Beispiel wenn "
                                       "das Einfügen danebenging.")
                      : QStringLiteral("Strg+Super+V ist bereits von einer anderen App belegt.");
}

QString keepAudioSubtitle() {
    // The count comes from HistoryStore::capacity, so the text follows any change to that
    // constant.
    return QStringLiteral("Zum Anhören und Neu-Erkennen, gespeichert nur lokal und nur für die letzten ") +
           QString::number(HistoryStore::capacity) +
           QStringLiteral(". Fehlgeschlagene Aufnahmen bleiben immer erhalten.");
}

QString updatesSubtitle(const QString& version, const QString& feed) {
    const QString head = QStringLiteral("Version ") + version + QStringLiteral(". ");
    const auto url = Updater::feedAddress(feed);
    // An empty feed and an unusable one both give no address; the trimmed text tells them apart,
    // so a feed of only spaces counts as not set.
    if (!url && feed.trimmed().isEmpty())
        return head + QStringLiteral("Es ist kein Update-Server eingestellt, sag-werk fragt deshalb nirgends "
                                     "nach neuen Versionen.");
    if (!url)
        return head + QStringLiteral("Die Update-Adresse ist ungültig, sag-werk fragt deshalb nirgends "
                                     "nach neuen Versionen.");
    // Only the host of the address is named, not its path or scheme.
    return head + QStringLiteral("Nach neuen Versionen fragt sag-werk nur bei ") + url->host() +
           QStringLiteral(", und außer dieser Anfrage wird nichts übertragen.");
}

QString licensesSubtitle() {
    return QStringLiteral("Die Lizenzen von whisper.cpp, den Whisper-Sprachmodellen von OpenAI und den "
                          "übrigen verwendeten Bibliotheken.");
}

const std::array<DockOption, 4>& dockOptions() {
    static const std::array<DockOption, 4> options{{
        {DongleDock::bottom, "Unten"},
        {DongleDock::left, "Links"},
        {DongleDock::right, "Rechts"},
        {DongleDock::free, "Frei"},
    }};
    return options;
}

bool changeLoginItem(LoginItem& item, bool on) {
    // enable and disable report success with an empty string and failure with a text to log.
    const QString failure = on ? item.enable() : item.disable();
    if (!failure.isEmpty())
        SystemLog::write(QStringLiteral("sag-werk: Autostart-Änderung fehlgeschlagen: ") + failure);
    // The real state, whatever was asked: a refused change puts the switch back.
    return item.isEnabled();
}

QStringList noticesCandidates(const QString& programFolder) {
    const QString name = QStringLiteral("/sag-werk/THIRD_PARTY_NOTICES.txt");
    // cleanPath resolves the "..": a program folder "/opt/x/bin" gives
    // "/opt/x/share/sag-werk/THIRD_PARTY_NOTICES.txt". The second path joins the compile-time
    // install prefix literal to "/share".
    return {QDir::cleanPath(programFolder + QStringLiteral("/../share") + name),
            QDir::cleanPath(QStringLiteral(SAGWERK_INSTALL_PREFIX "/share") + name)};
}

// Checks the candidates in order and returns the first that exists as a regular file; with none
// found it returns nothing.
std::optional<QString> noticesFile(const QString& programFolder) {
    for (const QString& candidate : noticesCandidates(programFolder))
        if (QFileInfo(candidate).isFile())
            return candidate;
    return std::nullopt;
}

} // namespace sagwerk::SettingsModel
