#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace sagwerk {

// Who owns the other end of a TCP connection on the loopback address, so a
// recording is sent only to a server of our own user.
class PeerOwner {
public:
    virtual ~PeerOwner() = default;

    // The user id owning the socket that accepted our connection from
    // 127.0.0.1:clientPort to 127.0.0.1:serverPort; none when it cannot be
    // told.
    virtual std::optional<uid_t> serverOwner(std::uint16_t serverPort, std::uint16_t clientPort) const = 0;
};

} // namespace sagwerk
