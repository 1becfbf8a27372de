#pragma once

// A local stand-in for the LLM runner: answers every POST to its port as the
// test tells it, or holds the answer back until it ends.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sagwerk::test {

// Answers every POST as told and keeps what it was sent.
class RunnerStandIn {
public:
    struct Request {
        std::string path;
        std::string contentType;
        std::string body;
    };
    struct Answer {
        int status = 200;
        std::string body;
        bool hang = false; // answer only when the test ends
    };

    RunnerStandIn() {
        server_.set_keep_alive_max_count(1);
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Answer answer;
            {
                std::lock_guard guard(mutex_);
                requests_.push_back({request.path, request.get_header_value("Content-Type"), request.body});
                answer = answer_;
            }
            if (answer.hang) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return stopping_; });
            }
            response.status = answer.status;
            response.set_content(answer.body, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("the stand-in found no port");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Stopping a server that is not running yet does nothing.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~RunnerStandIn() {
        {
            std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        released_.notify_all();
        server_.stop();
        thread_.join();
    }

    QString endpoint() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port_); }

    void answer(Answer answer) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(answer);
    }

    // A 200 with the text as the chat answer's content.
    void answerWith(const QString& content) {
        answer({200, nlohmann::json{{"model", "gemma3:4b"},
                                    {"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}
                         .dump()});
    }

    std::vector<Request> requests() {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    Answer answer_;
    std::vector<Request> requests_;
};

} // namespace sagwerk::test
