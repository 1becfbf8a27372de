/*
 * Holds the hint texts and the set of dismissed pages, stored in user defaults as one comma-joined
 * string of raw page values. Static helpers parse and extend that string. isShown combines them
 * with the stored value. dismiss and reset write a new value through store, which emits changed so
 * every observing hint refreshes.
 */
#include "windows/FirstVisitHints.h"

#include <map>

namespace sagwerk {

FirstVisitHints& FirstVisitHints::shared() {
    // Created on first use and never destroyed.
    static FirstVisitHints* const hints = new FirstVisitHints;
    return *hints;
}

std::optional<QString> FirstVisitHints::text(Page page) {
    // A page missing from this map has no hint, and text returns nullopt for it.
    static const std::map<Page, QString> texts{
        {Page::home,
         QStringLiteral(
             "Hier landen deine letzten 20 Diktate. Ein Klick kopiert den Text; mit der Maus darüber "
             "kannst du die Aufnahme anhören, neu erkennen lassen oder löschen. Strg+Super+V fügt das letzte "
             "Diktat überall ein.")},
        {Page::stats,
         QStringLiteral("Deine Zahlen bleiben auf diesem Rechner. Fahr mit der Maus über die Balken, um "
                        "Details zu sehen.")},
        {Page::dictionary,
         QStringLiteral("Namen und Fachbegriffe, die richtig geschrieben werden sollen. Mit „Fehlschreibung "
                        "korrigieren“ ersetzt sag-werk eine falsch erkannte Schreibweise automatisch.")},
        {Page::snippets,
         QStringLiteral(
             "Sag den Auslöser, z. B. „meine Mail“, und sag-werk fügt den hinterlegten Text ein.")},
        {Page::settings,
         QStringLiteral("Taste, Mikrofon, Modelle, Aussehen und Wave. Ganz unten kannst du die "
                        "Einrichtung neu starten.")},
    };
    const auto it = texts.find(page);
    if (it == texts.end())
        return std::nullopt;
    return it->second;
}

bool FirstVisitHints::isSeen(const QString& seen, Page page) {
    // A stored "a,,b" splits into a and b, so only pages whose raw value is exactly a or b count
    // as seen.
    return seen.split(QLatin1Char(','), Qt::SkipEmptyParts).contains(Pages::rawValue(page));
}

QString FirstVisitHints::dismissing(const QString& seen, Page page) {
    // Duplicates are not checked: dismissing a seen page appends it again, which isSeen reads the
    // same.
    return seen.isEmpty() ? Pages::rawValue(page) : seen + QLatin1Char(',') + Pages::rawValue(page);
}

QString FirstVisitHints::seen() const {
    return UserDefaults::standard().value(seenSetting);
}

bool FirstVisitHints::isShown(Page page) const {
    return text(page).has_value() && !isSeen(seen(), page);
}

void FirstVisitHints::dismiss(Page page) {
    store(dismissing(seen(), page));
}

void FirstVisitHints::reset() {
    store(QString());
}

void FirstVisitHints::store(const QString& value) {
    // Written before changed is emitted, so each hint's refresh, which reads seen(), runs after
    // the write.
    UserDefaults::standard().set(seenSetting.key, value.toStdString());
    emit changed();
}

} // namespace sagwerk
