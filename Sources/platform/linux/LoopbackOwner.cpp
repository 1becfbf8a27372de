#include "platform/linux/LoopbackOwner.h"

#include <QFile>
#include <QList>

#include <arpa/inet.h>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sagwerk {

namespace {

// find skips lines in this state, so that a lingering closed connection with the same ports does
// not answer in place of the live one.
constexpr int timeWaitState = 0x06;

bool parseHex(const QByteArray& text, std::uint32_t& value) {
    bool ok = false;
    value = text.toUInt(&ok, 16);
    return ok;
}

// ::ffff:127.0.0.1, as a dual-stack server sees an IPv4 client.
in6_addr mappedLoopback() {
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xff;
    mapped.s6_addr[11] = 0xff;
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    std::memcpy(mapped.s6_addr + 12, &loopback, sizeof loopback);
    return mapped;
}

// "0100007F:1FF2": the address as the kernel prints it (its 32-bit words in
// host order) and the port in hexadecimal.
bool isLoopbackEndpoint(const QByteArray& field, bool ipv6, std::uint16_t port) {
    // Example: "0100007F:1FF2" splits into the address "0100007F" and the port 0x1FF2, which is
    // 8178. On a little-endian host the word 0x0100007F equals htonl(INADDR_LOOPBACK), so it
    // matches 127.0.0.1.
    const int colon = field.indexOf(':');
    if (colon < 0)
        return false;
    std::uint32_t parsedPort = 0;
    if (!parseHex(field.mid(colon + 1), parsedPort) || parsedPort != port)
        return false;
    const QByteArray address = field.left(colon);
    if (!ipv6) {
        std::uint32_t word = 0;
        return address.size() == 8 && parseHex(address, word) && word == htonl(INADDR_LOOPBACK);
    }
    if (address.size() != 32)
        return false;
    in6_addr parsed{};
    // Each 8-digit group is one word that the kernel printed in host order. Copying the parsed
    // word's bytes back restores the address's byte layout for the comparison with
    // ::ffff:127.0.0.1.
    for (int i = 0; i < 4; ++i) {
        std::uint32_t word = 0;
        if (!parseHex(address.mid(i * 8, 8), word))
            return false;
        std::memcpy(parsed.s6_addr + 4 * i, &word, sizeof word);
    }
    const in6_addr mapped = mappedLoopback();
    return std::memcmp(&parsed, &mapped, sizeof parsed) == 0;
}

// Asks the kernel for the one socket with these endpoints (sock_diag): no
// walk through every socket of the machine, as reading /proc/net/tcp is.
std::optional<uid_t> askKernel(int family, std::uint16_t serverPort, std::uint16_t clientPort) {
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = static_cast<std::uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All states are asked for, so the connection is found whatever state it is in; the ports and
    // the loopback addresses pick out the socket.
    message.request.idiag_states = ~0U;
    inet_diag_sockid& id = message.request.id;
    // The server end is the source here, so the listening port goes in sport and the client's port
    // in dport.
    id.idiag_sport = htons(serverPort);
    id.idiag_dport = htons(clientPort);
    if (family == AF_INET) {
        id.idiag_src[0] = id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    } else {
        const in6_addr mapped = mappedLoopback();
        std::memcpy(id.idiag_src, &mapped, sizeof mapped);
        std::memcpy(id.idiag_dst, &mapped, sizeof mapped);
    }
    id.idiag_cookie[0] = id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    std::optional<uid_t> owner;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        alignas(nlmsghdr) char buffer[8192];
        const ssize_t length = ::recv(fd, buffer, sizeof buffer, 0);
        // The header macros' casts would not pass our warnings.
        constexpr size_t headerLength = NLMSG_ALIGN(sizeof(nlmsghdr));
        const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
        // Only the first message is read. A reply of another type, such as a netlink error when no
        // socket matches, or one too short for inet_diag_msg, leaves the owner empty.
        if (length >= static_cast<ssize_t>(headerLength + sizeof(inet_diag_msg)) &&
            reply->nlmsg_type == SOCK_DIAG_BY_FAMILY && reply->nlmsg_len <= static_cast<size_t>(length) &&
            reply->nlmsg_len >= headerLength + sizeof(inet_diag_msg)) {
            const auto* socket = reinterpret_cast<const inet_diag_msg*>(buffer + headerLength);
            // A connection still being set up reports no owner here.
            if (socket->idiag_state != TCP_SYN_RECV)
                owner = socket->idiag_uid;
        }
    }
    ::close(fd);
    return owner;
}

} // namespace

std::optional<uid_t> LoopbackOwner::find(const QByteArray& table, bool ipv6, std::uint16_t serverPort,
                                         std::uint16_t clientPort) {
    const QList<QByteArray> lines = table.split('\n');
    // The first line holds the column titles.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() folds the column padding into single spaces; the trailing empty line and
        // other short lines fail the field count check.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (fields.size() < 8)
            continue;
        std::uint32_t state = 0;
        if (!parseHex(fields[3], state) || state == timeWaitState)
            continue;
        if (!isLoopbackEndpoint(fields[1], ipv6, serverPort) ||
            !isLoopbackEndpoint(fields[2], ipv6, clientPort))
            continue;
        bool ok = false;
        // The eighth field is the uid. The first line that passes every check decides, and a table
        // with no such line yields nothing.
        const uint uid = fields[7].toUInt(&ok);
        if (ok)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> LoopbackOwner::serverOwner(std::uint16_t serverPort, std::uint16_t clientPort) const {
    // The proc tables are read only when both netlink families give nothing, for example when the
    // netlink socket cannot be opened.
    for (int family : {AF_INET, AF_INET6}) {
        if (auto owner = askKernel(family, serverPort, clientPort))
            return owner;
    }
    const struct {
        const char* path;
        bool ipv6;
    } tables[] = {{"/proc/net/tcp", false}, {"/proc/net/tcp6", true}};
    for (const auto& table : tables) {
        QFile file(QString::fromLatin1(table.path));
        // procfs files report no size: read until the end.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto owner = find(file.readAll(), table.ipv6, serverPort, clientPort))
            return owner;
    }
    return std::nullopt;
}

} // namespace sagwerk
