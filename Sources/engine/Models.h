#pragma once

#include "stores/UserDefaults.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

namespace sagwerk {

// A speech model the program offers; its file lives in the data folder under
// the name `id`.
struct WhisperModel {
    QString id;
    QString title;
    QString detail;
    std::int64_t bytes = 0;
    QString sha256;

    bool operator==(const WhisperModel&) const = default;

    // The user's choice of model, by id; absent until one is chosen.
    static inline const Setting<QString> selectedSetting{"whisperModel", QString()};

    // The catalogue, in the order the lists show it.
    static const QVector<WhisperModel>& all();

    // Tests put entries of their own (with digests they can produce) in place
    // of the catalogue before anything reads it; an empty list restores it.
    static void replaceCatalogue(QVector<WhisperModel> models);

    // The test hook for the whole program: this environment variable names a
    // JSON file whose entries replace the catalogue, so that a test can serve
    // models from a stand-in repository (the digests of the real ones cannot
    // be produced). Read once, at the first use of the catalogue; a file that
    // readCatalogue refuses leaves the catalogue as it is.
    static constexpr const char* catalogueVariable = "SAGWERK_MODEL_CATALOGUE";

    // The entries of such a file: a non-empty array of objects with "id" (a
    // plain file name ending in ".bin"), "bytes" (above 0) and "sha256" (64
    // lower-case hex digits), optionally "title" and "detail". None when the
    // file cannot be read or one entry is unfit, since each id becomes a path
    // and an address.
    static std::optional<QVector<WhisperModel>> readCatalogue(const QString& file);

    // The model in effect: the chosen one when it is installed, else the
    // first installed one, else the first of the catalogue.
    static WhisperModel selected();

    // The model file in the data folder.
    QString path() const;

    // The file exists with exactly the catalogue size; a partial copy is not
    // installed. The digest is checked only after a download.
    bool isInstalled() const;
};

// A model of the LLM runner that the program recommends.
struct LLMModel {
    QString id; // the runner's model name, also what Config::LLMConfig::model holds
    QString title;
    QString detail;

    bool operator==(const LLMModel&) const = default;

    // The recommended models, in the order the list shows them.
    static const QVector<LLMModel>& all();

    // Whether the runner's list names the model: its exact name, or the name
    // with ":latest" appended. Case-sensitive, nothing trimmed; no list
    // names nothing.
    static bool listed(const std::optional<QStringList>& reported, const QString& name);
};

} // namespace sagwerk
