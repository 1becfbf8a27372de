// The one way background work runs (TaskGroup) and the one way web requests
// go out (Http): a stopped group cuts the requests of its tasks, joins them
// and starts nothing more; a request follows only the redirects its policy
// allows.

#include "engine/Http.h"
#include "engine/TextPipeline.h"
#include "fakes/FakePlatform.h"
#include "platform/TaskGroup.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/SilentPeer.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace sagwerk {
namespace {

using test::eventually;

constexpr int limitMs = 10000;

// A GET of `address` with the time limit far beyond any test's wait: only a
// stop ends it early.
Http::Request slowRequest(const QString& address) {
    Http::Request request;
    request.url = Http::parse(address);
    request.timeoutMs = 60000;
    return request;
}

// The group's stop reaches a request waiting in curl for a peer that never
// answers; abort() returns with the task done, and nothing starts after it.
TEST(TaskGroup, AbortCutsTheRequestsOfItsTasksAndJoinsThem) {
    test::SilentPeer peer;
    ASSERT_TRUE(peer.ready());
    std::optional<Http::Response> response;
    {
        TaskGroup group("sag-werk.test");
        ASSERT_TRUE(
            group.run([&] { response = Http::perform(slowRequest(peer.endpoint()), group.token()); }));
        ASSERT_TRUE(eventually([&] { return peer.received("GET / "); }, limitMs));
        EXPECT_EQ(group.running(), 1u);

        group.abort();
        EXPECT_EQ(group.running(), 0u);
        ASSERT_TRUE(response) << "abort returned before its task";
        EXPECT_TRUE(response->aborted);
        EXPECT_FALSE(response->arrived());
        EXPECT_NE(response->code, CURLE_OPERATION_TIMEDOUT) << "the time-out ended it, not the stop";

        bool ranLate = false;
        EXPECT_FALSE(group.run([&] { ranLate = true; }));
        group.wait();
        EXPECT_FALSE(ranLate);
    }
    // A request on a stopped token does not even connect.
    std::stop_source stopped;
    stopped.request_stop();
    const Http::Response refused = Http::perform(slowRequest(peer.endpoint()), stopped.get_token());
    EXPECT_TRUE(refused.aborted);
    EXPECT_FALSE(refused.arrived());
    EXPECT_EQ(peer.connections(), 1);
}

// wait() also joins a task started by another task meanwhile, and the
// group's end stops what waits on its token.
TEST(TaskGroup, WaitJoinsTasksStartedMeanwhileAndTheEndStopsTheRest) {
    std::atomic_int done{0};
    {
        TaskGroup group("sag-werk.test");
        ASSERT_TRUE(group.run([&] {
            group.run([&] { ++done; });
            ++done;
        }));
        group.wait();
        EXPECT_EQ(done, 2);
        EXPECT_FALSE(group.stopping());

        // Waits for the stop only, as a task between two polls does.
        ASSERT_TRUE(group.run([&, stop = group.token()] {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, stop, [] { return false; });
            ++done;
        }));
    }
    EXPECT_EQ(done, 3);
}

// The quit leaves no warm-up inside libcurl: once abortRequests returns, the
// thread that waited for a runner that never answers has ended. In a process
// of its own: the abort holds for good.
TEST(WarmUpAbortDeathTest, TheQuitReturnsOnlyOnceTheWarmUpHasEnded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            test::FakePlatform::install();
            test::SilentPeer runner;
            Config config;
            config.llm.enabled = true;
            config.llm.endpoint = runner.endpoint();
            const auto threads = [] {
                return QDir(QStringLiteral("/proc/self/task"))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .size();
            };
            const auto before = threads();
            TextPipeline::warmUp(config);
            if (!eventually([&] { return runner.received("POST /api/chat "); }, limitMs))
                std::_Exit(2);
            TextPipeline::abortRequests();
            std::_Exit(threads() == before ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Http, FollowsOnlyTheRedirectsItsPolicyAllows) {
    test::HttpStandIn server;
    server.server.set_keep_alive_max_count(1);
    server.server.Get("/to-plain", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.address().toStdString() + "/file");
    });
    server.server.Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("content", "text/plain");
    });
    server.start();

    struct Case {
        const char* name;
        Http::Redirects redirects;
        long status; // 0: the transfer fails
        const char* body;
    };
    const Case cases[] = {
        {"none: the redirect is the answer", Http::Redirects::none, 302, ""},
        // A plain feed on this machine must not send the check on to a plain address.
        {"to https only", Http::Redirects::toHttps, 0, ""},
        {"keeping https, from a plain address", Http::Redirects::keepingHttps, 200, "content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Http::Request request;
        request.url = Http::parse(server.address() + QStringLiteral("/to-plain"));
        request.redirects = c.redirects;
        request.timeoutMs = limitMs;
        const Http::Response response = Http::perform(request, {});
        if (c.status == 0) {
            EXPECT_EQ(response.code, CURLE_UNSUPPORTED_PROTOCOL);
            continue;
        }
        ASSERT_TRUE(response.arrived()) << Http::describe(response.code).toStdString();
        EXPECT_EQ(response.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(response.body, c.body);
        }
    }
}

// One table of German texts; what has none reads as curl's own description
// for the downloads, as the generic text for a recognition.
TEST(Http, DescribesAFailureInGermanOrByTheFallbackGiven) {
    const QString generic = QStringLiteral("Ein unbekannter Netzwerkfehler ist aufgetreten.");
    struct Case {
        CURLcode code;
        QString text;   // without a fallback
        QString orElse; // with the generic one
    };
    const QString cut = QStringLiteral("Die Netzwerkverbindung wurde unterbrochen.");
    const QString curlsOwn = QString::fromUtf8(curl_easy_strerror(CURLE_WRITE_ERROR));
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, QStringLiteral("Es konnte keine Verbindung zum Server hergestellt werden."),
         QStringLiteral("Es konnte keine Verbindung zum Server hergestellt werden.")},
        {CURLE_PARTIAL_FILE, cut, cut},
        {CURLE_WRITE_ERROR, curlsOwn, generic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Http::describe(c.code).toStdString(), c.text.toStdString());
        EXPECT_EQ(Http::describe(c.code, generic).toStdString(), c.orElse.toStdString());
    }
}

} // namespace
} // namespace sagwerk
