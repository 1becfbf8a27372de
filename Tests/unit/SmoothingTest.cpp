// Smoothing and warm-up against a local stand-in that speaks the LLM runner's
// chat messages.

#include "engine/TextPipeline.h"
#include "fakes/FakePlatform.h"
#include "fakes/FakeSpeechEngine.h"
#include "stores/ConfigStore.h"
#include "stores/TextAnalysis.h"
#include "support/RunnerStandIn.h"
#include "support/SilentNameServer.h"
#include "unit/ControllerFixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sagwerk::test {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

// Forty characters, three of them beyond ASCII.
const QString dictation = u"Grüße an alle, wir sehen uns übermorgen!"_s;

// `count` characters of two code units each.
QString characters(int count) {
    return u"e\u0301"_s.repeated(count);
}

class SmoothingTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.llm.endpoint = runner.endpoint();
        config.llm.model = u"mistral:7b"_s;
    }

    QString polish(const QString& text) { return TextPipeline::polish(text, config); }

    RunnerStandIn runner;
    Config config;
};

TEST_F(SmoothingTest, SendsTheChatRequest) {
    config.dictionary = {u"Meier"_s};
    runner.answerWith(u"Grüße an alle. Wir sehen uns übermorgen!"_s);
    EXPECT_EQ(polish(dictation), u"Grüße an alle. Wir sehen uns übermorgen!"_s);

    const auto requests = runner.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/chat");
    EXPECT_EQ(requests[0].contentType, "application/json");
    const Json body = Json::parse(requests[0].body);
    const Json expected = {
        {"model", "mistral:7b"},
        {"stream", false},
        {"keep_alive", "1h"},
        {"options", {{"temperature", 0}}},
        {"messages",
         Json::array({Json{{"role", "system"}, {"content", TextPipeline::systemPrompt(config).toStdString()}},
                      Json{{"role", "user"}, {"content", "<text>" + dictation.toStdString() + "</text>"}}})}};
    EXPECT_EQ(body, expected);
    // Integers and the literal false, as the runner expects them.
    EXPECT_TRUE(body["options"]["temperature"].is_number_integer());
    EXPECT_TRUE(body["stream"].is_boolean());
}

TEST_F(SmoothingTest, AcceptsOnlyAPlausibleAnswer) {
    struct Row {
        const char* name;
        RunnerStandIn::Answer answer;
        QString content; // used when the answer has no body of its own
        QString expected;
    };
    const auto chat = [](const QString& content) {
        return Json{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}.dump();
    };
    ASSERT_EQ(TextAnalysis::characterCount(dictation), 40);
    const Row rows[] = {
        {"wrapped in the tags",
         {},
         u"\n<text>Hallo Welt, wie geht es?</text> "_s,
         u"Hallo Welt, wie geht es?"_s},
        {"only white space", {}, u" \n\t"_s, dictation},
        {"only tags", {}, u"<text></text>\n</text>"_s, dictation},
        {"a quarter of the length", {}, characters(10), dictation},
        {"0.3 of the length", {}, characters(12), characters(12)},
        {"twice the length", {}, characters(80), characters(80)},
        {"a character more", {}, characters(81), dictation},
        {"a model that is not installed", {404, chat(u"Grüße an alle."_s)}, {}, dictation},
        {"a server error", {500, R"({"error":"kaputt"})"}, {}, dictation},
        {"not JSON", {200, "Grüße an alle."}, {}, dictation},
        {"no message", {200, R"({"response":"Grüße an alle."})"}, {}, dictation},
        {"a message without text", {200, R"({"message":{"content":17}})"}, {}, dictation},
        {"a list", {200, R"([{"message":{"content":"Grüße an alle."}}])"}, {}, dictation},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.answer.body.empty())
            runner.answerWith(row.content);
        else
            runner.answer(row.answer);
        EXPECT_EQ(polish(dictation).toStdString(), row.expected.toStdString());
    }
    EXPECT_EQ(runner.requests().size(), std::size(rows));
}

TEST_F(SmoothingTest, SendsNothingWhenOffOrTooShort) {
    runner.answerWith(u"Ganz anders."_s);
    EXPECT_EQ(polish(u"Hallo Welt"_s), u"Hallo Welt"_s);
    EXPECT_EQ(polish(u"  Hallo   Welt "_s), u"  Hallo   Welt "_s);
    config.llm.enabled = false;
    EXPECT_EQ(polish(dictation), dictation);
    config.llm.enabled = true;
    config.llm.endpoint = u"http://127.0.0.1:1 /kaputt"_s;
    EXPECT_EQ(polish(dictation), dictation);
    EXPECT_TRUE(runner.requests().empty());
}

TEST_F(SmoothingTest, TheEndpointIsTakenAsWritten) {
    // A trailing slash gives a double one: the runner decides what that means.
    config.llm.endpoint = runner.endpoint() + u"/"_s;
    runner.answerWith(u"Grüße an alle!"_s);
    EXPECT_EQ(polish(dictation), u"Grüße an alle!"_s);
    ASSERT_EQ(runner.requests().size(), 1u);
    EXPECT_EQ(runner.requests()[0].path, "//api/chat");
}

TEST_F(SmoothingTest, GivesUpAfterTheConfiguredTimeout) {
    runner.answer({200, R"({"message":{"content":"zu spät"}})", true});
    config.llm.timeoutSeconds = 0.3;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(polish(dictation), dictation);
    const auto waited = std::chrono::steady_clock::now() - start;
    // curl's clock may end the wait a little early.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    // The stand-in would have held the request until the test ends.
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST_F(SmoothingTest, NoRunnerLeavesTheText) {
    {
        RunnerStandIn gone;
        config.llm.endpoint = gone.endpoint();
    }
    EXPECT_EQ(polish(dictation), dictation);
}

// A runner that never stops sending is cut off after a few megabytes
// instead of filling the memory until the timeout.
TEST_F(SmoothingTest, AnEndlessAnswerIsCutOff) {
    httplib::Server endless;
    std::atomic<std::size_t> sent{0};
    endless.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            static const std::string chunk = R"({"message":{"content":")" + std::string(65536, 'x');
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            sent += chunk.size();
            // Ends on its own only far beyond any sensible answer.
            return sent < (std::size_t{1} << 30);
        });
    });
    const int port = endless.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { endless.listen_after_bind(); });
    while (!endless.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    config.llm.endpoint = u"http://127.0.0.1:"_s + QString::number(port);
    config.llm.timeoutSeconds = 5;
    EXPECT_EQ(polish(dictation), dictation);
    endless.stop();
    serving.join();
    EXPECT_LT(sent.load(), std::size_t{16} << 20);
}

// Warm-up in virtual time. The request goes out on a thread of its own, never
// as one of the scheduler's background tasks, which a recognition would wait
// behind.
class WarmUpTest : public SmoothingTest {
protected:
    void SetUp() override {
        SmoothingTest::SetUp();
        fakes = &FakePlatform::install();
        TextPipeline::resetWarmUp();
    }

    // How many requests reached the runner, once `expected` have or a few
    // seconds have passed.
    std::size_t sent(std::size_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (runner.requests().size() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return runner.requests().size();
    }

    FakePlatform* fakes = nullptr;
};

TEST_F(WarmUpTest, AsksTheRunnerToLoadTheModelInTheBackground) {
    // The runner takes its time: warmUp returns all the same.
    runner.answer({200, "{}", true});
    TextPipeline::warmUp(config);
    EXPECT_EQ(fakes->scheduler.pendingBackground(), 0u) << "the warm-up takes a background task";
    ASSERT_EQ(sent(1), 1u);

    const auto request = runner.requests()[0];
    EXPECT_EQ(request.path, "/api/chat");
    EXPECT_EQ(request.contentType, "application/json");
    const Json body = Json::parse(request.body);
    const Json expected = {
        {"model", "mistral:7b"},
        {"stream", false},
        {"keep_alive", "1h"},
        {"options", {{"temperature", 0}, {"num_predict", 1}}},
        {"messages",
         Json::array({Json{{"role", "system"}, {"content", TextPipeline::systemPrompt(config).toStdString()}},
                      Json{{"role", "user"}, {"content", "<text></text>"}}})}};
    EXPECT_EQ(body, expected);
    EXPECT_TRUE(body["options"]["num_predict"].is_number_integer());
}

TEST_F(WarmUpTest, AtMostOncePerThirtySeconds) {
    struct Step {
        double after; // seconds since the previous step
        std::size_t sent;
    };
    // Recordings at 0, 10, 30 and 31 s, then 61 s after the first.
    for (const Step& step : {Step{0, 1}, Step{10, 1}, Step{20, 1}, Step{1, 2}, Step{30, 2}, Step{0.5, 3}}) {
        fakes->scheduler.advance(step.after);
        TextPipeline::warmUp(config);
        EXPECT_EQ(sent(step.sent), step.sent) << "at " << fakes->scheduler.now();
    }
}

TEST_F(WarmUpTest, NeitherOffNorABadAddressCountsAsAWarmUp) {
    config.llm.enabled = false;
    TextPipeline::warmUp(config);
    config.llm.enabled = true;
    const QString endpoint = config.llm.endpoint;
    config.llm.endpoint = u"kein Rechner"_s;
    TextPipeline::warmUp(config);
    EXPECT_EQ(sent(0), 0u);

    config.llm.endpoint = endpoint;
    TextPipeline::warmUp(config);
    EXPECT_EQ(sent(1), 1u);
}

class WarmUpOnRecordingTest : public RunningController {};

TEST_F(WarmUpOnRecordingTest, EveryRecordingAsksForIt) {
    // The controller's fixture switches smoothing off; here it points at the stand-in.
    RunnerStandIn runner;
    TextPipeline::resetWarmUp();
    ConfigStore::shared().update([&](Config& config) {
        config.llm.enabled = true;
        config.llm.endpoint = runner.endpoint();
    });
    startByClick();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (runner.requests().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(runner.requests().size(), 1u);
}

// Quit cuts a smoothing that waits for the runner, at once, and nothing is
// sent afterwards. In a process of its own: the abort holds for good.
TEST(SmoothingAbortDeathTest, QuitEndsAWaitingSmoothingAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto waitFor = [](const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    EXPECT_EXIT(
        {
            RunnerStandIn runner;
            runner.answer({200, "{}", true});
            Config config;
            config.llm.endpoint = runner.endpoint();
            config.llm.timeoutSeconds = 60;
            std::atomic_bool done{false};
            QString result;
            std::thread smoothing([&] {
                result = TextPipeline::polish(dictation, config);
                done = true;
            });
            if (!waitFor([&] { return runner.requests().size() == 1; }))
                std::_Exit(2);
            const auto start = std::chrono::steady_clock::now();
            TextPipeline::abortRequests();
            // Well under the runner's time-out; it would wait a minute.
            if (!waitFor([&] { return done.load(); }) ||
                std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
                std::_Exit(3);
            smoothing.join();
            if (result != dictation)
                std::_Exit(4);
            if (TextPipeline::polish(dictation, config) != dictation || runner.requests().size() != 1)
                std::_Exit(5);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The same while the runner's host name is still being looked up from a name
// server that never answers: the lookup is abandoned, not waited out.
TEST(SmoothingAbortDeathTest, QuitEndsASmoothingWhoseLookupHangs) {
    {
        SilentNameServer probe;
        if (!probe.ready())
            GTEST_SKIP() << "no namespaces for a silent name server: " << probe.error();
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SilentNameServer names;
            Config config;
            config.llm.endpoint = u"http://llm.sag-werk.test:11434"_s;
            config.llm.timeoutSeconds = 60;
            std::atomic_bool done{false};
            QString result;
            std::thread smoothing([&] {
                result = TextPipeline::polish(dictation, config);
                done = true;
            });
            if (!names.queried(5000))
                std::_Exit(2);
            const auto start = std::chrono::steady_clock::now();
            TextPipeline::abortRequests();
            while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!done || std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
                std::_Exit(3);
            smoothing.join();
            std::_Exit(result == dictation ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// The smoothed text is what corrections and snippets work on; the raw text
// stays as recognised.
TEST_F(SmoothingTest, TheRunSmoothsBeforeCorrecting) {
    FakeSpeechEngine engine;
    engine.answer = u" hallo welt äh wie gehts mfg\n"_s;
    config.replacements = {{u"welt"_s, u"Erde"_s}};
    config.snippets = {{u"mfg"_s, u"Mit freundlichen Grüßen"_s}};
    runner.answerWith(u"<text>Hallo Welt, wie geht's? mfg.</text>"_s);

    const auto outcome = Controller::recognize(u"/tmp/a.wav"_s, engine, config);
    const auto* text = std::get_if<Controller::Outcome::Text>(&outcome.value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, u"Hallo Erde, wie geht's? Mit freundlichen Grüßen"_s);
    EXPECT_EQ(text->raw, u"hallo welt wie gehts mfg"_s);
    ASSERT_EQ(runner.requests().size(), 1u);
    EXPECT_EQ(Json::parse(runner.requests()[0].body)["messages"][1]["content"],
              "<text>hallo welt wie gehts mfg</text>");
}

} // namespace
} // namespace sagwerk::test
