/*
 * Converts Config to and from config.json and handles the file on disk. decode parses the bytes
 * and walks them with Reader, which overwrites the fields of a default Config one by one. At the
 * first value of the wrong type, Reader throws Failure with the path of keys leading to it, and
 * decode returns that as a DecodeError. encode builds the JSON tree from the fields and merges in
 * keys of the earlier file that it does not write itself. save reads the current file, encodes,
 * and writes the result atomically with mode 0600. describe turns a DecodeError into the German
 * text shown to the user.
 */
#include "stores/Config.h"

#include "stores/Paths.h"
#include "stores/StoreFiles.h"

#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sagwerk {

namespace {

using Json = nlohmann::json;
using Kind = Config::DecodeError::Kind;

// Ends decoding at the first bad value; caught in decode() only.
struct Failure {
    Config::DecodeError error;
};

// Reads one level of the file with the path of the values it looks at.
class Reader {
public:
    // Keeps a reference to the JSON object, so the parsed root must outlive the Reader, as it does
    // inside decode.
    Reader(const Json& object, QStringList path)
        : object_(object)
        , path_(std::move(path)) {}

    // Absent and null keep the default; another JSON type ends decoding.
    void string(const char* key, QString& target) const {
        // For example, "language": 5 throws typeMismatch with the path ["language"].
        if (const Json* value = find(key))
            target = toString(expect(*value, value->is_string(), key));
    }

    void boolean(const char* key, bool& target) const {
        if (const Json* value = find(key))
            target = expect(*value, value->is_boolean(), key).get<bool>();
    }

    // Integers are numbers too: "timeoutSeconds": 20 is what people type.
    void number(const char* key, double& target) const {
        // get<double> converts integers, so 20 is read as 20.0.
        if (const Json* value = find(key))
            target = expect(*value, value->is_number(), key).get<double>();
    }

    void stringList(const char* key, QStringList& target) const {
        const Json* value = find(key);
        if (!value)
            return;
        // The target is replaced only after every element has passed. If one fails, decoding ends
        // anyway.
        expect(*value, value->is_array(), key);
        QStringList list;
        for (std::size_t index = 0; index < value->size(); ++index)
            list.append(element((*value)[index], key, QString::number(index)));
        target = std::move(list);
    }

    void stringMap(const char* key, std::map<QString, QString>& target) const {
        const Json* value = find(key);
        if (!value)
            return;
        expect(*value, value->is_object(), key);
        std::map<QString, QString> map;
        for (const auto& [name, item] : value->items()) {
            const QString mapKey = QString::fromStdString(name);
            map[mapKey] = element(item, key, mapKey);
        }
        target = std::move(map);
    }

    // The nested object under `key`, or none when absent or null.
    std::optional<Reader> object(const char* key) const {
        const Json* value = find(key);
        if (!value)
            return std::nullopt;
        expect(*value, value->is_object(), key);
        // The nested Reader extends the path, so errors inside read like ["llm", "model"].
        return Reader(*value, path_ + QStringList{QString::fromLatin1(key)});
    }

private:
    const Json* find(const char* key) const {
        const auto it = object_.find(key);
        // An explicit null counts the same as an absent key.
        if (it == object_.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    const Json& expect(const Json& value, bool ok, const char* key) const {
        if (!ok)
            throw Failure{{Kind::typeMismatch, path_ + QStringList{QString::fromLatin1(key)}, {}}};
        return value;
    }

    // Inside a collection a null is a missing value, not a default.
    QString element(const Json& value, const char* key, const QString& name) const {
        if (value.is_string())
            return toString(value);
        // For example, ["a", null] under "dictionary" gives valueNotFound at ["dictionary", "1"],
        // and a number there gives typeMismatch.
        const Kind kind = value.is_null() ? Kind::valueNotFound : Kind::typeMismatch;
        throw Failure{{kind, path_ + QStringList{QString::fromLatin1(key), name}, {}}};
    }

    static QString toString(const Json& value) {
        // get_ref requires a JSON string. Every caller checks is_string first.
        return QString::fromStdString(value.get_ref<const std::string&>());
    }

    const Json& object_;
    QStringList path_;
};

Json toJson(const QString& text) {
    return text.toStdString();
}

Json toJson(const std::map<QString, QString>& map) {
    Json object = Json::object();
    for (const auto& [key, value] : map)
        object[key.toStdString()] = value.toStdString();
    return object;
}

} // namespace

// For example, the terms Qt and KDE give "Glossar: Qt, KDE."
QString Config::glossaryPrompt() const {
    if (dictionary.isEmpty())
        return {};
    return QStringLiteral("Glossar: ") + dictionary.join(QStringLiteral(", ")) + QLatin1Char('.');
}

QString Config::directory() {
    return Paths::dataDirectory();
}

// Computed once at the first call, so a later change of the data directory is not seen here.
QString Config::url() {
    static const QString url = directory() + QStringLiteral("/config.json");
    return url;
}

QByteArray Config::encode(const Config& config) {
    return encode(config, {});
}

QByteArray Config::encode(const Config& config, const QByteArray& previous) {
    // JSON has no infinity or NaN; a file holding null there would read back as the default.
    if (!std::isfinite(config.llm.timeoutSeconds))
        return {};
    Json dictionary = Json::array();
    for (const QString& term : config.dictionary)
        dictionary.push_back(toJson(term));
    // nlohmann's object keeps its keys sorted, so every level comes out in order.
    Json root = {
        {"language", toJson(config.language)},
        {"dictionary", std::move(dictionary)},
        {"replacements", toJson(config.replacements)},
        {"snippets", toJson(config.snippets)},
        {"llm",
         {
             {"enabled", config.llm.enabled},
             {"endpoint", toJson(config.llm.endpoint)},
             {"model", toJson(config.llm.model)},
             {"timeoutSeconds", config.llm.timeoutSeconds},
             {"instructions", toJson(config.llm.instructions)},
         }},
    };
    // Keys this version does not know (a newer version's, the user's notes)
    // stay as they were.
    const Json earlier = Json::parse(previous.constBegin(), previous.constEnd(), nullptr, false);
    // Adds only keys the target lacks, so written fields win. With a previous file of {"note": 1,
    // "language": "de"}, note is kept and language comes from config.
    const auto keepUnknown = [](Json& into, const Json& from) {
        if (!from.is_object())
            return;
        for (const auto& [key, value] : from.items())
            if (!into.contains(key))
                into[key] = value;
    };
    if (earlier.is_object()) {
        // The top-level merge skips "llm" because root already has it, so unknown keys inside
        // "llm" need their own merge. An "llm" that is not an object adds nothing.
        if (const auto llm = earlier.find("llm"); llm != earlier.end())
            keepUnknown(root["llm"], *llm);
        keepUnknown(root, earlier);
    }
    try {
        // dump throws on strings that are not valid UTF-8. The empty result then makes save write
        // nothing.
        return QByteArray::fromStdString(root.dump(2) + '\n');
    } catch (const Json::exception&) {
        return {};
    }
}

Config::Decoded Config::decode(const QByteArray& data) {
    Json root;
    try {
        // Empty data throws here too and is reported as dataCorrupted.
        root = Json::parse(data.constBegin(), data.constEnd());
    } catch (const Json::exception& error) {
        // Not only syntax: a number beyond double's range (1e999), anywhere
        // in the file, is the parser's out_of_range.
        return DecodeError{DecodeError::Kind::dataCorrupted, {}, QString::fromUtf8(error.what())};
    }
    if (!root.is_object()) {
        // A file holding just null gives valueNotFound, and an array or number gives typeMismatch.
        // Both have an empty path, which describe reports as no JSON object.
        const auto kind = root.is_null() ? DecodeError::Kind::valueNotFound : DecodeError::Kind::typeMismatch;
        return DecodeError{kind, {}, {}};
    }
    try {
        Config config;
        // Only keys that are present change the defaults. Unknown keys are ignored here and kept
        // only by encode.
        const Reader top(root, {});
        top.string("language", config.language);
        top.stringList("dictionary", config.dictionary);
        top.stringMap("replacements", config.replacements);
        top.stringMap("snippets", config.snippets);
        if (const auto llm = top.object("llm")) {
            llm->boolean("enabled", config.llm.enabled);
            llm->string("endpoint", config.llm.endpoint);
            llm->string("model", config.llm.model);
            llm->number("timeoutSeconds", config.llm.timeoutSeconds);
            llm->string("instructions", config.llm.instructions);
        }
        return config;
    } catch (const Failure& failure) {
        return failure.error;
    }
}

QString Config::describe(const DecodeError& error) {
    // For example, the path ["llm", "model"] reads "Falscher Wert bei „llm.model“."
    if (error.kind != DecodeError::Kind::dataCorrupted) {
        if (error.codingPath.isEmpty())
            return QStringLiteral("Die Datei enthält kein JSON-Objekt.");
        return QStringLiteral("Falscher Wert bei „") + error.codingPath.join(QLatin1Char('.')) +
               QStringLiteral("“.");
    }
    if (!error.detail.isEmpty())
        return QStringLiteral("Ungültiges JSON (") + error.detail + QStringLiteral(").");
    return QStringLiteral("Ungültiges JSON.");
}

bool Config::save(const Config& config) {
    Paths::ensureDataDirectory();
    QByteArray previous;
    // A missing or unreadable file leaves previous empty, so no unknown keys are carried over.
    if (QFile file(url()); file.open(QIODevice::ReadOnly))
        previous = file.readAll();
    const QByteArray bytes = encode(config, previous);
    // Empty bytes mean encode refused: a non-finite timeout or a failed dump. The file on disk
    // stays as it was.
    if (bytes.isEmpty())
        return false;
    if (Paths::writeAtomically(url(), bytes, 0600))
        return true;
    StoreFiles::reportFailedWrite(url(), errno);
    return false;
}

bool Config::isReadOnly() {
    // A failing stat, such as for a missing file, and anything that is not a regular file count as
    // not read-only.
    struct stat info {};
    if (::stat(QFile::encodeName(url()).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // No write bit is how people make a file read-only; root passes access().
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(QFile::encodeName(url()).constData(), W_OK) != 0;
}

void Config::ensureExists() {
    // Only a missing file is filled. An existing file that does not decode is left alone.
    if (!QFileInfo::exists(url()))
        save(Config());
}

} // namespace sagwerk
