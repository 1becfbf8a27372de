#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

// Every web request of the program goes through here: the speech server, the
// model downloads and the LLM runner's lists and pulls, the update feed and
// the smoothing.
namespace sagwerk::Http {

// libcurl's process-wide set-up, once, before the first handle.
void initialize();

using Url = std::shared_ptr<CURLU>;

// The address parsed as an absolute URL; null when it is none (also when it
// holds a NUL character).
Url parse(const QString& address);

// The host is this machine (localhost, 127.x.y.z or [::1]): a proxy from the
// environment must not see such requests.
bool isLoopback(CURLU* url);

// Whether and where a request follows the server's redirects (at most ten).
enum class Redirects {
    none,
    // Only to https addresses: a plain address is never reached through one.
    toHttps,
    // From an https address only to https ones, from a plain one to either.
    keepingHttps,
};

struct Request {
    Url url;
    // Sent as a POST when set; a GET otherwise.
    std::optional<QByteArray> body;
    // Lines "Name: value"; "Name:" leaves out a header curl would send.
    QList<QByteArray> headers;
    Redirects redirects = Redirects::none;
    // The whole transfer, and the connection alone; 0: no limit of its own.
    long timeoutMs = 0;
    long connectTimeoutSeconds = 0;
    // A transfer moving fewer bytes a second than this for `seconds` fails.
    struct {
        long bytesPerSecond = 0;
        long seconds = 0;
    } floor;
    // The most the answer may hold: one announced or arriving longer is cut
    // off, and the response says so.
    std::optional<std::int64_t> maxBytes;
    // The answer must be exactly maxBytes long: another announced length is
    // cut off as well.
    bool exactSize = false;
    // A connection of its own, closed afterwards.
    bool freshConnection = false;
    // The receive buffer; 0: curl's own.
    long bufferBytes = 0;
    // Gets the answer's bytes as they arrive instead of the response's body;
    // false cuts the transfer off.
    std::function<bool(std::string_view)> onData;
    // Asked once the connection stands and before a byte is sent, with the
    // server's and our port; false refuses to send.
    std::function<bool(int serverPort, int clientPort)> beforeSending;
};

struct Response {
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;      // the HTTP status, 0 when none arrived
    std::string body;     // unless the request's onData took it
    bool tooLong = false; // cut off by maxBytes
    bool aborted = false; // cut off by the stop token

    bool arrived() const { return code == CURLE_OK; }
    bool succeeded() const { return arrived() && status >= 200 && status <= 299; }
};

// Performs the request, blocking. A stop of `stop` ends it at once, also one
// still connecting or looking up its host, and a stopped token sends nothing.
Response perform(const Request& request, std::stop_token stop);

// A readable German description of a failed transfer, as the user sees it
// after "Download fehlgeschlagen: " or "Laden fehlgeschlagen: " or as a
// failed recognition. Codes without a German text get curl's own description,
// or `unknown` when one is given.
QString describe(CURLcode code, const std::optional<QString>& unknown = std::nullopt);

} // namespace sagwerk::Http
