/*
 * Lists every WhisperModel as a ModelRow, with dividers between them, and keeps the rows in step
 * with the shared ModelManager. A row's load request starts a download through the manager. A
 * click on an installed row chooses that model, stores the choice and restarts the running engine.
 * refresh rebuilds each row's state from the chosen id, the files on disk and the manager's
 * progress and error maps. It runs on construction, after a choice and whenever the manager
 * reports a change of progress, errors or its Ollama models.
 */
#include "windows/controls/WhisperModelList.h"

#include "engine/Controller.h"
#include "engine/ModelManager.h"
#include "engine/Models.h"
#include "stores/UserDefaults.h"
#include "windows/controls/ModelListText.h"
#include "windows/controls/ModelRow.h"
#include "windows/theme/Divider.h"

#include <QVBoxLayout>

namespace sagwerk {

WhisperModelList::WhisperModelList(QWidget* parent)
    : QWidget(parent)
    , manager_(ModelManager::shared())
    , selected_(WhisperModel::selected().id) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto& models = WhisperModel::all();
    for (qsizetype i = 0; i < models.size(); ++i) {
        const WhisperModel& model = models[i];
        auto* row =
            new ModelRow(model.id, model.title + QStringLiteral(" · ") + ModelListText::fileSize(model.bytes),
                         model.detail);
        row->setModelName(model.title);
        // The id is captured and the catalogue searched when the request arrives; an id no longer
        // in it downloads nothing.
        connect(row, &ModelRow::loadRequested, this, [this, id = model.id] {
            for (const WhisperModel& m : WhisperModel::all())
                if (m.id == id)
                    manager_.download(m);
        });
        connect(row, &QAbstractButton::clicked, this, [this, id = model.id] { tapped(id); });
        rows_.push_back(row);
        layout->addWidget(row);
        // Dividers go only between rows, so n models give n − 1 dividers.
        if (i + 1 < models.size())
            layout->addWidget(new Divider);
    }
    connect(&manager_, &ModelManager::progressChanged, this, &WhisperModelList::refresh);
    connect(&manager_, &ModelManager::errorsChanged, this, &WhisperModelList::refresh);
    connect(&manager_, &ModelManager::ollamaModelsChanged, this, &WhisperModelList::refresh);
    refresh();
}

void WhisperModelList::refresh() {
    const auto& models = WhisperModel::all();
    for (ModelRow* row : rows_) {
        const auto model =
            std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.id == row->id(); });
        if (model == models.end())
            continue;
        ModelRow::State state;
        state.chosen = selected_ == model->id;
        state.installed = model->isInstalled();
        // Progress and its text are set only while the manager has an entry for this id; otherwise
        // the State's defaults stay.
        if (const auto it = manager_.progress().find(model->id); it != manager_.progress().end()) {
            state.progress = it.value();
            state.progressText = ModelListText::progress(it.value(), model->bytes);
        }
        if (const auto it = manager_.errors().find(model->id); it != manager_.errors().end())
            state.error = it.value();
        state.dimsWhenMissing = true;
        row->apply(state);
    }
}

void WhisperModelList::tapped(const QString& id) {
    const auto& models = WhisperModel::all();
    const auto model = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.id == id; });
    // Only an installed model that is not the chosen one can be chosen here;
    // a missing one is fetched with its button only.
    if (model == models.end() || selected_ == id || !model->isInstalled())
        return;
    // The setting is written first and the engine restarted after it; with no Controller only the
    // setting changes.
    selected_ = id;
    UserDefaults::standard().set(WhisperModel::selectedSetting.key, id.toStdString());
    if (Controller* controller = Controller::instance())
        controller->restartEngine();
    // Refreshed last so the chosen mark moves from the old row to the new one.
    refresh();
}

} // namespace sagwerk
