#include "engine/Controller.h"

#include "stores/SystemLog.h"

#include <QRegularExpression>

namespace sagwerk {

Controller::Outcome Controller::recognize(const QString& wav, SpeechEngine& engine, const Config& config) {
    auto result = engine.transcribe(wav, config.language, config.glossaryPrompt());
    if (const auto* error = std::get_if<EngineError>(&result)) {
        SystemLog::write(QStringLiteral("sag-werk: Transkription fehlgeschlagen: ") + error->printed);
        return Outcome::failed(*error);
    }

    static const QRegularExpression whitespaceRun(QStringLiteral("\\s{2,}"));
    QString text = std::get<QString>(std::move(result));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(whitespaceRun, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty())
        return Outcome::nothing();
    return Outcome::text(text, text);
}

} // namespace sagwerk
