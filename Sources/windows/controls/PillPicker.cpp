/*
 * Builds a row of five choice cards, one per table entry, each with a miniature screen, and marks
 * the card that matches the Wave's stored visibility and dock. The constructor reads the stored
 * state, creates the cards in table order and calls refresh. A card's click calls choose, which
 * updates visible_ and dock_ and reselects through refresh. It then either drives the running
 * Controller or, when none exists, writes the settings directly.
 */
#include "windows/controls/PillPicker.h"

#include "engine/Controller.h"
#include "windows/panels/DonglePanel.h"
#include "stores/UserDefaults.h"
#include "windows/controls/ChoiceCard.h"
#include "windows/controls/ScreenSketch.h"

#include <QHBoxLayout>

namespace sagwerk {

// The table's order is the cards' left-to-right order; the last entry, with no dock, stands for
// hiding the Wave.
const std::array<PillPicker::Option, 5>& PillPicker::options() {
    static const std::array<Option, 5> table{{
        {"Unten", DongleDock::bottom},
        {"Links", DongleDock::left},
        {"Rechts", DongleDock::right},
        {"Frei", DongleDock::free},
        {"Aus", std::nullopt},
    }};
    return table;
}

bool PillPicker::storedVisible() {
    return UserDefaults::standard().value(Controller::dongleVisibleSetting);
}

DongleDock PillPicker::storedDock() {
    return DonglePanel::storedDock();
}

PillPicker::PillPicker(QWidget* parent)
    : QWidget(parent)
    , visible_(storedVisible())
    , dock_(storedDock()) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const Option& option : options()) {
        // Captured by value into the card's click handler, which hands it to choose.
        const auto dock = option.dock;
        auto* card = new ChoiceCard(
            QString::fromUtf8(option.title), false, ScreenSketch::sketchSize, [this, dock] { choose(dock); },
            new ScreenSketch(dock));
        cards_.emplace_back(dock, card);
        layout->addWidget(card);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void PillPicker::refresh() {
    // The hide card (no dock) is selected while hidden; a dock card only while visible and at that
    // dock, so a hidden Wave never marks its remembered dock. E.g. visible_ false with dock_ left
    // selects only "Aus".
    for (auto& [dock, card] : cards_)
        card->setSelected(dock ? visible_ && *dock == dock_ : !visible_);
}

void PillPicker::choose(std::optional<DongleDock> dock) {
    Controller* controller = Controller::instance();
    // Hiding leaves dock_ as it was, so the last position comes back when the Wave is shown again.
    if (!dock) {
        visible_ = false;
        refresh();
        if (controller)
            controller->showDongle(false);
        else
            UserDefaults::standard().set(Controller::dongleVisibleSetting.key, false);
        return;
    }
    visible_ = true;
    dock_ = *dock;
    refresh();
    if (controller) {
        controller->showDongle(true);
        // Hides the result bubble before the Wave moves.
        controller->setDock(*dock);
    } else {
        // Shown on its own, with no Wave running: only the choice is stored.
        UserDefaults::standard().set(Controller::dongleVisibleSetting.key, true);
        // These are the visibility setting that storedVisible reads and the dock key of
        // DonglePanel, so a later picker starts from this choice.
        UserDefaults::standard().set(DonglePanel::dockKey, toString(*dock).toStdString());
    }
}

} // namespace sagwerk
