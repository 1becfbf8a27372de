/*
 * Builds the tour step as one Card with a row for each entry of StepContent::places(): the place
 * name in a fixed-width column beside its wrapping explanation, with Dividers between rows.
 * spokenText reads the same entries, in the same order, after the step's own text.
 */
#include "windows/setup/TourStep.h"

#include "windows/Accessible.h"
#include "windows/setup/StepContent.h"
#include "windows/theme/Card.h"
#include "windows/theme/Divider.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>

namespace sagwerk {

TourStep::TourStep(QWidget* parent)
    : SetupStep(0, parent) {
    addHeader(7);
    auto* card = new Card;
    const auto& places = StepContent::places();
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(14);
        auto* place = new ThemeLabel(places[i].place, 13, QFont::DemiBold, Theme::Tone::text);
        // The fixed 120-px name column makes every explanation start at the same x, whatever the
        // length of its place name.
        place->setFixedWidth(placeWidth);
        place->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* explanation = new ThemeLabel(places[i].explanation, 13, QFont::Normal, Theme::Tone::secondary);
        explanation->setWordWrap(true);
        explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(place, 0, Qt::AlignTop);
        // Stretch 1 gives the explanation all the width the name leaves, and word wrap lets it
        // grow taller instead of wider.
        row->addWidget(explanation, 1, Qt::AlignTop);
        card->addRow(line);
        // Dividers go only between rows: three places give dividers after rows 0 and 1, and none
        // after the last row, which meets the card's edge.
        if (i + 1 < places.size())
            card->addRow(new Divider);
    }
    add(card);
}

QString TourStep::spokenText() const {
    // The base text comes first, then one "place: explanation" part per entry.
    QStringList parts{SetupStep::spokenText()};
    for (const StepContent::Place& place : StepContent::places())
        parts << place.place + QStringLiteral(": ") + place.explanation;
    return Accessible::sentences(parts);
}

} // namespace sagwerk
