#pragma once

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sagwerk::test {

// A local HTTP server on the loopback address playing a peer of the program
// (the model repository, the LLM runner). Register the routes on `server`,
// then start(). Handlers that must hold their answer wait at the gate until
// the test opens it or the stand-in goes away.
class HttpStandIn {
public:
    httplib::Server server;

    HttpStandIn() = default;
    HttpStandIn(const HttpStandIn&) = delete;
    HttpStandIn& operator=(const HttpStandIn&) = delete;

    ~HttpStandIn() {
        openGate();
        server.stop();
        if (thread_.joinable())
            thread_.join();
    }

    void start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("the stand-in found no port");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        // Stopping a server that is not running yet does nothing.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int port() const { return port_; }

    void waitAtGate() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return gateOpen_; });
    }

    void openGate() {
        {
            std::lock_guard guard(mutex_);
            gateOpen_ = true;
        }
        opened_.notify_all();
    }

    // The paths asked for, in order.
    void record(const std::string& path) {
        std::lock_guard guard(mutex_);
        paths_.push_back(path);
    }
    std::vector<std::string> paths() {
        std::lock_guard guard(mutex_);
        return paths_;
    }
    int count(const std::string& path) {
        std::lock_guard guard(mutex_);
        int n = 0;
        for (const auto& p : paths_)
            n += p == path ? 1 : 0;
        return n;
    }

private:
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool gateOpen_ = false;
    std::vector<std::string> paths_;
};

// The model repository: a file under models/, its first half at once and the
// rest once the gate opens, so a download can be watched while it runs.
// Serves `body` under any name, or only under `only` (404 for others).
class ModelRepository final : public HttpStandIn {
public:
    explicit ModelRepository(const QByteArray& body, std::string only = {})
        : body_(body.toStdString())
        , only_(std::move(only)) {
        server.Get("/models/(.+)", [this](const httplib::Request& request, httplib::Response& response) {
            record(request.path);
            if (!only_.empty() && request.matches[1] != only_) {
                response.status = 404;
                return;
            }
            response.set_content_provider(body_.size(), "application/octet-stream",
                                          [this](size_t offset, size_t, httplib::DataSink& sink) {
                                              const size_t half = body_.size() / 2;
                                              if (offset >= half)
                                                  waitAtGate();
                                              const size_t end = offset < half ? half : body_.size();
                                              return sink.write(body_.data() + offset, end - offset);
                                          });
        });
        start();
    }

    QString base() const { return address() + QStringLiteral("/models/"); }

private:
    std::string body_;
    std::string only_;
};

} // namespace sagwerk::test
