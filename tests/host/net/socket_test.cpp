#include "host/net/socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A listener on a free loopback port and one connection to it, accepted.
class LoopbackPair : public ::testing::Test {
protected:
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }

    void Open()
    {
        listener = NetListen(kNetLoopbackAddress, 0, 5);
        ASSERT_NE(listener, kNetNoSocket);
        port = NetLocalPort(listener);
        ASSERT_NE(port, 0);
        client = NetConnect(kNetLoopbackAddress, port);
        ASSERT_NE(client, kNetNoSocket);
        ASSERT_TRUE(NetWaitReadable(listener, 2000));
        NetStatus status = NetStatus::Failed;
        server = NetAccept(listener, &status);
        ASSERT_EQ(status, NetStatus::Ok);
        ASSERT_NE(server, kNetNoSocket);
    }
    void Close()
    {
        NetClose(server);
        NetClose(client);
        NetClose(listener);
        server = client = listener = kNetNoSocket;
    }

    NetSocket listener = kNetNoSocket;
    NetSocket client = kNetNoSocket;
    NetSocket server = kNetNoSocket;
    uint16_t port = 0;
};

TEST(NetAddress, OnlyDottedIpv4AddressesCount)
{
    const struct {
        const char *text;
        bool valid;
    } cases[] = {{"127.0.0.1", true}, {"0.0.0.0", true},    {"192.168.1.20", true}, {"", false},
                 {nullptr, false},    {"localhost", false}, {"256.0.0.1", false},   {"::1", false},
                 {"1.2.3", false},    {"1.2.3.4 ", false}};
    for (const auto &c : cases)
        EXPECT_EQ(NetIsAddressText(c.text), c.valid) << (c.text ? c.text : "(null)");
}

TEST(NetListen, RefusesAnAddressThatIsNoAddressAndSaysWhy)
{
    std::string error;
    EXPECT_EQ(NetListen("example.org", 0, 5, &error), kNetNoSocket);
    EXPECT_NE(error.find("not an IPv4 address"), std::string::npos) << error;
}

TEST(NetListen, APortInUseIsRefused)
{
    const NetSocket first = NetListen(kNetLoopbackAddress, 0, 5);
    ASSERT_NE(first, kNetNoSocket);
    std::string error;
    const NetSocket second = NetListen(kNetLoopbackAddress, NetLocalPort(first), 5, &error);
    EXPECT_EQ(second, kNetNoSocket);
    EXPECT_NE(error.find("bind"), std::string::npos) << error;
    NetClose(second);
    NetClose(first);
}

TEST(NetAccept, WithNobodyWaitingItWouldBlock)
{
    const NetSocket listener = NetListen(kNetLoopbackAddress, 0, 5);
    ASSERT_NE(listener, kNetNoSocket);
    NetStatus status = NetStatus::Ok;
    EXPECT_EQ(NetAccept(listener, &status), kNetNoSocket);
    EXPECT_EQ(status, NetStatus::WouldBlock);
    NetClose(listener);
    EXPECT_EQ(NetAccept(kNetNoSocket, &status), kNetNoSocket);
    EXPECT_EQ(status, NetStatus::Failed);
}

TEST_F(LoopbackPair, BytesArriveInOrderAndAnEmptySocketWouldBlock)
{
    NetResult got = NetReceive(server, nullptr, 0);
    EXPECT_EQ(got.status, NetStatus::Ok);
    uint8_t buffer[16] = {};
    got = NetReceive(server, buffer, sizeof buffer);
    EXPECT_EQ(got.status, NetStatus::WouldBlock);
    EXPECT_EQ(got.count, 0u);

    const char text[] = "workspace";
    const NetResult sent = NetSend(client, text, sizeof text);
    ASSERT_EQ(sent.status, NetStatus::Ok);
    ASSERT_EQ(sent.count, sizeof text);
    ASSERT_TRUE(NetWaitReadable(server, 2000));
    size_t have = 0;
    while (have < sizeof text) {
        ASSERT_TRUE(NetWaitReadable(server, 2000));
        got = NetReceive(server, buffer + have, sizeof text - have);
        ASSERT_EQ(got.status, NetStatus::Ok);
        have += got.count;
    }
    EXPECT_STREQ(reinterpret_cast<const char *>(buffer), text);
}

TEST_F(LoopbackPair, AnOrderlyCloseIsToldApartFromNoBytesYet)
{
    ASSERT_TRUE(NetShutdownSend(client));
    ASSERT_TRUE(NetWaitReadable(server, 2000));
    uint8_t byte = 0;
    const NetResult got = NetReceive(server, &byte, 1);
    EXPECT_EQ(got.status, NetStatus::Closed);
    EXPECT_EQ(got.count, 0u);
}

TEST_F(LoopbackPair, SendingToAClosedPeerFailsWithoutASignal)
{
    NetClose(client);
    client = kNetNoSocket;
    // The first send may still be taken; the reset that answers it fails the next ones. A
    // SIGPIPE here would end the test program.
    std::vector<uint8_t> block(64 * 1024, 0x5A);
    NetStatus last = NetStatus::Ok;
    for (int i = 0; i < 100 && last != NetStatus::Failed; ++i) {
        last = NetSend(server, block.data(), block.size()).status;
        NetWaitReadable(server, 10);
    }
    EXPECT_EQ(last, NetStatus::Failed);
}

TEST_F(LoopbackPair, AcceptedSocketsDoNotBlockAndCanBeSwitched)
{
    uint8_t byte = 0;
    EXPECT_EQ(NetReceive(server, &byte, 1).status, NetStatus::WouldBlock);
    ASSERT_TRUE(NetSetBlocking(server, true));
    ASSERT_TRUE(NetSetBlocking(server, false));
    EXPECT_EQ(NetReceive(server, &byte, 1).status, NetStatus::WouldBlock);
}

// What a peer that does not read leaves waiting in the system counts as unacknowledged until it
// reads.
TEST_F(LoopbackPair, BytesAPeerDoesNotReadStayUnacknowledged)
{
    EXPECT_EQ(NetUnacknowledgedBytes(server), 0u);
    std::vector<uint8_t> block(1 << 20, 0x6B);
    size_t taken = 0;
    for (int i = 0; i < 64; ++i) {
        const NetResult sent = NetSend(server, block.data(), block.size());
        if (sent.status != NetStatus::Ok)
            break;
        taken += sent.count;
    }
    const size_t waiting = NetUnacknowledgedBytes(server);
    EXPECT_GT(waiting, 0u);
    EXPECT_LE(waiting, taken);
    // Reading all of it lets the acknowledgements come.
    std::vector<uint8_t> sink(64 * 1024);
    size_t read = 0;
    while (read < taken && NetWaitReadable(client, 2000))
        read += NetReceive(client, sink.data(), sink.size()).count;
    EXPECT_EQ(read, taken);
    for (int i = 0; i < 200 && NetUnacknowledgedBytes(server) > 0; ++i)
        NetWaitReadable(server, 5);
    EXPECT_EQ(NetUnacknowledgedBytes(server), 0u);
    EXPECT_EQ(NetUnacknowledgedBytes(kNetNoSocket), 0u);
}

// Whether the client has ended its sending side, and whether it has gone, shows on the server's
// side without receiving anything: what the client sent before is still there to be received,
// whole. A client that only ended its sending side is still there to receive; one that closed is
// known to have gone once it has refused what was sent to it since.
TEST_F(LoopbackPair, AnOtherSideThatEndedSendingIsToldApartFromOneThatHasGone)
{
    const struct {
        const char *name;
        bool sends;         // the client sends bytes first
        bool leavesUnread;  // the server's bytes wait unread at the client
        int how;            // 0: stays, 1: ends its sending side, 2: closes
        bool ended;         // it shows as having ended its sending side
        bool gone;          // it shows as gone at once
        bool goneOnceSentTo;
    } cases[] = {
        {"stays, silent", false, false, 0, false, false, false},
        {"stays, its bytes unread", true, false, 0, false, false, false},
        {"ends its sending side", false, false, 1, true, false, false},
        {"ends its sending side behind its bytes", true, false, 1, true, false, false},
        {"closes", false, false, 2, true, false, true},
        {"closes behind its bytes", true, false, 2, true, false, true},
        {"closes with bytes of ours unread (a reset)", true, true, 2, true, true, true},
    };
    const char text[] = "workspace";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Open();
        ASSERT_FALSE(HasFatalFailure());
        if (c.sends) {
            ASSERT_EQ(NetSend(client, text, sizeof text).count, sizeof text);
        }
        if (c.leavesUnread) {
            ASSERT_EQ(NetSend(server, text, sizeof text).count, sizeof text);
            ASSERT_TRUE(NetWaitReadable(client, 2000));
        }
        if (c.how == 1) {
            ASSERT_TRUE(NetShutdownSend(client));
        }
        if (c.how == 2) {
            NetClose(client);
            client = kNetNoSocket;
        }
        // Long enough for what the client did to arrive; a client that stays is looked at for a
        // moment only.
        const int tries = c.how != 0 ? 400 : 20;
        for (int i = 0; i < tries && !NetHasEndedSending(server); ++i)
            NetWaitReadable(listener, 5);  // a pause
        EXPECT_EQ(NetHasEndedSending(server), c.ended);
        for (int i = 0; i < 20 && c.gone && !NetHasGone(server); ++i)
            NetWaitReadable(listener, 5);
        EXPECT_EQ(NetHasGone(server), c.gone);
        if (c.sends && !c.leavesUnread) {
            char buffer[sizeof text] = {};
            const NetResult seen = NetPeek(server, buffer, sizeof buffer);
            EXPECT_EQ(seen.status, NetStatus::Ok);
            EXPECT_EQ(seen.count, sizeof text);
            EXPECT_STREQ(buffer, text);
        }
        // Something sent to it: a client that closed refuses it.
        if (!c.gone) {
            NetSend(server, text, sizeof text);
            for (int i = 0; i < 400 && c.goneOnceSentTo && !NetHasGone(server); ++i)
                NetWaitReadable(listener, 5);
            EXPECT_EQ(NetHasGone(server), c.goneOnceSentTo);
        }
        if (!c.sends || c.leavesUnread)
            continue;
        char buffer[sizeof text] = {};
        size_t have = 0;
        while (have < sizeof text && NetWaitReadable(server, 2000)) {
            const NetResult got = NetReceive(server, buffer + have, sizeof text - have);
            if (got.status != NetStatus::Ok)
                break;
            have += got.count;
        }
        EXPECT_EQ(have, sizeof text);
        EXPECT_STREQ(buffer, text);
    }
    EXPECT_TRUE(NetHasGone(kNetNoSocket));
    EXPECT_TRUE(NetHasEndedSending(kNetNoSocket));
}

// A look at what waits leaves it waiting, and tells no bytes yet from an end of sending.
TEST_F(LoopbackPair, APeekLeavesTheBytesAndTellsAnEndOfSendingFromNothingYet)
{
    uint8_t buffer[8] = {};
    EXPECT_EQ(NetPeek(server, buffer, sizeof buffer).status, NetStatus::WouldBlock);
    ASSERT_EQ(NetSend(client, "abc", 3).count, 3u);
    ASSERT_TRUE(NetShutdownSend(client));
    ASSERT_TRUE(NetWaitReadable(server, 2000));
    for (int look = 0; look < 2; ++look) {
        const NetResult seen = NetPeek(server, buffer, 2);
        EXPECT_EQ(seen.status, NetStatus::Ok);
        EXPECT_EQ(seen.count, 2u);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer), 2), "ab");
    }
    const NetResult got = NetReceive(server, buffer, sizeof buffer);
    EXPECT_EQ(got.count, 3u);
    EXPECT_EQ(NetPeek(server, buffer, sizeof buffer).status, NetStatus::Closed);
    EXPECT_EQ(NetPeek(kNetNoSocket, buffer, sizeof buffer).status, NetStatus::Failed);
}

// What waits to be received is counted without taking it; after an end of sending it is all the
// other side sent.
TEST_F(LoopbackPair, TheBytesThatWaitAreCountedAndLeftWaiting)
{
    EXPECT_EQ(NetReceivableBytes(server), 0u);
    const std::vector<uint8_t> sent(40000, 0x5A);
    size_t given = 0;
    for (int i = 0; i < 2000 && given < sent.size(); ++i) {
        const NetResult put = NetSend(client, sent.data() + given, sent.size() - given);
        ASSERT_EQ(put.status, NetStatus::Ok);
        given += put.count;
    }
    ASSERT_EQ(given, sent.size());
    ASSERT_TRUE(NetShutdownSend(client));
    for (int i = 0; i < 2000 && !NetHasEndedSending(server); ++i)
        NetWaitReadable(server, 1);
    ASSERT_TRUE(NetHasEndedSending(server));
    EXPECT_EQ(NetReceivableBytes(server), sent.size());
    uint8_t buffer[4096];
    ASSERT_EQ(NetReceive(server, buffer, sizeof buffer).count, sizeof buffer);
    EXPECT_EQ(NetReceivableBytes(server), sent.size() - sizeof buffer);
    EXPECT_EQ(NetReceivableBytes(kNetNoSocket), 0u);
}

TEST(NetMachineAddress, IsADottedAddress)
{
    const std::string address = NetMachineAddressText();
    // Interfaces can always be listed here; the loopback stands in when no other is up.
    ASSERT_FALSE(address.empty());
    EXPECT_TRUE(NetIsAddressText(address.c_str())) << address;
    EXPECT_LT(address.size(), 16u);
}

}  // namespace
