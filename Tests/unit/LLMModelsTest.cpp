// The LLM runner's model list and pulls against a local stand-in that speaks
// the runner's "/api/tags" and "/api/pull".

#include "engine/ModelManager.h"
#include "engine/Models.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/Loopback.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

// Serves "/api/tags" and "/api/pull" on the loopback from scripts the test sets. Each handler
// copies the current script under mutex_ before it answers. A test can therefore change the answer
// between requests, and a request already in progress finishes with the script it took.
class Runner : public HttpStandIn {
public:
    // The answer to "/api/tags". The body is labelled application/json only when status is 200;
    // for any other status it is sent as text/html.
    struct Tags {
        int status = 200;
        std::string body;
        bool hang = false; // answer only when the gate opens
    };
    // The script for one "/api/pull" answer, streamed in chunks as newline-delimited JSON.
    struct Pull {
        std::vector<std::string> lines; // sent as they are, each followed by a line break
        size_t gateAfter = SIZE_MAX;    // lines sent before waiting at the gate
        bool lastWithoutBreak = false;
        int status = 200;
        bool cut = false; // the connection drops after the lines, without the stream's end
    };
    // What the manager sent for one pull, kept so tests can check the JSON body and the header.
    struct PullRequest {
        std::string body;
        std::string contentType;
    };

    Runner() {
        server.Get("/api/tags", [this](const httplib::Request& request, httplib::Response& response) {
            // The request is recorded on arrival, before any wait. A request still held at the
            // gate already shows in the count, which the test at 319 relies on.
            record(request.path);
            Tags answer;
            {
                // The script is copied and the lock released before waitAtGate. A held request
                // then does not block answerTags or other requests.
                std::lock_guard guard(mutex_);
                answer = tags_;
            }
            if (answer.hang)
                waitAtGate();
            response.status = answer.status;
            response.set_content(answer.body, answer.status == 200 ? "application/json" : "text/html");
        });
        server.Post("/api/pull", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            Pull script;
            {
                std::lock_guard guard(mutex_);
                // Storing the request and copying the script happen in one locked step, so each
                // recorded pull pairs with the script that answered it.
                pulls_.push_back({request.body, request.get_header_value("Content-Type")});
                script = pull_;
            }
            response.status = script.status;
            response.set_chunked_content_provider(
                "application/x-ndjson", [this, script](size_t, httplib::DataSink& sink) {
                    for (size_t i = 0; i < script.lines.size(); ++i) {
                        if (i == script.gateAfter)
                            waitAtGate();
                        const bool last = i + 1 == script.lines.size();
                        const std::string line =
                            script.lines[i] + (last && script.lastWithoutBreak ? "" : "\n");
                        // A failed write means the client is gone. Returning false ends the
                        // response.
                        if (!sink.write(line.data(), line.size()))
                            return false;
                    }
                    // Returning false before sink.done() leaves out the chunked terminator. The
                    // client then sees a transfer that broke off, not one that ended cleanly.
                    if (script.cut)
                        return false;
                    sink.done();
                    return true;
                });
        });
        start();
    }

    void answerTags(Tags tags) {
        std::lock_guard guard(mutex_);
        tags_ = std::move(tags);
    }
    void answerPull(Pull pull) {
        std::lock_guard guard(mutex_);
        pull_ = std::move(pull);
    }
    // Returns a copy taken under the lock, so callers can index it while the server thread
    // appends.
    std::vector<PullRequest> pulls() {
        std::lock_guard guard(mutex_);
        return pulls_;
    }

private:
    std::mutex mutex_;
    // By default a refresh sees an empty model list, not an error. The failed-pull cases depend on
    // this: the list never shows the model.
    Tags tags_{200, R"({"models":[]})"};
    Pull pull_;
    std::vector<PullRequest> pulls_;
};

std::string progressLine(int completed, int total) {
    // With completed 250 and total 1000 this line stands for 0.25 of the pull, the value the test
    // at 206 waits for.
    return Json{{"status", "pulling 74701a8c35f6"},
                {"digest", "sha256:74701a8c35f6"},
                {"total", total},
                {"completed", completed}}
        .dump();
}

class LLMModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        wipeUserData();
        // Records the manager's value for name each time progress changes while name has an entry.
        // seen is then the sequence of fractions; changes after the entry is removed add nothing.
        QObject::connect(&manager, &ModelManager::progressChanged, [this] {
            if (manager.progress().contains(name))
                seen.push_back(manager.progress().value(name));
        });
    }

    // Brings the list to a known value first, so that "none" shows as a change.
    void startFromAList() {
        runner.answerTags({200, R"({"models":[{"name":"vorher:latest"}]})"});
        manager.refreshOllama(runner.address());
        // An ASSERT failure here returns only from this helper, and the calling test goes on.
        ASSERT_TRUE(
            eventually([&] { return manager.ollamaModels() == QStringList{u"vorher:latest"_s}; }, 5000));
    }

    const QString name = u"gemma3:1b"_s;
    Runner runner;
    ModelManager manager;
    std::vector<double> seen;
};

TEST(LLMModel, IsListedUnderItsNameOrWithTheLatestTag) {
    // Per the table, a match is exact and case-sensitive, either on the name or on the name plus
    // ":latest". "gemma3:1b" misses "Gemma3:1b", "llama3" misses " llama3 " because no spaces are
    // trimmed, and "gemma3" is no prefix match.
    const QStringList reported{u"gemma3:4b:latest"_s, u"Gemma3:1b"_s, u" llama3 "_s};
    struct Row {
        const char* name;
        bool listed;
    };
    for (const Row& row : {Row{"gemma3:4b", true}, Row{"gemma3:4b:latest", true}, Row{"gemma3:1b", false},
                           Row{"Gemma3:1b", true}, Row{"llama3", false}, Row{"gemma3", false}})
        EXPECT_EQ(LLMModel::listed(reported, QString::fromUtf8(row.name)), row.listed) << row.name;
    // No list at all and an empty list both count as not listed.
    EXPECT_FALSE(LLMModel::listed(std::nullopt, u"gemma3:4b"_s));
    EXPECT_FALSE(LLMModel::listed(QStringList{}, u"gemma3:4b"_s));
}

TEST_F(LLMModelsTest, TheListIsTheRunnersNamesOrNoneWhenItDoesNotAnswerWithOne) {
    struct Case {
        const char* name;
        Runner::Tags answer;
        std::optional<QStringList> expected;
    };
    // A non-200 answer and JSON without an object holding a "models" array give nullopt, unlike
    // the empty list for nothing installed. Entries without "name" are skipped, and extra fields
    // such as size are ignored.
    const Case cases[] = {
        {"nothing installed", {200, R"({"models":[]})"}, QStringList{}},
        {"names in the runner's order, entries without one skipped",
         {200, R"({"models":[{"name":"b:1","size":3},{"model":"x"},{"name":"a:2"}]})"},
         QStringList{u"b:1"_s, u"a:2"_s}},
        {"an HTML error page", {500, "<html><body>Internal Server Error</body></html>"}, std::nullopt},
        {"JSON of another shape", {200, R"({"models":"none"})"}, std::nullopt},
        {"an array instead of an object", {200, R"([{"name":"a"}])"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from "vorher:latest", so an expected nullopt or empty list is a real
        // change and cannot pass on the previous case's state.
        startFromAList();
        runner.answerTags(c.answer);
        manager.refreshOllama(runner.address());
        EXPECT_TRUE(eventually([&] { return manager.ollamaModels() == c.expected; }, 5000));
    }

    startFromAList();
    // An address where nothing of this test listens must also clear the list to nullopt instead of
    // keeping the old one.
    manager.refreshOllama(u"http://127.0.0.1:"_s + QString::number(freePort()));
    EXPECT_TRUE(eventually([&] { return !manager.ollamaModels(); }, 5000)) << "an unreachable runner";
}

TEST_F(LLMModelsTest, ARunnerThatNeverAnswersGivesNoneAndPollsDoNotPileUp) {
    startFromAList();
    // The third field sets hang, so every tags request from here on is held at the gate.
    runner.answerTags({200, R"({"models":[]})", true});
    for (int i = 0; i < 5; ++i)
        manager.refreshOllama(runner.address());

    // The request is still held, so the list can only become nullopt if the manager gives up on it
    // by itself within 6000 ms.
    EXPECT_TRUE(eventually([&] { return !manager.ollamaModels(); }, 6000));
    // The polls made meanwhile became one more request, not five.
    runner.openGate();
    EXPECT_TRUE(eventually([&] { return manager.ollamaModels() == QStringList{}; }, 6000));
    // One request from startFromAList, the held one, and a single follow-up for the five polls.
    EXPECT_EQ(runner.count("/api/tags"), 1 + 2);
}

TEST_F(LLMModelsTest, APullReportsItsProgressAsLinesArriveAndRefreshesOnceAtTheEnd) {
    runner.answerTags({200, R"({"models":[{"name":"gemma3:1b"}]})"});
    // The fifth field sets gateAfter: "pulling manifest", "kein JSON", 0/0, 0/1000 and 250/1000 go
    // out before the hold. The rest follows once the gate opens. seen at 212 shows that the
    // malformed line, the status-only lines and 0/0 add no value beyond 0.0, 0.25, 0.5 and 1.0.
    runner.answerPull({{
                           R"({"status":"pulling manifest"})",
                           "kein JSON",
                           progressLine(0, 0),
                           progressLine(0, 1000),
                           progressLine(250, 1000),
                           progressLine(500, 1000),
                           progressLine(1000, 1000),
                           R"({"status":"verifying sha256 digest"})",
                           R"({"status":"success"})",
                       },
                       5});

    manager.pull(name, runner.address());
    // Progress shows while the runner still holds the rest of its answer.
    ASSERT_TRUE(eventually([&] { return manager.progress().value(name) == 0.25; }, 5000));
    runner.openGate();
    // After the success line the manager refreshes, and the list then holds the pulled name.
    ASSERT_TRUE(eventually([&] { return manager.ollamaModels() == QStringList{name}; }, 5000));

    EXPECT_FALSE(manager.progress().contains(name));
    EXPECT_FALSE(manager.errors().contains(name));
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.25, 0.5, 1.0}));
    // Exactly one refresh, the one after the success line; none is made while the pull runs.
    EXPECT_EQ(runner.count("/api/tags"), 1);
    ASSERT_EQ(runner.pulls().size(), 1u);
    EXPECT_EQ(Json::parse(runner.pulls()[0].body), (Json{{"model", "gemma3:1b"}, {"stream", true}}));
    EXPECT_EQ(runner.pulls()[0].contentType, "");
}

TEST_F(LLMModelsTest, AFailedPullTellsWhyAndRefreshes) {
    const std::string missing = R"({"error":"pull model manifest: file does not exist"})";
    const QString unfinished = u"Laden fehlgeschlagen: Der Server hat das Laden nicht abgeschlossen."_s;
    struct Case {
        const char* name;
        QString endpoint;
        Runner::Pull pull;
        QString message;
    };
    // The message follows a fixed order. The text of an "error" line wins even over a 400 status.
    // A non-200 status without one gives the status message. A clean end without a success line
    // gives unfinished once the refresh has not shown the model. An error line that is not UTF-8,
    // or a success line that is not an object, counts as no such line.
    const Case cases[] = {
        {"an error line",
         runner.address(),
         {{R"({"status":"pulling manifest"})", missing}},
         u"Laden fehlgeschlagen: pull model manifest: file does not exist"_s},
        {"an error line without a final line break",
         runner.address(),
         {{progressLine(10, 100), missing}, SIZE_MAX, true},
         u"Laden fehlgeschlagen: pull model manifest: file does not exist"_s},
        {"nobody listens",
         u"http://127.0.0.1:"_s + QString::number(freePort()),
         {},
         u"Laden fehlgeschlagen: Es konnte keine Verbindung zum Server hergestellt werden."_s},
        // Only the closing success line says the model arrived.
        {"status 500 with an HTML page",
         runner.address(),
         {{"<html><body>Internal Server Error</body></html>"}, SIZE_MAX, false, 500},
         u"Laden fehlgeschlagen: Der Server antwortete mit dem Status 500."_s},
        {"status 404 without a body",
         runner.address(),
         {{}, SIZE_MAX, false, 404},
         u"Laden fehlgeschlagen: Der Server antwortete mit dem Status 404."_s},
        {"an error line with status 400",
         runner.address(),
         {{R"({"error":"invalid model name"})"}, SIZE_MAX, false, 400},
         u"Laden fehlgeschlagen: invalid model name"_s},
        {"status 200 without a body", runner.address(), {}, unfinished},
        {"the stream ends at 10 % without the success line",
         runner.address(),
         {{R"({"status":"pulling manifest"})", progressLine(10, 100)}},
         unfinished},
        {"the connection drops at 10 %",
         runner.address(),
         {{progressLine(10, 100)}, SIZE_MAX, false, 200, true},
         u"Laden fehlgeschlagen: Die Netzwerkverbindung wurde unterbrochen."_s},
        {"an error line that is not UTF-8",
         runner.address(),
         {{progressLine(10, 100), "{\"error\":\"kaputt \xff\xfe\"}"}},
         unfinished},
        {"a success line that is no object",
         runner.address(),
         {{progressLine(100, 100), R"(["status","success"])"}},
         unfinished},
    };
    // The runner's list never shows the model.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the pull, so the check at 283 counts only the refresh this pull causes.
        const int refreshes = runner.count("/api/tags");
        runner.answerPull(c.pull);
        manager.pull(name, c.endpoint);
        // The progress entry goes first. For a clean end the error appears only after the refresh,
        // hence the second wait.
        ASSERT_TRUE(eventually([&] { return !manager.progress().contains(name); }, 5000));
        // A stream that ended cleanly is judged by the refresh that follows.
        EXPECT_TRUE(eventually([&] { return manager.errors().contains(name); }, 5000));
        EXPECT_EQ(manager.errors().value(name), c.message);
        // For an unreachable endpoint the refresh goes there as well, so the runner's count does
        // not change.
        if (c.endpoint == runner.address()) {
            EXPECT_TRUE(eventually([&] { return runner.count("/api/tags") == refreshes + 1; }, 5000));
        }
    }

    // A new attempt clears the old message.
    runner.answerPull({{R"({"status":"success"})"}});
    manager.pull(name, runner.address());
    // Checked at once, before any wait: pull() clears the old error synchronously.
    EXPECT_FALSE(manager.errors().contains(name));
    EXPECT_TRUE(eventually([&] { return !manager.progress().contains(name); }, 5000));
    EXPECT_FALSE(manager.errors().contains(name));
}

// Some runners end the stream without the closing success line although the
// model arrived: what the list shows afterwards decides.
TEST_F(LLMModelsTest, ACleanEndWithoutTheClosingLineCountsWhenTheListThenShowsTheModel) {
    const Runner::Tags listed{200, R"({"models":[{"name":"gemma3:1b"}]})"};
    // Two scripts: a clean end after 100/100 without the success line, and an empty 200 body.
    const Runner::Pull cases[] = {
        {{R"({"status":"pulling manifest"})", progressLine(100, 100)}}, {}, // status 200 without a body
    };
    for (const Runner::Pull& pull : cases) {
        SCOPED_TRACE(pull.lines.size());
        startFromAList();
        runner.answerTags(listed);
        runner.answerPull(pull);
        manager.pull(name, runner.address());
        ASSERT_TRUE(eventually([&] { return manager.ollamaModels() == QStringList{name}; }, 5000));
        EXPECT_FALSE(manager.progress().contains(name));
        EXPECT_FALSE(manager.errors().contains(name));
    }
}

// A refresh already under way when the pull ends may have been answered
// before the model arrived: only one asked afterwards counts.
TEST_F(LLMModelsTest, AnUnconfirmedPullIsJudgedByARefreshAskedAfterItsEnd) {
    runner.answerTags({200, R"({"models":[]})", true});
    manager.refreshOllama(runner.address());
    // Waits until the held refresh has reached the runner, so it was asked before the pull ends.
    ASSERT_TRUE(eventually([&] { return runner.count("/api/tags") == 1; }, 5000));

    runner.answerPull({{progressLine(100, 100)}});
    manager.pull(name, runner.address());
    ASSERT_TRUE(eventually([&] { return !manager.progress().contains(name); }, 5000));
    // The held request copied the empty list when it arrived. Only a request made after this line
    // can see the model, under its ":latest" name, which LLMModel::listed accepts.
    runner.answerTags({200, R"({"models":[{"name":"gemma3:1b:latest"}]})"});
    runner.openGate();

    ASSERT_TRUE(
        eventually([&] { return manager.ollamaModels() == QStringList{u"gemma3:1b:latest"_s}; }, 5000));
    // The held refresh plus the one asked after the pull ended.
    EXPECT_EQ(runner.count("/api/tags"), 2);
    EXPECT_FALSE(manager.errors().contains(name));
}

TEST_F(LLMModelsTest, ASecondPullOfTheSameNameWhileOneRunsIsIgnored) {
    // gateAfter 1: after 1/10 the stream holds, so the first pull stays running at 0.1.
    runner.answerPull({{progressLine(1, 10), R"({"status":"success"})"}, 1});
    manager.pull(name, runner.address());
    ASSERT_TRUE(eventually([&] { return manager.progress().value(name) == 0.1; }, 5000));
    manager.pull(name, runner.address());
    // Another model may be pulled at the same time.
    manager.pull(u"gemma3:4b"_s, runner.address());
    // Two requests, not three: the duplicate sent nothing, while the other name was sent.
    EXPECT_TRUE(eventually([&] { return runner.pulls().size() == 2; }, 5000));
    runner.openGate();
    // An empty progress map means both pulls have ended.
    EXPECT_TRUE(eventually([&] { return manager.progress().isEmpty(); }, 5000));
    ASSERT_EQ(runner.pulls().size(), 2u);
    EXPECT_EQ(Json::parse(runner.pulls()[1].body)["model"], "gemma3:4b");

    // An endpoint that is no address starts nothing.
    manager.pull(name, u"kein Ort"_s);
    // Checked without waiting: the bad endpoint is turned down before any progress entry exists.
    EXPECT_TRUE(manager.progress().isEmpty());
}

} // namespace
} // namespace sagwerk::test
