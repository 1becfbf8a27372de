// A new user's first run of the real program: an empty home, the setup
// assistant walked with the mouse and the keyboard as a user walks it, a
// speech model fetched from a stand-in of the model repository, and a first
// dictation into the assistant's own try-out field. The window is read from
// outside, over the accessibility bus, as a screen reader reads it.

#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/FakeMicrophone.h"
#include "support/HttpStandIn.h"
#include "support/SagWerkRun.h"
#include "support/SpeechAssets.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include "engine/Models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFileInfo>

#include <chrono>
#include <iostream>

namespace sagwerk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the generated model answers to any recording, and what lands in the field.
const QString modelText = QStringLiteral(" Grüß Gott, sag-werk.");
const QString dictatedText = QStringLiteral("Grüß Gott, sag-werk.");
const QString modelName = QStringLiteral("ggml-test-tiny.bin");
constexpr quint16 speechPort = 8178;
constexpr std::int64_t rightSuperCode = 54;

// Bounds of the polls; each returns as soon as its condition holds.
constexpr int startLimitMs = 15000;
constexpr int stepLimitMs = 10000;
constexpr int serverLimitMs = 60000;
constexpr int resultLimitMs = 30000;
constexpr auto holdTime = 1500ms;

const QString button = QStringLiteral("push button");
const QString next = QStringLiteral("Weiter");

// The generated model (its bytes are what the repository serves) and the
// recording, made once.
struct Assets : SpeechAssets {
    QByteArray bytes;
    Assets()
        : SpeechAssets(modelName, modelText)
        , bytes(readFile(model)) {}
};

Assets& assets() {
    static Assets shared;
    return shared;
}

QString caption(int step, const char* title) {
    return QStringLiteral("Schritt %1 von 8 · %2").arg(step).arg(QString::fromUtf8(title));
}

class FirstRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        ASSERT_TRUE(assets().error.isEmpty()) << assets().error.toStdString();
        ASSERT_TRUE(mic.available()) << "no fake microphone: SAGWERK_FAKEMIC_FIFO";
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(pointer.connected());
        ASSERT_TRUE(bus.connected());
    }

    void TearDown() override {
        mic.stop();
        if (HasFailure() && run)
            std::cerr << "--- the program's accessible objects:\n"
                      << bus.dump(run->pid()).toStdString() << "--- output of sag-werk:\n"
                      << run->output().toStdString() << "\n--- sag-werk.log:\n"
                      << run->diagLog().join('\n').toStdString() << "\n--- whisper-server.log (end):\n"
                      << readFile(run->dataDirectory() + QStringLiteral("/whisper-server.log"))
                             .right(1500)
                             .toStdString()
                      << '\n';
    }

    // A catalogue of the one generated model, which the stand-in serves.
    QString writeCatalogue(const QString& folder) {
        const nlohmann::json catalogue = nlohmann::json::array({{
            {"id", modelName.toStdString()},
            {"title", "Test-Modell"},
            {"detail", "Winzig, nur für den Test."},
            {"bytes", assets().bytes.size()},
            {"sha256",
             QCryptographicHash::hash(assets().bytes, QCryptographicHash::Sha256).toHex().toStdString()},
        }});
        const QString path = folder + QStringLiteral("/catalogue.json");
        EXPECT_TRUE(writeFile(path, QByteArray::fromStdString(catalogue.dump())));
        return path;
    }

    std::optional<AccessibilityBus::Element> element(const QString& role, const QString& name) {
        return bus.element(run->pid(), role, name);
    }

    bool shows(const QString& role, const QString& name) { return bus.showing(run->pid(), role, name); }

    ::testing::AssertionResult atStep(int step, const char* title) {
        const QString text = caption(step, title);
        if (eventually([&] { return shows(QStringLiteral("label"), text); }, stepLimitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the assistant never shows \"" << text.toStdString() << '"';
    }

    // A click in the middle of the object, once it shows and takes input.
    ::testing::AssertionResult click(const QString& role, const QString& name) {
        std::optional<AccessibilityBus::Element> found;
        if (!eventually(
                [&] {
                    found = element(role, name);
                    return found && found->enabled && !found->screen.isEmpty();
                },
                stepLimitMs))
            return ::testing::AssertionFailure()
                   << role.toStdString() << " \"" << name.toStdString() << "\" never shows enabled";
        pointer.click(found->screen.center());
        return ::testing::AssertionSuccess();
    }

    void type(unsigned key) {
        keyboard.press(key);
        keyboard.release(key);
    }

    std::optional<nlohmann::json> defaults() const {
        const QByteArray content = readFile(run->settingsDirectory() + QStringLiteral("/defaults.json"));
        auto value = nlohmann::json::parse(content.toStdString(), nullptr, false);
        if (value.is_discarded() || !value.is_object())
            return std::nullopt;
        return value;
    }

    XTestKeyboard keyboard;
    XTestPointer pointer;
    AccessibilityBus bus;
    FakeMicrophone mic;
    std::unique_ptr<SagWerkRun> run;
};

TEST_F(FirstRunTest, ANewUserWalksTheAssistantFetchesAModelAndDictatesIntoTheTryOutField) {
    ModelRepository repository(assets().bytes, modelName.toStdString());
    const QString home = temporaryHome() + QStringLiteral("/first-run");
    run = std::make_unique<SagWerkRun>(home);
    run->setNewUser(true);
    run->environment().insert(QString::fromLatin1(WhisperModel::catalogueVariable), writeCatalogue(home));
    // Where the models come from is the one thing this home knows beforehand.
    ASSERT_TRUE(run->writeDefaults({{"modelBaseURL", repository.base().toStdString()}}));
    ASSERT_TRUE(run->start(QStringLiteral(SAGWERK_BINARY)));
    ASSERT_TRUE(run->waitUntilUp(startLimitMs)) << run->output().toStdString();

    // The assistant opens by itself at its first step.
    ASSERT_TRUE(atStep(1, "Willkommen"));
    EXPECT_TRUE(element(QStringLiteral("frame"), QStringLiteral("sag-werk einrichten")));
    EXPECT_FALSE(shows(button, QStringLiteral("Zurück")));

    // On by mouse and by Return (the focus on a choice, no button), with a
    // step back on the way.
    ASSERT_TRUE(click(button, next));
    ASSERT_TRUE(atStep(2, "Berechtigungen"));
    ASSERT_TRUE(click(button, next));
    ASSERT_TRUE(atStep(3, "Erscheinungsbild"));
    type(XTestKeyboard::returnKey);
    ASSERT_TRUE(atStep(4, "Wave"));
    ASSERT_TRUE(click(button, QStringLiteral("Zurück")));
    ASSERT_TRUE(atStep(3, "Erscheinungsbild"));
    type(XTestKeyboard::returnKey);
    ASSERT_TRUE(atStep(4, "Wave"));
    type(XTestKeyboard::returnKey);
    ASSERT_TRUE(atStep(5, "Spracherkennung"));

    // No model yet: "Weiter" waits for one, and Return does not pass it.
    const auto held = element(button, next);
    ASSERT_TRUE(held);
    EXPECT_FALSE(held->enabled);
    EXPECT_TRUE(shows(QStringLiteral("label"), QStringLiteral("Bitte zuerst ein Modell laden")));
    type(XTestKeyboard::returnKey);

    ASSERT_TRUE(click(button, QStringLiteral("Laden: Test-Modell")));
    ASSERT_TRUE(
        eventually([&] { return repository.count("/models/" + modelName.toStdString()) == 1; }, stepLimitMs))
        << "the download never reached the repository";
    // Half of it has arrived; the rest waits at the gate. The Return typed
    // before the click was handled before it: the step has stayed.
    EXPECT_TRUE(
        eventually([&] { return shows(QStringLiteral("label"), QStringLiteral("Lädt …")); }, stepLimitMs))
        << "the model's row does not show the download";
    EXPECT_TRUE(shows(QStringLiteral("label"), caption(5, "Spracherkennung")));
    const auto during = element(button, next);
    ASSERT_TRUE(during);
    EXPECT_FALSE(during->enabled) << "\"Weiter\" before the model is there";

    repository.openGate();
    EXPECT_TRUE(eventually(
        [&] { return element(button, next).value_or(AccessibilityBus::Element{}).enabled; }, resultLimitMs))
        << "\"Weiter\" stays disabled after the download";
    EXPECT_FALSE(shows(QStringLiteral("label"), QStringLiteral("Bitte zuerst ein Modell laden")));
    EXPECT_EQ(readFile(run->dataDirectory() + QLatin1Char('/') + modelName), assets().bytes);
    EXPECT_EQ(defaults().value_or(nlohmann::json::object()).value("whisperModel", ""),
              modelName.toStdString());

    ASSERT_TRUE(click(button, next));
    ASSERT_TRUE(atStep(6, "Textglättung"));
    ASSERT_TRUE(click(button, next));
    ASSERT_TRUE(atStep(7, "Taste"));

    // Right Super in the key recorder.
    ASSERT_TRUE(click(button, QStringLiteral("Aktivierungstaste ändern")));
    ASSERT_TRUE(eventually([&] { return shows(QStringLiteral("label"), QStringLiteral("Taste drücken …")); },
                           stepLimitMs))
        << "the recorder does not listen";
    type(XTestKeyboard::rightSuper);
    EXPECT_TRUE(eventually(
        [&] {
            return defaults().value_or(nlohmann::json::object()).value("hotkeyKeyCode", 0) == rightSuperCode;
        },
        stepLimitMs))
        << "right Super was not taken";
    EXPECT_TRUE(eventually(
        [&] { return shows(QStringLiteral("label"), QStringLiteral("Rechte Super halten")); }, stepLimitMs))
        << "the gesture list does not name the new key";

    // The speech server came up with the downloaded model.
    ASSERT_TRUE(eventually([] { return listening(speechPort); }, serverLimitMs))
        << "the speech server never answers on port " << speechPort;

    // Into the try-out field, then the key held while the microphone hears speech.
    const QString field = QStringLiteral("Ausprobieren");
    const QString text = QStringLiteral("text");
    ASSERT_TRUE(click(text, field));
    ASSERT_TRUE(eventually([&] { return element(text, field).value_or(AccessibilityBus::Element{}).focused; },
                           stepLimitMs))
        << "the try-out field does not take the focus";
    const auto pressed = keyboard.press(XTestKeyboard::rightSuper);
    const bool recording = mic.playOnceRecording(assets().speech, static_cast<int>(holdTime.count()));
    QTest::qWait(static_cast<int>(std::max(
        0L,
        std::chrono::duration_cast<std::chrono::milliseconds>(pressed + holdTime - Clock::now()).count())));
    keyboard.release(XTestKeyboard::rightSuper);
    ASSERT_TRUE(recording) << "no recording started while right Super was held";
    EXPECT_TRUE(eventually([&] { return bus.text(run->pid(), text, field) == dictatedText; }, resultLimitMs))
        << "the try-out field holds \"" << bus.text(run->pid(), text, field).value_or("?").toStdString()
        << '"';
    mic.stop();

    ASSERT_TRUE(click(button, next));
    ASSERT_TRUE(atStep(8, "Kurze Tour"));
    EXPECT_FALSE(shows(button, next));
    ASSERT_TRUE(eventually([&] { return shows(button, QStringLiteral("Los geht's")); }, stepLimitMs));
    type(XTestKeyboard::returnKey);

    // The assistant gives way to the main window.
    EXPECT_TRUE(eventually([&] { return shows(QStringLiteral("radio button"), QStringLiteral("Statistik")); },
                           stepLimitMs))
        << "the main window does not show";
    EXPECT_TRUE(element(QStringLiteral("frame"), QStringLiteral("sag-werk")));
    EXPECT_TRUE(
        eventually([&] { return !shows(QStringLiteral("label"), caption(8, "Kurze Tour")); }, stepLimitMs))
        << "the assistant is still open";
    const auto stored = defaults();
    ASSERT_TRUE(stored) << "no defaults.json";
    EXPECT_EQ(stored->value("setupCompleted", false), true) << stored->dump();
    EXPECT_FALSE(stored->contains("setupStep")) << stored->dump();
    EXPECT_EQ(stored->value("hotkeyKeyCode", 0), rightSuperCode) << stored->dump();

    // The try-out dictation is a dictation like any other.
    const auto history = run->readJson(QStringLiteral("history.json"));
    ASSERT_TRUE(history && history->is_array() && history->size() == 1) << history.value_or(nullptr).dump();
    EXPECT_EQ((*history)[0].value("text", ""), dictatedText.toStdString());
    EXPECT_TRUE(run->quit(startLimitMs));
    // Its words count for the program they were typed into: sag-werk itself.
    const auto stats = run->readJson(QStringLiteral("stats.json"));
    ASSERT_TRUE(stats) << "no stats.json";
    EXPECT_EQ(stats->value("apps", nlohmann::json::object()).value("sag-werk", 0), 4) << stats->dump();
}

} // namespace
} // namespace sagwerk::test
