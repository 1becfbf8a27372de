#pragma once

#include "windows/setup/SetupStep.h"

namespace sagwerk {

class LLMModelList;

// LLM smoothing on or off, and its model.
class LLMStep final : public SetupStep {
    Q_OBJECT

public:
    explicit LLMStep(QWidget* parent = nullptr);

    LLMModelList* list() const { return list_; }

private:
    LLMModelList* list_;
};

} // namespace sagwerk
