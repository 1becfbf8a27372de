// The LLM runner's answers that the model list reads: the list of installed
// models, and the line stream of a pull, arriving in pieces of any size.

#include "FuzzInput.h"
#include "engine/ModelManager.h"

#include <cmath>
#include <string>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the size of the pieces.
    const std::size_t chunk = 1 + data[0];
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (const auto names = ModelManager::readModelList(body))
        fuzz::require(names->size() <= static_cast<qsizetype>(body.size()),
                      "more names than the answer holds");

    const ModelManager::PullAnswer pull = ModelManager::readPullAnswer(body, chunk);
    for (const double fraction : pull.fractions)
        fuzz::require(std::isfinite(fraction) && fraction >= 0 && fraction <= 1, "progress outside 0...1");
    // A line that never ends is dropped rather than kept growing.
    fuzz::require(pull.pendingBytes <= 64 * 1024 + chunk, "an unfinished line keeps growing");
    return 0;
}
