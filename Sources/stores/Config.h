#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <variant>

namespace sagwerk {

// The user's configuration: config.json in the data folder, meant to be
// edited by hand as well, so it is read leniently.
struct Config {
    struct LLMConfig {
        bool enabled = true;
        QString endpoint = QStringLiteral("http://127.0.0.1:11434");
        QString model = QStringLiteral("gemma3:4b");
        double timeoutSeconds = 15.0;
        QString instructions;

        bool operator==(const LLMConfig&) const = default;
    };

    QString language = QStringLiteral("auto");
    QStringList dictionary;
    std::map<QString, QString> replacements;
    std::map<QString, QString> snippets;
    LLMConfig llm;

    bool operator==(const Config&) const = default;

    // "Glossar: A, B." for the speech server's prompt; empty without terms.
    QString glossaryPrompt() const;

    // The data folder and config.json in it.
    static QString directory();
    static QString url();

    // Writes the value to url() atomically, pretty-printed with sorted keys
    // and unescaped "/", keeping the keys of the file on disk this version
    // does not know. A failure is logged; returns whether it was written.
    static bool save(const Config& config);

    // Whether the user made config.json read-only: then it is not replaced.
    static bool isReadOnly();

    // Saves the defaults when nothing exists at url().
    static void ensureExists();

    // Why a file did not decode.
    struct DecodeError {
        enum class Kind { typeMismatch, valueNotFound, dataCorrupted };
        Kind kind = Kind::dataCorrupted;
        QStringList codingPath; // keys and array indices from the top
        QString detail;         // the JSON parser's description of a syntax error
    };
    using Decoded = std::variant<Config, DecodeError>;

    static Decoded decode(const QByteArray& data);
    static QByteArray encode(const Config& config);
    // The same, with the keys of `previous` (a file's bytes) that no field
    // holds: at the top level and inside "llm".
    static QByteArray encode(const Config& config, const QByteArray& previous);

    // The German reason shown for a decoding failure.
    static QString describe(const DecodeError& error);
};

} // namespace sagwerk
