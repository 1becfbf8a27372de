// Speech-model downloads through the real libcurl code against a local
// stand-in of the model repository, with catalogue entries whose digests the
// test computes.

#include "engine/ModelManager.h"
#include "support/Eventually.h"
#include "support/HttpStandIn.h"
#include "support/Loopback.h"
#include "support/SilentNameServer.h"
#include "support/TestFiles.h"
#include "unit/ControllerFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sagwerk::test {
namespace {

using namespace Qt::StringLiterals;

constexpr size_t chunk = 64 * 1024;

// 700 KiB that are not all alike, so a shifted or partial copy differs.
QByteArray modelBody() {
    QByteArray body(700 * 1024, Qt::Uninitialized);
    quint32 state = 12345;
    for (char& byte : body) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return body;
}

QString digestOf(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The model repository. Below each folder name the file is served in one way:
//   files/    with its length, in chunks with a pause between them
//   chunked/  without a length (chunked)
//   hold/     the first chunk, then the rest once the gate opens
//   drop/     half of it with the full length announced, then the connection closes
//   dropchunked/  the same without a length
//   wrong/    other bytes of the same length
//   missing/  a 404 HTML page
//   hop1/ -> hop2/ -> files/  a chain of redirects (relative, then absolute)
//   loop/     a redirect to itself
//   endless/  without a length, the file and then more bytes without end
//   longer/   a length one byte above the file's, and that many bytes
//   huge/     a length of 10 GB, the first chunk, then nothing until the gate opens
//   trickle/  with its length, two bytes at a time with long pauses
class Repository : public HttpStandIn {
public:
    explicit Repository(QByteArray body)
        : body_(std::move(body)) {
        server.Get(R"(/([a-z0-9]+)/([^/]+))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       record(request.path);
                       serve(request.matches[1], request.matches[2], response);
                   });
        start();
    }

    std::string base(const char* folder) const { return address().toStdString() + "/" + folder + "/"; }

private:
    void serve(const std::string& folder, const std::string& name, httplib::Response& response) {
        const std::string data = folder == "wrong" ? std::string(body_.size(), 'x') : body_.toStdString();
        if (folder == "missing") {
            response.status = 404;
            response.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
        } else if (folder == "hop1") {
            response.set_redirect("/hop2/" + name, 302);
        } else if (folder == "hop2") {
            response.set_redirect(base("files") + name, 301);
        } else if (folder == "loop") {
            response.set_redirect("/loop/" + name, 302);
        } else if (folder == "endless") {
            response.set_chunked_content_provider(
                "application/octet-stream", [data](size_t offset, httplib::DataSink& sink) {
                    const size_t start = offset % data.size();
                    return sink.write(data.data() + start, std::min(chunk, data.size() - start));
                });
        } else if (folder == "longer") {
            const std::string more = data + "!";
            response.set_content(more, "application/octet-stream");
        } else if (folder == "huge") {
            response.set_content_provider(size_t{10} << 30, "application/octet-stream",
                                          [this, data](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0) {
                                                  waitAtGate();
                                                  return false;
                                              }
                                              return sink.write(data.data(), chunk);
                                          });
        } else if (folder == "trickle") {
            response.set_content_provider(
                data.size(), "application/octet-stream",
                [data](size_t offset, size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(offset > 0 ? 500 : 0));
                    return sink.is_writable() && sink.write(data.data() + offset, 2);
                });
        } else if (folder == "chunked" || folder == "dropchunked") {
            const bool drops = folder == "dropchunked";
            response.set_chunked_content_provider(
                "application/octet-stream", [data, drops](size_t offset, httplib::DataSink& sink) {
                    if (drops && offset >= data.size() / 2)
                        return false;
                    if (offset >= data.size()) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    return sink.write(data.data() + offset, std::min(chunk, data.size() - offset));
                });
        } else {
            const bool holds = folder == "hold";
            const bool drops = folder == "drop";
            response.set_content_provider(
                data.size(), "application/octet-stream",
                [this, data, holds, drops](size_t offset, size_t length, httplib::DataSink& sink) {
                    if (drops && offset >= data.size() / 2)
                        return false;
                    if (holds && offset > 0)
                        waitAtGate();
                    else if (offset > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(25));
                    return sink.write(data.data() + offset, std::min(chunk, length));
                });
        }
    }

    QByteArray body_;
};

class ModelDownloadTest : public SharedController {
protected:
    void SetUp() override {
        SharedController::SetUp();
        WhisperModel::replaceCatalogue({model, other});
        manager = std::make_unique<ModelManager>();
        // Also called while the manager is being destroyed, after reset() cleared the pointer.
        QObject::connect(manager.get(), &ModelManager::progressChanged, [this] {
            if (manager && manager->progress().contains(model.id))
                seen.push_back(manager->progress().value(model.id));
        });
    }

    void TearDown() override {
        manager.reset();
        WhisperModel::replaceCatalogue({});
        SharedController::TearDown();
    }

    void useBase(const std::string& base) {
        UserDefaults::standard().set(ModelManager::baseURLSetting.key, base);
    }

    // Starts the download and waits until it has ended.
    void downloadAndWait(const WhisperModel& m) {
        manager->download(m);
        ASSERT_TRUE(manager->progress().contains(m.id));
        ASSERT_TRUE(eventually([&] { return !manager->progress().contains(m.id); }, 20000));
    }

    static QString partial(const WhisperModel& m) { return m.path() + u".download"_s; }

    // An older installed copy of the same size that a failure must keep.
    void installOldCopy() {
        Paths::ensureDataDirectory();
        ASSERT_TRUE(writeFile(model.path(), QByteArray(body.size(), 'o')));
    }

    const QByteArray body = modelBody();
    const WhisperModel model{u"ggml-test.bin"_s, u"Test"_s, u"Zum Testen."_s, body.size(), digestOf(body)};
    const WhisperModel other{u"ggml-other.bin"_s, u"Anderes"_s, u"Auch zum Testen."_s, 4096,
                             QString(64, u'0')};
    Repository repository{body};
    std::unique_ptr<ModelManager> manager;
    std::vector<double> seen; // the model's progress at each change
};

TEST_F(ModelDownloadTest, ProgressRisesToTheEndAndTheVerifiedFileIsInstalled) {
    // Without a length the catalogue size is the denominator.
    for (const char* folder : {"files", "chunked"}) {
        SCOPED_TRACE(folder);
        wipeUserData();
        seen.clear();
        engine->restarts = 0;
        useBase(repository.base(folder));

        downloadAndWait(model);

        EXPECT_FALSE(manager->errors().contains(model.id));
        ASSERT_GE(seen.size(), 4u) << "progress should show while the file arrives";
        EXPECT_EQ(seen.front(), 0.0);
        EXPECT_LT(seen[1], 0.5);
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
        EXPECT_EQ(seen.back(), 1.0);
        EXPECT_EQ(readFile(model.path()), body);
        EXPECT_FALSE(QFileInfo::exists(partial(model)));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(model.path()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(model.isInstalled());
        // The first model the user gets becomes the chosen one.
        EXPECT_EQ(UserDefaults::standard().get<QString>("whisperModel"), model.id);
        EXPECT_EQ(engine->restarts, 1);
    }
}

TEST_F(ModelDownloadTest, AVerifiedDownloadIsChosenOnlyWhenNothingElseIs) {
    struct Case {
        const char* name;
        std::optional<QString> chosen;
        bool otherInstalled;
        bool oldCopy;
        QString expectedChoice;
        int restarts;
    };
    const Case cases[] = {
        {"nothing chosen", std::nullopt, true, false, model.id, 1},
        {"another installed model chosen", other.id, true, false, other.id, 0},
        {"the chosen model downloaded again", model.id, true, true, model.id, 1},
        // The choice names a missing file, so the download is the model in effect.
        {"the chosen model is not installed", other.id, false, false, model.id, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wipeUserData();
        engine->restarts = 0;
        useBase(repository.base("files"));
        if (c.chosen)
            UserDefaults::standard().set("whisperModel", c.chosen->toStdString());
        Paths::ensureDataDirectory();
        if (c.otherInstalled) {
            ASSERT_TRUE(writeFile(other.path(), QByteArray(other.bytes, 'a')));
        }
        if (c.oldCopy)
            installOldCopy();

        downloadAndWait(model);

        EXPECT_EQ(readFile(model.path()), body);
        EXPECT_EQ(UserDefaults::standard().get<QString>("whisperModel"), c.expectedChoice);
        EXPECT_EQ(engine->restarts, c.restarts);
    }
}

TEST_F(ModelDownloadTest, ASecondDownloadOfTheSameModelWhileOneRunsIsIgnored) {
    useBase(repository.base("hold"));
    manager->download(model);
    ASSERT_TRUE(eventually([&] { return repository.count("/hold/ggml-test.bin") == 1; }, 5000));
    manager->download(model);
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(partial(model)); }, 5000));

    // The partial file is the user's alone while it grows.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(partial(model)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(model.isInstalled());

    repository.openGate();
    ASSERT_TRUE(eventually([&] { return !manager->progress().contains(model.id); }, 10000));
    EXPECT_EQ(repository.count("/hold/ggml-test.bin"), 1);
    EXPECT_EQ(readFile(model.path()), body);
    EXPECT_FALSE(manager->errors().contains(model.id));
}

TEST_F(ModelDownloadTest, AFailureKeepsTheInstalledCopyAndTellsWhy) {
    const QString corrupt = u"Der Download ist beschädigt. Versuch es bitte noch mal."_s;
    const QString broken = u"Download fehlgeschlagen: Die Netzwerkverbindung wurde unterbrochen."_s;
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(freePort()) + "/";
    struct Case {
        const char* name;
        std::string base;
        QString message;
    };
    const Case cases[] = {
        {"other bytes", repository.base("wrong"), corrupt},
        {"an HTML error page", repository.base("missing"), corrupt},
        {"the connection drops half way", repository.base("drop"), broken},
        {"the connection drops half way without a length", repository.base("dropchunked"), broken},
        // The catalogue knows the size: more is refused before it fills the disk.
        {"more bytes than the catalogue size, without end", repository.base("endless"), corrupt},
        {"a length one byte above the catalogue size", repository.base("longer"), corrupt},
        {"a length of 10 GB", repository.base("huge"), corrupt},
        {"nobody listens", closedPort,
         u"Download fehlgeschlagen: Es konnte keine Verbindung zum Server hergestellt werden."_s},
        {"redirects without end", repository.base("loop"),
         u"Download fehlgeschlagen: Zu viele Weiterleitungen."_s},
        {"no address", "kein Ort/", u"Download fehlgeschlagen: Die Adresse wird nicht unterstützt."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wipeUserData();
        useBase(c.base);
        installOldCopy();

        downloadAndWait(model);

        EXPECT_EQ(manager->errors().value(model.id), c.message);
        EXPECT_EQ(readFile(model.path()), QByteArray(body.size(), 'o'));
        EXPECT_FALSE(QFileInfo::exists(partial(model)));
        EXPECT_FALSE(UserDefaults::standard().get<QString>("whisperModel"));
        EXPECT_EQ(engine->restarts, 0);
    }

    // The next attempt starts clean and can succeed.
    useBase(repository.base("files"));
    manager->download(model);
    EXPECT_FALSE(manager->errors().contains(model.id));
    ASSERT_TRUE(eventually([&] { return !manager->progress().contains(model.id); }, 10000));
    EXPECT_EQ(readFile(model.path()), body);
}

TEST_F(ModelDownloadTest, AMirrorThatOnlyTricklesFailsOnceItStaysBelowTheFloor) {
    installOldCopy();
    useBase(repository.base("trickle"));
    // Four bytes a second against a floor of a kilobyte a second over two.
    manager->setTransferFloor({1024, 2});
    downloadAndWait(model);
    EXPECT_EQ(manager->errors().value(model.id),
              u"Download fehlgeschlagen: Zeitüberschreitung bei der Anforderung."_s);
    EXPECT_EQ(readFile(model.path()), QByteArray(body.size(), 'o'));
    EXPECT_FALSE(QFileInfo::exists(partial(model)));
}

TEST_F(ModelDownloadTest, RedirectsAreFollowedToTheFile) {
    useBase(repository.base("hop1"));
    downloadAndWait(model);
    EXPECT_FALSE(manager->errors().contains(model.id));
    EXPECT_EQ(readFile(model.path()), body);
    const std::vector<std::string> expected{"/hop1/ggml-test.bin", "/hop2/ggml-test.bin",
                                            "/files/ggml-test.bin"};
    EXPECT_EQ(repository.paths(), expected);
}

TEST_F(ModelDownloadTest, ShutdownCancelsARunningDownloadAndRemovesItsPartialFile) {
    installOldCopy();
    useBase(repository.base("hold"));
    manager->download(model);
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(partial(model)); }, 5000));

    manager->shutdown();

    EXPECT_FALSE(QFileInfo::exists(partial(model)));
    EXPECT_TRUE(manager->progress().isEmpty());
    EXPECT_EQ(readFile(model.path()), QByteArray(body.size(), 'o'));
    // Nothing starts after it.
    manager->download(model);
    EXPECT_TRUE(manager->progress().isEmpty());
}

// A name server that never answers: the lookup of the repository's host
// hangs, and quitting must not wait for it.
TEST_F(ModelDownloadTest, ShutdownDoesNotWaitForAHungNameLookup) {
    SilentNameServer names;
    if (!names.ready())
        GTEST_SKIP() << "no namespaces for a silent name server: " << names.error();
    useBase("http://models.sag-werk.test/");
    manager->download(model);
    ASSERT_TRUE(names.queried(5000)) << "the host was never looked up";
    ASSERT_TRUE(QFileInfo::exists(partial(model)));

    QElapsedTimer timer;
    timer.start();
    manager->shutdown();
    // The lookup itself would hang for half a minute.
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(QFileInfo::exists(partial(model)));
    EXPECT_TRUE(manager->progress().isEmpty());
}

// What a run ended by force leaves behind is removed at the next start; the
// installed models and everything that is not a plain partial download stay.
TEST_F(ModelDownloadTest, LeftoverPartialDownloadsAreRemovedAtStart) {
    const QString folder = Paths::dataDirectory() + u"/"_s;
    Paths::ensureDataDirectory();
    const QString outside = temporaryHome() + u"/outside.bin.download"_s;
    ASSERT_TRUE(writeFile(outside, "not ours"));
    struct Entry {
        QString name;
        bool removed;
    };
    const Entry entries[] = {
        {model.id + u".download"_s, true},
        {u"ggml-gone-from-the-catalogue.bin.download"_s, true},
        {model.id, false},
        {u"config.json"_s, false},
        {u"notes.download"_s, false},
        {u"link.bin.download"_s, false}, // not ours, and never followed
        {u"folder.bin.download"_s, false},
    };
    for (const Entry& e : entries) {
        if (e.name == u"link.bin.download"_s) {
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                                QFile::encodeName(folder + e.name).constData()),
                      0);
        } else if (e.name == u"folder.bin.download"_s) {
            ASSERT_TRUE(QDir().mkpath(folder + e.name));
        } else {
            ASSERT_TRUE(writeFile(folder + e.name, "x"));
        }
    }

    ModelManager::removeLeftoverDownloads();

    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(QFileInfo(folder + e.name).exists() || QFileInfo(folder + e.name).isSymLink(), !e.removed);
    }
    EXPECT_EQ(readFile(outside), "not ours");
}

// An HTTPS server whose certificate nobody vouches for: openssl's own test
// server with a certificate made on the spot.
TEST_F(ModelDownloadTest, AnUnverifiedCertificateIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess make;
    make.setWorkingDirectory(dir.path());
    make.start(u"openssl"_s,
               {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, u"key.pem"_s,
                u"-out"_s, u"cert.pem"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-days"_s, u"1"_s});
    ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0)
        << make.readAllStandardError().toStdString();
    ASSERT_TRUE(writeFile(dir.filePath(model.id), body));

    const std::uint16_t port = freePort();
    QProcess server;
    server.setWorkingDirectory(dir.path());
    server.start(u"openssl"_s, {u"s_server"_s, u"-quiet"_s, u"-WWW"_s, u"-accept"_s,
                                u"127.0.0.1:"_s + QString::number(port), u"-cert"_s, u"cert.pem"_s, u"-key"_s,
                                u"key.pem"_s});
    ASSERT_TRUE(server.waitForStarted(5000));
    ASSERT_TRUE(eventually(
        [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            return listening;
        },
        10000));

    installOldCopy();
    useBase("https://127.0.0.1:" + std::to_string(port) + "/");
    downloadAndWait(model);
    server.kill();
    server.waitForFinished(5000);

    EXPECT_EQ(manager->errors().value(model.id),
              u"Download fehlgeschlagen: Das Zertifikat des Servers ist ungültig."_s);
    EXPECT_EQ(readFile(model.path()), QByteArray(body.size(), 'o'));
    EXPECT_FALSE(QFileInfo::exists(partial(model)));
}

TEST(ModelDigestTest, MatchesAnIndependentDigestAcrossChunkBoundaries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray large(8 * 1024 * 1024 + 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 7) ^ (i >> 11));
    for (const QByteArray& data : {QByteArray(), QByteArray("abc"), large}) {
        SCOPED_TRACE(data.size());
        const QString path = dir.filePath(u"model.bin"_s);
        ASSERT_TRUE(writeFile(path, data));
        EXPECT_EQ(ModelManager::sha256(path), digestOf(data));
    }
    EXPECT_EQ(ModelManager::sha256(dir.filePath(u"model.bin"_s)).value_or(QString()).size(), 64);
    EXPECT_FALSE(ModelManager::sha256(dir.filePath(u"missing.bin"_s)));
    const std::atomic_bool stopped{true};
    EXPECT_FALSE(ModelManager::sha256(dir.filePath(u"model.bin"_s), &stopped));
}

} // namespace
} // namespace sagwerk::test
