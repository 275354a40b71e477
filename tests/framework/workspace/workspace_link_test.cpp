// The workspace link against a workspace written here: packet framing in both directions, the
// rule that the game speaks only after the workspace has, and the peers it drops.
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "framework/entities/attribute_packet.h"
#include "framework/workspace/workspace_link.h"
#include "host/os/clock.h"
#include "tests/framework/debug_capture.h"
#include "tests/framework/headless_engine.h"
#include "tests/framework/workspace_peer.h"
#include "tests/support/output_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using framework_test::Bytes;
using framework_test::Chunk;
using framework_test::GetU32;
using framework_test::Packet;
using framework_test::PauseBriefly;
using framework_test::PutU32;
using framework_test::WorkspacePeer;

Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(i * 7 + seed);
    return out;
}

Bytes ReadAll(RwStream *stream, size_t atMost)
{
    Bytes out(atMost);
    const RwUInt32 got = RwStreamRead(stream, out.data(), RwUInt32(atMost));
    out.resize(got);
    return out;
}

// One packet of the game's as a workspace reads it: the command, and for a debug message its text.
struct GamePacket {
    Bytes bytes;  // the whole packet, length word included
    std::string command;
    std::string text;
};

// The game's next packet, waiting as long as the milliseconds; an empty one when none comes whole.
GamePacket NextGamePacket(WorkspacePeer &peer, int timeoutMs = 2000)
{
    GamePacket out;
    const Bytes size = peer.Receive(4, timeoutMs);
    if (size.size() < 4 || GetU32(size, 0) < 4 + 12 || GetU32(size, 0) > 4096)
        return out;
    const Bytes rest = peer.Receive(GetU32(size, 0) - 4, 2000);
    if (rest.size() != GetU32(size, 0) - 4 || rest.back() != 0)
        return out;
    out.bytes = size;
    out.bytes.insert(out.bytes.end(), rest.begin(), rest.end());
    out.command = reinterpret_cast<const char *>(rest.data()) + 12;
    if (out.command == "RWS::DebugMessage" && 12 + out.command.size() + 1 < rest.size())
        out.text = reinterpret_cast<const char *>(rest.data()) + 12 + out.command.size() + 1;
    return out;
}

// The game's packets that have come for a workspace, as far as they come without a pause.
std::vector<GamePacket> Drain(WorkspacePeer &peer)
{
    std::vector<GamePacket> out;
    while (!peer.Silent(5)) {
        GamePacket packet = NextGamePacket(peer, 500);
        if (packet.bytes.empty())
            break;
        out.push_back(std::move(packet));
    }
    return out;
}

// The calendar's seconds now, rounded down or up: what the game's calendar times may be compared to.
std::time_t CalendarNow(bool roundUp)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::time_t(roundUp ? std::chrono::ceil<std::chrono::seconds>(now).count()
                               : std::chrono::floor<std::chrono::seconds>(now).count());
}

// The "address:port" by which the game knows a connection of this process.
std::string LocalAddressOf(NetSocket socket)
{
    sockaddr_in where = {};
    socklen_t size = sizeof where;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&where), &size) != 0)
        return "";
    return "127.0.0.1:" + std::to_string(ntohs(where.sin_port));
}

// A workspace whose system buffers as little as it may for it: what it leaves unread soon stops
// being taken, as with any workspace once its buffers are full.
class SmallWindowPeer {
public:
    explicit SmallWindowPeer(uint16_t port) : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int smallest = 1;
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) != 0 ||
            ::connect(m_socket, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
            NetClose(m_socket);
            m_socket = kNetNoSocket;
        }
    }
    ~SmallWindowPeer() { NetClose(m_socket); }
    SmallWindowPeer(const SmallWindowPeer &) = delete;
    SmallWindowPeer &operator=(const SmallWindowPeer &) = delete;

    NetSocket Socket() const { return m_socket; }
    bool Send(const Bytes &bytes)
    {
        return NetSend(m_socket, bytes.data(), bytes.size()).count == bytes.size();
    }
    // Reads whatever has come, and the debug lines among it.
    void ReadAll(std::string &text)
    {
        while (NetWaitReadable(m_socket, 5)) {
            uint8_t buffer[4096];
            const NetResult got = NetReceive(m_socket, buffer, sizeof buffer);
            if (got.status != NetStatus::Ok)
                return;
            text.append(reinterpret_cast<const char *>(buffer), got.count);
        }
    }

private:
    NetSocket m_socket;
};

// A piece of a first packet: when it is sent (after the connection came), and where it ends.
struct Piece {
    uint32_t atMs;
    size_t end;
};

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = OsSetWallClockSource(&clock);
        clock.SetMilliseconds(50000);
        // The link's streams and the frames of transforms come from the engine.
        ASSERT_TRUE(engine.Started());
        ASSERT_TRUE(WorkspaceLink::Start(0));
        port = WorkspaceLink::GetPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        WorkspaceLink::Stop();
        OsSetWallClockSource(previous);
    }

    // Frames until a whole packet is there (as long as two seconds of real time).
    RwStream *NextStream()
    {
        for (int i = 0; i < 2000; ++i) {
            WorkspaceLink::BeginFrame();
            if (RwStream *const stream = WorkspaceLink::OpenReadStream())
                return stream;
            PauseBriefly();
        }
        return nullptr;
    }

    // Frames until the link holds a peer.
    bool Accepted()
    {
        for (int i = 0; i < 2000 && !WorkspaceLink::HasPeer(); ++i) {
            WorkspaceLink::BeginFrame();
            EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
            PauseBriefly();
        }
        return WorkspaceLink::HasPeer();
    }

    // The workspace sends one packet and the game reads it and does its work: from now on the
    // game may send.
    void Greet(WorkspacePeer &peer)
    {
        ASSERT_TRUE(peer.Send(Packet(Chunk(0x10, {1, 2, 3, 4}))));
        RwStream *const stream = NextStream();
        ASSERT_NE(stream, nullptr);
        WorkspaceLink::NoteWorkDone();
        RwStreamClose(stream, nullptr);
        ASSERT_TRUE(WorkspaceLink::HasHeardPeer());
    }

    // Frames that read the holder's packets, each doing work for it (and answered with a
    // transform of answerWith when given). Once a holder has been dropped, the next packet read
    // is the new holder's, which does work for it too: its chunk bytes are returned, and the
    // frames end.
    Bytes Serve(int frames, RwFrame *answerWith = nullptr)
    {
        const uint32_t drops = WorkspaceLink::GetDropCount();
        for (int i = 0; i < frames; ++i) {
            WorkspaceLink::BeginFrame();
            while (RwStream *const stream = WorkspaceLink::OpenReadStream()) {
                if (WorkspaceLink::GetDropCount() != drops) {
                    Bytes read = ReadAll(stream, 4096);
                    WorkspaceLink::NoteWorkDone();
                    RwStreamClose(stream, nullptr);
                    return read;
                }
                WorkspaceLink::NoteWorkDone();
                RwStreamClose(stream, nullptr);
                if (answerWith)
                    WorkspaceLink::SendTransform(answerWith, nullptr);
            }
            PauseBriefly();
        }
        return {};
    }

    // The workspace asks for the link with a packet of the pattern and is the place-th to wait in
    // line; what it is told at once.
    std::string AskInLine(WorkspacePeer &peer, uint8_t pattern, size_t place)
    {
        EXPECT_TRUE(peer.Send(Packet(Pattern(24, pattern))));
        for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() < place; ++i)
            EXPECT_TRUE(Serve(1).empty());
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), place);
        return NextGamePacket(peer).text;
    }

    // The workspace sends a first packet of the chunks, which asks for the link, and is taken into
    // line at the place.
    void AskForThePlace(WorkspacePeer &peer, const Bytes &chunks, size_t place)
    {
        ASSERT_TRUE(peer.Send(Packet(chunks)));
        for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() < place; ++i)
            EXPECT_TRUE(Serve(1).empty());
        ASSERT_EQ(WorkspaceLink::GetWaitingCount(), place);
    }

    // The link stopped and started again on a port the system picks, with no debug lines yet.
    void RestartTheLink()
    {
        WorkspaceLink::Stop();
        ASSERT_TRUE(WorkspaceLink::Start(0));
        port = WorkspaceLink::GetPort();
        debug.Clear();
    }

    // A connection that came after the holder, and what became of the first packet it sends in pieces.
    struct Newcomer {
        std::unique_ptr<WorkspacePeer> holder;  // has spoken and holds the link
        std::unique_ptr<WorkspacePeer> peer;    // has said nothing yet
        uint32_t connected = 0;                 // the game's milliseconds when it came
        size_t piecesSent = 0;
        size_t bytesSent = 0;
        bool letGo = false;  // it was let go before the piece after the last sent
    };
    // The link started afresh, a holder that has spoken and a newcomer that sends each piece as
    // it is sent, and has not yet spoken.
    void RestartWithANewcomer(Newcomer &newcomer);
    // Sends the packet's pieces, each once the game's clock reaches it with the holder at work in
    // between, until all are sent or the newcomer is let go.
    void SendInPieces(Newcomer &newcomer, const Bytes &packet, const std::vector<Piece> &pieces);
    // The newcomer, whose first packet asks for the link, is told it is first in line, and keeps
    // its place past the deadline.
    void KeepsItsPlaceOnceAsked(Newcomer &newcomer);

    OsManualClock clock;
    OsClockSource *previous = nullptr;
    uint16_t port = 0;
    framework_test::HeadlessEngine engine;
    framework_test::DebugCapture debug;
};

TEST_F(LinkTest, FortyThousandChunkBytesArriveAsOneStream)
{
    WorkspacePeer peer(port);
    ASSERT_TRUE(peer.Connected());
    const Bytes chunks = Pattern(40000, 3);
    const Bytes packet = Packet(chunks);
    // In three sends, split inside the header and inside the body.
    ASSERT_TRUE(peer.Send(Bytes(packet.begin(), packet.begin() + 5)));
    ASSERT_TRUE(Accepted());
    ASSERT_TRUE(peer.Send(Bytes(packet.begin() + 5, packet.begin() + 20000)));
    ASSERT_TRUE(peer.Send(Bytes(packet.begin() + 20000, packet.end())));

    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    const RwStreamCustom &custom = stream->Type.custom;
    EXPECT_EQ(custom.sfnread(custom.data, nullptr, 0), 40000u);  // the stream's end is the packet's
    EXPECT_EQ(ReadAll(stream, 50000), chunks);
    EXPECT_EQ(custom.sfnread(custom.data, nullptr, 0), 0u);
    uint8_t more = 0;
    EXPECT_EQ(RwStreamRead(stream, &more, 1), 0u);
    // One packet, one stream: the next open waits for another packet.
    EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
    RwStreamClose(stream, nullptr);
    EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
    EXPECT_TRUE(WorkspaceLink::HasPeer());
}

TEST_F(LinkTest, AReaderThatStopsEarlyLeavesTheNextPacketWhole)
{
    WorkspacePeer peer(port);
    const Bytes first = Pattern(100, 1);
    const Bytes second = Pattern(16, 9);
    Bytes both = Packet(first, 20);
    const Bytes next = Packet(second);
    both.insert(both.end(), next.begin(), next.end());
    ASSERT_TRUE(peer.Send(both));

    RwStream *stream = NextStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream, 10), Bytes(first.begin(), first.begin() + 10));
    RwStreamClose(stream, nullptr);  // 90 chunk bytes and 20 extra bytes unread

    stream = NextStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream, 1000), second);
    RwStreamClose(stream, nullptr);
}

// A packet of no chunk bytes gives no stream. The extra bytes its header counts are its own and
// are discarded: the next packet begins after them and is read whole, the workspace kept.
TEST_F(LinkTest, APacketOfNoChunkBytesGivesNoStreamAndThePacketAfterItsExtraBytesIsReadWhole)
{
    const Bytes chunks = Pattern(24, 5);
    const Bytes next = Packet(chunks);
    // None, as many as a header has, and more than one receive takes.
    for (uint32_t extra : {0u, 8u, 5000u}) {
        SCOPED_TRACE(extra);
        const uint32_t drops = WorkspaceLink::GetDropCount();
        WorkspacePeer peer(port);
        Bytes bytes = Packet({}, extra);
        bytes.insert(bytes.end(), next.begin(), next.end());
        ASSERT_TRUE(peer.Send(bytes));
        RwStream *const stream = NextStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(stream, 100), chunks);
        RwStreamClose(stream, nullptr);
        EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
        EXPECT_TRUE(WorkspaceLink::HasPeer());
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops) << WorkspaceLink::GetLastDropReason();
        // The next workspace finds the link free.
        NetShutdownSend(peer.Socket());
        for (int i = 0; i < 2000 && WorkspaceLink::HasPeer(); ++i) {
            WorkspaceLink::BeginFrame();
            EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
            PauseBriefly();
        }
        ASSERT_FALSE(WorkspaceLink::HasPeer());
    }
}

TEST_F(LinkTest, AWorkspaceThatHasSpokenKeepsItsConnectionWhileIdle)
{
    WorkspacePeer peer(port);
    Greet(peer);
    const uint32_t drops = WorkspaceLink::GetDropCount();
    for (int i = 0; i < 100; ++i) {
        clock.AdvanceMilliseconds(1000);
        WorkspaceLink::BeginFrame();
        EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
    }
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
}

// A connection that never sends would hold the only peer slot for ever.
TEST_F(LinkTest, AConnectionThatSendsNothingIsDroppedTheDeadlineAfterItWasAccepted)
{
    const uint32_t drops = WorkspaceLink::GetDropCount();
    WorkspacePeer idle(port);
    ASSERT_TRUE(Accepted());
    clock.AdvanceMilliseconds(kWorkspaceDeadlineMs - 1);
    WorkspaceLink::BeginFrame();
    EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    clock.AdvanceMilliseconds(1);
    WorkspaceLink::BeginFrame();
    EXPECT_FALSE(WorkspaceLink::HasPeer());
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
    EXPECT_NE(std::string(WorkspaceLink::GetLastDropReason()).find("sent nothing"), std::string::npos);
    EXPECT_TRUE(idle.SeesClose());
}

TEST_F(LinkTest, IdleConnectionsGiveWayToAWorkspaceThatSpeaks)
{
    std::vector<std::unique_ptr<WorkspacePeer>> idle;
    idle.push_back(std::make_unique<WorkspacePeer>(port));
    ASSERT_TRUE(Accepted());
    // More idle connections queue up behind the first, the workspace last.
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<WorkspacePeer>(port));
        ASSERT_TRUE(idle.back()->Connected());
    }
    WorkspacePeer workspace(port);
    const Bytes chunks = Pattern(24, 5);
    ASSERT_TRUE(workspace.Send(Packet(chunks)));
    // No time passes on the game's clock: no deadline is what lets it in.
    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream, 64), chunks);
    RwStreamClose(stream, nullptr);
    // The first gave way to it. Those behind it asked for nothing: they take nothing from it, and
    // are let go the deadline after they connected.
    EXPECT_TRUE(idle[0]->SeesClose());
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
    clock.AdvanceMilliseconds(kWorkspaceDeadlineMs - 1);
    WorkspaceLink::BeginFrame();
    EXPECT_FALSE(idle[1]->SeesClose(20));
    clock.AdvanceMilliseconds(1);
    WorkspaceLink::BeginFrame();
    for (size_t i = 1; i < idle.size(); ++i)
        EXPECT_TRUE(idle[i]->SeesClose());
    EXPECT_NE(debug.Get().find("was let go before it asked for the link: it asked nothing for 10000 ms after it "
                               "connected"),
              std::string::npos)
        << debug.Get();
    // Having spoken, the workspace is not pushed out by the next connection.
    WorkspacePeer late(port);
    ASSERT_TRUE(late.Connected());
    for (int i = 0; i < 20; ++i) {
        WorkspaceLink::BeginFrame();
        EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
        PauseBriefly();
    }
    ASSERT_TRUE(workspace.Send(Packet(chunks)));
    RwStream *const again = NextStream();
    ASSERT_NE(again, nullptr);
    RwStreamClose(again, nullptr);
}

// A connection that has the link but has not asked for it, having sent nothing or only part of its
// first packet, a header or less, gives it at once to a workspace that asks. One that has sent as
// much of a large first packet as a workspace waiting in line asks with has asked: it keeps the
// link, the rest still to come, until its first packet's deadline.
TEST_F(LinkTest, AHolderWhoseFirstPacketIsNotWholeGivesWayToAWorkspaceThatAsks)
{
    const Bytes request = Packet(Pattern(24, 8));
    Bytes large;
    PutU32(large, 1u << 20);
    PutU32(large, 0);
    large.resize(8 + (1u << 20), 0x61);
    const struct {
        const char *name;
        const Bytes &packet;
        size_t sent;  // bytes of it it sends
        bool asks;
        const char *reason;
    } cases[] = {
        {"nothing", request, 0, false, "it sent nothing and another connection was waiting"},
        {"one byte", request, 1, false,
         "it sent 1 of the 8 bytes of its first header and another connection was waiting"},
        {"a header cut short", request, 7, false,
         "it sent 7 of the 8 bytes of its first header and another connection was waiting"},
        {"a whole header alone", request, 8, false,
         "it sent 8 of the 32 bytes of its first packet and another connection was waiting"},
        {"a whole header and part of its body", request, 18, false,
         "it sent 18 of the 32 bytes of its first packet and another connection was waiting"},
        {"a large packet, its first 64 KiB come and the rest still coming", large, 8 + kWorkspaceAskingBytesCap, true,
         "its first packet was not whole 10000 ms after it connected"},
    };
    const Bytes chunks = Pattern(24, 9);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceLink::Stop();
        ASSERT_TRUE(WorkspaceLink::Start(0));
        port = WorkspaceLink::GetPort();
        const uint32_t drops = WorkspaceLink::GetDropCount();
        WorkspacePeer first(port);
        ASSERT_TRUE(Accepted());
        ASSERT_TRUE(first.Send(Bytes(c.packet.begin(), c.packet.begin() + std::ptrdiff_t(c.sent))));
        for (int i = 0; i < 20; ++i) {
            WorkspaceLink::BeginFrame();
            EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
            PauseBriefly();
        }
        WorkspacePeer workspace(port);
        ASSERT_TRUE(workspace.Send(Packet(chunks)));
        if (c.asks) {
            // No time passes on the game's clock: it keeps the link.
            for (int i = 0; i < 50; ++i) {
                WorkspaceLink::BeginFrame();
                EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
                PauseBriefly();
            }
            EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
            EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
            clock.AdvanceMilliseconds(kWorkspaceDeadlineMs);
        }
        RwStream *const stream = NextStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(stream, 64), chunks);
        RwStreamClose(stream, nullptr);
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
        EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), c.reason);
        EXPECT_TRUE(first.SeesClose());
    }
}

TEST_F(LinkTest, NothingIsSentBeforeTheWorkspacesFirstPacket)
{
    WorkspacePeer peer(port);
    ASSERT_TRUE(Accepted());
    WorkspaceLink::SendDebugMessage("too early");
    WorkspaceLink::SendFileSave("name", nullptr, "data", 4);
    EXPECT_EQ(WorkspaceLink::OpenWriteStream(64), nullptr);
    WorkspaceLink::BeginFrame();
    EXPECT_TRUE(peer.Silent(100));

    Greet(peer);
    WorkspaceLink::SendDebugMessage("hello");
    const Bytes sent = peer.Receive(4 + 12 + 18 + 6);
    ASSERT_EQ(sent.size(), 4u + 12 + 18 + 6);
    EXPECT_EQ(GetU32(sent, 0), sent.size());
    EXPECT_EQ(GetU32(sent, 4), 0u);        // chunk type
    EXPECT_EQ(GetU32(sent, 8), 18u + 6u);  // payload: name, text
    EXPECT_EQ(GetU32(sent, 12), RwChunkLibraryStamp(0x37002, 55));
    EXPECT_EQ(std::memcmp(sent.data() + 16, "RWS::DebugMessage\0hello\0", 24), 0);
    EXPECT_TRUE(peer.Silent(50));
}

// Once a workspace has spoken, the game speaks to whichever workspace has the link: one taken
// after the first was dropped is sent the game's packets before it has sent anything.
TEST_F(LinkTest, AWorkspaceTakenAfterADropIsSentTheGamesPacketsBeforeItHasSentAnything)
{
    auto first = std::make_unique<WorkspacePeer>(port);
    Greet(*first);
    first.reset();
    for (int i = 0; i < 2000 && WorkspaceLink::HasPeer(); ++i) {
        WorkspaceLink::BeginFrame();
        EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
        PauseBriefly();
    }
    ASSERT_FALSE(WorkspaceLink::HasPeer());

    WorkspacePeer second(port);
    ASSERT_TRUE(Accepted());
    WorkspaceLink::SendDebugMessage("to the next workspace");
    const GamePacket told = NextGamePacket(second);
    EXPECT_EQ(told.command, "RWS::DebugMessage");
    EXPECT_EQ(told.text, "to the next workspace");
    EXPECT_EQ(told.bytes.size(), 4u + 12 + 18 + 22);
    EXPECT_TRUE(second.Silent(50));
    EXPECT_TRUE(WorkspaceLink::HasPeer());
}

TEST_F(LinkTest, ATransformIsNinetyNineBytesOnTheWire)
{
    WorkspacePeer peer(port);
    Greet(peer);
    RwFrame *const frame = RwFrameCreate();
    ASSERT_NE(frame, nullptr);
    RwMatrix matrix = {};
    matrix.right = {1, 0, 0};
    matrix.up = {0, 1, 0};
    matrix.at = {0, 0, 1};
    matrix.pos = {1.5f, -2.0f, 300.25f};
    RwFrameTransform(frame, &matrix, rwCOMBINEREPLACE);
    RwsGuid id;
    id.words[0] = 0x11223344;
    id.words[3] = 0xCAFEF00D;
    WorkspaceLink::SendTransform(frame, &id);
    WorkspaceLink::SendTransform(frame, nullptr);
    WorkspaceLink::SendTransform(nullptr, nullptr);  // no frame: nothing
    RwFrameDestroy(frame);

    for (const RwsGuid &expected : {id, RwsGuid{}}) {
        const Bytes sent = peer.Receive(kWorkspaceTransformPacketSize);
        ASSERT_EQ(sent.size(), 99u);
        EXPECT_EQ(GetU32(sent, 0), 99u);
        EXPECT_EQ(GetU32(sent, 4), 0u);
        EXPECT_EQ(GetU32(sent, 8), 83u);
        EXPECT_EQ(std::memcmp(sent.data() + 16, "RWS::SendTransform", 19), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(GetU32(sent, 35 + 4 * i), expected.words[i]);
        const float wanted[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5f, -2.0f, 300.25f};
        for (int i = 0; i < 12; ++i) {
            float value;
            std::memcpy(&value, sent.data() + 51 + 4 * i, 4);
            EXPECT_EQ(value, wanted[i]) << "float " << i;
        }
    }
    EXPECT_TRUE(peer.Silent(50));
}

TEST_F(LinkTest, FileSaveFieldsAreFixedWidthAndZeroFilled)
{
    WorkspacePeer peer(port);
    Greet(peer);
    const std::string longName(40, 'n');  // cut to 32, unterminated
    WorkspaceLink::SendFileSave(longName.c_str(), nullptr, "abc", 3);
    WorkspaceLink::SendFileSave(nullptr, "x", "abc", 3);  // no first name: nothing
    const Bytes sent = peer.Receive(4 + 12 + 114 + 3);
    ASSERT_EQ(sent.size(), 4u + 12 + 114 + 3);
    EXPECT_EQ(GetU32(sent, 8), 117u);
    EXPECT_EQ(std::memcmp(sent.data() + 16, "RWS::FileSave", 14), 0);
    EXPECT_EQ(Bytes(sent.begin() + 30, sent.begin() + 62), Bytes(32, 'n'));
    EXPECT_EQ(Bytes(sent.begin() + 62, sent.begin() + 126), Bytes(64, 0));
    EXPECT_EQ(GetU32(sent, 126), 3u);
    EXPECT_EQ(std::memcmp(sent.data() + 130, "abc", 3), 0);
    EXPECT_TRUE(peer.Silent(50));
}

TEST_F(LinkTest, AWriteStreamThatGetsOtherBytesThanItAnnouncedSendsNothing)
{
    WorkspacePeer peer(port);
    Greet(peer);
    RwStream *stream = WorkspaceLink::OpenWriteStream(16);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(WorkspaceLink::OpenWriteStream(16), nullptr);  // one packet at a time
    const Bytes eight(8, 1);
    RwStreamWrite(stream, eight.data(), 8);  // 8 of 16
    RwStreamClose(stream, nullptr);

    stream = WorkspaceLink::OpenWriteStream(4);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(RwStreamWrite(stream, eight.data(), 8), nullptr);  // 8 of 4
    RwStreamClose(stream, nullptr);
    EXPECT_TRUE(peer.Silent(100));
    EXPECT_TRUE(WorkspaceLink::HasPeer());
}

// A hostile or broken workspace, and how soon the game lets it go while its frames go on.
struct HostilePeer {
    const char *name;
    Bytes bytes;            // sent at once
    bool closeSending;      // then its sending side is shut
    bool waitsOutDeadline;  // dropped only when the deadline passes
};

TEST_F(LinkTest, OversizedSlowAndHalfClosedPeersAreDroppedWithinTheDeadline)
{
    Bytes overLength;
    PutU32(overLength, kWorkspacePacketCap + 1);
    PutU32(overLength, 0);
    Bytes overExtra;
    PutU32(overExtra, 16);
    PutU32(overExtra, kWorkspacePacketCap - 15);
    Bytes body;
    PutU32(body, 1000);
    PutU32(body, 0);
    body.resize(body.size() + 10, 0x42);
    const HostilePeer cases[] = {
        {"oversized length", overLength, false, false},
        {"oversized extra", overExtra, false, false},
        {"part of a header", {8, 0, 0}, false, true},
        {"part of a body", body, false, true},
        {"closed inside a body", body, true, false},
        {"closed inside a header", {8, 0, 0}, true, false},
        {"closed at once", {}, true, false},
    };
    constexpr uint32_t kFrameMs = 100;
    for (const HostilePeer &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t drops = WorkspaceLink::GetDropCount();
        WorkspacePeer peer(port);
        ASSERT_TRUE(Accepted());
        ASSERT_TRUE(peer.Send(c.bytes));
        if (c.closeSending)
            NetShutdownSend(peer.Socket());
        const uint32_t start = clock.Milliseconds();
        int frames = 0;
        while (WorkspaceLink::HasPeer() && frames < 1000) {
            WorkspaceLink::BeginFrame();
            EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
            ++frames;
            PauseBriefly();
            clock.AdvanceMilliseconds(kFrameMs);
        }
        ASSERT_FALSE(WorkspaceLink::HasPeer());
        const uint32_t elapsed = clock.Milliseconds() - start;
        if (c.waitsOutDeadline) {
            EXPECT_GE(elapsed, kWorkspaceDeadlineMs);
        }
        EXPECT_LE(elapsed, kWorkspaceDeadlineMs + 3 * kFrameMs);
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
        EXPECT_NE(debug.Get().find("the workspace was dropped"), std::string::npos);
        EXPECT_TRUE(peer.SeesClose());
        debug.Clear();
    }
    // The link still listens: a sound workspace gets through.
    WorkspacePeer peer(port);
    const Bytes chunks = Pattern(32, 0);
    ASSERT_TRUE(peer.Send(Packet(chunks)));
    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream, 64), chunks);
    RwStreamClose(stream, nullptr);
}

TEST_F(LinkTest, AWorkspaceThatReadsNothingIsDroppedAfterTheDeadline)
{
    WorkspacePeer peer(port);
    ASSERT_TRUE(NetSetBufferSizes(peer.Socket(), 4096, 4096));
    Greet(peer);
    const Bytes block(1 << 20, 0x33);
    for (int i = 0; i < 64 && WorkspaceLink::GetQueuedOutput() == 0 && WorkspaceLink::HasPeer(); ++i)
        WorkspaceLink::SendFileSave("big", nullptr, block.data(), uint32_t(block.size()));
    ASSERT_TRUE(WorkspaceLink::HasPeer());
    ASSERT_GT(WorkspaceLink::GetQueuedOutput(), 0u);
    clock.AdvanceMilliseconds(kWorkspaceDeadlineMs - 1);
    WorkspaceLink::BeginFrame();
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    clock.AdvanceMilliseconds(1);
    WorkspaceLink::BeginFrame();
    EXPECT_FALSE(WorkspaceLink::HasPeer());
    EXPECT_EQ(WorkspaceLink::GetQueuedOutput(), 0u);
    EXPECT_NE(std::string(WorkspaceLink::GetLastDropReason()).find("took none"), std::string::npos);
}

// A workspace that has spoken (here an empty packet, then one whose chunks the game took) and
// then falls silent holds the slot only while nobody waits: a connection waiting behind it takes
// over once the deadline has passed since its last byte.
TEST_F(LinkTest, ASilentWorkspaceGivesWayToAWaitingConnectionTheDeadlineAfterItsLastByte)
{
    WorkspacePeer first(port);
    Bytes spoken(8, 0);
    const Bytes chunks = Pattern(16, 9);
    const Bytes packet = Packet(chunks);
    spoken.insert(spoken.end(), packet.begin(), packet.end());
    ASSERT_TRUE(first.Send(spoken));
    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    WorkspaceLink::NoteWorkDone();
    RwStreamClose(stream, nullptr);

    WorkspacePeer waiting(port);
    ASSERT_TRUE(waiting.Send(Packet(Pattern(24, 4))));
    const uint32_t drops = WorkspaceLink::GetDropCount();
    for (uint32_t advance : {0u, kWorkspaceDeadlineMs - 1}) {
        clock.AdvanceMilliseconds(advance);
        for (int i = 0; i < 20; ++i) {
            WorkspaceLink::BeginFrame();
            EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
            PauseBriefly();
        }
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
    }
    clock.AdvanceMilliseconds(1);
    RwStream *const next = NextStream();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(ReadAll(next, 64), Pattern(24, 4));
    RwStreamClose(next, nullptr);
    EXPECT_TRUE(first.SeesClose());
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
    EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()),
              "it sent nothing for 10000 ms and another connection was waiting");
}

// A workspace keeps the link by packets that do work for it: their reader says so. Packets that
// ask the game for nothing (an empty one, one of extra bytes only, one too short for a chunk
// header) and packets whose chunks the reader did nothing with do not keep it, however often
// they come: a connection waiting behind it is let in the deadline after the holder's last
// packet that did work. The drop says which kind of packet the holder sent.
TEST_F(LinkTest, OnlyPacketsThatDoWorkKeepTheLinkFromAWaitingConnection)
{
    const struct {
        const char *name;
        Bytes packet;
        bool renews;  // its reader did work
        const char *reason;
    } cases[] = {
        {"an empty packet", Bytes(8, 0), false, "it sent no chunk for"},
        {"extra bytes only", Packet({}, 4), false, "it sent no chunk for"},
        {"five chunk bytes", Packet(Pattern(5, 1)), false, "it sent no chunk for"},
        {"a chunk that did nothing", Packet(Chunk(0xDEAD, {})), false, "it sent no chunk the game took for"},
        {"a chunk that did work", Packet(Chunk(0x10, {1, 2})), true, "it sent nothing for"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceLink::Stop();
        ASSERT_TRUE(WorkspaceLink::Start(0));
        port = WorkspaceLink::GetPort();
        WorkspacePeer holder(port);
        Greet(holder);
        WorkspacePeer waiting(port);
        ASSERT_TRUE(waiting.Send(Packet(Pattern(24, 4))));
        const uint32_t drops = WorkspaceLink::GetDropCount();
        // Frames that read whatever the holder sent (and a waiting packet, once let in).
        const auto frames = [&c](int count) {
            Bytes read;
            for (int i = 0; i < count && read.empty(); ++i) {
                WorkspaceLink::BeginFrame();
                while (RwStream *const stream = WorkspaceLink::OpenReadStream()) {
                    const Bytes bytes = ReadAll(stream, 64);
                    if (bytes == Pattern(24, 4))
                        read = bytes;
                    else if (c.renews)
                        WorkspaceLink::NoteWorkDone();
                    RwStreamClose(stream, nullptr);
                }
                PauseBriefly();
            }
            return read;
        };
        // The packet every three seconds, the last a millisecond before the deadline.
        for (uint32_t advance : {3000u, 3000u, 3000u, 999u}) {
            clock.AdvanceMilliseconds(advance);
            ASSERT_TRUE(holder.Send(c.packet));
            EXPECT_TRUE(frames(20).empty());
            EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
        }
        clock.AdvanceMilliseconds(1);
        if (c.renews) {  // held until the deadline after the last packet that did work
            EXPECT_TRUE(frames(20).empty());
            clock.AdvanceMilliseconds(kWorkspaceDeadlineMs - 2);
            EXPECT_TRUE(frames(20).empty());
            EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
            clock.AdvanceMilliseconds(1);
        }
        EXPECT_EQ(frames(2000), Pattern(24, 4));
        EXPECT_TRUE(holder.SeesClose());
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
        EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()),
                  std::string(c.reason) + " 10000 ms and another connection was waiting");
    }
}

// A packet the game refuses (its reader did no work for it) keeps nothing: a holder none of whose
// packets did work has not asked for the link, and gives way at once to a connection that has.
// Connections that send such packets one after another take the link from each other in turn
// without waiting out the deadline, so a workspace that asks after them is read in its turn.
TEST_F(LinkTest, AHolderWhosePacketsWereAllRefusedGivesWayAtOnceToAWorkspaceThatAsks)
{
    const struct {
        const char *name;
        Bytes packet;
    } cases[] = {
        {"a chunk no handler takes", Packet(Chunk(0xDEAD, {1, 2, 3, 4}))},
        {"forty bytes of no chunk", Packet(Pattern(40, 9))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceLink::Stop();
        ASSERT_TRUE(WorkspaceLink::Start(0));
        port = WorkspaceLink::GetPort();
        // Frames that read every packet and do work only for the workspace's; its bytes once read.
        const auto frames = [](int count) {
            Bytes read;
            for (int i = 0; i < count && read.empty(); ++i) {
                WorkspaceLink::BeginFrame();
                while (RwStream *const stream = WorkspaceLink::OpenReadStream()) {
                    const Bytes bytes = ReadAll(stream, 64);
                    if (bytes == Pattern(24, 4)) {
                        read = bytes;
                        WorkspaceLink::NoteWorkDone();
                    }
                    RwStreamClose(stream, nullptr);
                }
                PauseBriefly();
            }
            return read;
        };
        const uint32_t drops = WorkspaceLink::GetDropCount();
        std::vector<std::unique_ptr<WorkspacePeer>> refused;
        for (size_t i = 0; i <= kWorkspaceLineCap; ++i) {
            refused.push_back(std::make_unique<WorkspacePeer>(port));
            ASSERT_TRUE(refused.back()->Send(c.packet));
        }
        EXPECT_TRUE(frames(200).empty());
        WorkspacePeer workspace(port);
        ASSERT_TRUE(workspace.Send(Packet(Pattern(24, 4))));
        // No time passes on the link's clock: nothing waits out a deadline.
        EXPECT_EQ(frames(2000), Pattern(24, 4));
        EXPECT_GT(WorkspaceLink::GetDropCount(), drops);
        EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()),
                  "no packet it sent did work and another connection was waiting");
        for (auto &peer : refused)
            EXPECT_TRUE(peer->SeesClose());
        // The workspace that did work keeps the link from one that asks after it.
        WorkspacePeer later(port);
        ASSERT_TRUE(later.Send(Packet(Chunk(0xDEAD, {}))));
        const uint32_t dropsBefore = WorkspaceLink::GetDropCount();
        EXPECT_TRUE(frames(50).empty());
        EXPECT_EQ(WorkspaceLink::GetDropCount(), dropsBefore);
        EXPECT_TRUE(WorkspaceLink::HasPeer());
    }
}

// The game's packets wait in a bounded queue. A workspace that takes them slower than they come
// keeps it full, and the packets that find no room are lost; once the queue has been full for
// the deadline the workspace is dropped, though it takes a few bytes now and then.
TEST_F(LinkTest, AWorkspaceWhoseQueueStaysFullIsDroppedAfterTheDeadline)
{
    WorkspacePeer peer(port);
    Greet(peer);
    const Bytes block(1 << 20, 0x44);
    for (int i = 0; i < 40; ++i)
        WorkspaceLink::SendFileSave("big", nullptr, block.data(), uint32_t(block.size()));
    ASSERT_TRUE(WorkspaceLink::HasPeer());
    EXPECT_LE(WorkspaceLink::GetQueuedOutput(), kWorkspaceSendQueueCap);
    EXPECT_GT(WorkspaceLink::GetQueuedOutput(), kWorkspaceSendQueueCap - block.size() - 200);
    EXPECT_NE(debug.Get().find("packets are lost until it takes them"), std::string::npos) << debug.Get();

    constexpr uint32_t kStepMs = kWorkspaceDeadlineMs / 4;
    uint32_t elapsed = 0;
    while (WorkspaceLink::HasPeer() && elapsed < 2 * kWorkspaceDeadlineMs) {
        // A trickle: the peer takes a quarter of a megabyte, the game sends on as much.
        uint8_t sink[4096];
        for (int i = 0; i < 64 && NetWaitReadable(peer.Socket(), 20); ++i)
            NetReceive(peer.Socket(), sink, sizeof sink);
        WorkspaceLink::SendFileSave("more", nullptr, block.data(), uint32_t(block.size()));
        clock.AdvanceMilliseconds(kStepMs);
        elapsed += kStepMs;
        WorkspaceLink::BeginFrame();
        EXPECT_EQ(WorkspaceLink::HasPeer(), elapsed < kWorkspaceDeadlineMs) << elapsed;
    }
    EXPECT_FALSE(WorkspaceLink::HasPeer());
    EXPECT_EQ(elapsed, kWorkspaceDeadlineMs);
    EXPECT_NE(std::string(WorkspaceLink::GetLastDropReason())
                  .find("its queue of the game's packets stayed full for "
                        "10000 ms"),
              std::string::npos)
        << WorkspaceLink::GetLastDropReason();
}

// Output the system took but the peer never acknowledged is output waiting too: a peer that
// reads nothing is dropped though the game's own queue is empty, and one that reads is kept.
// The peer's receive window is small from its connection on.
TEST_F(LinkTest, OutputTheSystemHoldsForAPeerThatDoesNotReadCountsAsWaiting)
{
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "a peer that reads" : "a peer that does not read");
        const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(peer, 0);
        const int window = 2048;
        ASSERT_EQ(::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &window, sizeof window), 0);
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr *>(&where), sizeof where), 0);
        const Bytes greeting = Packet(Chunk(0x10, {1, 2, 3, 4}));
        ASSERT_EQ(NetSend(peer, greeting.data(), greeting.size()).count, greeting.size());
        RwStream *const stream = NextStream();
        ASSERT_NE(stream, nullptr);
        RwStreamClose(stream, nullptr);

        const Bytes data(12000, 0x21);
        const size_t packet = 4 + 12 + 114 + data.size();
        WorkspaceLink::SendFileSave("held", nullptr, data.data(), uint32_t(data.size()));
        // The system takes the packet in the frames that follow; a reader takes all of it.
        size_t read = 0;
        uint8_t sink[4096];
        for (int i = 0; i < 500 && (WorkspaceLink::GetQueuedOutput() > 0 || (reads && read < packet)); ++i) {
            WorkspaceLink::BeginFrame();
            if (reads && NetWaitReadable(peer, 1))
                read += NetReceive(peer, sink, sizeof sink).count;
            PauseBriefly();
        }
        ASSERT_EQ(WorkspaceLink::GetQueuedOutput(), 0u);
        EXPECT_EQ(read, reads ? packet : 0u);
        for (int i = 0; i < 20; ++i) {
            WorkspaceLink::BeginFrame();
            PauseBriefly();
        }
        // The peer's last acknowledgements may come late on a busy machine, and each is progress
        // that starts the deadline again: a peer that reads nothing is dropped one deadline after
        // the last of them, a peer that read everything never.
        for (int i = 0; i < 10 && WorkspaceLink::HasPeer(); ++i) {
            clock.AdvanceMilliseconds(kWorkspaceDeadlineMs);
            WorkspaceLink::BeginFrame();
            PauseBriefly();
        }
        EXPECT_EQ(WorkspaceLink::HasPeer(), reads);
        if (!reads) {
            EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()),
                      "it took none of the game's packets for 10000 ms");
        }
        NetClose(peer);
        WorkspaceLink::Stop();
        ASSERT_TRUE(WorkspaceLink::Start(port));
    }
}

// The deadlines are the wall clock's: the game's own clock, which a headless run steps as fast
// as it can, may race ahead without a peer being dropped; a deadline set shorter holds.
TEST_F(LinkTest, TheDeadlinesFollowTheWallClockNotTheGamesClock)
{
    OsStepClock gameClock(0);
    OsClockSource *const previousGameClock = OsSetClockSource(&gameClock);
    WorkspacePeer idle(port);
    ASSERT_TRUE(Accepted());
    for (int i = 0; i < 100; ++i) {
        gameClock.Step(1000);
        WorkspaceLink::BeginFrame();
        EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
    }
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    OsSetClockSource(previousGameClock);

    WorkspaceLink::SetDeadline(300);
    EXPECT_EQ(WorkspaceLink::GetDeadline(), 300u);
    clock.AdvanceMilliseconds(299);
    WorkspaceLink::BeginFrame();
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    clock.AdvanceMilliseconds(1);
    WorkspaceLink::BeginFrame();
    EXPECT_FALSE(WorkspaceLink::HasPeer());
    EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), "it sent nothing for 300 ms after it connected");
    WorkspaceLink::SetDeadline(1);
    EXPECT_EQ(WorkspaceLink::GetDeadline(), kWorkspaceDeadlineMin);
    WorkspaceLink::SetDeadline(kWorkspaceDeadlineMs);
}

TEST_F(LinkTest, AStreamLeftOpenAcrossAStopReadsNothing)
{
    WorkspacePeer peer(port);
    ASSERT_TRUE(peer.Send(Packet(Pattern(64, 2))));
    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    WorkspaceLink::Stop();
    uint8_t buffer[64];
    EXPECT_EQ(RwStreamRead(stream, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(RwStreamClose(stream, nullptr));
    EXPECT_FALSE(WorkspaceLink::HasHeardPeer());
    EXPECT_TRUE(WorkspaceLink::Start(0));
}

TEST_F(LinkTest, TheListenerTakesOnlyThisMachineUnlessWidened)
{
    EXPECT_STREQ(WorkspaceLink::GetBindAddress(), "127.0.0.1");
    char text[16];
    EXPECT_EQ(WorkspaceLink::GetAddressText(text, sizeof text), 9u);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(WorkspaceLink::GetAddressText(text, 9), 8u);  // cut to size - 1, terminated
    EXPECT_STREQ(text, "127.0.0.");
    EXPECT_EQ(WorkspaceLink::GetAddressText(text, 0), 0u);

    EXPECT_FALSE(WorkspaceLink::SetBindAddress("every"));
    EXPECT_STREQ(WorkspaceLink::GetBindAddress(), "127.0.0.1");
    ASSERT_TRUE(WorkspaceLink::SetBindAddress("0.0.0.0"));
    ASSERT_TRUE(WorkspaceLink::Start(0));
    EXPECT_GT(WorkspaceLink::GetAddressText(text, sizeof text), 0u);
    EXPECT_TRUE(NetIsAddressText(text)) << text;
    ASSERT_TRUE(WorkspaceLink::SetBindAddress("127.0.0.1"));
}

TEST_F(LinkTest, APortThatIsTakenLeavesNoAddress)
{
    const NetSocket holder = NetListen(kNetLoopbackAddress, 0, 1);
    ASSERT_NE(holder, kNetNoSocket);
    EXPECT_FALSE(WorkspaceLink::Start(NetLocalPort(holder)));
    char text[16] = "x";
    EXPECT_EQ(WorkspaceLink::GetAddressText(text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(WorkspaceLink::IsStarted());
    NetClose(holder);
}

// What the first in line is told when a tenure begins with its wait.
::testing::AssertionResult IsFirstInLineForAWholeTenure(const std::string &told)
{
    if (told.find("; you are number 1 in line and get the link when it lets go of it, at the latest at ") ==
            std::string::npos ||
        told.find(" UTC (in 60000 ms)") == std::string::npos)
        return ::testing::AssertionFailure() << "told: " << told;
    return ::testing::AssertionSuccess();
}

// A workspace that connects and asks for the link (sends its request) while another holds it is
// answered in the frame it is taken: a debug message, on the wire as every other, says the link is
// busy, held by whom since when, where it stands in line and, to the first, when it gets the link
// at the latest. The holder is told who waits and until when it keeps the link. A workspace that
// finds the line full is told so and let go; the first in line takes the link when the holder
// lets go of it, and its request is read.
TEST_F(LinkTest, AWorkspaceThatAsksWhileTheLinkIsHeldIsToldAtOnceByWhomSinceWhen)
{
    WorkspacePeer holder(port);
    Greet(holder);
    const std::string holderAddress = LocalAddressOf(holder.Socket());
    clock.AdvanceMilliseconds(1234);

    std::vector<std::unique_ptr<WorkspacePeer>> line;
    const Bytes chunks = Pattern(24, 6);
    for (size_t n = 1; n <= kWorkspaceLineCap; ++n) {
        SCOPED_TRACE(n);
        line.push_back(std::make_unique<WorkspacePeer>(port));
        ASSERT_TRUE(line.back()->Send(Packet(chunks)));
        for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() < n; ++i) {
            WorkspaceLink::BeginFrame();
            PauseBriefly();
        }
        ASSERT_EQ(WorkspaceLink::GetWaitingCount(), n);
        const GamePacket busy = NextGamePacket(*line.back());
        ASSERT_EQ(busy.command, "RWS::DebugMessage");
        const std::string name = "RWS::DebugMessage";
        ASSERT_EQ(busy.bytes.size(), 4 + 12 + name.size() + 1 + busy.text.size() + 1);
        EXPECT_EQ(GetU32(busy.bytes, 0), busy.bytes.size());
        EXPECT_EQ(GetU32(busy.bytes, 4), 0u);
        EXPECT_EQ(GetU32(busy.bytes, 8), busy.bytes.size() - 16);
        EXPECT_EQ(GetU32(busy.bytes, 12), RwChunkLibraryStamp(0x37002, 55));
        const std::string turn = n == 1 ? "get the link when it lets go of it, at the latest at [-0-9]+ [:0-9]+ "
                                          "UTC \\(in 60000 ms\\)"
                                        : "get the link after those before you";
        EXPECT_TRUE(std::regex_match(
            busy.text, std::regex("workspace link: busy: the link is held by " + holderAddress +
                                  " since 20[0-9][0-9]-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] UTC "
                                  "\\(for 1234 ms\\); you are number " +
                                  std::to_string(n) + " in line and " + turn)))
            << busy.text;
        EXPECT_TRUE(WorkspaceLink::HasPeer());
    }
    // The holder hears who waits first, and what keeps the link for it.
    const GamePacket told = NextGamePacket(holder);
    EXPECT_TRUE(std::regex_match(
        told.text, std::regex("workspace link: " + LocalAddressOf(line[0]->Socket()) +
                              " waits for the link since [-0-9]+ [:0-9]+ UTC \\(for 0 ms\\); you keep the link at "
                              "most until [-0-9]+ [:0-9]+ UTC \\(60000 ms more\\) while it waits, and only while you "
                              "take every packet the game sends you within 10000 ms and send a packet that does work "
                              "at least every 10000 ms")))
        << told.text;

    // The line is full: one more is told so and let go.
    WorkspacePeer late(port);
    ASSERT_TRUE(late.Connected());
    GamePacket full;
    for (int i = 0; i < 2000 && full.bytes.empty(); ++i) {
        WorkspaceLink::BeginFrame();
        if (!late.Silent(1))
            full = NextGamePacket(late);
    }
    EXPECT_TRUE(std::regex_match(full.text,
                                 std::regex("workspace link: busy: the link is held by " + holderAddress +
                                            " since .* UTC \\(for 1234 ms\\) and 4 workspaces wait for it "
                                            "already; connect again later")))
        << full.text;
    EXPECT_TRUE(late.SeesClose());
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), kWorkspaceLineCap);

    // The holder closes: the first in line has the link, is told so and its packet is read.
    NetClose(holder.Socket());
    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream, 64), chunks);
    WorkspaceLink::NoteWorkDone();
    RwStreamClose(stream, nullptr);
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), kWorkspaceLineCap - 1);
    EXPECT_EQ(NextGamePacket(*line[0]).text, "workspace link: the link is yours now");
    // The others hear of the new holder, once its packet has done work.
    WorkspaceLink::BeginFrame();
    const GamePacket next = NextGamePacket(*line[1]);
    EXPECT_NE(next.text.find("the link is held by " + LocalAddressOf(line[0]->Socket()) + " since "),
              std::string::npos)
        << next.text;
    EXPECT_NE(next.text.find("; you are number 1 in line"), std::string::npos) << next.text;
}

// While a workspace waits, the holder keeps the link by reading what the game sends it, not by
// what it sends: a holder that sends, every three seconds, a chunk the game takes (an unfreeze,
// a director's camera off when it is off, a camera request whose answers it never reads) and
// reads nothing loses the link once a packet of the game's (the notices that a workspace waits
// among them) has waited untaken for the deadline, and the workspace waiting is served. The
// same holder reading all it is sent keeps the link, but only until its tenure ends. Its system
// buffers little, so what it leaves unread stops being taken soon, before the tenure ends.
TEST_F(LinkTest, WhileAWorkspaceWaitsOnlyAHolderThatReadsKeepsTheLinkAndOnlyForItsTenure)
{
    const struct {
        const char *name;
        uint32_t chunk;
        bool answered;  // the game answers each with a transform
        bool reads;
    } cases[] = {
        {"unfreeze, not reading", 0x707, false, false},
        {"director's camera off, not reading", 0x709, false, false},
        {"camera requests, their answers not read", 0x718, true, false},
        {"camera requests, reading", 0x718, true, true},
        {"unfreeze, reading", 0x707, false, true},
    };
    RwFrame *const frame = RwFrameCreate();
    ASSERT_NE(frame, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceLink::Stop();
        ASSERT_TRUE(WorkspaceLink::Start(0));
        port = WorkspaceLink::GetPort();
        SmallWindowPeer holder(port);
        ASSERT_NE(holder.Socket(), kNetNoSocket);
        const Bytes request = Packet(Chunk(c.chunk, {}));
        ASSERT_EQ(request.size(), 8u + 12u);
        // The holder's packets are read and do work; a camera request is answered. Once the
        // holder is dropped the frames stop, so that the next packet read is the waiting one's.
        const uint32_t drops = WorkspaceLink::GetDropCount();
        const auto serve = [&] {
            for (int i = 0; i < 20 && WorkspaceLink::GetDropCount() == drops; ++i) {
                WorkspaceLink::BeginFrame();
                if (WorkspaceLink::GetDropCount() != drops)
                    break;
                while (RwStream *const stream = WorkspaceLink::OpenReadStream()) {
                    WorkspaceLink::NoteWorkDone();
                    RwStreamClose(stream, nullptr);
                    if (c.answered)
                        WorkspaceLink::SendTransform(frame, nullptr);
                }
                PauseBriefly();
            }
        };
        ASSERT_TRUE(holder.Send(request));
        serve();
        ASSERT_TRUE(WorkspaceLink::HasHeardPeer());
        WorkspacePeer waiting(port);
        const Bytes chunks = Pattern(24, 4);
        ASSERT_TRUE(waiting.Send(Packet(chunks)));
        serve();
        ASSERT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
        std::string heard;
        uint32_t elapsed = 0;
        constexpr uint32_t kStepMs = 3000;
        while (WorkspaceLink::GetDropCount() == drops && elapsed < 12 * kWorkspaceDeadlineMs) {
            clock.AdvanceMilliseconds(kStepMs);
            elapsed += kStepMs;
            ASSERT_TRUE(holder.Send(request));
            serve();
            if (c.reads)
                holder.ReadAll(heard);
        }
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
        if (c.reads) {
            // Held to the end of the tenure, and told why it ends.
            EXPECT_EQ(elapsed, kWorkspaceTenureDeadlines * kWorkspaceDeadlineMs);
            EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()),
                      "it held the link for 60000 ms (6 deadlines of 10000 ms) while another workspace was waiting");
            holder.ReadAll(heard);
            EXPECT_NE(heard.find("workspace link: the link passes to " + LocalAddressOf(waiting.Socket()) +
                                 ": you held it for 60000 ms"),
                      std::string::npos)
                << heard;
            // It heard who waits, at the start and each deadline since.
            const std::string notice = "workspace link: " + LocalAddressOf(waiting.Socket()) + " waits for the link";
            size_t notices = 0;
            for (size_t at = heard.find(notice); at != std::string::npos; at = heard.find(notice, at + 1))
                ++notices;
            EXPECT_GE(notices, 5u) << heard;
        } else {
            EXPECT_LT(elapsed, kWorkspaceTenureDeadlines * kWorkspaceDeadlineMs);
            EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()),
                      "it left the game's packets untaken for 10000 ms and another workspace was waiting");
        }
        RwStream *const stream = NextStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(stream, 64), chunks);
        RwStreamClose(stream, nullptr);
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
        EXPECT_NE(NextGamePacket(waiting).text.find("workspace link: busy: the link is held by " +
                                                    LocalAddressOf(holder.Socket())),
                  std::string::npos);
        EXPECT_EQ(NextGamePacket(waiting).text, "workspace link: the link is yours now");
    }
    RwFrameDestroy(frame);
}

constexpr uint32_t kTenureMs = kWorkspaceTenureDeadlines * kWorkspaceDeadlineMs;
const char *const kTenureEnded =
    "it held the link for 60000 ms (6 deadlines of 10000 ms) while another workspace was waiting";

std::string FarewellTo(const std::string &waiting)
{
    return "workspace link: the link passes to " + waiting +
           ": you held it for 60000 ms (6 deadlines of 10000 ms) since you were told that another workspace "
           "waits, and no workspace keeps it longer while another waits";
}

// A holder that never reads, its system's buffers as large as they are by default, takes every
// packet of the game's as far as the game can tell: its system holds the small notices that a
// workspace waits for hours before its buffers fill. Sending a chunk the game takes every half
// deadline (an unfreeze, a director's camera off when it is off, a camera request whose answers
// it leaves unread), it keeps the link only until its tenure ends, six deadlines after it was
// told that a workspace waits; then the waiting one takes the link, and the holder's system has
// been sent why it lost it, after all else, and the end of the connection.
TEST_F(LinkTest, AHolderThatNeverReadsLosesTheLinkWhenItsTenureEndsThoughItsBuffersNeverFill)
{
    const struct {
        const char *name;
        uint32_t chunk;
        bool answered;  // the game answers each with a transform
    } cases[] = {
        {"unfreeze", 0x707, false},
        {"director's camera off", 0x709, false},
        {"camera requests, their answers not read", 0x718, true},
    };
    RwFrame *const frame = RwFrameCreate();
    ASSERT_NE(frame, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceLink::Stop();
        ASSERT_TRUE(WorkspaceLink::Start(0));
        port = WorkspaceLink::GetPort();
        RwFrame *const answer = c.answered ? frame : nullptr;
        WorkspacePeer holder(port);
        ASSERT_TRUE(holder.Connected());
        const Bytes request = Packet(Chunk(c.chunk, {}));
        ASSERT_EQ(request.size(), 8u + 12u);
        ASSERT_TRUE(holder.Send(request));
        EXPECT_TRUE(Serve(20, answer).empty());
        ASSERT_TRUE(WorkspaceLink::HasHeardPeer());
        WorkspacePeer waiting(port);
        const Bytes chunks = Pattern(24, 4);
        ASSERT_TRUE(waiting.Send(Packet(chunks)));
        EXPECT_TRUE(Serve(20, answer).empty());
        ASSERT_EQ(WorkspaceLink::GetWaitingCount(), 1u);

        const uint32_t drops = WorkspaceLink::GetDropCount();
        uint32_t elapsed = 0;
        Bytes taken;
        while (WorkspaceLink::GetDropCount() == drops && elapsed < 3 * kTenureMs) {
            clock.AdvanceMilliseconds(kWorkspaceDeadlineMs / 2);
            elapsed += kWorkspaceDeadlineMs / 2;
            ASSERT_TRUE(holder.Send(request));
            taken = Serve(20, answer);
        }
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
        EXPECT_EQ(elapsed, kTenureMs);
        EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), kTenureEnded);
        // The waiting one has the link: its packet is read, and it is told so.
        if (taken.empty())
            taken = Serve(2000);
        EXPECT_EQ(taken, chunks);
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
        EXPECT_NE(NextGamePacket(waiting).text.find("workspace link: busy: the link is held by " +
                                                    LocalAddressOf(holder.Socket())),
                  std::string::npos);
        EXPECT_EQ(NextGamePacket(waiting).text, "workspace link: the link is yours now");
        // All the holder left unread was taken by its system: the notices, the answers, and
        // last why it lost the link.
        const std::vector<GamePacket> unread = Drain(holder);
        ASSERT_FALSE(unread.empty());
        EXPECT_EQ(unread.back().text, FarewellTo(LocalAddressOf(waiting.Socket())));
        EXPECT_TRUE(holder.SeesClose());
    }
    RwFrameDestroy(frame);
}

// A holder at work (a chunk the game takes every half deadline, and it reads all it is sent)
// keeps the link as long as nobody waits: three tenures and more, told nothing. Once a workspace
// waits, the holder is told until when it keeps the link, and reminded each deadline of what is
// left; working and reading it keeps the link to the last millisecond of its tenure and no
// longer: it is told why it lost the link, and the one waiting takes it.
TEST_F(LinkTest, AHolderAtWorkKeepsTheLinkWhileNobodyWaitsAndUntilItsTenureEndsOnceOneDoes)
{
    WorkspacePeer holder(port);
    Greet(holder);
    const Bytes work = Packet(Chunk(0x707, {}));
    constexpr uint32_t kStepMs = kWorkspaceDeadlineMs / 2;
    const uint32_t drops = WorkspaceLink::GetDropCount();
    for (uint32_t elapsed = 0; elapsed < 3 * kTenureMs; elapsed += kStepMs) {
        clock.AdvanceMilliseconds(kStepMs);
        ASSERT_TRUE(holder.Send(work));
        EXPECT_TRUE(Serve(5).empty());
    }
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
    EXPECT_TRUE(holder.Silent(20));

    WorkspacePeer waiting(port);
    const Bytes chunks = Pattern(24, 4);
    ASSERT_TRUE(waiting.Send(Packet(chunks)));
    EXPECT_TRUE(Serve(20).empty());
    ASSERT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
    const std::string waitingAddress = LocalAddressOf(waiting.Socket());
    const std::regex notice("workspace link: " + waitingAddress +
                            " waits for the link since [-0-9]+ [:0-9]+ UTC \\(for ([0-9]+) ms\\); you keep the "
                            "link at most until ([-0-9]+ [:0-9]+) UTC \\(([0-9]+) ms more\\) while it waits, and "
                            "only while you take every packet the game sends you within 10000 ms and send a packet "
                            "that does work at least every 10000 ms");
    std::vector<std::string> heard;
    const auto read = [&] {
        for (const GamePacket &packet : Drain(holder))
            heard.push_back(packet.text);
    };
    read();
    uint32_t held = 0;
    while (held + kStepMs < kTenureMs) {
        clock.AdvanceMilliseconds(kStepMs);
        held += kStepMs;
        ASSERT_TRUE(holder.Send(work));
        EXPECT_TRUE(Serve(5).empty());
        read();
    }
    clock.AdvanceMilliseconds(kTenureMs - held - 1);
    ASSERT_TRUE(holder.Send(work));
    EXPECT_TRUE(Serve(5).empty());
    read();
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
    // Told at once, then each deadline: the same end, and the milliseconds left of it.
    ASSERT_EQ(heard.size(), kWorkspaceTenureDeadlines) << ::testing::PrintToString(heard);
    std::string until;
    for (size_t i = 0; i < heard.size(); ++i) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(heard[i], parts, notice)) << heard[i];
        EXPECT_EQ(parts[1].str(), std::to_string(i * kWorkspaceDeadlineMs));
        EXPECT_EQ(parts[3].str(), std::to_string(kTenureMs - i * kWorkspaceDeadlineMs));
        if (i == 0)
            until = parts[2].str();
        EXPECT_EQ(parts[2].str(), until);
    }

    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(Serve(2000), chunks);
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
    EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), kTenureEnded);
    const std::vector<GamePacket> last = Drain(holder);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].text, FarewellTo(waitingAddress));
    EXPECT_TRUE(holder.SeesClose());
    EXPECT_NE(NextGamePacket(waiting).text.find("workspace link: busy: "), std::string::npos);
    EXPECT_EQ(NextGamePacket(waiting).text, "workspace link: the link is yours now");
}

// The first in line is told when it gets the link at the latest: the end of the holder's tenure,
// on the calendar (rounded up to the second) and in milliseconds, the same end the holder is
// told; the one behind it, that it comes after those before it. The first gets the link then,
// though the holder works and reads throughout, and the next in line is told when it gets the
// link from the new holder at the latest.
TEST_F(LinkTest, TheFirstInLineIsToldTheLatestTimeItGetsTheLinkAndGetsItThen)
{
    WorkspacePeer holder(port);
    Greet(holder);
    const std::string holderAddress = LocalAddressOf(holder.Socket());
    clock.AdvanceMilliseconds(1234);
    const std::time_t before = CalendarNow(false);
    WorkspacePeer first(port);
    WorkspacePeer second(port);
    const Bytes chunks = Pattern(24, 4);
    ASSERT_TRUE(first.Send(Packet(chunks)));
    ASSERT_NO_FATAL_FAILURE(AskForThePlace(second, Pattern(24, 8), 2));
    const GamePacket busy = NextGamePacket(first);
    const std::time_t after = CalendarNow(true);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(busy.text, parts,
                                 std::regex("workspace link: busy: the link is held by " + holderAddress +
                                            " since [-0-9]+ [:0-9]+ UTC \\(for 1234 ms\\); you are number 1 in "
                                            "line and get the link when it lets go of it, at the latest at "
                                            "(([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2})) "
                                            "UTC \\(in 60000 ms\\)")))
        << busy.text;
    std::tm calendar = {};
    calendar.tm_year = std::stoi(parts[2]) - 1900;
    calendar.tm_mon = std::stoi(parts[3]) - 1;
    calendar.tm_mday = std::stoi(parts[4]);
    calendar.tm_hour = std::stoi(parts[5]);
    calendar.tm_min = std::stoi(parts[6]);
    calendar.tm_sec = std::stoi(parts[7]);
    const std::time_t latest = timegm(&calendar);
    EXPECT_GE(latest, before + std::time_t(kTenureMs / 1000));
    EXPECT_LE(latest, after + std::time_t(kTenureMs / 1000));
    EXPECT_TRUE(std::regex_match(NextGamePacket(second).text,
                                 std::regex("workspace link: busy: the link is held by " + holderAddress +
                                            " since .* UTC \\(for 1234 ms\\); you are number 2 in line and get "
                                            "the link after those before you")));
    const GamePacket told = NextGamePacket(holder);
    EXPECT_NE(told.text.find(", and 1 more behind it; you keep the link at most until " + parts[1].str() +
                             " UTC (60000 ms more) while it waits"),
              std::string::npos)
        << told.text;

    // The holder works and reads to the last millisecond of its tenure.
    const Bytes work = Packet(Chunk(0x707, {}));
    for (uint32_t held = 0; held < kTenureMs - 1;) {
        const uint32_t step = std::min(kWorkspaceDeadlineMs / 2, kTenureMs - 1 - held);
        clock.AdvanceMilliseconds(step);
        held += step;
        ASSERT_TRUE(holder.Send(work));
        EXPECT_TRUE(Serve(5).empty());
        Drain(holder);
    }
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 2u);
    EXPECT_TRUE(first.Silent(20));
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(Serve(2000), chunks);
    EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), kTenureEnded);
    EXPECT_EQ(NextGamePacket(first).text, "workspace link: the link is yours now");
    // The new holder has sent a whole packet: the next in line hears of it and of its tenure.
    EXPECT_TRUE(Serve(5).empty());
    const GamePacket next = NextGamePacket(second);
    EXPECT_TRUE(std::regex_match(next.text,
                                 std::regex("workspace link: busy: the link is held by " +
                                            LocalAddressOf(first.Socket()) +
                                            " since .* UTC \\(for [0-9]+ ms\\); you are number 1 in line and get "
                                            "the link when it lets go of it, at the latest at [-0-9]+ [:0-9]+ UTC "
                                            "\\(in 60000 ms\\)")))
        << next.text;
    EXPECT_TRUE(holder.SeesClose());
}

// A workspace waiting in line, having asked for the link, that closes its connection (the game's
// notice read or left unread) leaves the line in the frame that follows: its packet is never read,
// it keeps no tenure running, and the holder, at work and reading, is told nothing more and keeps
// the link for three tenures and more. The next workspace to wait starts a tenure of its own,
// whole.
TEST_F(LinkTest, AWorkspaceThatLeavesTheLineLeavesItAtOnceAndKeepsNoTenureRunning)
{
    const struct {
        const char *name;
        bool reads;  // it reads that it waits before it leaves
    } cases[] = {
        {"closes, having read that it waits", true},
        {"closes, the notice unread", false},
    };
    const Bytes work = Packet(Chunk(0x707, {}));
    constexpr uint32_t kStepMs = kWorkspaceDeadlineMs / 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(RestartTheLink());
        WorkspacePeer holder(port);
        Greet(holder);
        const uint32_t drops = WorkspaceLink::GetDropCount();

        auto leaving = std::make_unique<WorkspacePeer>(port);
        ASSERT_TRUE(leaving->Connected());
        const std::string leavingAddress = LocalAddressOf(leaving->Socket());
        ASSERT_NO_FATAL_FAILURE(AskForThePlace(*leaving, Pattern(24, 9), 1));
        if (c.reads) {
            EXPECT_NE(NextGamePacket(*leaving).text.find("; you are number 1 in line and get the link"),
                      std::string::npos);
        } else {
            ASSERT_FALSE(leaving->Silent(2000));  // the notice has come, and stays unread
        }
        EXPECT_NE(NextGamePacket(holder).text.find("workspace link: " + leavingAddress + " waits for the link"),
                  std::string::npos);
        clock.AdvanceMilliseconds(kStepMs);

        leaving.reset();
        bool left = false;
        for (int i = 0; i < 2000 && !left; ++i) {
            EXPECT_TRUE(Serve(1).empty());
            left = WorkspaceLink::GetWaitingCount() == 0;
        }
        EXPECT_TRUE(left);
        EXPECT_NE(debug.Get().find("the waiting workspace " + leavingAddress + " left the line after " +
                                   std::to_string(kStepMs) + " ms"),
                  std::string::npos)
            << debug.Get();

        // The holder works and reads for three tenures, told nothing: nobody waits.
        std::vector<std::string> heard;
        for (uint32_t elapsed = 0; elapsed < 3 * kTenureMs; elapsed += kStepMs) {
            clock.AdvanceMilliseconds(kStepMs);
            ASSERT_TRUE(holder.Send(work));
            EXPECT_TRUE(Serve(5).empty());
            for (const GamePacket &packet : Drain(holder))
                heard.push_back(packet.text);
        }
        EXPECT_TRUE(heard.empty()) << ::testing::PrintToString(heard);
        EXPECT_TRUE(WorkspaceLink::HasPeer());
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops) << WorkspaceLink::GetLastDropReason();

        // The next to wait is told of a tenure of its own, and so is the holder.
        WorkspacePeer next(port);
        EXPECT_TRUE(IsFirstInLineForAWholeTenure(AskInLine(next, 4, 1)));
        const std::string notice = NextGamePacket(holder).text;
        EXPECT_NE(notice.find("workspace link: " + LocalAddressOf(next.Socket()) + " waits for the link since "),
                  std::string::npos)
            << notice;
        EXPECT_NE(notice.find(" UTC (60000 ms more) while it waits"), std::string::npos) << notice;
    }
}

// A connection that comes while a workspace holds the link and sends nothing has not asked for
// the link: it is told nothing, counts as waiting for nothing, keeps no tenure running and takes
// the link from nobody; it is let go the deadline after it connected. With one such connection
// coming every deadline, the holder, at work and reading, is told nothing and keeps the link for
// three tenures. One that connects silently and asks later stands behind one that asked before
// it, and the tenure begins when the first asks.
TEST_F(LinkTest, AConnectionThatAsksNothingIsToldNothingTakesNothingAndIsLetGoAtTheDeadline)
{
    WorkspacePeer holder(port);
    Greet(holder);
    const uint32_t drops = WorkspaceLink::GetDropCount();
    const Bytes work = Packet(Chunk(0x707, {}));
    constexpr uint32_t kStepMs = kWorkspaceDeadlineMs / 2;
    std::vector<std::unique_ptr<WorkspacePeer>> silent;
    std::vector<std::string> heard;
    for (uint32_t elapsed = 0; elapsed < 3 * kTenureMs; elapsed += kStepMs) {
        if (elapsed % kWorkspaceDeadlineMs == 0) {
            silent.push_back(std::make_unique<WorkspacePeer>(port));
            ASSERT_TRUE(silent.back()->Connected());
        }
        clock.AdvanceMilliseconds(kStepMs);
        ASSERT_TRUE(holder.Send(work));
        EXPECT_TRUE(Serve(5).empty());
        for (const GamePacket &packet : Drain(holder))
            heard.push_back(packet.text);
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
    }
    EXPECT_TRUE(heard.empty()) << ::testing::PrintToString(heard);
    EXPECT_TRUE(WorkspaceLink::HasPeer());
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops) << WorkspaceLink::GetLastDropReason();
    // All but the last have been let go, told nothing.
    ASSERT_GT(silent.size(), 1u);
    for (size_t i = 0; i + 1 < silent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(silent[i]->Receive(1, 50).empty());
        EXPECT_TRUE(silent[i]->SeesClose());
    }
    EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), "was let go before it asked for the link: it asked "
                                                             "nothing for 10000 ms after it connected"),
              int(silent.size() - 1))
        << debug.Get();
    EXPECT_EQ(debug.Get().find("waits for the link"), std::string::npos) << debug.Get();
    silent.clear();

    WorkspacePeer quiet(port);
    ASSERT_TRUE(quiet.Connected());
    EXPECT_TRUE(Serve(5).empty());
    clock.AdvanceMilliseconds(kStepMs);
    WorkspacePeer asking(port);
    EXPECT_TRUE(IsFirstInLineForAWholeTenure(AskInLine(asking, 4, 1)));
    EXPECT_TRUE(quiet.Silent(20));
    const std::string second = AskInLine(quiet, 5, 2);
    EXPECT_NE(second.find("; you are number 2 in line and get the link after those before you"), std::string::npos)
        << second;
}

// Only a workspace that has asked for the link takes a place in line. As many connections as the
// line holds connect while a workspace holds the link and send nothing: a workspace that then asks
// is first in line, not turned away. Each of them that asks later takes the next place, and once
// the line is full of workspaces that asked, the next to ask is told so and let go.
TEST_F(LinkTest, ConnectionsThatAskNothingFillNoPlaceInLineAndOneThatAsksLaterTakesOne)
{
    WorkspacePeer holder(port);
    Greet(holder);
    const std::string holderAddress = LocalAddressOf(holder.Socket());
    std::vector<std::unique_ptr<WorkspacePeer>> quiet;
    for (size_t n = 1; n <= kWorkspaceLineCap; ++n) {
        quiet.push_back(std::make_unique<WorkspacePeer>(port));
        ASSERT_TRUE(quiet.back()->Connected());
        for (int i = 0; i < 2000 && WorkspaceLink::GetSilentCount() < n; ++i)
            EXPECT_TRUE(Serve(1).empty());
        ASSERT_EQ(WorkspaceLink::GetSilentCount(), n);
    }
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);

    WorkspacePeer asking(port);
    EXPECT_TRUE(IsFirstInLineForAWholeTenure(AskInLine(asking, 1, 1)));
    EXPECT_EQ(WorkspaceLink::GetSilentCount(), kWorkspaceLineCap);
    for (size_t n = 0; n + 1 < kWorkspaceLineCap; ++n) {
        SCOPED_TRACE(n);
        const std::string told = AskInLine(*quiet[n], uint8_t(10 + n), n + 2);
        EXPECT_NE(told.find("; you are number " + std::to_string(n + 2) +
                            " in line and get the link after those "
                            "before you"),
                  std::string::npos)
            << told;
        EXPECT_EQ(WorkspaceLink::GetSilentCount(), kWorkspaceLineCap - n - 1);
    }

    // The line is full of workspaces that asked: the last quiet one asks, and is turned away.
    WorkspacePeer &last = *quiet.back();
    ASSERT_TRUE(last.Send(Packet(Pattern(24, 20))));
    GamePacket full;
    for (int i = 0; i < 2000 && full.bytes.empty(); ++i) {
        EXPECT_TRUE(Serve(1).empty());
        if (!last.Silent(1))
            full = NextGamePacket(last);
    }
    EXPECT_TRUE(std::regex_match(full.text, std::regex("workspace link: busy: the link is held by " + holderAddress +
                                                       " since .* UTC \\(for [0-9]+ ms\\) and 4 workspaces wait for it "
                                                       "already; connect again later")))
        << full.text;
    EXPECT_TRUE(last.SeesClose());
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), kWorkspaceLineCap);
    EXPECT_EQ(WorkspaceLink::GetSilentCount(), 0u);
    EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), " was turned away: 4 workspaces wait for the link "
                                                             "already"),
              1)
        << debug.Get();
    EXPECT_TRUE(WorkspaceLink::HasPeer());
}

// Connections that ask nothing wait behind the workspaces that asked, kWorkspaceSilentCap of them
// at most: each one more lets the oldest of them go at once, whatever the deadline, and never one
// that asked. A flood of connections that never ask neither takes up the game's sockets nor
// costs the waiting workspace its place: it gets the link when the holder lets go of it.
TEST_F(LinkTest, ConnectionsThatAskNothingAreKeptToACapAndEachOneMoreLetsTheOldestGo)
{
    auto holder = std::make_unique<WorkspacePeer>(port);
    Greet(*holder);
    const uint32_t drops = WorkspaceLink::GetDropCount();
    WorkspacePeer asking(port);
    const Bytes request = Pattern(24, 3);
    ASSERT_NO_FATAL_FAILURE(AskForThePlace(asking, request, 1));
    EXPECT_TRUE(IsFirstInLineForAWholeTenure(NextGamePacket(asking).text));

    const char *const kLetGo = "was let go before it asked for the link: it asked nothing, and 8 connections that "
                               "asked nothing came after it";
    constexpr size_t kFlood = 3 * kWorkspaceSilentCap;
    std::vector<std::unique_ptr<WorkspacePeer>> quiet;
    for (size_t n = 1; n <= kFlood; ++n) {
        SCOPED_TRACE(n);
        quiet.push_back(std::make_unique<WorkspacePeer>(port));
        ASSERT_TRUE(quiet.back()->Connected());
        const size_t kept = std::min(n, kWorkspaceSilentCap);
        const int letGo = int(n - kept);
        for (int i = 0; i < 2000 && testing_support::CountOccurrences(debug.Get(), kLetGo) < letGo; ++i)
            EXPECT_TRUE(Serve(1).empty());
        for (int i = 0; i < 2000 && WorkspaceLink::GetSilentCount() < kept; ++i)
            EXPECT_TRUE(Serve(1).empty());
        EXPECT_EQ(WorkspaceLink::GetSilentCount(), kept);
        EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), kLetGo), letGo);
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
    }
    // No time has passed on the game's clock: the oldest went for the newer, told nothing.
    for (size_t n = 0; n < kFlood; ++n) {
        SCOPED_TRACE(n);
        if (n < kFlood - kWorkspaceSilentCap) {
            EXPECT_TRUE(quiet[n]->Receive(1, 20).empty());
            EXPECT_TRUE(quiet[n]->SeesClose());
        } else {
            EXPECT_TRUE(quiet[n]->Silent(5));
        }
    }
    EXPECT_TRUE(asking.Silent(5));
    EXPECT_EQ(debug.Get().find("was turned away"), std::string::npos) << debug.Get();

    // The holder lets go: the workspace that asked takes the link and its request is read.
    holder.reset();
    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream, 64), request);
    RwStreamClose(stream, nullptr);
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
    EXPECT_EQ(NextGamePacket(asking).text, "workspace link: the link is yours now");
}

// A connection asks for the link only with its whole first packet, a packet the link takes, or
// with as much of a larger one as its receive buffer surely holds unread (64 KiB of it always
// ask): bytes short of that ask nothing, nor does a whole packet too short to hold a chunk. As
// many connections as the line holds connect while a workspace holds the link and send the same
// bytes. Those whose packet is cut short, in its header or its body, or holds no chunk, take no
// place in line, are told nothing, and are let go the deadline after they connected
// (at once when they end their sending side); those whose header announces a packet the link
// refuses could never be served and are let go at once, as are those that end their sending side
// inside their first packet. Either way a workspace that then asks is first in line. Those that
// asked wait, and the workspace finds the line full; once they end their sending side they leave
// the line if their first packet is not whole, and keep their places if it is.
TEST_F(LinkTest, ConnectionsAskOnlyWithAWholeFirstPacketTheLinkTakes)
{
    enum class Outcome { Asks, LetGoAtOnce, LetGoAtTheDeadline };
    const auto header = [](uint32_t length, uint32_t extra) {
        Bytes out;
        PutU32(out, length);
        PutU32(out, extra);
        return out;
    };
    const Bytes request = Packet(Pattern(24, 2));
    const Bytes oneByte(request.begin(), request.begin() + 1);
    const Bytes cutShort(request.begin(), request.begin() + 7);
    const Bytes headerAlone(request.begin(), request.begin() + 8);
    const Bytes halfBody(request.begin(), request.begin() + 8 + 12);
    // The first bytes of a packet of a mebibyte of chunks: 256 of them, or 64 KiB.
    const auto largeBegun = [&](size_t sent) {
        Bytes out = header(1u << 20, 0);
        out.resize(8 + sent, 0x47);
        return out;
    };
    const struct {
        const char *name;
        Bytes bytes;
        bool closeSending;  // its sending side ends behind them
        Outcome outcome;
        const char *why;  // why it is let go
    } cases[] = {
        {"one byte", oneByte, false, Outcome::LetGoAtTheDeadline,
         "it sent 1 of the 8 bytes of its first header and no more for 10000 ms after it connected"},
        {"a header cut short", cutShort, false, Outcome::LetGoAtTheDeadline,
         "it sent 7 of the 8 bytes of its first header and no more for 10000 ms after it connected"},
        {"a header cut short and the sending side ended", cutShort, true, Outcome::LetGoAtOnce,
         "it sent 7 of the 8 bytes of its first header and no more before it ended its connection"},
        {"a header of a length the link refuses", header(kWorkspacePacketCap + 1, 0), false, Outcome::LetGoAtOnce,
         "it announced a packet of 67108865 bytes, more than the 67108864 a packet may hold"},
        {"a header of a length and extra the link refuses together", header(0x80000000u, 0x80000000u), false,
         Outcome::LetGoAtOnce, "it announced a packet of 4294967296 bytes, more than the 67108864 a packet may hold"},
        {"a whole header alone", headerAlone, false, Outcome::LetGoAtTheDeadline,
         "it sent 8 of the 32 bytes of its first packet and no more for 10000 ms after it connected"},
        {"a whole header and half its body", halfBody, false, Outcome::LetGoAtTheDeadline,
         "it sent 20 of the 32 bytes of its first packet and no more for 10000 ms after it connected"},
        {"a whole header of the largest packet alone", header(kWorkspacePacketCap - 16, 16), false,
         Outcome::LetGoAtTheDeadline,
         "it sent 8 of the 67108872 bytes of its first packet and no more for 10000 ms after it connected"},
        {"a large packet, its first 256 bytes waiting", largeBegun(256), false, Outcome::LetGoAtTheDeadline,
         "it sent 264 of the 1048584 bytes of its first packet and no more for 10000 ms after it connected"},
        {"a whole header and the sending side ended inside its body", halfBody, true, Outcome::LetGoAtOnce,
         "it ended its connection inside its first packet"},
        {"a large packet, its first 64 KiB waiting and the sending side ended", largeBegun(kWorkspaceAskingBytesCap),
         true, Outcome::LetGoAtOnce, "it ended its connection inside its first packet"},
        {"an empty packet, its header all of it", header(0, 0), false, Outcome::LetGoAtTheDeadline,
         "it sent a first packet too short to hold a chunk and asked nothing for 10000 ms after it connected"},
        {"a packet of 11 chunk bytes and extra bytes", Packet(Pattern(11, 1), 4), false, Outcome::LetGoAtTheDeadline,
         "it sent a first packet too short to hold a chunk and asked nothing for 10000 ms after it connected"},
        {"an empty packet and the sending side ended", header(0, 0), true, Outcome::LetGoAtOnce,
         "it sent a first packet too short to hold a chunk and asked nothing before it ended its connection"},
        {"a whole small packet", request, false, Outcome::Asks, ""},
        {"a whole packet and the sending side ended behind it", request, true, Outcome::Asks, ""},
        {"a large packet, its first 64 KiB waiting", largeBegun(kWorkspaceAskingBytesCap), false, Outcome::Asks, ""},
    };
    const Bytes work = Packet(Chunk(0x707, {}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(RestartTheLink());
        WorkspacePeer holder(port);
        Greet(holder);
        const uint32_t drops = WorkspaceLink::GetDropCount();
        const std::string letGo = std::string("was let go before it asked for the link: ") + c.why;

        std::vector<std::unique_ptr<WorkspacePeer>> senders;
        for (size_t n = 1; n <= kWorkspaceLineCap; ++n) {
            senders.push_back(std::make_unique<WorkspacePeer>(port));
            ASSERT_TRUE(senders.back()->Send(c.bytes));
            if (c.closeSending) {
                ASSERT_TRUE(NetShutdownSend(senders.back()->Socket()));
            }
            // The link has taken it, and looked at what it sent.
            for (int i = 0; i < 2000 && WorkspaceLink::GetSilentCount() + WorkspaceLink::GetWaitingCount() < n &&
                            testing_support::CountOccurrences(debug.Get(), letGo) < int(n);
                 ++i)
                EXPECT_TRUE(Serve(1).empty());
            EXPECT_TRUE(Serve(3).empty());
        }
        const size_t asked = c.outcome == Outcome::Asks ? kWorkspaceLineCap : 0;
        const size_t partial = c.outcome == Outcome::LetGoAtTheDeadline ? kWorkspaceLineCap : 0;
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), asked);
        EXPECT_EQ(WorkspaceLink::GetSilentCount(), partial);
        EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), letGo),
                  c.outcome == Outcome::LetGoAtOnce ? int(kWorkspaceLineCap) : 0)
            << debug.Get();
        for (const std::unique_ptr<WorkspacePeer> &sender : senders) {
            if (c.outcome == Outcome::Asks) {
                EXPECT_NE(NextGamePacket(*sender).text.find("workspace link: busy: the link is held by "),
                          std::string::npos);
            } else if (c.outcome == Outcome::LetGoAtOnce) {
                EXPECT_TRUE(sender->Receive(1, 20).empty());
                EXPECT_TRUE(sender->SeesClose());
            } else {
                EXPECT_TRUE(sender->Silent(5));
            }
        }

        // A workspace asks.
        WorkspacePeer asking(port);
        ASSERT_TRUE(asking.Send(request));
        GamePacket told;
        for (int i = 0; i < 2000 && told.bytes.empty(); ++i) {
            EXPECT_TRUE(Serve(1).empty());
            if (!asking.Silent(1))
                told = NextGamePacket(asking);
        }
        if (c.outcome == Outcome::Asks) {
            EXPECT_NE(told.text.find(" and 4 workspaces wait for it already; connect again later"), std::string::npos)
                << told.text;
            EXPECT_TRUE(asking.SeesClose());
        } else {
            EXPECT_TRUE(IsFirstInLineForAWholeTenure(told.text)) << told.text;
            EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
        }

        // The deadline passes while the holder works: connections that never sent enough of their
        // first packet are let go, told nothing, and those that asked keep their places.
        clock.AdvanceMilliseconds(kWorkspaceDeadlineMs);
        ASSERT_TRUE(holder.Send(work));
        EXPECT_TRUE(Serve(5).empty());
        Drain(holder);
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), c.outcome == Outcome::Asks ? kWorkspaceLineCap : 1u);
        EXPECT_EQ(WorkspaceLink::GetSilentCount(), 0u);
        EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), letGo),
                  c.outcome == Outcome::Asks ? 0 : int(kWorkspaceLineCap))
            << debug.Get();
        if (c.outcome == Outcome::LetGoAtTheDeadline) {
            for (const std::unique_ptr<WorkspacePeer> &sender : senders) {
                EXPECT_TRUE(sender->Receive(1, 20).empty());
                EXPECT_TRUE(sender->SeesClose());
            }
        }
        EXPECT_EQ(debug.Get().find("left the line"), std::string::npos) << debug.Get();
        EXPECT_TRUE(WorkspaceLink::HasPeer());
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops) << WorkspaceLink::GetLastDropReason();

        // Those that asked end their sending side. Those whose first packet has the rest still to
        // come could never be served, and leave the line at once; those whose packet is whole stay.
        if (c.outcome == Outcome::Asks && !c.closeSending) {
            const bool whole = c.bytes.size() == 8 + uint64_t(GetU32(c.bytes, 0)) + GetU32(c.bytes, 4);
            for (const std::unique_ptr<WorkspacePeer> &sender : senders)
                ASSERT_TRUE(NetShutdownSend(sender->Socket()));
            for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() > 0 && !whole; ++i)
                EXPECT_TRUE(Serve(1).empty());
            EXPECT_TRUE(Serve(5).empty());
            EXPECT_EQ(WorkspaceLink::GetWaitingCount(), whole ? kWorkspaceLineCap : 0u);
            EXPECT_EQ(testing_support::CountOccurrences(debug.Get(), " left the line after " +
                                                                         std::to_string(kWorkspaceDeadlineMs) +
                                                                         " ms: it ended its connection inside its "
                                                                         "first packet"),
                      whole ? 0 : int(kWorkspaceLineCap))
                << debug.Get();
            // Those that stay are told their places once more.
            for (const std::unique_ptr<WorkspacePeer> &sender : senders) {
                if (whole) {
                    EXPECT_NE(NextGamePacket(*sender).text.find("workspace link: busy: the link is held by "),
                              std::string::npos);
                } else {
                    EXPECT_TRUE(sender->SeesClose());
                }
            }
        }
    }
}

// The first bytes at once, then the others up to the end one at a time.
std::vector<Piece> Trickle(size_t first, size_t end, uint32_t stepMs)
{
    std::vector<Piece> out{{0, first}};
    for (size_t at = first + 1; at <= end; ++at)
        out.push_back({uint32_t(at - first) * stepMs, at});
    return out;
}

void LinkTest::RestartWithANewcomer(Newcomer &newcomer)
{
    ASSERT_NO_FATAL_FAILURE(RestartTheLink());
    newcomer.holder = std::make_unique<WorkspacePeer>(port);
    Greet(*newcomer.holder);
    newcomer.peer = std::make_unique<WorkspacePeer>(port);
    ASSERT_TRUE(newcomer.peer->Connected());
    // Each piece goes out as it is sent, not held back until the bytes before it are
    // acknowledged: the game's clock moves on between pieces without the wall clock.
    const int on = 1;
    ASSERT_EQ(::setsockopt(newcomer.peer->Socket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), 0);
    for (int i = 0; i < 2000 && WorkspaceLink::GetSilentCount() < 1; ++i)
        EXPECT_TRUE(Serve(1).empty());
    ASSERT_EQ(WorkspaceLink::GetSilentCount(), 1u);
    newcomer.connected = clock.Milliseconds();
}

void LinkTest::SendInPieces(Newcomer &newcomer, const Bytes &packet, const std::vector<Piece> &pieces)
{
    const Bytes work = Packet(Chunk(0x707, {}));
    for (const Piece &piece : pieces) {
        clock.SetMilliseconds(newcomer.connected + piece.atMs);
        ASSERT_TRUE(newcomer.holder->Send(work));
        EXPECT_TRUE(Serve(3).empty());
        if (WorkspaceLink::GetSilentCount() == 0) {
            newcomer.letGo = true;
            return;
        }
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
        ASSERT_TRUE(newcomer.peer->Send(
            Bytes(packet.begin() + std::ptrdiff_t(newcomer.bytesSent), packet.begin() + std::ptrdiff_t(piece.end))));
        newcomer.bytesSent = piece.end;
        ++newcomer.piecesSent;
    }
}

void LinkTest::KeepsItsPlaceOnceAsked(Newcomer &newcomer)
{
    for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() < 1; ++i)
        EXPECT_TRUE(Serve(1).empty());
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
    EXPECT_TRUE(IsFirstInLineForAWholeTenure(NextGamePacket(*newcomer.peer).text));
    // Having asked, it keeps its place past the deadline.
    clock.SetMilliseconds(newcomer.connected + 2 * kWorkspaceDeadlineMs);
    ASSERT_TRUE(newcomer.holder->Send(Packet(Chunk(0x707, {}))));
    EXPECT_TRUE(Serve(3).empty());
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
    EXPECT_EQ(debug.Get().find("was let go"), std::string::npos) << debug.Get();
}

// A request whose header comes a byte at a time, its body with the last of them, asks for the link
// once it is whole, when that is within the deadline after the connection came, however late in
// it; one still cut short when the deadline passes is let go then, and asks nothing with the bytes
// that come after.
TEST_F(LinkTest, AHeaderSentAByteAtATimeAsksOnlyWhenItIsWholeWithinTheDeadline)
{
    const struct {
        uint32_t stepMs;  // between its bytes, the first sent as it connects
        bool asks;
        const char *why;  // why it is let go
    } cases[] = {
        {1000, true, ""},
        {1428, true, ""},  // the last byte 4 ms before the deadline
        {1429, false, "it sent 7 of the 8 bytes of its first header and no more for 10000 ms after it connected"},
        {2000, false, "it sent 5 of the 8 bytes of its first header and no more for 10000 ms after it connected"},
    };
    const Bytes request = Packet(Pattern(24, 5));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stepMs);
        Newcomer slow;
        ASSERT_NO_FATAL_FAILURE(RestartWithANewcomer(slow));
        // The header's bytes one at a time, its last with the whole body.
        std::vector<Piece> pieces = Trickle(1, 8, c.stepMs);
        pieces.back().end = request.size();
        ASSERT_NO_FATAL_FAILURE(SendInPieces(slow, request, pieces));
        if (!c.asks) {
            EXPECT_LT(slow.piecesSent, 8u);
            EXPECT_EQ(clock.Milliseconds() - slow.connected, uint32_t(slow.piecesSent) * c.stepMs);
            EXPECT_GE(clock.Milliseconds() - slow.connected, kWorkspaceDeadlineMs);
            EXPECT_EQ(testing_support::CountOccurrences(
                          debug.Get(), std::string("was let go before it asked for the link: ") + c.why),
                      1)
                << debug.Get();
            EXPECT_TRUE(slow.peer->SeesClose());
            EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
            continue;
        }
        EXPECT_EQ(slow.piecesSent, 8u);
        ASSERT_NO_FATAL_FAILURE(KeepsItsPlaceOnceAsked(slow));
    }
}

// A first packet asks for the link once it waits whole, or of a large packet its first 64 KiB,
// within the deadline after the connection came, however late in it and in however many pieces;
// one still cut short when the deadline passes is let go then, told nothing, and asks nothing with
// the bytes that come after. Having asked, it keeps its place past the deadline.
TEST_F(LinkTest, AFirstPacketAsksOnlyOnceItWaitsWithinTheDeadline)
{
    const Bytes request = Packet(Pattern(24, 6));
    // The header of a packet of a mebibyte of chunks and the first 64 KiB of them.
    Bytes large;
    PutU32(large, 1u << 20);
    PutU32(large, 0);
    large.resize(8 + kWorkspaceAskingBytesCap, 0x52);
    constexpr uint32_t kDeadline = kWorkspaceDeadlineMs;
    const struct {
        const char *name;
        const Bytes &packet;
        std::vector<Piece> pieces;
        bool asks;
    } cases[] = {
        {"the header and half the body, the rest 1 ms before the deadline",
         request,
         {{0, 20}, {kDeadline - 1, 32}},
         true},
        {"the header and half the body, the rest at the deadline", request, {{0, 20}, {kDeadline, 32}}, false},
        {"the body a byte every 400 ms", request, Trickle(8, 32, 400), true},
        {"the body a byte every 450 ms", request, Trickle(8, 32, 450), false},
        {"a large packet's header, its first 64 KiB 1 ms before the deadline",
         large,
         {{0, 8}, {kDeadline - 1, large.size()}},
         true},
        {"a large packet's header, its first 64 KiB at the deadline",
         large,
         {{0, 8}, {kDeadline, large.size()}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Newcomer slow;
        ASSERT_NO_FATAL_FAILURE(RestartWithANewcomer(slow));
        ASSERT_NO_FATAL_FAILURE(SendInPieces(slow, c.packet, c.pieces));
        EXPECT_EQ(slow.letGo, !c.asks);
        if (c.asks) {
            ASSERT_NO_FATAL_FAILURE(KeepsItsPlaceOnceAsked(slow));
            continue;
        }
        EXPECT_GE(clock.Milliseconds() - slow.connected, kDeadline);
        const size_t sent = slow.bytesSent;
        const uint64_t size = 8 + uint64_t(GetU32(c.packet, 0)) + GetU32(c.packet, 4);
        EXPECT_EQ(testing_support::CountOccurrences(
                      debug.Get(), "was let go before it asked for the link: it sent " + std::to_string(sent) +
                                       " of the " + std::to_string(size) +
                                       " bytes of its first packet and no more for 10000 ms after it connected"),
                  1)
            << debug.Get();
        // The rest comes too late: it asks nothing.
        slow.peer->Send(Bytes(c.packet.begin() + std::ptrdiff_t(sent), c.packet.end()));
        EXPECT_TRUE(Serve(3).empty());
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
        EXPECT_EQ(WorkspaceLink::GetSilentCount(), 0u);
        EXPECT_TRUE(slow.peer->SeesClose());
    }
}

// A workspace whose first packet is larger than its connection holds unread sends what the system
// takes of it while it waits in line: it has asked for the link, is told so, and when the holder
// lets go of the link it sends the rest and its packet is read whole.
TEST_F(LinkTest, AFirstPacketLargerThanItsConnectionHoldsUnreadAsksAndIsReadWholeInItsTurn)
{
    auto holder = std::make_unique<WorkspacePeer>(port);
    Greet(*holder);
    const Bytes chunks = Pattern(2u << 20, 3);
    const Bytes packet = Packet(chunks);
    WorkspacePeer large(port);
    ASSERT_TRUE(large.Connected());
    // Its own system keeps little of what it sends, so that most of the packet waits with it.
    ASSERT_TRUE(NetSetBufferSizes(large.Socket(), 1 << 16, 1 << 16));
    ASSERT_TRUE(NetSetBlocking(large.Socket(), false));
    size_t given = 0;
    const auto push = [&] {
        while (given < packet.size()) {
            const NetResult put = NetSend(large.Socket(), packet.data() + given, packet.size() - given);
            ASSERT_NE(put.status, NetStatus::Failed);
            if (put.status != NetStatus::Ok)
                return;
            given += put.count;
        }
    };
    for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() < 1; ++i) {
        push();
        EXPECT_TRUE(Serve(1).empty());
    }
    ASSERT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
    push();
    EXPECT_LT(given, packet.size());
    EXPECT_TRUE(IsFirstInLineForAWholeTenure(NextGamePacket(large).text));

    holder.reset();
    RwStream *stream = nullptr;
    for (int i = 0; i < 20000 && !stream; ++i) {
        push();
        WorkspaceLink::BeginFrame();
        stream = WorkspaceLink::OpenReadStream();
    }
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(given, packet.size());
    EXPECT_TRUE(ReadAll(stream, chunks.size() + 1) == chunks);
    RwStreamClose(stream, nullptr);
    EXPECT_EQ(NextGamePacket(large).text, "workspace link: the link is yours now");
    EXPECT_EQ(debug.Get().find("was let go"), std::string::npos) << debug.Get();
}

// A workspace that sends its request and ends its sending side has only finished sending: it is
// still there to be answered. With the link free its request is read and answered, and the game
// then ends the connection in order. Waiting in line behind a holder it keeps its place, told so
// (once more after it ended its side), and when the holder lets go it gets the link: its request
// is read and answered, and then its connection ends.
TEST_F(LinkTest, AWorkspaceThatEndsItsSendingSideBehindItsRequestIsAnsweredAndThenLetGo)
{
    RwFrame *const frame = RwFrameCreate();
    ASSERT_NE(frame, nullptr);
    const Bytes chunks = Pattern(24, 7);
    // Its request is read and answered with a transform; then the game reads its end and lets it
    // go, after the answer.
    const auto answerAndLetGo = [&](WorkspacePeer &peer) {
        RwStream *const stream = NextStream();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(ReadAll(stream, 64), chunks);
        WorkspaceLink::NoteWorkDone();
        RwStreamClose(stream, nullptr);
        WorkspaceLink::SendTransform(frame, nullptr);
        const uint32_t drops = WorkspaceLink::GetDropCount();
        for (int i = 0; i < 2000 && WorkspaceLink::GetDropCount() == drops; ++i) {
            WorkspaceLink::BeginFrame();
            EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
            PauseBriefly();
        }
        EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
        EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), "it closed its side of the connection");
        std::vector<std::string> commands;
        for (GamePacket packet = NextGamePacket(peer); !packet.bytes.empty(); packet = NextGamePacket(peer, 200))
            commands.push_back(packet.command);
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back(), "RWS::SendTransform") << ::testing::PrintToString(commands);
        EXPECT_TRUE(peer.SeesClose());
    };

    {
        SCOPED_TRACE("the link free");
        WorkspacePeer alone(port);
        ASSERT_TRUE(alone.Send(Packet(chunks)));
        ASSERT_TRUE(NetShutdownSend(alone.Socket()));
        answerAndLetGo(alone);
    }
    {
        SCOPED_TRACE("waiting in line");
        auto holder = std::make_unique<WorkspacePeer>(port);
        Greet(*holder);
        WorkspacePeer waiting(port);
        ASSERT_TRUE(waiting.Send(Packet(chunks)));
        ASSERT_TRUE(NetShutdownSend(waiting.Socket()));
        for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() < 1; ++i)
            EXPECT_TRUE(Serve(1).empty());
        // The holder works meanwhile.
        for (int step = 0; step < 4; ++step) {
            clock.AdvanceMilliseconds(kWorkspaceDeadlineMs / 2);
            ASSERT_TRUE(holder->Send(Packet(Chunk(0x707, {}))));
            EXPECT_TRUE(Serve(5).empty());
            EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
        }
        EXPECT_NE(NextGamePacket(waiting).text.find("; you are number 1 in line and get the link"), std::string::npos);
        EXPECT_EQ(debug.Get().find("left the line"), std::string::npos) << debug.Get();
        holder.reset();
        answerAndLetGo(waiting);
        EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
    }
    RwFrameDestroy(frame);
}

// A workspace sends its request and ends its sending side; the answer to it, more than its system
// takes at once, still reaches it whole before the game ends the connection.
TEST_F(LinkTest, WhatTheGameQueuedForAWorkspaceThatEndsItsSendingSideReachesItBeforeTheEnd)
{
    WorkspacePeer peer(port);
    ASSERT_TRUE(peer.Send(Packet(Chunk(0x10, {1, 2, 3, 4}))));
    ASSERT_TRUE(NetShutdownSend(peer.Socket()));
    RwStream *const stream = NextStream();
    ASSERT_NE(stream, nullptr);
    WorkspaceLink::NoteWorkDone();
    RwStreamClose(stream, nullptr);
    const Bytes block(8192, 0x5C);
    const uint32_t packetSize = 4 + 12 + 14 + 32 + 64 + 4 + uint32_t(block.size());
    int sent = 0;
    while (WorkspaceLink::GetQueuedOutput() < 16 * 1024 && sent < 10000) {
        WorkspaceLink::SendFileSave("part", nullptr, block.data(), uint32_t(block.size()));
        ++sent;
    }
    ASSERT_GT(WorkspaceLink::GetQueuedOutput(), 0u);
    // The next look for a packet finds the end of its sending side.
    const uint32_t drops = WorkspaceLink::GetDropCount();
    EXPECT_EQ(WorkspaceLink::OpenReadStream(), nullptr);
    ASSERT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
    EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), "it closed its side of the connection");

    // The workspace reads now, while the frames send the rest on.
    Bytes received;
    bool ended = false;
    for (int i = 0; i < 100000 && !ended; ++i) {
        WorkspaceLink::BeginFrame();
        uint8_t buffer[65536];
        const NetResult got = NetReceive(peer.Socket(), buffer, sizeof buffer);
        if (got.status == NetStatus::Ok)
            received.insert(received.end(), buffer, buffer + got.count);
        else if (got.status == NetStatus::Closed)
            ended = true;
        else if (got.status == NetStatus::Failed)
            break;
        else
            NetWaitReadable(peer.Socket(), 1);
    }
    EXPECT_TRUE(ended);
    size_t at = 0;
    int packets = 0;
    while (at + 4 <= received.size() && GetU32(received, at) == packetSize) {
        at += packetSize;
        ++packets;
    }
    EXPECT_EQ(at, received.size());
    EXPECT_EQ(packets, sent);
}

// Of two workspaces waiting, the first sends a packet and leaves. The one behind it is told at
// once that it is now first in line and when it gets the link at the latest: the end of the
// holder's tenure, which has run since the holder was first told that a workspace waits, for
// somebody has waited throughout. It gets the link then, and the packet of the one that left is
// never read; the holder is told that the link passes to it.
TEST_F(LinkTest, WhenTheFirstInLineLeavesTheNextMovesUpIsToldSoAndGetsTheLink)
{
    WorkspacePeer holder(port);
    Greet(holder);
    auto first = std::make_unique<WorkspacePeer>(port);
    ASSERT_TRUE(first->Connected());
    ASSERT_TRUE(first->Send(Packet(Pattern(24, 9))));
    for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() < 1; ++i)
        EXPECT_TRUE(Serve(1).empty());
    WorkspacePeer second(port);
    const Bytes chunks = Pattern(24, 4);
    ASSERT_NO_FATAL_FAILURE(AskForThePlace(second, chunks, 2));
    const std::regex firstInLine(
        "workspace link: busy: the link is held by " + LocalAddressOf(holder.Socket()) +
        " since .* UTC \\(for [0-9]+ ms\\); you are number 1 in line and get the link when it lets go of it, at "
        "the latest at ([-0-9]+ [:0-9]+) UTC \\(in ([0-9]+) ms\\)");
    std::smatch told;
    const std::string firstTold = NextGamePacket(*first).text;
    ASSERT_TRUE(std::regex_match(firstTold, told, firstInLine)) << firstTold;
    const std::string end = told[1].str();
    EXPECT_NE(NextGamePacket(second).text.find("; you are number 2 in line and get the link after those before you"),
              std::string::npos);
    Drain(holder);

    // The holder works and reads all along.
    const Bytes work = Packet(Chunk(0x707, {}));
    const auto hold = [&](uint32_t from, uint32_t to) {
        for (uint32_t at = from; at < to;) {
            const uint32_t step = std::min(kWorkspaceDeadlineMs / 2, to - at);
            clock.AdvanceMilliseconds(step);
            at += step;
            ASSERT_TRUE(holder.Send(work));
            EXPECT_TRUE(Serve(5).empty());
            Drain(holder);
        }
    };
    const uint32_t drops = WorkspaceLink::GetDropCount();
    const uint32_t held = 2 * kWorkspaceDeadlineMs;
    hold(0, held);
    const std::string firstAddress = LocalAddressOf(first->Socket());
    first.reset();
    for (int i = 0; i < 2000 && WorkspaceLink::GetWaitingCount() > 1; ++i)
        EXPECT_TRUE(Serve(1).empty());
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 1u);
    const std::string secondTold = NextGamePacket(second).text;
    ASSERT_TRUE(std::regex_match(secondTold, told, firstInLine)) << secondTold;
    EXPECT_EQ(told[1].str(), end);
    EXPECT_EQ(told[2].str(), std::to_string(kTenureMs - held));
    const std::vector<GamePacket> notices = Drain(holder);
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().text.find("workspace link: " + LocalAddressOf(second.Socket()) + " waits for the link"),
              std::string::npos)
        << notices.back().text;

    // To the last millisecond of its tenure; then the link passes.
    hold(held, kTenureMs - 1);
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(Serve(2000), chunks);
    EXPECT_EQ(WorkspaceLink::GetDropCount(), drops + 1);
    EXPECT_EQ(std::string(WorkspaceLink::GetLastDropReason()), kTenureEnded);
    const std::vector<GamePacket> last = Drain(holder);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().text, FarewellTo(LocalAddressOf(second.Socket())));
    EXPECT_EQ(NextGamePacket(second).text, "workspace link: the link is yours now");
    EXPECT_EQ(WorkspaceLink::GetWaitingCount(), 0u);
    EXPECT_EQ(debug.Get().find("the link passes to " + firstAddress), std::string::npos) << debug.Get();
}

TEST(WorkspacePaths, OnlyRelativePathsUnderTheDataRootAreAccepted)
{
    const struct {
        const char *path;
        bool accepted;
    } cases[] = {
        {"Levels/demo/tex.txd", true},
        {"tex.txd", true},
        {"a\\b\\c.dff", true},
        {"..x/y", true},
        {"x../y", true},
        {"./a", true},
        {"../secret", false},
        {"a/../../b", false},
        {"a\\..\\b", false},
        {"a/..", false},
        {"..", false},
        {"/etc/passwd", false},
        {"\\\\server\\share", false},
        {"C:\\Windows\\x", false},
        {"c:x", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsRelativeDataPath(c.path), c.accepted) << (c.path ? c.path : "(null)");
}

}  // namespace
