// A stand-in for whisper-server, started by the engine in its place. It takes
// the same command line; its behaviour comes from the "model" file:
//
//   line 1:  STATUS DROPS [CAPTURE] [delay=MS] [start=MS] [term=finish|linger]
//   rest:    the answer's body, as bytes, up to the first NUL byte (zeros
//            after it pad the file to a catalogue model's size)
//
// GET / answers 200 at once. POST /inference drops the connection (a reset)
// for the first DROPS requests, then answers STATUS with the body. With
// CAPTURE, each request's head and body are written to that file as received.
// delay=MS holds each answer back that long (a slow recognition); start=MS
// opens the port only after that long (a model loading). SIGTERM while an
// answer is under way closes the port and then, with term=finish, lets the
// answer finish before ending, as whisper-server does; with term=linger, drops
// the connection and waits to be killed (a server slow to exit). Otherwise,
// and when idle, SIGTERM ends the stand-in at once.
//
// From the environment: SAGWERK_STANDIN_DELAY_MS holds each answer back that
// long (a slow recognition); SAGWERK_STANDIN_STARTS names a file that gets a
// line for each start.

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct Behaviour {
    int status = 200;
    int drops = 0;
    std::string capture;
    int delayMs = 0;
    int startMs = 0;
    std::string onTerminate; // "finish", "linger" or empty
    std::string body;
};

volatile sig_atomic_t lingers = 0;
volatile sig_atomic_t answering = -1; // the connection being answered
volatile sig_atomic_t terminating = 0;
int listener = -1;

// Closing with unread data and a zero linger time sends a reset.
void drop(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

void onTerminate(int) {
    if (answering < 0)
        ::_exit(0);
    terminating = 1;
    ::close(listener);
    if (lingers) {
        drop(answering);
        for (;;)
            ::pause();
    }
}

bool readBehaviour(const std::string& path, Behaviour& behaviour) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string first;
    std::getline(file, first);
    std::istringstream words(first);
    if (!(words >> behaviour.status >> behaviour.drops))
        return false;
    for (std::string word; words >> word;) {
        if (word.rfind("delay=", 0) == 0)
            behaviour.delayMs = std::atoi(word.c_str() + 6);
        else if (word.rfind("start=", 0) == 0)
            behaviour.startMs = std::atoi(word.c_str() + 6);
        else if (word.rfind("term=", 0) == 0)
            behaviour.onTerminate = word.substr(5);
        else
            behaviour.capture = word;
    }
    std::getline(file, behaviour.body, '\0');
    return true;
}

void sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

void answer(int fd, int status, const std::string& body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Stand-in\r\n";
    head += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    sendAll(fd, head + body);
}

// Waits that long; a signal does not cut the wait short.
void hold(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
}

size_t contentLength(const std::string& head) {
    const std::string key = "\r\ncontent-length:";
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find(key);
    return at == std::string::npos ? 0 : std::strtoul(head.c_str() + at + key.size(), nullptr, 10);
}

void serve(int client, Behaviour& behaviour, int& uploads) {
    std::string request;
    char buffer[65536];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ::close(client);
            return;
        }
        request.append(buffer, static_cast<size_t>(n));
        headEnd = request.find("\r\n\r\n");
    }
    if (request.rfind("POST /inference ", 0) != 0) {
        answer(client, 200, "<html>stand-in</html>");
        ::close(client);
        return;
    }
    if (uploads++ < behaviour.drops) {
        drop(client);
        return;
    }
    const size_t total = headEnd + 4 + contentLength(request.substr(0, headEnd + 2));
    while (request.size() < total) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    answering = client;
    if (!behaviour.capture.empty())
        std::ofstream(behaviour.capture, std::ios::binary) << request;
    int delayMs = behaviour.delayMs;
    if (const char* delay = std::getenv("SAGWERK_STANDIN_DELAY_MS"))
        delayMs = std::atoi(delay);
    hold(delayMs);
    answer(client, behaviour.status, behaviour.body);
    ::close(client);
    answering = -1;
    if (terminating)
        std::exit(0);
}

} // namespace

int main(int argc, char** argv) {
    std::string model;
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-m") == 0)
            model = argv[i + 1];
        else if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
    }
    if (const char* starts = std::getenv("SAGWERK_STANDIN_STARTS"))
        std::ofstream(starts, std::ios::app) << ::getpid() << '\n';
    Behaviour behaviour;
    if (model.empty() || port <= 0 || !readBehaviour(model, behaviour)) {
        std::fprintf(stderr, "stand-in: cannot read %s\n", model.c_str());
        return 3; // as whisper-server does for a bad model
    }

    if (!behaviour.onTerminate.empty()) {
        lingers = behaviour.onTerminate == "linger";
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    hold(behaviour.startMs);

    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // Like whisper-server's own listener, so a real server started right after
    // this one can bind the port past its connections left in TIME_WAIT.
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        std::perror("stand-in: bind");
        return 1;
    }
    std::fprintf(stderr, "stand-in listening on %d\n", port);
    int uploads = 0;
    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            serve(client, behaviour, uploads);
        else if (terminating)
            return 0;
    }
}
