#include "engine/Updater.h"
#include "stores/UserDefaults.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/SilentNameServer.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

using namespace sagwerk;

TEST(Updater, EvaluatesTheFeedAgainstTheRunningVersion) {
    using Kind = Updater::Offer::Kind;
    struct Case {
        const char* feed;
        const char* running;
        Kind expected;
    };
    const Case cases[] = {
        {R"({"version":"0.2.0","url":"https://example.org/sag-werk"})", "0.1.0", Kind::newer},
        {R"({"version":"0.10.0","url":"https://example.org/"})", "0.9.3",
         Kind::newer}, // numeric, not textual
        {R"({"version":"0.1.0","url":"https://example.org/"})", "0.1.0", Kind::current},
        {R"({"version":"0.0.9","url":"https://example.org/"})", "0.1.0", Kind::current},
        {R"({"version":"0.2.0","url":"file:///etc/passwd"})", "0.1.0", Kind::invalid}, // only web pages open
        // The browser never gets a page over a plain connection.
        {R"({"version":"0.2.0","url":"http://example.org/sag-werk"})", "0.1.0", Kind::invalid},
        {R"({"version":"0.2.0","url":"http://127.0.0.1/sag-werk"})", "0.1.0", Kind::invalid},
        // A web address must name a host to lead anywhere.
        {R"({"version":"0.0.1","url":"http:!/x"})", "0.0.0", Kind::invalid},
        {R"({"version":"0.2.0","url":"https:///path"})", "0.1.0", Kind::invalid},
        {R"({"version":"0.2.0","url":"http:"})", "0.1.0", Kind::invalid},
        {R"({"version":"0.2.0"})", "0.1.0", Kind::invalid},
        {R"({"url":"https://example.org/"})", "0.1.0", Kind::invalid},
        {"<html>not json</html>", "0.1.0", Kind::invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feed);
        EXPECT_EQ(Updater::evaluate(c.feed, c.running).kind, c.expected);
    }
}

TEST(Updater, OffersThePageOfANewerVersion) {
    const auto offer = Updater::evaluate(R"({"version":"1.2","url":"https://example.org/get"})", "1.1.4");
    EXPECT_EQ(offer.version, QStringLiteral("1.2"));
    EXPECT_EQ(offer.page, QUrl(QStringLiteral("https://example.org/get")));
}

// The text of the message box the user's check shows; the box is closed as
// soon as it appears. Empty when none appeared.
QString messageOfCheck() {
    QString text;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                text = box->text();
                box->reject();
            }
        }
    });
    closer.start(10);
    Updater::shared().checkForUpdates();
    sagwerk::test::eventually([&] { return !text.isEmpty(); }, 10000);
    return text;
}

// The setting the user sees the check act on: unset, set but unusable (it is
// never asked), or asked.
TEST(Updater, AUsersCheckSaysWhetherTheFeedIsMissingUnusableOrAsked) {
    sagwerk::test::HttpStandIn feed;
    feed.server.set_keep_alive_max_count(1);
    feed.server.Get("/feed.json", [&](const httplib::Request& request, httplib::Response& response) {
        feed.record(request.path);
        response.set_content(R"({"version":"0.0.1","url":"https://example.org/"})", "application/json");
    });
    feed.start();

    struct Case {
        QString setting;
        QString message;
    };
    const QString unusable = QStringLiteral(
        "Die Update-Adresse ist ungültig. Sie muss mit https:// und einem Servernamen beginnen.");
    const Case cases[] = {
        {QString(), QStringLiteral("Es ist keine Update-Adresse eingestellt.")},
        {QStringLiteral("  "), QStringLiteral("Es ist keine Update-Adresse eingestellt.")},
        {QStringLiteral("https:///x"), unusable},
        {QStringLiteral("file:///etc/passwd"), unusable},
        {QStringLiteral("kein feed"), unusable},
        // Plain http only on this machine, where no one in between can change the answer.
        {QStringLiteral("http://updates.example.org/feed.json"), unusable},
        {feed.address() + QStringLiteral("/feed.json"),
         QStringLiteral("sag-werk ist auf dem neuesten Stand.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        sagwerk::test::wipeUserData();
        if (!c.setting.isNull())
            UserDefaults::standard().set(Updater::feedSetting.key, c.setting.toStdString());
        EXPECT_EQ(messageOfCheck().toStdString(), c.message.toStdString());
    }
    EXPECT_EQ(feed.count("/feed.json"), 1);
}

// The feed through the real network code from a local stand-in; an answer
// longer than a feed can be is a failed check and is cut off as it arrives.
TEST(Updater, ReadsAFeedOfAtMost64KiBAndCutsOffLongerOnes) {
    const std::string feed = R"({"version":"9.0","url":"https://example.org/"})";
    const auto padded = [&](size_t size) { return feed + std::string(size - feed.size(), ' '); };
    const size_t limit = Updater::maxFeedBytes;

    sagwerk::test::HttpStandIn server;
    // One request a connection: no idle connection of the client's pool
    // keeps the stand-in from stopping.
    server.server.set_keep_alive_max_count(1);
    server.server.Get("/feed", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(feed, "application/json");
    });
    server.server.Get("/full", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(padded(limit), "application/json");
    });
    server.server.Get("/over", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(padded(limit + 1), "application/json");
    });
    server.server.Get("/overchunked", [&](const httplib::Request&, httplib::Response& response) {
        const std::string body = padded(limit + 1);
        response.set_chunked_content_provider(
            "application/json", [body](size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset, std::min<size_t>(4096, body.size() - offset));
            });
    });
    // Without end and fast enough that no timeout ever fires.
    server.server.Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            static const std::string block(16384, ' ');
            return sink.write(block.data(), block.size());
        });
    });
    // Announces 1 GB and then sends slowly.
    server.server.Get("/huge", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size_t{1} << 30, "application/json",
                                      [](size_t, size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                          return sink.is_writable() && sink.write("          ", 10);
                                      });
    });
    server.server.Get("/missing", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(feed, "application/json");
    });
    server.start();

    struct Case {
        const char* path;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/feed", feed},
        {"/full", padded(limit)},
        {"/over", std::nullopt},
        {"/overchunked", std::nullopt},
        {"/endless", std::nullopt},
        {"/huge", std::nullopt},
        {"/missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        bool done = false;
        std::optional<QByteArray> answer;
        Updater::fetchFeed(QUrl(server.address() + QString::fromLatin1(c.path)),
                           [&](std::optional<QByteArray> body) {
                               done = true;
                               answer = std::move(body);
                           });
        ASSERT_TRUE(sagwerk::test::eventually([&] { return done; }, 10000)) << "no end to the check";
        EXPECT_EQ(answer.has_value(), c.expected.has_value());
        if (answer && c.expected) {
            EXPECT_EQ(answer->toStdString(), *c.expected);
        }
    }
}

// Quit during a check whose feed host is still being looked up from a name
// server that never answers: the check ends at once instead of holding the
// process for the lookup. In a process of its own: the abort holds for good.
TEST(UpdaterDeathTest, QuitDoesNotWaitForAHungFeedLookup) {
    {
        sagwerk::test::SilentNameServer probe;
        if (!probe.ready())
            GTEST_SKIP() << "no namespaces for a silent name server: " << probe.error();
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sagwerk::test::SilentNameServer names;
            Updater::fetchFeed(QUrl(QStringLiteral("http://feed.sag-werk.test/feed.json")),
                               [](std::optional<QByteArray>) {});
            if (!names.queried(5000))
                std::_Exit(2);
            QElapsedTimer timer;
            timer.start();
            Updater::abortChecks();
            std::_Exit(timer.elapsed() < 2000 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}
