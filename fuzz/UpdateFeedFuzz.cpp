// The update feed's answer: {"version": "1.2.0", "url": "https://…"}, and
// the running version it is compared with (after a \x01).

#include "FuzzInput.h"
#include "engine/Updater.h"

#include <QVersionNumber>

using namespace sagwerk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    // Only the first \x01 splits the input, so later \x01 bytes stay in the running version text;
    // without one, the whole input is the feed and the running version is 1.0.0.
    const qsizetype cut = input.indexOf('\x01');
    const QByteArray feed = cut < 0 ? input : input.left(cut);
    const QString running = cut < 0 ? QStringLiteral("1.0.0") : QString::fromUtf8(input.mid(cut + 1));

    const Updater::Offer offer = Updater::evaluate(feed, running);
    // Only offers of the newer kind are checked.
    if (offer.kind != Updater::Offer::Kind::newer)
        return 0;
    fuzz::require(!offer.version.isEmpty(), "an update without a version was offered");
    // The comparison is numeric by segment, so an offer of "1.10.0" counts as newer than "1.9.0".
    fuzz::require(QVersionNumber::fromString(offer.version) > QVersionNumber::fromString(running),
                  "an update no newer than the running version was offered");
    // The page must parse as a valid URL and use the http or https scheme.
    fuzz::require(offer.page.isValid() && (offer.page.scheme() == QLatin1String("https") ||
                                           offer.page.scheme() == QLatin1String("http")),
                  "an update page that is no web address was offered");
    return 0;
}
