// The real program ended while a speech model downloads: by the signals a
// session's end sends, by losing its X connection, by SIGKILL, and by SIGTERM
// while the model repository's host name is still being looked up. No
// partial download may outlive the program for longer than its next start.

#include "support/AccessibilityBus.h"
#include "support/DesktopWindows.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/SagWerkRun.h"
#include "support/SilentNameServer.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include "engine/Models.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <iostream>

namespace sagwerk::test {
namespace {

constexpr int startLimitMs = 15000;
constexpr int stepLimitMs = 10000;
const QString modelName = QStringLiteral("ggml-test-quit.bin");
const QString button = QStringLiteral("push button");
// The button names its model: without a title, the file name.
const QString load = QStringLiteral("Laden: ") + modelName;

QByteArray modelBytes() {
    QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
    quint32 state = 777;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The model repository: the first 256 KiB of the model at once, the rest
// only once the gate opens, so the download stays under way.
class Repository final : public HttpStandIn {
public:
    explicit Repository(const QByteArray& model)
        : model_(model.toStdString()) {
        server.Get("/models/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            response.set_content_provider(model_.size(), "application/octet-stream",
                                          [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  waitAtGate();
                                                  return false;
                                              }
                                              return sink.write(model_.data(),
                                                                std::min<size_t>(length, 256 * 1024));
                                          });
        });
        start();
    }

    std::string base() const { return address().toStdString() + "/models/"; }

private:
    std::string model_;
};

class DownloadAtQuitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"))
            << "needs the headless desktop: scripts/headless-desktop.sh run ...";
        ASSERT_TRUE(bus.connected());
    }

    void TearDown() override {
        if (HasFailure() && run)
            std::cerr << "--- output of sag-werk:\n" << run->output().toStdString() << '\n';
    }

    // A new home whose setup assistant opens at the speech-model step, with a
    // catalogue of one model fetched from `base`.
    void prepare(const QString& name, const std::string& base) {
        const QString home = temporaryHome() + QLatin1Char('/') + name;
        run = std::make_unique<SagWerkRun>(home);
        run->setNewUser(true);
        const nlohmann::json catalogue = nlohmann::json::array({{
            {"id", modelName.toStdString()},
            {"bytes", model.size()},
            {"sha256", QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex().toStdString()},
        }});
        const QString file = home + QStringLiteral("/catalogue.json");
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(writeFile(file, QByteArray::fromStdString(catalogue.dump())));
        run->environment().insert(QString::fromLatin1(WhisperModel::catalogueVariable), file);
        ASSERT_TRUE(run->writeDefaults({{"modelBaseURL", base}, {"setupStep", 4}}));
    }

    QString partial() const { return run->dataDirectory() + QLatin1Char('/') + modelName + ".download"; }

    // Starts the program and its download from the assistant's button.
    void startDownload() {
        ASSERT_TRUE(run->start(QStringLiteral(SAGWERK_BINARY)));
        ASSERT_TRUE(run->waitUntilUp(startLimitMs)) << run->output().toStdString();
        ASSERT_TRUE(eventually([&] { return bus.press(run->pid(), button, load); }, stepLimitMs))
            << "no button " << load.toStdString();
        ASSERT_TRUE(eventually([&] { return QFileInfo::exists(partial()); }, stepLimitMs))
            << "the download never started";
    }

    const QByteArray model = modelBytes();
    AccessibilityBus bus;
    std::unique_ptr<SagWerkRun> run;
};

TEST_F(DownloadAtQuitTest, ASessionsEndRemovesThePartialDownloadAndAKilledRunsGoesAtTheNextStart) {
    enum class End { hangUp, lostDisplay, kill };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"SIGHUP", End::hangUp},
        {"the X connection is gone", End::lostDisplay},
        {"SIGKILL", End::kill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Repository repository(model);
        prepare(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')), repository.base());
        startDownload();
        ASSERT_FALSE(HasFatalFailure());
        // The partial file is there before the request reaches the repository.
        ASSERT_TRUE(eventually([&] { return repository.count("/models/" + modelName.toStdString()) == 1; },
                               stepLimitMs));

        switch (c.end) {
        case End::hangUp:
            ::kill(static_cast<pid_t>(run->pid()), SIGHUP);
            break;
        case End::lostDisplay: {
            DesktopWindows windows;
            ASSERT_TRUE(windows.cutConnection(run->pid())) << "the program shows no window";
            break;
        }
        case End::kill:
            ::kill(static_cast<pid_t>(run->pid()), SIGKILL);
            break;
        }
        ASSERT_TRUE(eventually([&] { return !run->running(); }, stepLimitMs)) << "the program goes on";

        if (c.end == End::kill) {
            EXPECT_TRUE(QFileInfo::exists(partial())) << "nothing left behind to test the next start with";
            ASSERT_TRUE(run->start(QStringLiteral(SAGWERK_BINARY)));
            ASSERT_TRUE(run->waitUntilUp(startLimitMs)) << run->output().toStdString();
            EXPECT_FALSE(QFileInfo::exists(partial())) << "the next start kept the partial download";
            EXPECT_TRUE(run->quit(stepLimitMs));
        } else {
            EXPECT_FALSE(QFileInfo::exists(partial())) << "the partial download outlived the program";
        }
        EXPECT_FALSE(QFileInfo::exists(run->dataDirectory() + QLatin1Char('/') + modelName));
        run.reset();
    }
}

// The repository's host name is looked up from a name server that never
// answers; the lookup would hang for half a minute.
TEST_F(DownloadAtQuitTest, SigtermDuringAHungNameLookupEndsTheProgramAtOnce) {
    SilentNameServer names;
    ASSERT_TRUE(names.ready()) << "no silent name server: " << names.error();
    prepare(QStringLiteral("hung-lookup"), "http://models.sag-werk.test/");
    startDownload();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(names.queried(stepLimitMs)) << "the host was never looked up";

    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(run->pid()), SIGTERM);
    ASSERT_TRUE(eventually([&] { return !run->running(); }, SilentNameServer::lookupSeconds * 1000 + 5000));
    EXPECT_LT(timer.elapsed(), 3000) << "the quit waited for the lookup";
    EXPECT_FALSE(QFileInfo::exists(partial()));
}

} // namespace
} // namespace sagwerk::test
