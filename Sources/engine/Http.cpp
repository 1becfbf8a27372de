#include "engine/Http.h"

#include <mutex>
#include <string>

namespace sagwerk::Http {

void initialize() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Url parse(const QString& address) {
    initialize();
    const QByteArray text = address.toUtf8();
    Url url(curl_url(), [](CURLU* u) { curl_url_cleanup(u); });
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

void configure(CURL* curl, CURLU* url) {
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "sag-werk/" SAGWERK_VERSION);
    if (isLoopback(url))
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
}

QString describe(CURLcode code) {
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
        return QString::fromUtf8(curl_easy_strerror(code));
    }
}

} // namespace sagwerk::Http
