// What the speech-server client costs beyond the server's own work: reading a
// 10 s recording, building the multipart body and posting it to a stand-in
// that answers at once, next to `curl -F` (the command) and libcurl's own
// form builder doing the same upload. "ratio_to_curl_F" is the client's mean
// time over the command's; "ratio_to_curl_mime" over libcurl's form builder.

#include "support/TestFiles.h"
#include "engine/WhisperEngine.h"
#include "platform/PeerOwner.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <chrono>
#include <cmath>
#include <netinet/in.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// environ is handed to posix_spawn so the curl child runs with the same environment as the
// benchmark process.
extern char** environ;

using namespace sagwerk;

namespace {

// The client request takes its language and prompt from these, while curlCommand and curlMime
// spell "de" out themselves; change all three together or the ratios compare different requests.
const QString language = QStringLiteral("de");
const QString prompt = QStringLiteral("Glossar: Qt, sag-werk.");

// Reads each request whole and answers "ok" at once, one connection at a time
// as whisper-server does.
class InstantServer {
public:
    // Binds a listening socket on loopback, learns its port, and starts the serving thread; any
    // later request to that port is read whole and answered.
    InstantServer() {
        // SOCK_CLOEXEC keeps the listening socket out of every curl child that posix_spawn starts.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero here, so the kernel picks a free port; getsockname below reads
        // back which one.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0)
            throw std::runtime_error("stand-in: bind failed");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread uses this object, which lives in the function-local static Fixture, so it
        // outlives every benchmark.
        thread_ = std::thread([this] { run(); });
        thread_.detach(); // lives as long as the benchmark program
    }

    // In host byte order, ready for Options::port and the URL.
    std::uint16_t port() const { return port_; }

private:
    // Serves forever, one connection at a time. A failed accept is simply retried. Each request is
    // read until the head plus Content-Length bytes have arrived, or the peer closes or errors.
    // Then it sends a fixed reply and closes.
    void run() {
        std::string request;
        char buffer[1 << 16];
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            request.clear();
            // npos means the full length is not yet known. The loop keeps reading until the blank
            // line that ends the head has been seen. Example: a head ending at offset 200 with
            // "Content-Length: 1000" gives total = 200 + 4 + 1000 = 1204.
            size_t total = std::string::npos;
            while (request.size() < total) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
                const size_t headEnd = request.find("\r\n\r\n");
                if (total == std::string::npos && headEnd != std::string::npos) {
                    // The header is matched exactly and case-sensitively. If it is missing, find
                    // gives npos, which is never below headEnd, so the body counts as 0. A match
                    // found only inside the body is also ignored.
                    const size_t at = request.find("Content-Length: ");
                    const size_t body = at < headEnd ? std::stoul(request.substr(at + 16)) : 0;
                    total = headEnd + 4 + body;
                }
            }
            // Built once; Content-Length 3 covers "ok\n", and "Connection: close" tells the client
            // not to reuse the socket.
            static const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: "
                "close\r\n\r\nok\n";
            // MSG_NOSIGNAL turns a write to an already closed peer into an error return instead of
            // a SIGPIPE that would end the benchmark; the result is ignored.
            [[maybe_unused]] auto sent = ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// The stand-in runs in this process, so it is ours; the real check reads the
// kernel's socket table and is not part of this figure.
class SameUser final : public PeerOwner {
public:
    // Ignores both ports and reports the current user, so the engine's ownership check always sees
    // its own server.
    std::optional<uid_t> serverOwner(std::uint16_t, std::uint16_t) const override { return ::getuid(); }
};

// Members are built in declaration order: the server first, then the temporary folder the
// recording is written into. The constructor body relies on both.
struct Fixture {
    InstantServer server;
    QTemporaryDir dir;
    QString wav;
    QByteArray url;

    Fixture() {
        // Ten seconds of audio.
        const QByteArray data = test::makeWav(10); // 16-bit mono at 16 kHz, as the recorder writes it
        wav = dir.filePath(QStringLiteral("diktat.wav"));
        QFile file(wav);
        // A short write counts as failure as well as a failed open.
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            throw std::runtime_error("cannot write the recording");
        // The server never looks at the path, so any path would be accepted; "/inference" keeps
        // the request shaped like a real one.
        url = "http://127.0.0.1:" + QByteArray::number(server.port()) + "/inference";
    }
};

// Built on the first call from any benchmark and shared for the rest of the process.
Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// The file is read on every call, so its read time is counted, as it is for curl, which also reads
// the file itself.
void clientUpload(const WhisperEngine& engine) {
    QFile file(fixture().wav);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the recording");
    const auto answer = engine.post(WhisperEngine::makeRequest(file.readAll(), language, prompt));
    // Both the transport code and the HTTP status must succeed. Otherwise the benchmark stops
    // rather than timing a failed upload.
    if (answer.curlCode != 0 || answer.status != 200)
        throw std::runtime_error("upload failed");
}

void curlCommand() {
    // In a -F value, "@" makes curl attach the file's contents. ";filename" and ";type" set the
    // part's name and content type, the same as the curlMime file part.
    const QByteArray file = "file=@" + fixture().wav.toLocal8Bit() + ";filename=diktat.wav;type=audio/wav";
    const QByteArray promptField = "prompt=" + prompt.toUtf8();
    // -s silences progress, -f makes an HTTP error give a nonzero exit, and -o /dev/null discards
    // the reply. An empty "Expect:" header stops curl from waiting for a 100 Continue that
    // InstantServer never sends.
    const char* argv[] = {"curl",
                          "-s",
                          "-f",
                          "-o",
                          "/dev/null",
                          "-H",
                          "Expect:",
                          "-F",
                          "response_format=text",
                          "-F",
                          "temperature=0.0",
                          "-F",
                          "language=de",
                          "-F",
                          promptField.constData(),
                          "-F",
                          file.constData(),
                          fixture().url.constData(),
                          nullptr};
    pid_t pid = -1;
    // A fixed path with no PATH search. The timing includes process start-up.
    if (posix_spawn(&pid, "/usr/bin/curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot run curl");
    // Only a normal exit with code 0 counts; a signal or any curl error throws.
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("curl failed");
}

// A fresh handle and form are built on every call, so their setup and teardown are part of the
// timed cost, as for the client.
void curlMime() {
    CURL* curl = curl_easy_init();
    curl_mime* form = curl_mime_init(curl);
    const auto field = [&](const char* name, const char* value) {
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, name);
        curl_mime_data(part, value, CURL_ZERO_TERMINATED);
    };
    field("response_format", "text");
    field("temperature", "0.0");
    field("language", "de");
    const QByteArray promptBytes = prompt.toUtf8();
    field("prompt", promptBytes.constData());
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "file");
    curl_mime_filedata(part, fixture().wav.toLocal8Bit().constData());
    curl_mime_filename(part, "diktat.wav");
    curl_mime_type(part, "audio/wav");
    // A header given with an empty value removes it, the same as -H "Expect:" in curlCommand.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, fixture().url.constData());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Returning size * count tells libcurl that all bytes were taken, so the reply is dropped
    // instead of going to stdout; returning less would abort the transfer. The unary + turns the
    // captureless lambda into the plain function pointer that the variadic setopt needs.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; });
    long status = 0;
    const CURLcode result = curl_easy_perform(curl);
    // Read before the handle is cleaned up; it stays 0 if no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Everything is freed before the result is checked, so a failed upload leaks nothing.
    curl_slist_free_all(headers);
    curl_mime_free(form);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status != 200)
        throw std::runtime_error("libcurl upload failed");
}

// Calls fixture() inside the options lambda, so the server exists and its port is known before the
// engine is built once.
WhisperEngine& engine() {
    static WhisperEngine shared([] {
        WhisperEngine::Options options;
        options.port = fixture().server.port();
        options.peerOwner = std::make_shared<SameUser>();
        return options;
    }());
    return shared;
}

// Mean seconds of one call, over a fixed number of runs after a warm-up.
template <typename F> double meanSeconds(F&& call, int runs = 40) {
    // One untimed call first, so a first-call cost does not count toward the mean.
    call();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        call();
    // Total over runs, e.g. 40 runs taking 0.2 s in all give 0.005 s per call.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// The state loop is timed by the benchmark library. The ratio counters come from separate
// meanSeconds runs after it. Example: client 0.004 s against command 0.010 s gives ratio_to_curl_F
// 0.4.
void BM_ClientUpload(benchmark::State& state) {
    WhisperEngine& e = engine();
    for (auto _ : state)
        clientUpload(e);
    // The baselines, measured once in the same conditions.
    static const double command = meanSeconds(curlCommand);
    // Static, so both baselines are measured only on the first run of this function. The client
    // mean is measured again each time, so repeated runs compare against the same baselines.
    static const double mime = meanSeconds(curlMime);
    const double client = meanSeconds([&] { clientUpload(e); });
    state.counters["ratio_to_curl_F"] = client / command;
    state.counters["ratio_to_curl_mime"] = client / mime;
    // Reported only as context for the figures above.
    state.counters["recording_bytes"] = static_cast<double>(QFile(fixture().wav).size());
}
// Registers the benchmark and reports its times in microseconds.
BENCHMARK(BM_ClientUpload)->Unit(benchmark::kMicrosecond);

// Only the part the client adds: the body, without the network.
void BM_ClientBuildsBody(benchmark::State& state) {
    QFile file(fixture().wav);
    file.open(QIODevice::ReadOnly);
    // Read once before the loop, so only body building is timed.
    const QByteArray wav = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(WhisperEngine::makeRequest(wav, language, prompt));
}
BENCHMARK(BM_ClientBuildsBody)->Unit(benchmark::kMicrosecond);

// Each iteration starts a full curl process.
void BM_CurlCommand(benchmark::State& state) {
    for (auto _ : state)
        curlCommand();
}
BENCHMARK(BM_CurlCommand)->Unit(benchmark::kMicrosecond);

// Each iteration builds, posts and frees one libcurl form.
void BM_CurlMime(benchmark::State& state) {
    for (auto _ : state)
        curlMime();
}
BENCHMARK(BM_CurlMime)->Unit(benchmark::kMicrosecond);

} // namespace
