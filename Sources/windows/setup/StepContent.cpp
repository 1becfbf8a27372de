/*
 * Holds the German texts of the setup steps. The fixed tables (headers, permission rows, tour
 * places) are built once on first call and returned by reference. Functions build the texts that
 * depend on a key code or a permission state. The header list takes the welcome step's text from
 * welcomeText, so both always agree.
 */
#include "windows/setup/StepContent.h"

#include "platform/Hotkey.h"

namespace sagwerk::StepContent {

const std::array<Header, 8>& headers() {
    // A function-local static is built on the first call, thread-safe since C++11, and lives until
    // the program ends, so the returned reference stays valid. The entries follow the step indices
    // that SetupStep::addHeader reads with at().
    static const std::array<Header, 8> list{{
        {QStringLiteral("Willkommen bei sag-werk"), welcomeText()},
        {QStringLiteral("Berechtigungen"),
         QStringLiteral(
             "sag-werk braucht diese drei Rechte, ohne sie reagiert die Taste nicht. Fehlt etwas, "
             "hilft der Knopf daneben. Muss sag-werk danach neu starten, geht die Einrichtung hier "
             "weiter.")},
        {QStringLiteral("Erscheinungsbild"),
         QStringLiteral("Hell, dunkel oder automatisch passend zum System.")},
        {QStringLiteral("Die Wave"),
         QStringLiteral("Die Wave am Bildschirmrand zeigt, wann sag-werk zuhört, und startet per Klick ein "
                        "Diktat ohne Taste. Seitlich steht sie hochkant, „Frei“ lässt sich mit der Maus "
                        "verschieben.")},
        {QStringLiteral("Spracherkennung"),
         QStringLiteral(
             "Das Modell wandelt deine Stimme in Text um. Größere Modelle erkennen besser, brauchen "
             "aber mehr Platz. Fehlende Modelle kannst du hier laden, gespeichert werden sie auf "
             "deinem Rechner.")},
        {QStringLiteral("Textglättung"),
         QStringLiteral("Optional: Ein lokales Sprachmodell (über Ollama) setzt Satzzeichen, entfernt "
                        "Füllwörter und übernimmt Selbstkorrekturen. Ohne Glättung bleibt der Text näher am "
                        "Gesagten.")},
        {QStringLiteral("Deine Taste"),
         QStringLiteral(
             "Am besten eine Taste, die du sonst selten allein drückst, zum Beispiel rechte Alt "
             "oder linke Strg. Als Teil einer Kombination (Strg+Alt+→, Alt+L) löst sie kein Diktat "
             "aus.")},
        {QStringLiteral("So findest du dich zurecht"), QStringLiteral("Ein kurzer Überblick, wo was liegt:")},
    }};
    return list;
}

QString welcomeText() {
    return QStringLiteral("Taste halten, sprechen, loslassen: Dein Text landet im aktiven Eingabefeld. Die "
                          "Spracherkennung läuft auf deinem Rechner, deine Aufnahmen gehen nicht ins "
                          "Internet.\n\nIn ein paar Schritten stellst du Aussehen, Wave, Modelle und deine "
                          "Taste ein. Ändern kannst du alles später in den Einstellungen.");
}

const std::array<PermissionRow, 3>& permissionRows() {
    // Each row carries the Permissions::Pane value for its right, next to the visible title and
    // subtitle.
    static const std::array<PermissionRow, 3> list{{
        {QStringLiteral("Mikrofon"), QStringLiteral("Zum Aufnehmen deiner Stimme."),
         Permissions::Pane::microphone},
        {QStringLiteral("Bedienungshilfen"), QStringLiteral("Zum Einfügen des Textes."),
         Permissions::Pane::accessibility},
        {QStringLiteral("Eingabeüberwachung"), QStringLiteral("Damit die Taste erkannt wird."),
         Permissions::Pane::inputMonitoring},
    }};
    return list;
}

QString actionText(Permissions::Offer offer) {
    // The switch names every Offer value. The return after it keeps the function defined for a
    // value outside the enum, which yields an empty string.
    switch (offer) {
    case Permissions::Offer::granted:
        return QStringLiteral("Erteilt");
    case Permissions::Offer::request:
        return QStringLiteral("Erlauben");
    case Permissions::Offer::openSettings:
        return QStringLiteral("Systemeinstellungen öffnen");
    }
    return {};
}

bool showsRestartHint(const PermissionFlags& flags) {
    // Example: ax and input true with keyTap false gives true, whatever mic is. Once keyTap turns
    // true, the hint goes away.
    return flags.ax && flags.input && !flags.keyTap;
}

QString restartHintText() {
    return QStringLiteral("Alle Rechte sind da. Damit die Taste reagiert, muss sag-werk einmal neu starten.");
}

std::array<Gesture, 4> gestures(std::int64_t keyCode) {
    // Built anew on each call and returned by value, since the first gesture's text depends on the
    // key's name from Hotkey::name.
    return {{
        {Hotkey::name(keyCode) + QStringLiteral(" halten"),
         QStringLiteral("sprechen, loslassen fügt den Text ein")},
        {QStringLiteral("Doppelt tippen"), QStringLiteral("freihändig diktieren, ein weiterer Tipp beendet")},
        {QStringLiteral("Esc"), QStringLiteral("Aufnahme oder Erkennung abbrechen")},
        {QStringLiteral("Strg+Super+V"), QStringLiteral("letztes Diktat noch einmal einfügen")},
    }};
}

QString tryoutSentence(std::int64_t keyCode) {
    // Uses the same key naming as gestures, so the try-out line and the first gesture name the key
    // alike.
    return QStringLiteral("Hier ausprobieren: ins Feld klicken, ") + Hotkey::name(keyCode) +
           QStringLiteral(" halten und etwas sagen.");
}

const std::array<Place, 7>& places() {
    // The figure of 20 in the Verlauf entry is fixed text in this table.
    static const std::array<Place, 7> list{{
        {QStringLiteral("Systemleiste"), QStringLiteral("Das Balken-Logo in der Systemleiste: letzte Diktate "
                                                        "kopieren, Wave ein-/ausblenden, Fenster öffnen.")},
        {QStringLiteral("Wave"),
         QStringLiteral("Zeigt Aufnahme und Verarbeitung. Klick startet bzw. beendet ein Diktat.")},
        {QStringLiteral("Verlauf"),
         QStringLiteral("Die letzten 20 Diktate zum Anhören, Neu-Erkennen und Kopieren.")},
        {QStringLiteral("Statistik"),
         QStringLiteral("Deine Wörter pro Woche, Sprechtempo und Lieblingswendungen, nur lokal.")},
        {QStringLiteral("Wörterbuch"),
         QStringLiteral("Namen und Fachbegriffe, die richtig geschrieben werden sollen.")},
        {QStringLiteral("Snippets"),
         QStringLiteral("Ein kurzes Stichwort wie „meine Mail“ fügt einen ganzen Text ein.")},
        {QStringLiteral("Einstellungen"),
         QStringLiteral("Alles aus dieser Einrichtung. Dort kannst du sie auch neu starten.")},
    }};
    return list;
}

} // namespace sagwerk::StepContent
