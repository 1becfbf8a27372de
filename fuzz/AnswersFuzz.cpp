// What the two servers answer: the LLM runner's chat answer and the speech
// server's plain text, as far as the program reads them.

#include "FuzzInput.h"
#include "engine/TextPipeline.h"
#include "stores/TextAnalysis.h"

#include <string_view>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    static const QString dictation = QStringLiteral("Grüße an alle, wir sehen uns übermorgen!");
    if (const auto accepted = TextPipeline::acceptedAnswer(dictation, body)) {
        const double ratio = static_cast<double>(TextAnalysis::characterCount(*accepted)) /
                             static_cast<double>(TextAnalysis::characterCount(dictation));
        fuzz::require(!accepted->isEmpty() && ratio >= 0.3 && ratio <= 2.0,
                      "an implausible answer was taken");
    }

    // The speech server's body is text in UTF-8, invalid bytes replaced.
    const QString recognised = QString::fromUtf8(fuzz::bytes(data, size));
    TextPipeline::removeHallucinations(TextPipeline::removeFillers(recognised));
    return 0;
}
