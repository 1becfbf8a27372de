/*
 * Builds the smoothing settings column: a card with the switch, a card shown when the runner gave
 * no model list, and a card with one row per recommended model. refresh() derives every shown
 * state from the config store and the model manager, and runs on each of their change signals. The
 * switch and row clicks only write to the store, which signals back into refresh(); a row's load
 * button asks the manager to pull. While the widget is shown, a repeating timer asks the runner
 * for its models, and hiding or destruction cancels it.
 */
#include "windows/controls/LLMModelList.h"

#include "engine/ModelManager.h"
#include "engine/Models.h"
#include "platform/Platform.h"
#include "stores/ConfigStore.h"
#include "windows/controls/LinkButton.h"
#include "windows/controls/ModelRow.h"
#include "windows/controls/ToggleSwitch.h"
#include "windows/theme/Card.h"
#include "windows/theme/Divider.h"
#include "windows/theme/Theme.h"
#include "windows/theme/ThemeLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sagwerk {

// Both stores are bound by reference to their shared instances; the switch and the two conditional
// cards are created here so that refresh() can reach them through the members.
LLMModelList::LLMModelList(QWidget* parent)
    : QWidget(parent)
    , store_(ConfigStore::shared())
    , manager_(ModelManager::shared())
    , switch_(new ToggleSwitch)
    , missing_(new Card)
    , models_(new Card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The smoothing switch.
    auto* switchCard = new Card;
    auto* switchRow = new QWidget;
    auto* switchLayout = new QHBoxLayout(switchRow);
    switchLayout->setContentsMargins(16, 12, 16, 12);
    auto* switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(3);
    const QString switchText = QStringLiteral("Satzzeichen, Groß-/Kleinschreibung, Füllwörter.");
    switchTexts->addWidget(new ThemeLabel(QStringLiteral("Glättung aktivieren"), 14, QFont::Medium));
    switchTexts->addWidget(new ThemeLabel(switchText, 12, QFont::Normal, Theme::Tone::secondary));
    switchLayout->addLayout(switchTexts, 1);
    switchLayout->addWidget(switch_, 0, Qt::AlignVCenter);
    switch_->setAccessibleName(QStringLiteral("Glättung aktivieren"));
    switch_->setAccessibleDescription(switchText);
    switchCard->addRow(switchRow);
    column->addWidget(switchCard);
    // The click only writes the config; refresh() then sets the switch from the stored value, so
    // what it shows follows the store.
    connect(switch_, &QAbstractButton::clicked, this,
            [this](bool on) { store_.update([on](Config& config) { config.llm.enabled = on; }); });

    // The runner is not running.
    auto* missingBody = new QWidget;
    auto* missingLayout = new QVBoxLayout(missingBody);
    missingLayout->setContentsMargins(16, 16, 16, 16);
    missingLayout->setSpacing(6);
    const QString missingTitle = QStringLiteral("Ollama läuft nicht");
    const QString missingText = QStringLiteral(
        "Für die Glättung brauchst du die kostenlose App Ollama. Sobald sie installiert ist und "
        "einmal lief, erscheinen hier die Modelle. Bis dahin bleibt der Text ungeglättet.");
    missingLayout->addWidget(new ThemeLabel(missingTitle, 14, QFont::Medium));
    auto* explanation = new ThemeLabel(missingText, 12, QFont::Normal, Theme::Tone::secondary);
    explanation->setWordWrap(true);
    missingLayout->addWidget(explanation);
    // Link text and target are read from user defaults, falling back to the defaults declared with
    // the settings in the header.
    const auto& defaults = UserDefaults::standard();
    auto* link = new LinkButton(defaults.value(runnerSiteSetting) + QStringLiteral(" öffnen"),
                                defaults.value(runnerDownloadSetting));
    // The card's text is what the link is for.
    link->setAccessibleDescription(missingTitle + QStringLiteral(". ") + missingText);
    missingLayout->addWidget(link, 0, Qt::AlignLeft);
    // missing_ is held as a plain QWidget, so it is cast back to Card to add its body.
    static_cast<Card*>(missing_)->addRow(missingBody);
    column->addWidget(missing_);

    // The recommended models.
    const auto& models = LLMModel::all();
    // A divider goes between rows, never after the last: with three models, rows 0 and 1 are
    // followed by one (i + 1 < 3), row 2 is not.
    for (qsizetype i = 0; i < models.size(); ++i) {
        const LLMModel& model = models[i];
        auto* row = new ModelRow(model.id, model.title, model.detail);
        // The id is captured by value and the endpoint is read at click time, so a pull uses the
        // endpoint in the config at that moment.
        connect(row, &ModelRow::loadRequested, this,
                [this, id = model.id] { manager_.pull(id, store_.config().llm.endpoint); });
        connect(row, &QAbstractButton::clicked, this, [this, id = model.id] { tapped(id); });
        rows_.push_back(row);
        models_->addRow(row);
        if (i + 1 < models.size())
            models_->addRow(new Divider);
    }
    column->addWidget(models_);
    column->addStretch();

    // Every one of these signals redraws the whole list from fresh reads, so the order in which
    // they arrive does not matter.
    connect(&store_, &ConfigStore::configChanged, this, &LLMModelList::refresh);
    connect(&manager_, &ModelManager::progressChanged, this, &LLMModelList::refresh);
    connect(&manager_, &ModelManager::errorsChanged, this, &LLMModelList::refresh);
    connect(&manager_, &ModelManager::ollamaModelsChanged, this, &LLMModelList::refresh);
    // The first refresh makes the widgets match the current state before any signal comes.
    refresh();
}

LLMModelList::~LLMModelList() {
    // The timer's callback captures this, so it is cancelled before the widget goes away.
    timer_.cancel();
}

void LLMModelList::refresh() {
    const auto& llm = store_.config().llm;
    switch_->setChecked(llm.enabled);
    const auto& reported = manager_.ollamaModels();
    // No answer from the runner (an empty optional) shows the missing card; any answer, even an
    // empty list, shows the models card. With smoothing off, both are hidden.
    missing_->setVisible(llm.enabled && !reported);
    models_->setVisible(llm.enabled && reported.has_value());
    for (ModelRow* row : rows_) {
        ModelRow::State state;
        state.chosen = llm.model == row->id();
        state.installed = LLMModel::listed(reported, row->id());
        // Ids without an entry in the progress or error maps leave those fields empty, so the row
        // shows neither a progress line nor an error.
        if (const auto it = manager_.progress().find(row->id()); it != manager_.progress().end())
            state.progress = it.value();
        if (const auto it = manager_.errors().find(row->id()); it != manager_.errors().end())
            state.error = it.value();
        row->apply(state);
    }
}

void LLMModelList::askRunner() {
    manager_.refreshOllama(store_.config().llm.endpoint);
}

void LLMModelList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    askRunner();
    // Cancelling first keeps a second show from starting a second timer beside the first.
    timer_.cancel();
    // Whether smoothing is on or off, while the list is on screen.
    if (Scheduler* scheduler = platform().scheduler)
        timer_ = scheduler->every(refreshInterval, [this] { askRunner(); });
}

void LLMModelList::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.cancel();
}

void LLMModelList::tapped(const QString& id) {
    // A model the runner has not reported, or any model while there is no report at all, cannot be
    // chosen.
    if (!LLMModel::listed(manager_.ollamaModels(), id))
        return;
    // Also for the chosen model: the edit cycle then saves the same value.
    store_.update([&id](Config& config) { config.llm.model = id; });
}

} // namespace sagwerk
