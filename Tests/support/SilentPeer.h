/*
 * Plays a stalled peer: a loopback TCP listener on a port the kernel picks, served by one
 * background thread. The thread polls an eventfd, the listener and every accepted connection,
 * counts accepts and appends every byte it reads to one buffer. mutex_ guards that buffer and the
 * count, which the test thread reads through received() and connections(). The destructor wakes
 * the thread through the eventfd, joins it, and only then closes the connections the thread held.
 */
#pragma once

#include <QString>

#include <arpa/inet.h>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sagwerk::test {

// A hung peer (a runner, a server): it accepts every connection and reads
// what arrives, but never answers and never closes one.
class SilentPeer final {
public:
    SilentPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed address leaves the port at 0, so bind takes a free one and getsockname reads
        // it back. On any failure the constructor returns with port_ still 0, and with no eventfd
        // and no thread.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        wake_ = ::eventfd(0, EFD_CLOEXEC);
        // Started last, once listener_, port_ and wake_ are set, since serve() reads them without
        // a lock.
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentPeer() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            // Any nonzero count makes the eventfd readable, which ends serve() at its next poll.
            [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        // Read here only after the join, since while the thread runs only it changes this list.
        for (const int fd : connections_)
            ::close(fd);
        if (wake_ >= 0)
            ::close(wake_);
        if (listener_ >= 0)
            ::close(listener_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool ready() const { return port_ != 0; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

    // Everything received so far contains `text`.
    bool received(const std::string& text) {
        std::lock_guard guard(mutex_);
        return received_.find(text) != std::string::npos;
    }

    // Connections taken so far.
    int connections() {
        std::lock_guard guard(mutex_);
        return accepted_;
    }

private:
    void serve() {
        for (;;) {
            // Rebuilt on each pass because connections come and go. Index 0 is the wake-up, 1 is
            // the listener and 2 onwards are the connections, as the checks below assume.
            std::vector<pollfd> watched{{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const int fd : connections_)
                watched.push_back({fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0)
                continue;
            if (watched[0].revents)
                return;
            if (watched[1].revents) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    connections_.push_back(fd);
                    std::lock_guard guard(mutex_);
                    ++accepted_;
                }
            }
            for (std::size_t i = 2; i < watched.size(); ++i) {
                if (!watched[i].revents)
                    continue;
                char buffer[4096];
                // A read of 0 bytes, or an error, drops and closes the connection. Erasing from
                // connections_ leaves the entries of watched that this loop walks unchanged.
                const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    std::lock_guard guard(mutex_);
                    received_.append(buffer, static_cast<std::size_t>(got));
                } else {
                    // The program let go; its end of the connection is closed.
                    std::erase(connections_, watched[i].fd);
                    ::close(watched[i].fd);
                }
            }
        }
    }

    int listener_ = -1;
    int wake_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    std::vector<int> connections_; // the serving thread's own
    std::mutex mutex_;
    std::string received_;
    int accepted_ = 0;
};

} // namespace sagwerk::test
