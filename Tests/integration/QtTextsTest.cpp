// Qt's own texts in the real program (standard dialog buttons here) are
// German whatever the system language, as the rest of the interface is.

#include "support/AccessibilityBus.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/SagWerkRun.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace sagwerk::test {
namespace {

TEST(QtTexts, AStandardQuestionAnswersJaOrNeinInAnEnglishSession) {
    // An update feed that offers a newer version: the program asks with
    // Qt's standard Yes and No buttons.
    HttpStandIn feed;
    feed.server.Get("/feed.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"version": "99.0.0", "url": "https://example.org/sag-werk"})",
                             "application/json");
    });
    feed.start();

    SagWerkRun run(temporaryHome() + QStringLiteral("/qt-texts"));
    ASSERT_TRUE(run.writeDefaults(
        {{"dongleVisible", false},
         {"startPage", "settings"},
         {"updateFeedURL", (feed.address() + QStringLiteral("/feed.json")).toStdString()}}));
    run.environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    run.environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    ASSERT_TRUE(run.start(QStringLiteral(SAGWERK_BINARY)));
    ASSERT_TRUE(run.waitUntilUp(10000)) << run.output().toStdString();
    // A second start opens the main window, here on the settings page.
    QProcess second;
    second.setProcessEnvironment(run.environment());
    second.start(QStringLiteral(SAGWERK_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));

    AccessibilityBus bus;
    ASSERT_TRUE(bus.connected());
    const QString search = QStringLiteral("Jetzt suchen");
    ASSERT_TRUE(eventually([&] { return bus.press(run.pid(), QStringLiteral("push button"), search); }, 5000))
        << bus.dump(run.pid()).toStdString();
    ASSERT_TRUE(eventually(
        [&] { return bus.showing(run.pid(), QStringLiteral("push button"), QStringLiteral("Ja")); }, 5000))
        << bus.dump(run.pid()).toStdString();
    EXPECT_TRUE(bus.showing(run.pid(), QStringLiteral("push button"), QStringLiteral("Nein")));
    EXPECT_FALSE(bus.showing(run.pid(), QStringLiteral("push button"), QStringLiteral("Yes")));
    ASSERT_TRUE(bus.press(run.pid(), QStringLiteral("push button"), QStringLiteral("Nein")));
    EXPECT_TRUE(run.quit(5000));
}

} // namespace
} // namespace sagwerk::test
