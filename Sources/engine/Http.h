#pragma once

#include <QString>

#include <curl/curl.h>

#include <memory>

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

// What every web request of ours shares: the address, http and https only,
// no signals, our user agent, and no proxy for this machine.
void configure(CURL* curl, CURLU* url);

// A readable German description of a failed transfer, as the user sees it
// after "Download fehlgeschlagen: " or "Laden fehlgeschlagen: ". Codes
// without a German text fall back to curl's own description.
QString describe(CURLcode code);

} // namespace sagwerk::Http
