#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace sagwerk::fuzz {

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input cut at every \x01: a text and the keys and values of a table.
inline std::vector<QString> pieces(const QByteArray& input) {
    std::vector<QString> result;
    for (const QByteArray& piece : input.split('\x01'))
        result.push_back(QString::fromUtf8(piece));
    return result;
}

// A private folder for the files a target reads, made once per process.
inline const QString& scratchFolder() {
    static const QString folder = [] {
        QByteArray name = QFile::encodeName(QDir::tempPath()) + "/sag-werk-fuzz-XXXXXX";
        if (!::mkdtemp(name.data()))
            std::abort();
        static QString made = QFile::decodeName(name);
        std::atexit([] { QDir(made).removeRecursively(); });
        return made;
    }();
    return folder;
}

// The input as a file the code under test opens by name.
inline QString inputFile(const QByteArray& input, const char* name) {
    const QString path = scratchFolder() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
        std::abort();
    return path;
}

// A property the code promises does not hold: stop with a message, which the
// fuzzer reports like a crash.
inline void require(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

} // namespace sagwerk::fuzz
