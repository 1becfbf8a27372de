// The program users start: hands a second start over to the running instance
// with plain system calls, or runs the full program (with the GUI libraries)
// from the same folder. It links nothing of Qt, so the hand-over does not
// wait on loading them.
//
// It only takes the quick way: whoever holds the instance lock decides, and
// the full program repeats the whole protocol (lock, socket, peer check, a
// quitting instance, another display) whenever no instance took the start here.

#include "platform/linux/InstanceSocket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/un.h>
#include <unistd.h>

using namespace sagwerk;

namespace {

std::string ownFolder() {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    const std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool handedOver() {
    sockaddr_un socket{};
    if (!InstanceSocket::address(InstanceSocket::socketPath(), socket))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const char* display = std::getenv("DISPLAY");
    return InstanceSocket::askToReopen(socket, display ? display : "", deadline) ==
           InstanceSocket::Answer::ok;
}

} // namespace

int main(int argc, char** argv) {
    // Any argument (the microphone self-test) is the full program's to read.
    if (argc <= 1 && handedOver())
        return 0;
    const std::string program = ownFolder() + "/" + InstanceSocket::appProgramName;
    // The same process and arguments: whoever waits on this process waits on the program.
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "sag-werk: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
