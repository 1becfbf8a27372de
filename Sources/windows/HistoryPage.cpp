/*
 * Works out what the history page shows without widgets: day groups, German day and time titles,
 * the subtitle and empty-state text, and each row's hover-toolbar buttons. groups turns the
 * store's flat list into per-day buckets. facts condenses an entry into RowFacts, from which
 * toolbar builds the buttons and buttonCount counts them. The row reserves width by that count, so
 * buttonCount has to match the buttons toolbar builds.
 */
#include "windows/HistoryPage.h"

#include <QLocale>
#include <algorithm>
#include <map>

namespace sagwerk::HistoryPage {

std::vector<DayGroup> groups(const std::vector<HistoryEntry>& entries) {
    // std::greater sorts the day keys descending, so the newest day comes first.
    std::map<QDate, std::vector<HistoryEntry>, std::greater<>> byDay;
    for (const HistoryEntry& entry : entries)
        byDay[entry.date.toLocalTime().date()].push_back(entry);
    std::vector<DayGroup> result;
    result.reserve(byDay.size());
    for (auto& [day, list] : byDay)
        result.push_back({day, std::move(list)});
    return result;
}

QString dayTitle(const QDate& day, const QDate& today) {
    if (day == today)
        return QStringLiteral("Heute");
    // Only the two days nearest today get words; any other date, future ones included, gets the
    // long form.
    if (day == today.addDays(-1))
        return QStringLiteral("Gestern");
    // The program speaks German, whatever the system's locale.
    return QLocale(QLocale::German, QLocale::Germany).toString(day, QStringLiteral("d. MMMM yyyy"));
}

QString timeText(const QDateTime& date) {
    return date.toLocalTime().time().toString(QStringLiteral("HH:mm"));
}

QString spokenTime(const QDateTime& date, const QDate& today) {
    return dayTitle(date.toLocalTime().date(), today) + QStringLiteral(", ") + timeText(date);
}

QString subtitle() {
    return QStringLiteral(
               "Deine letzten %1 Diktate. Ein Klick kopiert den Text, Strg+Super+V fügt das letzte ein.")
        .arg(limit);
}

QString emptyMessage(const QString& keyName) {
    return QStringLiteral("Halte ") + keyName +
           QStringLiteral(", sprich los und lass los.\nDein Text erscheint hier.");
}

bool rawDiffers(const HistoryEntry& entry) {
    // An empty raw text, or one equal to the final text, gives no raw toggle.
    return entry.raw && !entry.raw->isEmpty() && *entry.raw != entry.text;
}

RowFacts facts(const HistoryEntry& entry, bool hasRecording) {
    return {entry.error.has_value(), hasRecording, rawDiffers(entry)};
}

// A failed entry with a recording gets play and remove; a successful one with a recording and a
// differing raw text gets play, recognizeAgain, raw, copy and remove.
std::vector<ToolButton> toolbar(const RowFacts& facts, bool showRaw) {
    std::vector<ToolButton> buttons;
    if (facts.hasRecording) {
        buttons.push_back({Tool::play, QStringLiteral("play.fill"), QStringLiteral("Aufnahme anhören")});
        if (!facts.failed)
            buttons.push_back({Tool::recognizeAgain, QStringLiteral("arrow.clockwise"),
                               QStringLiteral("Neu erkennen (z. B. mit aktuellem Wörterbuch)")});
    }
    if (facts.rawDiffers)
        buttons.push_back({Tool::raw, QStringLiteral("text.quote"),
                           showRaw ? QStringLiteral("Rohtext ausblenden")
                                   : QStringLiteral("Rohtext (vor Glättung) anzeigen")});
    if (!facts.failed)
        buttons.push_back({Tool::copy, QStringLiteral("doc.on.doc"), QStringLiteral("Kopieren")});
    buttons.push_back({Tool::remove, QStringLiteral("trash"), QStringLiteral("Löschen")});
    return buttons;
}

int buttonCount(const RowFacts& facts) {
    // Starts at 1 for remove, which every row has. Success with a recording and a differing raw
    // text counts 1 + 2 + 1 + 1 = 5, which reserves 150 px.
    int count = 1;
    if (facts.hasRecording)
        count += facts.failed ? 1 : 2;
    if (facts.rawDiffers)
        ++count;
    if (!facts.failed)
        ++count;
    return count;
}

QString retryTitle(bool busy) {
    return busy ? QStringLiteral("Läuft …") : QStringLiteral("Erneut versuchen");
}

} // namespace sagwerk::HistoryPage
