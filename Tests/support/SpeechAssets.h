#pragma once

// What a dictation test feeds the real program: a small whisper model that
// Tests/tools/make_tiny_model.py generates to answer a fixed text, and spoken
// German for the fake microphone. Make one per test process; the model
// takes a while.

#include "support/FakeMicrophone.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace sagwerk::test {

struct SpeechAssets {
    QTemporaryDir dir;
    QString model; // the generated file, named `fileName`
    std::vector<std::int16_t> speech;
    QString error;

    // `bytes`, when not 0, pads the model to a catalogue model's size.
    SpeechAssets(const QString& fileName, const QString& modelText, std::int64_t bytes = 0) {
        model = dir.filePath(fileName);
        QStringList arguments{QStringLiteral(SAGWERK_MODEL_GENERATOR), model, QStringLiteral("--text"),
                              modelText};
        if (bytes != 0)
            arguments << QStringLiteral("--size") << QString::number(bytes);
        QProcess python;
        python.start(QStringLiteral(SAGWERK_PYTHON), arguments);
        if (!python.waitForFinished(120000) || python.exitCode() != 0)
            error = QStringLiteral("model generator failed: ") +
                    QString::fromLocal8Bit(python.readAllStandardError());
        speech = FakeMicrophone::speech(QStringLiteral("Grüß Gott, hier spricht der Test."), &error);
    }
};

} // namespace sagwerk::test
