#include "tools/SetupSheets.h"

#include "engine/Models.h"
#include "stores/Paths.h"
#include "windows/setup/SetupNavigator.h"
#include "windows/setup/SetupView.h"

#include <QDir>
#include <QFile>

namespace sagwerk::render {

namespace {

// The first model of the catalogue, as a sparse file of its size: installed
// as far as the assistant can tell.
void installModel(bool installed) {
    const WhisperModel& model = WhisperModel::all().front();
    QFile file(model.path());
    if (!installed) {
        file.remove();
        return;
    }
    QDir().mkpath(Paths::dataDirectory());
    if (file.open(QIODevice::WriteOnly))
        file.resize(model.bytes);
}

QWidget* assistantAt(int step, bool modelInstalled) {
    installModel(modelInstalled);
    SetupNavigator::store(step);
    return new SetupView({});
}

} // namespace

std::vector<ControlSheet> setupSheets() {
    std::vector<ControlSheet> sheets;
    for (int step = 0; step <= SetupNavigator::lastStep; ++step)
        sheets.push_back({QStringLiteral("setup-%1").arg(step), [step] { return assistantAt(step, true); }});
    sheets.push_back({QStringLiteral("setup-4-blocked"), [] { return assistantAt(4, false); }});
    return sheets;
}

} // namespace sagwerk::render
