// The text steps of a recognition run after the speech server has answered:
// clean-up, hallucinations, 200 corrections and 50 snippets over a 100-word
// dictation (smoothing off). Goal: at most 2 ms.

#include "engine/Controller.h"
#include "engine/TextPipeline.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using sagwerk::Config;
using sagwerk::Controller;
using sagwerk::EngineError;
using sagwerk::Result;
using sagwerk::SpeechEngine;

// 100 words as the server sends them: a leading space, line feeds, fillers,
// and a few words the user's corrections and snippets name.
const QString recognised =
    QStringLiteral(" Äh, heute habe ich mit Anna über das neue Projekt gesprochen.\n"
                   "Wir wollen die Oberfläche bis zum Freitag, ähm, gründlich überarbeiten lassen.  "
                   "Danach testen wir die Aufnahme mit verschiedenen Mikrofonen im Büro. "
                   "Die Ergebnisse schicke ich dir morgen früh per Mail an kunde3 und kunde17. "
                   "Bitte prüfe vorher noch einmal die Zahlen aus dem Büro Berlin. "
                   "Hmm, außerdem brauchen wir eine bessere Lösung für sehr lange Diktate. "
                   "Vielleicht hilft uns dabei die neue Version von whisper. "
                   "Am Nachmittag treffen wir uns mit dem Team in münchen. "
                   "Ich bereite dafür eine kurze Präsentation mit drei Folien vor. "
                   "Sag mir bitte Bescheid, falls du noch Fragen hast, mfg.\n");

Config userConfig() {
    Config config;
    config.llm.enabled = false;
    for (int i = 0; i < 196; ++i)
        config.replacements[QStringLiteral("kunde%1").arg(i)] = QStringLiteral("Kunde Nr. %1").arg(i);
    config.replacements[QStringLiteral("whisper")] = QStringLiteral("Whisper");
    config.replacements[QStringLiteral("münchen")] = QStringLiteral("München");
    config.replacements[QStringLiteral("büro berlin")] = QStringLiteral("Büro Berlin-Mitte");
    config.replacements[QStringLiteral("projektplan")] = QStringLiteral("Projektplan");
    for (int i = 0; i < 49; ++i)
        config.snippets[QStringLiteral("baustein %1").arg(i)] = QStringLiteral("Textbaustein %1.").arg(i);
    config.snippets[QStringLiteral("mfg")] = QStringLiteral("Mit freundlichen Grüßen\nAnna Beispiel");
    return config;
}

// Hands the recognised text straight back.
class ReadyAnswer final : public SpeechEngine {
public:
    void start() override {}
    void restart() override {}
    Result<QString> transcribe(const QString&, const QString&, const QString&) override { return recognised; }
    void terminateServer() override {}
};

void BM_TextStepsOfARun(benchmark::State& state) {
    const Config config = userConfig();
    ReadyAnswer engine;
    const auto first = Controller::recognize(QStringLiteral("/nonexistent.wav"), engine, config);
    const auto* text = std::get_if<Controller::Outcome::Text>(&first.value);
    if (!text || !text->text.contains(QStringLiteral("an Kunde Nr. 3 und Kunde Nr. 17.")) ||
        !text->text.endsWith(QStringLiteral("Fragen hast, Mit freundlichen Grüßen\nAnna Beispiel"))) {
        state.SkipWithError("the run did not apply the corrections and snippets");
        return;
    }
    for (auto _ : state) {
        auto outcome = Controller::recognize(QStringLiteral("/nonexistent.wav"), engine, config);
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_TextStepsOfARun)->Unit(benchmark::kMicrosecond);

// Recognisers repeat "Untertitel" on long silence; the time must grow with
// the text's length, not with its square (110 kB once took 9 s).
void BM_RunOfUntertitel(benchmark::State& state) {
    const QString text = QStringLiteral("untertitel ").repeated(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(sagwerk::TextPipeline::removeHallucinations(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RunOfUntertitel)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMillisecond);

// A table whose values hold shorter keys: nine characters would become
// 200 million; the text stops growing at its bound.
void BM_GrowingReplacements(benchmark::State& state) {
    std::map<QString, QString> table;
    for (int length = 1; length <= 9; ++length)
        table[QStringLiteral("k").repeated(length)] =
            length == 1 ? QStringLiteral("z z")
                        : (QStringLiteral("k").repeated(length - 1) + u' ').repeated(10);
    for (auto _ : state)
        benchmark::DoNotOptimize(sagwerk::TextPipeline::replace(QStringLiteral("kkkkkkkkk"), table, false));
}
BENCHMARK(BM_GrowingReplacements)->Unit(benchmark::kMillisecond);

} // namespace
