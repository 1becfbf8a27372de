#include "engine/Updater.h"

#include <gtest/gtest.h>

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
