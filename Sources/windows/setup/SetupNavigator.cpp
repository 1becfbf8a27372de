/*
 * Tracks the assistant's step in UserDefaults and answers what the window shows for it: the
 * caption, the progress capsules, whether "Weiter" is held back, and whether closing finishes the
 * setup. Every stored or passed step goes through clamped(), so any value acts as a step from 0 to
 * lastStep.
 */
#include "windows/setup/SetupNavigator.h"

#include "engine/Models.h"
#include "windows/setup/SetupSteps.h"

#include <algorithm>

namespace sagwerk::SetupNavigator {

// Fails the build if the number of step pages and lastStep drift apart.
static_assert(SetupSteps::count == lastStep + 1);

const QStringList& titles() {
    static const QStringList list{
        QStringLiteral("Willkommen"), QStringLiteral("Berechtigungen"),  QStringLiteral("Erscheinungsbild"),
        QStringLiteral("Wave"),       QStringLiteral("Spracherkennung"), QStringLiteral("Textglättung"),
        QStringLiteral("Taste"),      QStringLiteral("Kurze Tour"),
    };
    return list;
}

int clamped(std::int64_t stored) {
    // Example: −3 becomes 0 and 12 becomes 7.
    return static_cast<int>(std::clamp<std::int64_t>(stored, 0, lastStep));
}

int current() {
    return clamped(UserDefaults::standard().value(stepSetting));
}

void store(int step) {
    UserDefaults::standard().set(stepSetting.key, step);
}

QString caption(int step) {
    const int index = clamped(step);
    return QStringLiteral("Schritt %1 von %2 · %3").arg(index + 1).arg(titles().size()).arg(titles()[index]);
}

bool filled(int index, int step) {
    return index <= clamped(step);
}

bool blocked(int step) {
    if (clamped(step) != speechModelStep)
        return false;
    const auto& models = WhisperModel::all();
    // With an empty catalogue none_of is true, so the step stays blocked as well.
    return std::none_of(models.begin(), models.end(), [](const WhisperModel& m) { return m.isInstalled(); });
}

bool closingCompletes(std::int64_t stored) {
    // Stored values of 2 or more return true; 0 and 1 return false.
    return stored > 1;
}

} // namespace sagwerk::SetupNavigator
