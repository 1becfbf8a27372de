// The model catalogue file that SAGWERK_MODEL_CATALOGUE names: each id
// becomes a file name in the data folder and part of an address.

#include "FuzzInput.h"
#include "engine/Models.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // readCatalogue opens a path, so the input is first written to a scratch file. A nullopt means
    // it was rejected, which is allowed.
    const auto models =
        WhisperModel::readCatalogue(fuzz::inputFile(fuzz::bytes(data, size), "catalogue.json"));
    if (!models)
        return 0;
    // A catalogue that is accepted must list at least one model.
    fuzz::require(!models->isEmpty(), "an empty catalogue was taken");
    QSet<QString> ids;
    for (const WhisperModel& model : *models) {
        // An id may not be empty, begin with a dot (which rules out "." and ".."), or hold '/',
        // '?', '#' or '%'. It is used both as a file name and inside an address.
        fuzz::require(!model.id.isEmpty() && !model.id.startsWith(QLatin1Char('.')) &&
                          !model.id.contains(QLatin1Char('/')) && !model.id.contains(QLatin1Char('?')) &&
                          !model.id.contains(QLatin1Char('#')) && !model.id.contains(QLatin1Char('%')),
                      "an id that is no plain file name was taken");
        // The path's last part must be exactly the id, so no id can reach another folder.
        fuzz::require(model.path().startsWith(QFileInfo(model.path()).absolutePath()) &&
                          QFileInfo(model.path()).fileName() == model.id,
                      "a model file lies outside the data folder");
        fuzz::require(model.bytes > 0, "a model without size was taken");
        // Exactly 64 lowercase hex digits; uppercase digits must be rejected.
        fuzz::require(model.sha256.size() == 64 &&
                          std::all_of(model.sha256.begin(), model.sha256.end(),
                                      [](QChar c) {
                                          return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                                                 (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
                                      }),
                      "a digest that is no SHA-256 was taken");
        // The set collects the ids seen so far, so a repeat fails here.
        fuzz::require(!ids.contains(model.id), "an id was taken twice");
        ids.insert(model.id);
    }
    return 0;
}
