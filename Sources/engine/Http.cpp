/*
 * Wraps libcurl's easy interface for blocking HTTP and HTTPS requests that can be stopped. parse()
 * builds a URL handle, and perform() configures one easy handle from a Request. A stack-held
 * Transfer is passed as the user data of every curl callback. The stop token is watched in three
 * places: the socket opener, the progress and write callbacks, and a stop callback that shuts down
 * open sockets. Together these let a stop end a transfer in any phase.
 */
#include "engine/Http.h"

#include <mutex>
#include <set>

#include <sys/socket.h>
#include <unistd.h>

namespace sagwerk::Http {

void initialize() {
    static std::once_flag once;
    // call_once also covers threads that make their first request at the same moment.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Url parse(const QString& address) {
    initialize();
    const QByteArray text = address.toUtf8();
    Url url(curl_url(), [](CURLU* u) { curl_url_cleanup(u); });
    // constData() ends at the first NUL, so an address containing one would otherwise be parsed as
    // its shorter prefix.
    if (!url || text.contains('\0') ||
        curl_url_set(url.get(), CURLUPART_URL, text.constData(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

bool isLoopback(CURLU* url) {
    char* host = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return false;
    const std::string name(host);
    curl_free(host);
    const bool ipv4Loopback =
        name.rfind("127.", 0) == 0 && name.find_first_not_of("0123456789.") == std::string::npos;
    return name == "localhost" || name == "[::1]" || ipv4Loopback;
}

namespace {

bool isHttps(CURLU* url) {
    char* scheme = nullptr;
    const bool secure = curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
                        std::string_view(scheme) == "https";
    curl_free(scheme);
    return secure;
}

// One transfer under way: its handle, its sockets and what it has received.
struct Transfer {
    // References into perform's frame: a Transfer must not outlive the call that made it.
    const Request& request;
    const std::stop_token& stop;
    CURL* curl = nullptr;
    Response& response;
    std::int64_t received = 0;

    // The sockets are shut down when the stop comes, so a transfer waiting
    // for data fails at once; they stay open until curl closes them, so
    // their numbers cannot be reused meanwhile.
    std::mutex mutex;
    std::set<curl_socket_t> sockets;

    void abort() {
        std::lock_guard guard(mutex);
        for (const curl_socket_t socket : sockets)
            ::shutdown(socket, SHUT_RDWR);
    }

    static curl_socket_t open(void* self, curlsocktype purpose, curl_sockaddr* address) {
        auto* transfer = static_cast<Transfer*>(self);
        std::lock_guard guard(transfer->mutex);
        // Checked under the lock the stop takes: a socket opened before the
        // stop is shut down by it, none is opened after.
        if (transfer->stop.stop_requested() || purpose != CURLSOCKTYPE_IPCXN)
            return CURL_SOCKET_BAD;
        const curl_socket_t socket =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket != CURL_SOCKET_BAD)
            transfer->sockets.insert(socket);
        return socket;
    }

    static int close(void* self, curl_socket_t socket) {
        auto* transfer = static_cast<Transfer*>(self);
        std::lock_guard guard(transfer->mutex);
        // Removed under the lock before the number is freed, so abort() never shuts down a
        // descriptor the system has already handed out again.
        transfer->sockets.erase(socket);
        return ::close(socket);
    }

    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A non-zero return makes curl end the transfer; this covers phases in which no data is
        // arriving.
        return static_cast<Transfer*>(self)->stop.stop_requested() ? 1 : 0;
    }

    static size_t write(char* data, size_t size, size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const size_t length = size * count;
        // Taking less than offered ends the transfer with an error.
        if (transfer->stop.stop_requested())
            return 0;
        if (const auto& limit = transfer->request.maxBytes) {
            curl_off_t announced = -1;
            curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            const bool wrongAnnouncement =
                announced >= 0 && (transfer->request.exactSize ? announced != *limit : announced > *limit);
            // Example: with a limit of 1000 and 900 bytes received, a 200-byte chunk exceeds the
            // remaining 100 and cuts the transfer off. With exactSize set, an announced length of
            // 999 is cut off at once.
            if (wrongAnnouncement || static_cast<std::int64_t>(length) > *limit - transfer->received) {
                transfer->response.tooLong = true;
                return 0;
            }
        }
        const std::string_view chunk(data, length);
        if (transfer->request.onData) {
            if (!transfer->request.onData(chunk))
                return 0;
        } else {
            transfer->response.body.append(chunk);
        }
        // Counted for the limit even when onData takes the bytes.
        transfer->received += static_cast<std::int64_t>(length);
        return length;
    }

    static int beforeSending(void* self, char*, char*, int serverPort, int clientPort) {
        const auto* transfer = static_cast<Transfer*>(self);
        return transfer->request.beforeSending(serverPort, clientPort) ? CURL_PREREQFUNC_OK
                                                                       : CURL_PREREQFUNC_ABORT;
    }
};

} // namespace

Response perform(const Request& request, std::stop_token stop) {
    initialize();
    Response response;
    // A stopped token returns before any handle exists, with aborted set and the code left at
    // CURLE_FAILED_INIT.
    if (!request.url || stop.stop_requested()) {
        response.aborted = stop.stop_requested();
        return response;
    }
    // Made before the handle and so gone after it: the handle's clean-up
    // still closes sockets through it.
    Transfer transfer{request, stop, nullptr, response, 0, {}, {}};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle)
        return response;
    CURL* curl = transfer.curl = handle.get();

    CURLU* url = request.url.get();
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    // Keeps curl from using signals, which does not work in a process with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "sag-werk/" SAGWERK_VERSION);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty proxy string turns off any proxy taken from the environment.
    if (isLoopback(url))
        curl_easy_setopt(curl, CURLOPT_PROXY, "");

    const auto addHeader = [&](const char* line) {
        if (curl_slist* longer = curl_slist_append(headers.get(), line)) {
            // curl_slist_append returns the same head once the list is non-empty, so the old owner
            // is released first; otherwise reset would free the list it is handed. On failure the
            // old list stays as it was.
            headers.release();
            headers.reset(longer);
        }
    };
    for (const QByteArray& line : request.headers)
        addHeader(line.constData());
    if (request.body) {
        // The body goes at once, without waiting for a "100 Continue".
        addHeader("Expect:");
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    if (request.redirects != Redirects::none) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // With keepingHttps, only an https starting address limits redirects to https.
        const bool httpsOnly = request.redirects == Redirects::toHttps || isHttps(url);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
    }
    if (request.timeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    if (request.connectTimeoutSeconds > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connectTimeoutSeconds);
    if (request.floor.seconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.floor.bytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.floor.seconds);
    }
    if (request.freshConnection)
        curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    if (request.bufferBytes > 0)
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, request.bufferBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (request.beforeSending) {
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &Transfer::beforeSending);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
    }

    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &Transfer::open);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::close);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Without this the progress callback, and with it the stop check, would never run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // A stopped transfer still looking up its host returns at once instead
    // of waiting out the resolver.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);

    {
        // Runs on the thread that stops, while this one waits in curl; it
        // is done before the transfer is gone.
        const std::stop_callback onStop(stop, [&transfer] { transfer.abort(); });
        response.code = curl_easy_perform(curl);
    }
    response.aborted = stop.stop_requested();
    // When curl reports no status code, status is set to 0, as the Response field documents.
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status) != CURLE_OK)
        response.status = 0;
    return response;
}

QString describe(CURLcode code, const std::optional<QString>& unknown) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Ein Server mit dem angegebenen Hostnamen wurde nicht gefunden.");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Es konnte keine Verbindung zum Server hergestellt werden.");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Zeitüberschreitung bei der Anforderung.");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return QStringLiteral("Die Netzwerkverbindung wurde unterbrochen.");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Das Zertifikat des Servers ist ungültig.");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return QStringLiteral("Es konnte keine sichere Verbindung zum Server hergestellt werden.");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("Zu viele Weiterleitungen.");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Die Adresse wird nicht unterstützt.");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("Nicht genug Arbeitsspeicher.");
    default:
        // Also reached for CURLE_OK, so the caller decides which codes count as failures.
        return unknown.value_or(QString::fromUtf8(curl_easy_strerror(code)));
    }
}

} // namespace sagwerk::Http
