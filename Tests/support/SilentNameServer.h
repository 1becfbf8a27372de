#pragma once

// A name server that takes every query and never answers, so that a host
// name lookup hangs for the resolver's whole timeout as it does on a network
// that drops its DNS traffic. The calling thread, and every thread or process
// it starts afterwards, gets a network namespace of its own (only loopback)
// and a mount namespace in which /etc/resolv.conf names this server. Needs
// the rights to make namespaces (root); the old ones return at the end.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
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
        if (entered_) {
            ::setns(oldNet_, CLONE_NEWNET);
            ::setns(oldMounts_, CLONE_NEWNS);
        }
        if (oldNet_ >= 0)
            ::close(oldNet_);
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
        oldNet_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        oldMounts_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (oldNet_ < 0 || oldMounts_ < 0 || !folder_.isValid())
            return fail("cannot keep the current namespaces");
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            return fail(std::string("unshare: ") + std::strerror(errno));
        entered_ = true;
        // Nothing mounted here may reach the rest of the machine.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail(std::string("private mounts: ") + std::strerror(errno));
        if (!loopbackUp())
            return fail("no loopback");

        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return fail(std::string("bind: ") + std::strerror(errno));

        const QByteArray file = QFile::encodeName(folder_.filePath(QStringLiteral("resolv.conf")));
        const std::string text =
            "nameserver 127.0.0.1\noptions timeout:" + std::to_string(lookupSeconds) + " attempts:1\n";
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

    static bool loopbackUp() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP;
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        if (fd >= 0)
            ::close(fd);
        return up;
    }

    QTemporaryDir folder_;
    int oldNet_ = -1;
    int oldMounts_ = -1;
    int socket_ = -1;
    bool entered_ = false;
    bool ready_ = false;
    std::string error_;
};

} // namespace sagwerk::test
