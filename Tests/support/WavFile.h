#pragma once

// A WAV file as libsndfile reads it, for the tests that check what the
// recorder wrote.

#include <QFile>
#include <QString>

#include <sndfile.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace sagwerk::test {

// The format and the samples (as float, full scale 1, or as int16);
// empty when the file does not open.
template <typename Sample> struct WavFile {
    SF_INFO info{};
    std::vector<Sample> samples;

    // The length in seconds; -1 when the file did not open.
    double seconds() const {
        return info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : -1;
    }
};

template <typename Sample = float> WavFile<Sample> readWav(const QString& path) {
    static_assert(std::is_same_v<Sample, float> || std::is_same_v<Sample, std::int16_t>);
    WavFile<Sample> wav;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &wav.info);
    if (!file)
        return wav;
    wav.samples.resize(static_cast<std::size_t>(wav.info.frames * wav.info.channels));
    if constexpr (std::is_same_v<Sample, float>)
        sf_readf_float(file, wav.samples.data(), wav.info.frames);
    else
        sf_readf_short(file, wav.samples.data(), wav.info.frames);
    sf_close(file);
    return wav;
}

// What a WAV file's header claims, read from its bytes: libsndfile trims a
// length that runs past the end of the file when it reads, so readWav()
// cannot tell a header that claims more than the file holds.
struct WavClaims {
    qint64 fileBytes = -1;
    qint64 riffBytes = -1;  // the RIFF chunk's size field
    qint64 dataOffset = -1; // where the samples begin
    qint64 dataBytes = -1;  // the data chunk's size field

    // The header's lengths are exactly what the file holds.
    bool matchFile() const {
        return fileBytes > 0 && riffBytes == fileBytes - 8 && dataOffset > 0 &&
               dataOffset + dataBytes == fileBytes;
    }
};

inline WavClaims wavClaims(const QString& path) {
    WavClaims claims;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return claims;
    const QByteArray bytes = file.readAll();
    claims.fileBytes = bytes.size();
    const auto field = [&](qsizetype at) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        return static_cast<qint64>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return claims;
    claims.riffBytes = field(4);
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const qint64 size = field(at + 4);
        if (bytes.mid(at, 4) == "data") {
            claims.dataOffset = at + 8;
            claims.dataBytes = size;
            break;
        }
        at += 8 + size + (size & 1);
    }
    return claims;
}

} // namespace sagwerk::test
