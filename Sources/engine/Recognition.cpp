/*
 * Turns a finished recording into dictated text: it raises the WAV's loudness and transcribes it.
 * It strips control characters, fillers and hallucinations, then polishes the result and applies
 * replacements and snippets. recognize wraps the whole run so that an exception becomes a logged,
 * failed outcome and never leaves the background thread.
 */
#include "engine/Controller.h"

#include "engine/TextPipeline.h"
#include "stores/SystemLog.h"

#include <exception>

namespace sagwerk {

namespace {

using Outcome = Controller::Outcome;

// Handed to normalizeRecording as the target peak and the cap on the gain.
constexpr float targetPeak = 0.5f;
constexpr float maxGain = 12.0f;

// An unexpected failure (memory exhausted, a library's exception) fails the
// dictation; it must not leave the background thread and end the program.
EngineError unexpected(const char* what) {
    const QString detail = QString::fromLocal8Bit(what);
    return {QStringLiteral("unexpected(%1)").arg(detail),
            QStringLiteral("Die Erkennung ist unerwartet fehlgeschlagen: %1").arg(detail)};
}

Outcome run(const QString& wav, SpeechEngine& engine, const Config& config) {
    Controller::normalizeRecording(wav, targetPeak, maxGain);

    auto result = engine.transcribe(wav, config.language, config.glossaryPrompt());
    if (const auto* error = std::get_if<EngineError>(&result)) {
        SystemLog::write(QStringLiteral("sag-werk: Transkription fehlgeschlagen: ") + error->printed);
        return Outcome::failed(*error);
    }

    const QString raw = TextPipeline::removeHallucinations(
        TextPipeline::removeFillers(TextPipeline::removeControlCharacters(std::get<QString>(result))));
    // Nothing usable was heard: an empty outcome, not a failure.
    if (raw.isEmpty())
        return Outcome::nothing();

    QString text = TextPipeline::polish(raw, config);
    // Replacements run before snippets, each with its own flag, so a snippet sees text that
    // replacements already changed.
    text = TextPipeline::replace(text, config.replacements, false);
    text = TextPipeline::replace(text, config.snippets, true);
    text = text.trimmed();
    if (text.isEmpty())
        return Outcome::nothing();
    // Carries both the final text and the cleaned transcript it came from.
    return Outcome::text(text, raw);
}

} // namespace

Controller::Outcome Controller::recognize(const QString& wav, SpeechEngine& engine, const Config& config) {
    // Declared outside the try so that both handlers fill it and share one log line and one
    // return.
    EngineError error;
    try {
        return run(wav, engine, config);
    } catch (const std::exception& exception) {
        error = unexpected(exception.what());
    } catch (...) {
        error = unexpected("?");
    }
    SystemLog::write(QStringLiteral("sag-werk: Transkription fehlgeschlagen: ") + error.printed);
    return Outcome::failed(error);
}

} // namespace sagwerk
