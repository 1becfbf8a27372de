#pragma once

#include "stores/Scheduler.h"
#include "stores/UserDefaults.h"
#include "windows/theme/Card.h"

#include <QWidget>

#include <vector>

namespace sagwerk {

class Card;
class ConfigStore;
class ModelManager;
class ModelRow;
class ToggleSwitch;

// The switch for LLM smoothing and, while it is on, the runner's models (pull
// with progress, choice of the model) or a card saying the runner is not
// running. Asks the runner for its models when shown and every 3 s after.
class LLMModelList final : public QWidget {
    Q_OBJECT

public:
    // Where the runner is downloaded, and the site's name in the link.
    static inline const Setting<QString> runnerDownloadSetting{"ollamaDownloadURL",
                                                               QStringLiteral("https://ollama.com/download")};
    static inline const Setting<QString> runnerSiteSetting{"ollamaSiteName", QStringLiteral("ollama.com")};
    static constexpr double refreshInterval = 3.0;

    explicit LLMModelList(QWidget* parent = nullptr);
    ~LLMModelList() override;

    ToggleSwitch* smoothingSwitch() const { return switch_; }
    QWidget* runnerMissingCard() const { return missing_; }
    QWidget* modelsCard() const { return models_; }
    const std::vector<ModelRow*>& rows() const { return rows_; }

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void askRunner();
    void tapped(const QString& id);

    ConfigStore& store_;
    ModelManager& manager_;
    TimerHandle timer_;
    ToggleSwitch* switch_;
    QWidget* missing_;
    Card* models_;
    std::vector<ModelRow*> rows_;
};

} // namespace sagwerk
