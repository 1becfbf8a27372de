// Recording one dictation while the word and phrase tables are full, with
// the write of stats.json that follows every dictation.

#include "stores/HistoryStore.h"
#include "stores/StatsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace {

using nlohmann::json;
using sagwerk::HistoryStore;
using sagwerk::StatsStore;

// A dictation of 100 words, ten sentences with capitals and commas.
const QString dictation =
    QStringLiteral("Heute habe ich mit Anna über das neue Projekt gesprochen. "
                   "Wir wollen die Oberfläche bis zum Freitag gründlich überarbeiten lassen. "
                   "Danach testen wir die Aufnahme mit verschiedenen Mikrofonen im Büro. "
                   "Die Ergebnisse schicke ich dir morgen früh per Mail an alle. "
                   "Bitte prüfe vorher noch einmal die Zahlen aus dem Büro Berlin. "
                   "Außerdem brauchen wir eine bessere Lösung für sehr lange Diktate. "
                   "Vielleicht hilft uns dabei die neue Version von Whisper. "
                   "Am Nachmittag treffen wir uns mit dem Team in München. "
                   "Ich bereite dafür eine kurze Präsentation mit drei Folien vor. "
                   "Sag mir bitte Bescheid, falls du noch Fragen hast.");

// Tables at their caps: `words` holds 6000 entries and `phrases` 12000. With
// `includeDictation` the dictation's own words and phrases are among them, so
// recording it only raises counts; without, it adds entries and forces the cut.
json fullTables(bool includeDictation) {
    json stats = {{"days", json::object()}, {"words", json::object()},       {"phrases", json::object()},
                  {"apps", json::object()}, {"capitalized", json::object()}, {"seededFromHistory", true}};
    if (includeDictation) {
        for (const QString& token : StatsStore::tokens(dictation)) {
            if (StatsStore::isCountedWord(token))
                stats["words"][token.toStdString()] = 1;
        }
        for (const QString& phrase : StatsStore::phrases(dictation))
            stats["phrases"][phrase.toStdString()] = 1;
    }
    // Filler entries are added only until the table reaches its cap, so with `includeDictation`
    // the dictation's own entries take up part of it and the total is still exactly `wordsLimit`.
    for (int i = 0; stats["words"].size() < StatsStore::wordsLimit; ++i)
        stats["words"]["wortschatz" + std::to_string(i)] = 1 + i % 50;
    for (int i = 0; stats["phrases"].size() < StatsStore::phrasesLimit; ++i)
        stats["phrases"]["eine wendung " + std::to_string(i)] = 1 + i % 20;
    // One entry per day for 365 consecutive days starting from a fixed day, so the `days` table
    // has the same content on every run.
    for (int i = 0; i < 365; ++i) {
        const QDate date = QDate(2024, 1, 1).addDays(i);
        stats["days"][date.toString(Qt::ISODate).toStdString()] = {
            {"words", 400}, {"dictations", 20}, {"timedWords", 380}, {"seconds", 160.5}};
    }
    stats["apps"] = {{"Editor", 12000}, {"Mail", 8000}, {"Terminal", 300}};
    return stats;
}

// Holds a `stats.json` in a `data` subfolder of a temporary directory; destroying it removes the
// directory with the file and anything the stores wrote there.
class Folder {
public:
    // `QTemporaryDir` creates only the root, so the `data` subfolder is made first; if opening
    // fails, nothing is written and the stores start from no file.
    explicit Folder(const json& stats) {
        QDir().mkpath(path());
        QFile file(path() + QStringLiteral("/stats.json"));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::fromStdString(stats.dump()));
    }
    QString path() const { return root_.path() + QStringLiteral("/data"); }

private:
    QTemporaryDir root_;
};

// Skips the benchmark unless the store's tokenizer splits the dictation into exactly 100 tokens,
// so the timings always refer to a 100-word dictation.
bool checkDictation(benchmark::State& state) {
    if (StatsStore::tokens(dictation).size() != 100) {
        state.SkipWithError("the dictation does not have 100 words");
        return false;
    }
    return true;
}

// The usual case once the tables are full: known words, no cut.
void BM_RecordAtCaps(benchmark::State& state) {
    if (!checkDictation(state))
        return;
    // Because the dictation's words and phrases are already in the tables, repeated recording only
    // raises counts and never adds entries.
    Folder folder(fullTables(true));
    HistoryStore history(folder.path());
    StatsStore stats(folder.path(), history);
    const QDateTime date = QDateTime::currentDateTimeUtc();
    // The same store records the same dictation on every iteration, so its counts keep growing
    // across iterations while the table sizes stay fixed.
    for (auto _ : state)
        stats.record(dictation, 42.0, QStringLiteral("Editor"), date);
    // Checked once after timing: if any iteration had added an entry, the sizes would differ from
    // the caps.
    if (stats.data().words.size() != StatsStore::wordsLimit ||
        stats.data().phrases.size() != StatsStore::phrasesLimit)
        state.SkipWithError("the tables did not stay at their caps");
}
BENCHMARK(BM_RecordAtCaps)->Unit(benchmark::kMillisecond);

// The worst case: new words push both tables over their caps and they are cut.
void BM_RecordAtCapsWithCut(benchmark::State& state) {
    if (!checkDictation(state))
        return;
    const json tables = fullTables(false);
    const QDateTime date = QDateTime::currentDateTimeUtc();
    // One record cuts the tables below their caps, so each iteration needs a fresh folder and
    // store loaded from the full tables; that setup is paused out of the timing.
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<Folder>(tables);
        auto history = std::make_unique<HistoryStore>(folder->path());
        auto stats = std::make_unique<StatsStore>(folder->path(), *history);
        state.ResumeTiming();

        stats->record(dictation, 42.0, QStringLiteral("Editor"), date);

        state.PauseTiming();
        // After the cut the tables must hold exactly `wordsKept` and `phrasesKept` entries; any
        // other size means the cut did not happen.
        if (stats->data().words.size() != StatsStore::wordsKept ||
            stats->data().phrases.size() != StatsStore::phrasesKept)
            state.SkipWithError("the tables were not cut");
        // Destroyed in reverse order of creation: the stats store holds a reference to the history
        // store, and both use the folder's path, which goes last.
        stats.reset();
        history.reset();
        folder.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordAtCapsWithCut)->Unit(benchmark::kMillisecond);

} // namespace
