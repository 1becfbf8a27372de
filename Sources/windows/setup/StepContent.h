#pragma once

#include "engine/Permissions.h"
#include "platform/PermissionProbe.h"

#include <QString>

#include <array>
#include <cstdint>

namespace sagwerk::StepContent {

// The title and text at the top of a step.
struct Header {
    QString title;
    QString text;
};

// The headers of the eight steps, by index (0 … 7).
const std::array<Header, 8>& headers();

// The welcome text: two paragraphs with an empty line between them.
QString welcomeText();

// One line of the permissions card.
struct PermissionRow {
    QString title;
    QString subtitle;
    Permissions::Pane pane;
};
// Microphone, Accessibility, Input Monitoring, in that order.
const std::array<PermissionRow, 3>& permissionRows();

// What stands at the end of a permission row: "Erteilt", "Erlauben" or
// "Systemeinstellungen öffnen".
QString actionText(Permissions::Offer offer);

// The four things the permissions step watches.
struct PermissionFlags {
    bool keyTap = false;
    bool mic = false;
    bool ax = false;
    bool input = false;
};
// The restart is offered when the two rights the key tap needs are there but
// the tap is not installed; the microphone does not count.
bool showsRestartHint(const PermissionFlags& flags);
QString restartHintText();

// One line of the key step's gesture card.
struct Gesture {
    QString key;
    QString description;
};
// The gestures for the activation key `keyCode`.
std::array<Gesture, 4> gestures(std::int64_t keyCode);
// "Hier ausprobieren: …" with the key's name.
QString tryoutSentence(std::int64_t keyCode);

// One line of the tour.
struct Place {
    QString place;
    QString explanation;
};
const std::array<Place, 7>& places();

} // namespace sagwerk::StepContent
