// The recognised text on its way to the insertion: clean-up, hallucinations,
// the user's corrections and snippets, and the statistics' text analysis.
// Input: the text, then \x01-separated keys and values of the table.

#include "FuzzInput.h"
#include "engine/TextPipeline.h"
#include "stores/StatsStore.h"

#include <algorithm>
#include <map>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool eatPunctuation = data[0] & 1;
    const std::vector<QString> parts = fuzz::pieces(fuzz::bytes(data + 1, size - 1));
    const QString& text = parts.front();
    std::map<QString, QString> table;
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2)
        table[parts[i]] = parts[i + 1];

    const QString raw = TextPipeline::removeHallucinations(TextPipeline::removeFillers(text));
    const QString replaced = TextPipeline::replace(raw, table, eatPunctuation);
    fuzz::require(replaced.size() <= std::max<qsizetype>(raw.size(), 1 << 20), "the text grew beyond bound");

    StatsStore::tokens(replaced);
    StatsStore::capitalizedMidSentence(replaced);
    StatsStore::phrases(replaced);

    Config config;
    config.dictionary = QStringList(parts.begin() + 1, parts.end());
    config.llm.instructions = text;
    TextPipeline::systemPrompt(config);
    return 0;
}
