#pragma once

// A name server that takes every query and never answers, so that a host
// name lookup hangs for the resolver's whole timeout as it does on a network
// that drops its DNS traffic. It listens on a loopback address of its own;
// the calling thread, and every thread or process it starts afterwards, gets
// a mount namespace in which /etc/resolv.conf names it. Needs the rights to
// make namespaces and to take port 53 (root); the old namespace returns at
// the end.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace sagwerk::test {

class SilentNameServer final {
public:
    // A lookup that hangs this long before the resolver gives up.
    static constexpr int lookupSeconds = 30;

    SilentNameServer() { ready_ = enter(); }

    ~SilentNameServer() {
        if (socket_ >= 0)
            ::close(socket_);
        if (entered_)
            ::setns(oldMounts_, CLONE_NEWNS);
        if (oldMounts_ >= 0)
            ::close(oldMounts_);
    }

    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }

    // Whether a query arrived within `limitMs`: a lookup is under way.
    bool queried(int limitMs) {
        pollfd wait{socket_, POLLIN, 0};
        if (::poll(&wait, 1, limitMs) != 1)
            return false;
        char packet[512];
        return ::recv(socket_, packet, sizeof packet, 0) > 0;
    }

private:
    bool enter() {
        oldMounts_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (oldMounts_ < 0 || !folder_.isValid())
            return fail("cannot keep the current mount namespace");

        // An address of the loopback range that no other server uses.
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        bool bound = false;
        for (unsigned last = 1; socket_ >= 0 && !bound && last < 255; ++last) {
            const unsigned host =
                (127u << 24) | (53u << 16) | ((static_cast<unsigned>(::getpid()) & 0xffu) << 8) | last;
            address.sin_addr.s_addr = htonl(host);
            bound = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        if (!bound)
            return fail(std::string("bind: ") + std::strerror(errno));
        char name[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, name, sizeof name);

        if (::unshare(CLONE_NEWNS) != 0)
            return fail(std::string("unshare: ") + std::strerror(errno));
        entered_ = true;
        // Nothing mounted here may reach the rest of the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail(std::string("private mounts: ") + std::strerror(errno));

        const QByteArray file = QFile::encodeName(folder_.filePath(QStringLiteral("resolv.conf")));
        const std::string text = std::string("nameserver ") + name +
                                 "\noptions timeout:" + std::to_string(lookupSeconds) + " attempts:1\n";
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written =
            fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0)
            ::close(fd);
        if (!written || ::mount(file.constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            return fail(std::string("resolv.conf: ") + std::strerror(errno));
        return true;
    }

    bool fail(std::string error) {
        error_ = std::move(error);
        return false;
    }

    QTemporaryDir folder_;
    int oldMounts_ = -1;
    int socket_ = -1;
    bool entered_ = false;
    bool ready_ = false;
    std::string error_;
};

} // namespace sagwerk::test
