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

// The runtime folder only when it is the user's alone: one that others may
// write to (XDG_RUNTIME_DIR pointed at /tmp) would let another user's file
// decide whether a start runs guarded, so the data folder takes its place.
// A home shared by several machines shares that folder: the host keeps
// their instances apart.
std::string namePrefix() {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    struct stat info {};
    if (!runtime.empty() && runtime.front() == '/' && ::stat(runtime.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 022) == 0)
        return runtime + "/sag-werk-" + std::to_string(::getuid());
    return dataDirectory() + "/sag-werk-" + hostName();
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

std::string socketPath() {
    return namePrefix() + ".sock";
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

std::string displayKey(const std::string& display) {
    // [protocol/]host:number[.screen]
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return {};
    std::string host = display.substr(0, colon);
    // DECnet spells it host::number.
    if (!host.empty() && host.back() == ':')
        host.pop_back();
    if (const std::size_t slash = host.rfind('/'); slash != std::string::npos)
        host.erase(0, slash + 1);
    host = lowerCase(host);
    const std::string rest = display.substr(colon + 1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    const std::string number = rest.substr(0, digits);
    if (number.empty() || number.size() > 9 || (digits != std::string::npos && rest[digits] != '.'))
        return {};
    if (host == "unix" || host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]" ||
        host == lowerCase(hostName()))
        host.clear();
    return host + ":" + std::to_string(std::stoul(number));
}

bool sameDisplay(const std::string& a, const std::string& b) {
    const std::string key = displayKey(a);
    return !key.empty() && key == displayKey(b);
}

std::string reopenRequest(const std::string& display) {
    return std::string(reopenCommand) + " " + display + "\n";
}

std::string elsewhereLine(const std::string& display) {
    return std::string(elsewhereAnswer) + " " + display + "\n";
}

Answer askToReopen(const sockaddr_un& socket, const std::string& display,
                   std::chrono::steady_clock::time_point deadline, std::string* runningDisplay) {
    // A display name with a line break would end the request early.
    if (display.find('\n') != std::string::npos)
        return Answer::refused;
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
    const std::string request = reopenRequest(display);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return Answer::nobodyListens;
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Answer::refused;
        char buffer[256];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        // Closed without an answer: the instance let go of its socket, as it
        // does when it begins to quit.
        if (got <= 0)
            return Answer::nobodyListens;
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() > 4096)
            return Answer::refused;
    }
    answer.erase(answer.find('\n') + 1);
    if (answer == okAnswer)
        return Answer::ok;
    const std::string elsewhere = std::string(elsewhereAnswer) + " ";
    if (answer.rfind(elsewhere, 0) == 0) {
        if (runningDisplay)
            *runningDisplay = answer.substr(elsewhere.size(), answer.size() - elsewhere.size() - 1);
        return Answer::otherDisplay;
    }
    return Answer::refused;
}

} // namespace sagwerk::InstanceSocket
