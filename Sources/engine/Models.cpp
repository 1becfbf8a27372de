/*
 * Builds and serves the speech-model catalogue: a built-in list that tests can replace in process,
 * or that a JSON file named by an environment variable can replace once readCatalogue has checked
 * every entry, since each id later becomes a file name. all() prefers the in-process replacement,
 * then the file (read once), then the built-in list. A model's path is its id in the data folder,
 * and it counts as installed when a regular file of exactly the catalogue size is there.
 * selected() builds on that, and LLM names are matched against the runner's list.
 */
#include "engine/Models.h"

#include "stores/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <sys/stat.h>

namespace sagwerk {

namespace {

// A function-local static, so the replacement exists before its first use whatever the order of
// static initialisation; empty means no replacement is in force.
QVector<WhisperModel>& replacedCatalogue() {
    static QVector<WhisperModel> models;
    return models;
}

// Gives a value only for a JSON string under the key; a number or null there counts as missing, so
// an optional "title" falls back and an "id" rejects the entry.
std::optional<QString> stringField(const nlohmann::json& entry, const char* key) {
    const auto field = entry.find(key);
    if (field == entry.end() || !field->is_string())
        return std::nullopt;
    return QString::fromStdString(field->get<std::string>());
}

} // namespace

std::optional<QVector<WhisperModel>> WhisperModel::readCatalogue(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Parsed without exceptions: malformed text yields a discarded value, which is no array, so
    // the result is none instead of a throw.
    const auto entries = nlohmann::json::parse(input.readAll().toStdString(), nullptr, false);
    if (!entries.is_array() || entries.empty())
        return std::nullopt;
    // A model file's name: no separators, no leading dot, nothing an address
    // would read as a query, and ending in ".bin", which none of the
    // program's own files in the data folder (configuration, stores, logs)
    // does, so a download can never replace one of them.
    static const QRegularExpression fileName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*\\.bin$"));
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    QVector<WhisperModel> models;
    QSet<QString> ids;
    // One unfit entry refuses the whole file, never part of it; for example two entries both with
    // id "a.bin" fail at the second through ids.contains.
    for (const auto& entry : entries) {
        if (!entry.is_object())
            return std::nullopt;
        WhisperModel model;
        const auto id = stringField(entry, "id");
        const auto sha256 = stringField(entry, "sha256");
        const auto bytes = entry.find("bytes");
        // "bytes" must be a JSON integer above 0, so 1.5, "100", 0 and -1 all refuse the file.
        if (!id || !fileName.match(*id).hasMatch() || ids.contains(*id) || !sha256 ||
            !digest.match(*sha256).hasMatch() || bytes == entry.end() || !bytes->is_number_integer() ||
            bytes->get<std::int64_t>() <= 0)
            return std::nullopt;
        model.id = *id;
        model.sha256 = *sha256;
        model.bytes = bytes->get<std::int64_t>();
        // A missing title shows the id instead; a missing detail stays empty.
        model.title = stringField(entry, "title").value_or(*id);
        model.detail = stringField(entry, "detail").value_or(QString());
        ids.insert(model.id);
        models.push_back(std::move(model));
    }
    return models;
}

void WhisperModel::replaceCatalogue(QVector<WhisperModel> models) {
    replacedCatalogue() = std::move(models);
}

const QVector<WhisperModel>& WhisperModel::all() {
    // Checked on every call, so a replacement takes effect even after the file or built-in list
    // was used; a reference handed out earlier still points at the old list.
    if (!replacedCatalogue().isEmpty())
        return replacedCatalogue();
    static const QVector<WhisperModel> models{
        {QStringLiteral("ggml-large-v3-turbo.bin"), QStringLiteral("Large v3 Turbo"),
         QStringLiteral("Beste Erkennung, empfohlen für schnelle Rechner."), 1624555275,
         QStringLiteral("1fc70f774d38eb169993ac391eea357ef47c88757ef72ee5943879b7e8e2bc69")},
        {QStringLiteral("ggml-large-v3-turbo-q5_0.bin"), QStringLiteral("Turbo kompakt"),
         QStringLiteral("Fast gleiche Qualität, ein Drittel so groß."), 574041195,
         QStringLiteral("394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2")},
        {QStringLiteral("ggml-small.bin"), QStringLiteral("Small"),
         QStringLiteral("Schneller, aber ungenauer. Gut für ältere Rechner."), 487601967,
         QStringLiteral("1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b")},
    };
    // Runs once, at the first call that gets past the replacement; an unset or empty variable, or
    // a file readCatalogue refuses, keeps the built-in list, and later changes to the environment
    // are not seen.
    static const std::optional<QVector<WhisperModel>> fromFile =
        []() -> std::optional<QVector<WhisperModel>> {
        const QString file = qEnvironmentVariable(catalogueVariable);
        return file.isEmpty() ? std::nullopt : readCatalogue(file);
    }();
    return fromFile ? *fromFile : models;
}

QString WhisperModel::path() const {
    return Paths::dataDirectory() + QLatin1Char('/') + id;
}

bool WhisperModel::isInstalled() const {
    struct stat info {};
    // Missing files and directories are not installed; a download one byte short, 574041194
    // against 574041195, is not either.
    if (::stat(QFile::encodeName(path()).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return static_cast<std::int64_t>(info.st_size) == bytes;
}

WhisperModel WhisperModel::selected() {
    const auto& models = all();
    // A chosen id only counts when that model is installed; otherwise the search goes on as if
    // nothing were chosen.
    if (const auto chosen = UserDefaults::standard().get<QString>(selectedSetting.key)) {
        for (const WhisperModel& model : models) {
            if (model.id == *chosen && model.isInstalled())
                return model;
        }
    }
    for (const WhisperModel& model : models) {
        if (model.isInstalled())
            return model;
    }
    // Never empty here: the built-in list has three entries, readCatalogue refuses an empty array,
    // and an empty replacement falls through.
    return models.first();
}

const QVector<LLMModel>& LLMModel::all() {
    static const QVector<LLMModel> models{
        {QStringLiteral("gemma3:4b"), QStringLiteral("Gemma 3 4B"),
         QStringLiteral("Genauere Glättung, ca. 3,3 GB.")},
        {QStringLiteral("gemma3:1b"), QStringLiteral("Gemma 3 1B"),
         QStringLiteral("Schneller und kleiner, ca. 0,8 GB.")},
    };
    return models;
}

bool LLMModel::listed(const std::optional<QStringList>& reported, const QString& name) {
    if (!reported)
        return false;
    // Example: "gemma3" matches "gemma3" or "gemma3:latest", while "gemma3:4b" matches only
    // itself.
    const QString latest = name + QStringLiteral(":latest");
    return std::any_of(reported->begin(), reported->end(),
                       [&](const QString& entry) { return entry == name || entry == latest; });
}

} // namespace sagwerk
