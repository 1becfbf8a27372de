#include "engine/Controller.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeSpeechEngine.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>

namespace sagwerk::test {
namespace {

using ::testing::ElementsAre;

class RecognitionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes = &FakePlatform::install();
        wipeUserData();
    }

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

TEST_F(RecognitionTest, CleansWhiteSpace) {
    struct Row {
        const char* server;
        const char* text; // empty: nothing
    };
    for (const Row& row : {Row{" Hallo Welt. \n", "Hallo Welt."}, Row{"eins\nzwei", "eins zwei"},
                           Row{"eins \n  zwei\t\tdrei", "eins zwei drei"}, Row{"", ""}, Row{" \n\t ", ""}}) {
        const auto outcome = recognize(QString::fromUtf8(row.server));
        if (*row.text == '\0') {
            EXPECT_TRUE(std::holds_alternative<Controller::Outcome::Nothing>(outcome.value)) << row.server;
            continue;
        }
        const auto* text = std::get_if<Controller::Outcome::Text>(&outcome.value);
        ASSERT_NE(text, nullptr) << row.server;
        EXPECT_EQ(text->text, QString::fromUtf8(row.text));
        EXPECT_EQ(text->raw, QString::fromUtf8(row.text));
    }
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

} // namespace
} // namespace sagwerk::test
