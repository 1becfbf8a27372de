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

} // namespace sagwerk::test
