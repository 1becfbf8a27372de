#pragma once

#include "platform/PeerOwner.h"

#include <QByteArray>

namespace sagwerk {

// Reads the owner of a loopback connection's server side from the kernel's
// socket tables (/proc/net/tcp and /proc/net/tcp6): the accepted socket
// carries the listening socket's owner.
class LoopbackOwner final : public PeerOwner {
public:
    std::optional<uid_t> serverOwner(std::uint16_t serverPort, std::uint16_t clientPort) const override;

    // The owner of the server side in one table's text, in the format of
    // /proc/net/tcp (or /proc/net/tcp6 with `ipv6`).
    static std::optional<uid_t> find(const QByteArray& table, bool ipv6, std::uint16_t serverPort,
                                     std::uint16_t clientPort);
};

} // namespace sagwerk
