#pragma once

#include "windows/setup/SetupStep.h"

namespace sagwerk {

class WhisperModelList;

// The speech model, straight in the step without a card of its own.
class WhisperStep final : public SetupStep {
    Q_OBJECT

public:
    explicit WhisperStep(QWidget* parent = nullptr);

    WhisperModelList* list() const { return list_; }

private:
    WhisperModelList* list_;
};

} // namespace sagwerk
