#include "platform/linux/LoopbackOwner.h"

#include <gtest/gtest.h>

using namespace sagwerk;

namespace {

// Port 8178 = 1FF2, 45678 = B26E, 8179 = 1FF3. Our client socket (uid 0)
// lists the same endpoints the other way round; a time-wait entry of the
// same pair reports uid 0 as well.
const QByteArray ipv4Table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1FF2 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 5123 1 0 100 "
    "0 0 10 0\n"
    "   1: 0100007F:B26E 0100007F:1FF2 01 00000000:00000000 00:00000000 00000000     0        0 6001 1 0 20 "
    "4 30 10 -1\n"
    "   2: 0100007F:1FF2 0100007F:B26E 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n"
    "   3: 0100007F:1FF2 0100007F:B26E 01 00000000:00000000 00:00000000 00000000  1000        0 6002 1 0 20 "
    "4 30 10 -1\n"
    "   4: 0200007F:1FF3 0100007F:B26E 01 00000000:00000000 00:00000000 00000000  4242        0 6003 1 0 20 "
    "4 30 10 -1\n";

// A dual-stack server sees the IPv4 client as ::ffff:127.0.0.1.
const QByteArray ipv6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:1FF2 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000   105        0 7001 1 0 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:1FF2 0000000000000000FFFF00000100007F:B26E 03 00000000:00000000 "
    "00:00000000 00000000   105        0 0 1 0\n";

} // namespace

TEST(LoopbackOwner, FindsTheServerSideOfAConnection) {
    struct Case {
        const QByteArray* table;
        bool ipv6;
        std::uint16_t serverPort;
        std::uint16_t clientPort;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        {&ipv4Table, false, 8178, 45678, 1000},         // not our own client socket, nor the time-wait entry
        {&ipv4Table, false, 8178, 45679, std::nullopt}, // another client
        {&ipv4Table, false, 8179, 45678, std::nullopt}, // served on 127.0.0.2 only
        {&ipv6Table, true, 8178, 45678, 105},           // still in the accept queue
        {&ipv6Table, false, 8178, 45678, std::nullopt}, // not read as IPv4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.serverPort << " <- " << c.clientPort << (c.ipv6 ? " (IPv6)" : ""));
        EXPECT_EQ(LoopbackOwner::find(*c.table, c.ipv6, c.serverPort, c.clientPort), c.owner);
    }
}
