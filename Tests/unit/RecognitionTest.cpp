#include "engine/Controller.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeSpeechEngine.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

#include <new>
#include <string_view>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;
using namespace std::string_view_literals;

class RecognitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
        // Smoothing has its own tests against a stand-in of the runner.
        config.llm.enabled = false;
        // The recordings here are not real files; normalising has its own tests.
        Controller::normalizeRecording = [](const QString&, float, float) {};
    }

    void TearDown() override { Controller::normalizeRecording = &Recorder::normalize; }

    Controller::Outcome recognize(const QString& serverText) {
        engine.answer = serverText;
        return Controller::recognize(QStringLiteral("/tmp/a.wav"), engine, config);
    }

    FakePlatform* fakes = nullptr;
    FakeSpeechEngine engine;
    Config config;
};

TEST_F(RecognitionTest, AsksTheServerWithLanguageAndGlossary) {
    config.language = QStringLiteral("de");
    config.dictionary = {QStringLiteral("Kubernetes"), QStringLiteral("sag-werk")};
    recognize(QStringLiteral("Hallo"));
    ASSERT_EQ(engine.requests.size(), 1u);
    EXPECT_EQ(engine.requests[0].wav, QStringLiteral("/tmp/a.wav"));
    EXPECT_EQ(engine.requests[0].language, QStringLiteral("de"));
    EXPECT_EQ(engine.requests[0].prompt, config.glossaryPrompt());
}

// What the recogniser said, and what is left of it; "" stands for nothing.
// Views, so that a row may hold a NUL character.
struct CleanUpRow {
    std::u16string_view server;
    std::u16string_view text;
};

TEST_F(RecognitionTest, CleansUpTheRecognisedText) {
    const CleanUpRow rows[] = {
        // White space and line feeds.
        {u" Hallo Welt. \n", u"Hallo Welt."},
        {u"eins\nzwei", u"eins zwei"},
        {u"eins \n  zwei\t\tdrei", u"eins zwei drei"},
        {u"", u""},
        {u" \n\t ", u""},
        // Hesitation words, with one comma or full stop after them.
        {u"Äh, ich wollte, ähm, sagen", u"ich wollte, sagen"},
        {u"Hmm. Okay.", u"Okay."},
        {u"ÄHHH ÖHM, uhm hmmm gut", u"gut"},
        {u"öh.. ja", u". ja"},
        {u"Hm", u""},
        // Word boundaries know umlauts: these are words, not fillers.
        {u"Ähnlich Möhre Böhm, Uhr ähmlich Öhr hmpf", u"Ähnlich Möhre Böhm, Uhr ähmlich Öhr hmpf"},
        {u"Mühe, äh Ärger", u"Mühe, Ärger"},
        // Subtitle credits and sound tags.
        {u"[Musik]", u""},
        {u"♪♪", u""},
        {u"(Musik) Hallo [APPLAUS] zusammen ♪", u"Hallo  zusammen"},
        {u"[Lachen] (Applaus)", u"[Lachen] (Applaus)"},
        {u"Untertitel im Auftrag des Senders. Hallo", u"Hallo"},
        {u"Untertitel der Amara.org-Community", u""},
        {u"Gut so. UNTERTITEL DER AMARA.ORG-COMMUNITY!? Tschüss", u"Gut so.  Tschüss"},
        // The domain's dot is a dot, not any character.
        {u"Untertitel der Amara-org-Community", u"Untertitel der Amara-org-Community"},
        // Phrases produced on silence, only when they are all that is left.
        {u"Vielen Dank fürs Zuschauen!", u""},
        {u"Danke fu\u0308rs Zuschauen.", u""},
        {u"Thank you for watching.", u""},
        {u"THANKS, for watching...", u""},
        {u"Untertitel 2", u""},
        {u"Thank you for watching the demo.", u"Thank you for watching the demo."},
        {u"Danke fürs Zuschauen, bis morgen.", u"Danke fürs Zuschauen, bis morgen."},
        {u"Äh, danke fürs Zuschauen.", u""},
        // The recogniser's own markers for a stretch without speech.
        {u" [BLANK_AUDIO]\n", u""},
        {u"[ Silence ] (silence) [BLANK AUDIO] [no_speech]", u""},
        {u"(Stille) [Pause] [ unverständlich ]", u""},
        {u"Äh, [BLANK_AUDIO] Hallo", u"Hallo"},
        {u"Hallo [ Silence ] Welt", u"Hallo  Welt"},
        {u"Die Stille (im Wald) [Pause-Taste]", u"Die Stille (im Wald) [Pause-Taste]"},
        // Control characters go, tab and line break stay white space.
        {u"\x07Hallo\x00 Welt\x1b[0m."sv, u"Hallo Welt[0m."},
        {u"eins\tzwei\r\ndrei", u"eins\tzwei drei"},
        {u"\x00\x1b\x07\x08 [BLANK_AUDIO]"sv, u""},
    };
    for (const CleanUpRow& row : rows) {
        const QString server =
            QString::fromUtf16(row.server.data(), static_cast<qsizetype>(row.server.size()));
        SCOPED_TRACE(server.toStdString());
        const auto outcome = recognize(server);
        if (row.text.empty()) {
            EXPECT_TRUE(std::holds_alternative<Controller::Outcome::Nothing>(outcome.value));
            continue;
        }
        const auto* text = std::get_if<Controller::Outcome::Text>(&outcome.value);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text.toStdString(),
                  QString::fromUtf16(row.text.data(), static_cast<qsizetype>(row.text.size())).toStdString());
        EXPECT_EQ(text->raw, text->text);
    }
}

TEST_F(RecognitionTest, CorrectionsAndSnippetsChangeTheTextButNotTheRaw) {
    config.replacements = {{QStringLiteral("schmitt"), QStringLiteral("Schmidt")}};
    config.snippets = {{QStringLiteral("mfg"), QStringLiteral("Mit freundlichen Grüßen")},
                       {QStringLiteral("leer"), QString()}};
    const auto outcome = recognize(QStringLiteral(" Äh, danke Herr Schmitt, mfg.\n"));
    const auto* text = std::get_if<Controller::Outcome::Text>(&outcome.value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, QStringLiteral("danke Herr Schmidt, Mit freundlichen Grüßen"));
    EXPECT_EQ(text->raw, QStringLiteral("danke Herr Schmitt, mfg."));

    // A snippet that expands to nothing leaves nothing to insert.
    EXPECT_TRUE(
        std::holds_alternative<Controller::Outcome::Nothing>(recognize(QStringLiteral("Leer!")).value));
}

TEST_F(RecognitionTest, NormalisesTheRecordingBeforeSendingIt) {
    struct Call {
        QString wav;
        float targetPeak;
        float maxGain;
        std::size_t requestsBefore;
    };
    static std::vector<Call> calls;
    static FakeSpeechEngine* seen = nullptr;
    calls.clear();
    seen = &engine;
    const auto previous = Controller::normalizeRecording;
    Controller::normalizeRecording = [](const QString& wav, float targetPeak, float maxGain) {
        calls.push_back({wav, targetPeak, maxGain, seen->requests.size()});
    };
    recognize(QStringLiteral("Hallo"));
    Controller::normalizeRecording = previous;

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].wav, QStringLiteral("/tmp/a.wav"));
    EXPECT_EQ(calls[0].targetPeak, 0.5f);
    EXPECT_EQ(calls[0].maxGain, 12.0f);
    EXPECT_EQ(calls[0].requestsBefore, 0u);
}

TEST_F(RecognitionTest, AServerFailureIsLoggedAndReturned) {
    const EngineError error{QStringLiteral("badResponse(500)"),
                            QStringLiteral("Der Sprachserver hat mit Fehler 500 geantwortet.")};
    engine.answer = error;
    const auto outcome = Controller::recognize(QStringLiteral("/tmp/a.wav"), engine, config);
    const auto* failed = std::get_if<EngineError>(&outcome.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(*failed, error);
    EXPECT_THAT(fakes->systemLog,
                ElementsAre(QStringLiteral("sag-werk: Transkription fehlgeschlagen: badResponse(500)")));
}

// The run happens on a background thread, where an exception would end the
// program: it becomes a failed dictation like any other.
TEST_F(RecognitionTest, AnExceptionFailsTheDictationInsteadOfEndingTheProgram) {
    Controller::normalizeRecording = [](const QString&, float, float) { throw std::bad_alloc(); };
    const auto outcome = recognize(QStringLiteral("Hallo"));
    const auto* failed = std::get_if<EngineError>(&outcome.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->message.startsWith(QStringLiteral("Die Erkennung ist unerwartet fehlgeschlagen: ")));
    ASSERT_EQ(fakes->systemLog.size(), 1u);
    EXPECT_EQ(fakes->systemLog.front(),
              QStringLiteral("sag-werk: Transkription fehlgeschlagen: ") + failed->printed);
}

} // namespace
} // namespace sagwerk::test
