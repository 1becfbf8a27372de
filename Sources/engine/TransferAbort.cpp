#include "engine/TransferAbort.h"

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

namespace sagwerk {

namespace {

curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address) {
    auto* abort = static_cast<TransferAbort*>(self);
    return abort->aborted() || purpose != CURLSOCKTYPE_IPCXN
               ? CURL_SOCKET_BAD
               : ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

} // namespace

// libcurl's callback types are spelled out here only, so the header needs no
// curl include; these forward to the members that keep the bookkeeping.
struct TransferAbortCallbacks {
    static curl_socket_t open(void* self, curlsocktype purpose, curl_sockaddr* address) {
        auto* abort = static_cast<TransferAbort*>(self);
        std::lock_guard guard(abort->mutex_);
        const curl_socket_t socket = openSocket(self, purpose, address);
        if (socket != CURL_SOCKET_BAD)
            abort->sockets_.insert(socket);
        return socket;
    }
    static int close(void* self, curl_socket_t socket) {
        auto* abort = static_cast<TransferAbort*>(self);
        std::lock_guard guard(abort->mutex_);
        abort->sockets_.erase(socket);
        return ::close(socket);
    }
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<TransferAbort*>(self)->aborted() ? 1 : 0;
    }
};

void TransferAbort::attach(void* curl) {
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &TransferAbortCallbacks::open);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &TransferAbortCallbacks::close);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferAbortCallbacks::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // An aborted transfer still looking up its host returns at once instead
    // of waiting out the resolver.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
}

void TransferAbort::abort() {
    std::lock_guard guard(mutex_);
    aborted_ = true;
    // Wakes a transfer blocked on the socket; the socket stays open until
    // curl closes it, so its number cannot be reused meanwhile.
    for (const int socket : sockets_)
        ::shutdown(socket, SHUT_RDWR);
}

} // namespace sagwerk
