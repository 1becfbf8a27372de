#include "platform/linux/InstanceSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace sagwerk::InstanceSocket {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The data folder as the stores name it: XDG_DATA_HOME when absolute, else
// below the home folder.
std::string dataDirectory() {
    const std::string data = environment("XDG_DATA_HOME");
    if (!data.empty() && data.front() == '/')
        return data + "/sag-werk";
    std::string home = environment("HOME");
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    if (home.empty())
        home = "/";
    return home + "/.local/share/sag-werk";
}

std::string hostName() {
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

// The runtime folder is the user's alone; without it the shared /tmp would
// let another user's file decide whether a start runs guarded, so the data
// folder takes its place. A home shared by several machines shares that
// folder: the host keeps their instances apart.
std::string namePrefix() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (isDirectory(runtime))
        return runtime + "/sag-werk-" + std::to_string(::getuid());
    return dataDirectory() + "/sag-werk-" + hostName();
}

// One instance per X display: a second desktop session of the same user gets its own.
std::string displaySuffix() {
    std::string display = environment("DISPLAY");
    for (char& c : display)
        if (c == '/')
            c = '_';
    return display.empty() ? std::string() : "-" + display;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

std::string socketPath() {
    return namePrefix() + displaySuffix() + ".sock";
}

std::string runningLockPath() {
    return namePrefix() + ".running.lock";
}

bool address(const std::string& path, sockaddr_un& result) {
    result = {};
    result.sun_family = AF_UNIX;
    if (path.size() >= sizeof(result.sun_path))
        return false;
    std::memcpy(result.sun_path, path.data(), path.size());
    return true;
}

bool peerIsUs(int fd) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

Answer askToReopen(const sockaddr_un& socket, std::chrono::steady_clock::time_point deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Answer::refused;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&socket), sizeof(socket)) != 0)
        return errno == ENOENT || errno == ECONNREFUSED ? Answer::nobodyListens : Answer::refused;
    // Only our own user's answer counts.
    if (!peerIsUs(fd))
        return Answer::refused;
    const std::size_t requestLength = std::strlen(reopenRequest);
    if (::send(fd, reopenRequest, requestLength, MSG_NOSIGNAL) != static_cast<ssize_t>(requestLength))
        return Answer::refused;
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Answer::refused;
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            return Answer::refused;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer.rfind(okAnswer, 0) == 0 ? Answer::ok : Answer::refused;
}

} // namespace sagwerk::InstanceSocket
