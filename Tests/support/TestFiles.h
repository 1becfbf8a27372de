#pragma once

// Small file helpers shared by the tests and the benchmarks.

#include "stores/DiagLog.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

namespace sagwerk::test {

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// A 16-bit PCM mono WAV at 16 kHz, `frames` long, repeating `samples`.
inline QByteArray makeWav(const std::vector<qint16>& samples, quint32 frames) {
    QByteArray data;
    const auto u32 = [&](quint32 v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](quint16 v) { data.append(reinterpret_cast<const char*>(&v), 2); };
    data += "RIFF";
    u32(36 + frames * 2);
    data += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    data += "data";
    u32(frames * 2);
    for (quint32 i = 0; i < frames; ++i)
        u16(static_cast<quint16>(samples[i % samples.size()]));
    return data;
}

// The same holding a 440 Hz tone, as the recorder writes it.
inline QByteArray makeWav(double seconds) {
    std::vector<qint16> period; // 440 Hz does not divide 16 kHz: one second holds whole periods
    for (quint32 i = 0; i < 16000; ++i)
        period.push_back(static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    return makeWav(period, static_cast<quint32>(seconds * 16000));
}

// The diagnostic log's lines, once everything handed over is written.
inline QStringList diagLogLines() {
    DiagLog::flush();
    return QString::fromUtf8(readFile(DiagLog::url())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The log lines holding one of `prefixes`, each cut down to its text from the prefix on, in order.
inline QStringList diagLogLinesFrom(const QStringList& prefixes) {
    QStringList found;
    for (const QString& line : diagLogLines())
        for (const QString& prefix : prefixes)
            if (const qsizetype at = line.indexOf(prefix); at >= 0) {
                found << line.mid(at);
                break;
            }
    return found;
}

} // namespace sagwerk::test
