#pragma once

#include "windows/setup/SetupStep.h"

namespace sagwerk {

// The short tour: where each part of the program lives, in one card.
class TourStep final : public SetupStep {
    Q_OBJECT

public:
    static constexpr int placeWidth = 120;

    explicit TourStep(QWidget* parent = nullptr);

    // The places one after the other: the tour has no control to hear them on.
    QString spokenText() const override;
};

} // namespace sagwerk
