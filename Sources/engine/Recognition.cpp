#include "engine/Controller.h"

#include "engine/TextPipeline.h"
#include "stores/SystemLog.h"

namespace sagwerk {

namespace {

constexpr float targetPeak = 0.5f;
constexpr float maxGain = 12.0f;

} // namespace

Controller::Outcome Controller::recognize(const QString& wav, SpeechEngine& engine, const Config& config) {
    normalizeRecording(wav, targetPeak, maxGain);

    auto result = engine.transcribe(wav, config.language, config.glossaryPrompt());
    if (const auto* error = std::get_if<EngineError>(&result)) {
        SystemLog::write(QStringLiteral("sag-werk: Transkription fehlgeschlagen: ") + error->printed);
        return Outcome::failed(*error);
    }

    const QString raw =
        TextPipeline::removeHallucinations(TextPipeline::removeFillers(std::get<QString>(result)));
    if (raw.isEmpty())
        return Outcome::nothing();

    QString text = TextPipeline::polish(raw, config);
    text = TextPipeline::replace(text, config.replacements, false);
    text = TextPipeline::replace(text, config.snippets, true);
    text = text.trimmed();
    if (text.isEmpty())
        return Outcome::nothing();
    return Outcome::text(text, raw);
}

} // namespace sagwerk
