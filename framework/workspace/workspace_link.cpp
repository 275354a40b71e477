#include "framework/workspace/workspace_link.h"

#include "engine/core/chunk.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/stream.h"
#include "framework/entities/attribute_packet.h"
#include "framework/runtime/debug_stream.h"
#include "host/net/socket.h"
#include "host/os/clock.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kListenBacklog = 5;
constexpr uint32_t kHeaderSize = 8;
// Received at most this much per call, so a packet's buffer grows only as its bytes arrive
// (a header announcing 64 MiB costs nothing until they come).
constexpr uint32_t kReceivePiece = 64 * 1024;
// A packet buffer larger than this is given back once its packet is done.
constexpr size_t kKeptBufferCapacity = 1u << 20;
constexpr uint32_t kChunkVersion = 0x37002;
constexpr uint32_t kChunkBuild = 55;
constexpr size_t kAddressCapacity = 16;
// Connections taken from the listener in one go; the rest wait there for the next frame.
constexpr int kAdmitPerCall = 16;
// Notices a waiting workspace's system has not taken yet; one that lets more pile up is let go.
constexpr size_t kWaitingPendingCap = 4096;
// Turned-away connections whose end is still being sent.
constexpr size_t kClosingCap = 16;
// Bytes a connection that is let go may still be sent (what the game had queued for it, then why
// it is let go); with more waiting it is closed without them.
constexpr size_t kFarewellCap = 64 * 1024;
// Receives of what a closing connection sends, each frame; the rest waits for the next frame.
constexpr int kClosingReceivesPerFrame = 16;
// What of a larger first packet a connection has to have sent to have asked for the link, when the
// system cannot tell what its receive buffer surely holds: no less than the smallest buffer does.
constexpr size_t kAskingBytesUntold = 512;

enum class Stage { Header, Body, Extra, Ready };

// What a handed-out stream knows of the link: its own number. The link remembers the numbers
// of its open read and write streams and forgets them at Stop, so a stream the link has
// forgotten reads and writes nothing and its close changes nothing.
struct StreamTicket {
    uint64_t number;
};

// A connection taken while the link was held (or before the link was given to it). It waits in
// line for its turn without being read; its packets wait in its own connection. It counts as a
// workspace waiting for the link only once it has asked for it: once its whole first packet, a
// packet the link takes, waits to be read, or of a packet larger than its receive buffer surely
// holds unread as much as it holds (AskingBytes). Those that have asked stand before those that
// have not, in the order they asked.
struct Waiting {
    NetSocket socket = kNetNoSocket;
    std::string address;  // "address:port"
    uint32_t connectedMs = 0;
    bool asked = false;
    size_t askingBytes = 0;   // what of a larger first packet asks for the link
    uint64_t seen = 0;        // bytes of its first packet waiting to be read, while it has not asked
    uint64_t packetSize = 0;  // its first packet's bytes, header included, once its header waits whole
    bool chunkless = false;   // that packet is too short to hold a chunk
    // Since when it has asked (wall clock and calendar).
    uint32_t sinceMs = 0;
    std::time_t sinceCalendar = 0;
    uint64_t toldAbout = 0;        // the holder (its peer number) it was last told of; 0: none
    size_t toldPlace = 0;          // the place in line (from 1) it was last told of
    bool toldAfterEnd = false;     // told since it was seen to have ended its sending side
    std::vector<uint8_t> pending;  // notices its system has not taken yet
};

// A connection turned away or let go: its last bytes (a notice of why) and the end of the
// connection go out, what it sends is read and dropped (so that the close does not reset the
// notice away), until it closes its side or the deadline passes.
struct Closing {
    NetSocket socket = kNetNoSocket;
    uint32_t sinceMs = 0;
    std::vector<uint8_t> pending;  // bytes still to send before the end of the connection
    bool shut = false;             // the end has been sent
};

struct LinkState {
    std::string bindAddress = kNetLoopbackAddress;
    bool started = false;
    uint16_t port = 0;
    NetSocket listener = kNetNoSocket;
    NetSocket peer = kNetNoSocket;
    char addressText[kAddressCapacity] = {};

    // Incoming packet.
    Stage stage = Stage::Header;
    uint8_t header[kHeaderSize] = {};
    uint32_t headerFill = 0;
    uint32_t length = 0;
    uint32_t extraLeft = 0;
    std::vector<uint8_t> body;  // the chunk bytes received so far
    uint32_t consumed = 0;      // bytes of a ready packet delivered to its reader
    bool packetBegun = false;   // a byte of the current packet has arrived
    uint64_t packetSize = 0;    // the current packet's bytes, header included, once its header is whole
    uint64_t packetFill = 0;    // the bytes of it received so far, header included
    size_t askingBytes = 0;     // what of a larger first packet asks for the link (AskingBytes)
    // When the deadline of the packet being awaited began: the connection's acceptance for its
    // first packet, the first byte for every later one.
    uint32_t packetStartMs = 0;
    // Since when the peer holds the link: its acceptance, or the last packet of its that did
    // work for it (its reader says so with NoteWorkDone). A packet too short to hold a chunk,
    // or one whose chunks the game has no use for, renews nothing.
    uint32_t holdSinceMs = 0;
    bool spokeSinceHold = false;  // a byte has arrived since then
    bool chunkSinceHold = false;  // a packet with a chunk has arrived since then
    bool peerProven = false;      // this peer has sent a whole packet
    // A packet of this peer's has done work for it. Until one has, its packets were refused (or
    // never read): it has not asked for the link, and gives way to one that has.
    bool peerWorked = false;
    // Which peer this is (each one adopted gets the next number), and whose packet the open
    // read stream holds: a packet read from a peer since dropped renews no one's hold.
    uint64_t peerNumber = 0;
    uint64_t readPeer = 0;
    // Who holds the link and since when it is theirs, as a waiting workspace is told.
    std::string peerAddress;
    uint32_t heldSinceMs = 0;
    std::time_t heldSinceCalendar = 0;
    std::deque<Waiting> line;
    std::vector<Closing> closing;
    // The holder has been told that a workspace waits: from then on it keeps the link only
    // while it takes the game's packets (see CheckDeadlines), and for tenureMs at most. It is
    // reminded each deadline. The tenure's end on the calendar, rounded up to the second, is
    // what the holder and the first in line are told.
    bool contested = false;
    uint32_t contestSinceMs = 0;
    uint32_t tenureMs = 0;
    std::time_t tenureEndCalendar = 0;
    uint32_t remindedMs = 0;
    // The game's packets for this peer not yet acknowledged by it: where each ends in the
    // bytes queued for the peer since it was adopted, and when it was queued.
    uint64_t enqueued = 0;
    std::deque<std::pair<uint64_t, uint32_t>> untaken;
    uint32_t frameBudget = kWorkspaceFrameBudget;
    int framePackets = kWorkspacePacketsPerFrame;

    // Outgoing.
    std::vector<uint8_t> packet;  // the packet being written
    uint32_t outgoingLength = 0;  // its length word; nonzero exactly while it is open
    bool packetSpoilt = false;    // more bytes were written than announced
    std::vector<uint8_t> queue;   // whole packets waiting for the peer
    size_t queueSent = 0;
    // Output waits for the peer in the queue and in the system's buffers: the bytes handed to
    // the system, and those of them the peer has acknowledged (taken) so far.
    uint64_t handed = 0;
    uint64_t acknowledged = 0;
    // When the peer last took bytes (the system took more, or the peer acknowledged some), or
    // output began to wait.
    uint32_t queueProgressMs = 0;
    // Set when a packet found no room in the queue, until the queue is down to half its cap.
    bool queueFull = false;
    uint32_t queueFullMs = 0;  // since when
    uint32_t packetsLost = 0;  // packets that found no room while it was full

    uint64_t lastTicket = 0;
    uint64_t readTicket = 0;  // 0: no read stream open
    uint64_t writeTicket = 0;
    bool peerHeard = false;
    bool opening = false;
    bool sendGuard = false;
    bool reporting = false;

    std::string dropReason;
    uint32_t drops = 0;
    uint64_t packetsRead = 0;
};

LinkState g_link;
// Kept across stops, as the bind address is.
uint32_t g_deadlineMs = kWorkspaceDeadlineMs;

uint32_t Now() { return OsGetWallMilliseconds(); }

// The later of two times of the wall clock (which may wrap).
uint32_t Later(uint32_t a, uint32_t b) { return int32_t(a - b) >= 0 ? a : b; }

std::string CalendarText(std::time_t when)
{
    std::tm parts = {};
    char text[32] = "an unknown time";
    if (gmtime_r(&when, &parts))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

// "since <date and time> (for <n> ms)".
std::string SinceText(std::time_t calendar, uint32_t sinceMs)
{
    return "since " + CalendarText(calendar) + " (for " + std::to_string(Now() - sinceMs) + " ms)";
}

std::string AddressOrUnknown(const std::string &address) { return address.empty() ? "an unknown address" : address; }

bool PastDeadline(uint32_t since) { return Now() - since >= g_deadlineMs; }

std::string DeadlineText() { return std::to_string(g_deadlineMs) + " ms"; }

void Report(const std::string &text)
{
    // The report is about the link: it does not go out over it.
    g_link.reporting = true;
    GetDebugStream() << "workspace link: " << text << std::endl;
    g_link.reporting = false;
}

uint32_t LoadU32(const uint8_t *bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreU32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void ResetIncoming()
{
    g_link.stage = Stage::Header;
    g_link.headerFill = 0;
    g_link.length = 0;
    g_link.extraLeft = 0;
    g_link.consumed = 0;
    g_link.packetBegun = false;
    g_link.packetSize = 0;
    g_link.packetFill = 0;
    g_link.body.clear();
    if (g_link.body.capacity() > kKeptBufferCapacity)
        std::vector<uint8_t>().swap(g_link.body);
}

void ClearQueue()
{
    g_link.queue.clear();
    g_link.queueSent = 0;
    g_link.queueFull = false;
    if (g_link.queue.capacity() > kKeptBufferCapacity)
        std::vector<uint8_t>().swap(g_link.queue);
}

// What of its first packet a connection has to have sent to have asked for the link, when the
// packet is larger: as much as surely waits unread in its receive buffer, and no more than
// kWorkspaceAskingBytesCap. A connection waiting in line is not read, so more than its buffer holds
// would never come; the system counts its bookkeeping of what arrives against the buffer's size,
// so the bytes that surely fit are a part of it.
size_t AskingBytes(NetSocket socket)
{
    const size_t sure = NetSurelyReceivableBytes(socket);
    return sure == 0 ? kAskingBytesUntold : std::min<size_t>(sure, kWorkspaceAskingBytesCap);
}

bool SendClosing(Closing &closing);
std::vector<uint8_t> DebugPacket(const std::string &text);

// Ends the peer's connection after what the game still had queued for it and, when given, the
// farewell notice, when they are few enough to wait for; false when it is to be closed at once
// instead.
bool CloseAfterOutput(const std::string &farewell)
{
    if (g_link.closing.size() >= kClosingCap)
        return false;
    const std::vector<uint8_t> notice = farewell.empty() ? std::vector<uint8_t>() : DebugPacket(farewell);
    const size_t unsent = g_link.queue.size() - g_link.queueSent;
    if (unsent + notice.size() > kFarewellCap)
        return false;
    Closing closing;
    closing.socket = g_link.peer;
    closing.sinceMs = Now();
    closing.pending.assign(g_link.queue.begin() + std::ptrdiff_t(g_link.queueSent), g_link.queue.end());
    closing.pending.insert(closing.pending.end(), notice.begin(), notice.end());
    if (!SendClosing(closing)) {
        NetClose(closing.socket);
        return true;
    }
    g_link.closing.push_back(std::move(closing));
    return true;
}

// How the connection of a peer that is let go ends.
enum class Ending {
    AtOnce,       // closed now: what the game had queued for it is lost
    AfterOutput,  // what the game had queued for it (and the farewell, when given) goes first
};

// Lets the peer go; the workspace sees the connection end and may connect again. A packet
// already handed to a reader stays readable until its stream closes.
void DropPeer(const std::string &reason, Ending ending = Ending::AtOnce, const std::string &farewell = std::string())
{
    if (g_link.peer == kNetNoSocket)
        return;
    if (ending == Ending::AtOnce || !CloseAfterOutput(farewell))
        NetClose(g_link.peer);
    g_link.peer = kNetNoSocket;
    ClearQueue();
    g_link.contested = false;
    g_link.untaken.clear();
    if (!g_link.readTicket)
        ResetIncoming();
    g_link.dropReason = reason;
    ++g_link.drops;
    Report("the workspace was dropped: " + reason);
}

// The connection becomes the peer. Its first packet is due the deadline after awaitedSinceMs.
void Adopt(NetSocket peer, const std::string &address, uint32_t awaitedSinceMs)
{
    g_link.peer = peer;
    g_link.peerAddress = address;
    g_link.heldSinceMs = Now();
    g_link.heldSinceCalendar = std::time(nullptr);
    g_link.contested = false;
    g_link.enqueued = 0;
    g_link.untaken.clear();
    // A packet still being read came whole from the last peer; its close resets the rest.
    if (!g_link.readTicket)
        ResetIncoming();
    ClearQueue();
    g_link.handed = 0;
    g_link.acknowledged = 0;
    // A connection that never sends would hold the only peer slot for ever: its first packet
    // is due within the deadline.
    g_link.packetStartMs = awaitedSinceMs;
    g_link.holdSinceMs = Now();
    g_link.spokeSinceHold = false;
    g_link.chunkSinceHold = false;
    g_link.peerProven = false;
    g_link.peerWorked = false;
    g_link.askingBytes = AskingBytes(peer);
    ++g_link.peerNumber;
}

bool QueuePacket(const std::vector<uint8_t> &packet);

// A packet of one "RWS::DebugMessage", as SendDebugMessage puts it on the wire.
std::vector<uint8_t> DebugPacket(const std::string &text)
{
    static const char kName[] = "RWS::DebugMessage";
    const uint32_t payload = uint32_t(sizeof kName + text.size() + 1);
    std::vector<uint8_t> out;
    StoreU32(out, 4 + rwCHUNKHEADERSIZE + payload);
    StoreU32(out, 0);
    StoreU32(out, payload);
    StoreU32(out, RwChunkLibraryStamp(kChunkVersion, kChunkBuild));
    out.insert(out.end(), kName, kName + sizeof kName);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return out;
}

// What a waiting workspace is told of the holder.
std::string HolderText()
{
    return "the link is held by " + AddressOrUnknown(g_link.peerAddress) + " " +
           SinceText(g_link.heldSinceCalendar, g_link.heldSinceMs);
}

// Sends on what a waiting workspace's system takes of its notices; false when it is to be let
// go (its connection failed, or it leaves the notices untaken).
bool SendPending(Waiting &waiting)
{
    while (!waiting.pending.empty()) {
        const NetResult sent = NetSend(waiting.socket, waiting.pending.data(), waiting.pending.size());
        if (sent.status == NetStatus::Ok) {
            waiting.pending.erase(waiting.pending.begin(), waiting.pending.begin() + std::ptrdiff_t(sent.count));
            continue;
        }
        return sent.status == NetStatus::WouldBlock && waiting.pending.size() <= kWaitingPendingCap;
    }
    return true;
}

// The connections in line that have asked for the link: they stand first.
size_t Askers()
{
    size_t count = 0;
    while (count < g_link.line.size() && g_link.line[count].asked)
        ++count;
    return count;
}

// A connection in line has asked for the link (its first packet waits to be read, as much of it as
// asks) and has a place among those that wait.
void NoteAsked(Waiting &waiting)
{
    waiting.sinceMs = Now();
    waiting.sinceCalendar = std::time(nullptr);
    if (g_link.peer != kNetNoSocket)
        Report(AddressOrUnknown(waiting.address) + " waits for the link, held by " +
               AddressOrUnknown(g_link.peerAddress));
}

std::string PacketTooLargeText(uint64_t total)
{
    return "it announced a packet of " + std::to_string(total) + " bytes, more than the " +
           std::to_string(kWorkspacePacketCap) + " a packet may hold";
}

// What a connection that has not asked for the link has sent of its request.
std::string UnaskedText(const Waiting &waiting)
{
    if (waiting.seen == 0)
        return "it asked nothing";
    if (waiting.chunkless && waiting.seen >= std::min<uint64_t>(waiting.packetSize, waiting.askingBytes))
        return "it sent a first packet too short to hold a chunk and asked nothing";
    if (waiting.packetSize == 0)
        return "it sent " + std::to_string(waiting.seen) + " of the " + std::to_string(kHeaderSize) +
               " bytes of its first header and no more";
    return "it sent " + std::to_string(waiting.seen) + " of the " + std::to_string(waiting.packetSize) +
           " bytes of its first packet and no more";
}

// As many of the bytes that wait to be received as the count, left waiting: how many there were.
size_t Peeked(NetSocket socket, uint64_t count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    const NetResult seen = NetPeek(socket, bytes.data(), bytes.size());
    return seen.status == NetStatus::Ok ? seen.count : 0;
}

// Why a connection in line leaves it now, or "" when it stays. Nothing of it is read: what it
// sends waits for its turn. It asks for the link with its whole first packet, or with as much of a
// larger one as its receive buffer surely holds unread; until then it is looked at without being
// read, and bytes alone ask nothing: a header, whole or cut short, or a packet cut short. Nor does
// a packet too short to hold a chunk, such as an empty one, whose header is all of it: it asks the
// game for nothing. One that has not asked the deadline after it connected is let go. One whose
// header announces a packet the link refuses could never be served and leaves at once, as does
// one that ends its sending side inside its first packet, header or body, whether it had asked or
// not. One that has only ended its sending side behind its request is still there to be
// answered, and stays.
std::string WhyItLeaves(Waiting &waiting)
{
    if (NetHasGone(waiting.socket))
        return "its connection ended";
    // Looked at first: once it has ended its sending side, all it sent waits to be read.
    const bool ended = NetHasEndedSending(waiting.socket);
    if (waiting.asked && !ended)
        return "";
    uint8_t header[kHeaderSize] = {};
    const NetResult seen = NetPeek(waiting.socket, header, sizeof header);
    switch (seen.status) {
    case NetStatus::Ok:
        waiting.seen = std::min<size_t>(seen.count, kHeaderSize);
        if (waiting.seen == kHeaderSize) {
            const uint64_t total = uint64_t(LoadU32(header)) + LoadU32(header + 4);
            if (total > kWorkspacePacketCap)
                return PacketTooLargeText(total);
            waiting.packetSize = kHeaderSize + total;
            waiting.chunkless = LoadU32(header) < rwCHUNKHEADERSIZE;
            const uint64_t asking = std::min<uint64_t>(waiting.packetSize, waiting.askingBytes);
            // Its header waits, so a count below it is one the system could not tell: what waits of
            // the packet is peeked then, as much of it as asks.
            const size_t receivable = NetReceivableBytes(waiting.socket);
            const bool counted = receivable >= kHeaderSize;
            waiting.seen = counted ? receivable : Peeked(waiting.socket, asking);
            const bool cutShort = counted ? waiting.seen < waiting.packetSize : waiting.seen < asking;
            if (ended && cutShort)
                return "it ended its connection inside its first packet";
            if (waiting.seen >= asking && !waiting.chunkless) {
                // PruneLine gives it its place among those that wait, or turns it away when they
                // fill the line.
                waiting.asked = true;
                return "";
            }
        }
        if (ended)
            return UnaskedText(waiting) + " before it ended its connection";
        break;
    case NetStatus::Closed:
        return "it ended its connection without asking for the link";
    case NetStatus::Failed:
        return "its connection ended";
    case NetStatus::WouldBlock:
        break;
    }
    if (waiting.asked || !PastDeadline(waiting.connectedMs))
        return "";
    return UnaskedText(waiting) + " for " + DeadlineText() + " after it connected";
}

// Takes the connection at the place out of the line, closed, and says why.
void LeaveLine(size_t place, const std::string &why)
{
    Waiting &waiting = g_link.line[place];
    NetClose(waiting.socket);
    if (waiting.asked)
        Report("the waiting workspace " + AddressOrUnknown(waiting.address) + " left the line after " +
               std::to_string(Now() - waiting.sinceMs) + " ms: " + why);
    else
        Report("the connection " + AddressOrUnknown(waiting.address) +
               " was let go before it asked for the link: " + why);
    g_link.line.erase(g_link.line.begin() + std::ptrdiff_t(place));
}

void TurnAway(NetSocket socket, const std::string &address, size_t waiting);

// Looks at every connection in line. Those that have gone leave it at once, as do those that end
// their sending side or let the deadline pass without asking for the link (a first packet cut
// short asks nothing) and those whose header announces a packet the link refuses: none of them
// takes the link nor keeps the holder's tenure running. One that asks moves up behind those that asked
// before it, or, when kWorkspaceLineCap have asked before it, is told that the line is full and
// let go. Once nobody asks, the contest is over; the next to ask starts a new one.
void PruneLine()
{
    size_t askers = 0;
    for (size_t i = 0; i < g_link.line.size();) {
        const bool asked = g_link.line[i].asked;
        const std::string why = WhyItLeaves(g_link.line[i]);
        if (!why.empty()) {
            LeaveLine(i, why);
            continue;
        }
        if (g_link.line[i].asked) {
            if (!asked) {
                if (askers >= kWorkspaceLineCap) {
                    TurnAway(g_link.line[i].socket, g_link.line[i].address, askers);
                    g_link.line.erase(g_link.line.begin() + std::ptrdiff_t(i));
                    continue;
                }
                NoteAsked(g_link.line[i]);
                if (i > askers)
                    std::rotate(g_link.line.begin() + std::ptrdiff_t(askers), g_link.line.begin() + std::ptrdiff_t(i),
                                g_link.line.begin() + std::ptrdiff_t(i + 1));
            }
            ++askers;
        }
        ++i;
    }
    if (askers == 0)
        g_link.contested = false;
}

// Tells a connection that finds the line full (that many workspaces have asked for the link and
// wait) why it gets nothing, and ends it.
void TurnAway(NetSocket socket, const std::string &address, size_t waiting)
{
    const std::string text =
        "workspace link: busy: " + (g_link.peer != kNetNoSocket ? HolderText() + " and " : std::string()) +
        std::to_string(waiting) + " workspaces wait for it already; connect again later";
    const std::vector<uint8_t> packet = DebugPacket(text);
    NetSend(socket, packet.data(), packet.size());  // a new connection's system takes it whole
    NetShutdownSend(socket);
    if (g_link.closing.size() < kClosingCap)
        g_link.closing.push_back({socket, Now(), {}, true});
    else
        NetClose(socket);
    Report(AddressOrUnknown(address) + " was turned away: " + std::to_string(waiting) +
           " workspaces wait for the link already");
}

// Connections in line that have not asked for the link: they sent nothing, or part of a first
// packet.
size_t Silent() { return g_link.line.size() - Askers(); }

// Takes the connections waiting on the listener: each joins the line, or, when as many
// workspaces as the line holds have asked for the link, is told so and turned away. Only those
// that have asked fill the line: connections that have not (that sent nothing, or only part of a
// first packet) wait behind them, kWorkspaceSilentCap at most; one more lets the oldest of them
// go, so that connections that never ask neither keep a workspace out nor take up the game's
// sockets. Once they ask for the link, ServeLine tells them who holds it.
void AdmitNewcomers()
{
    if (g_link.listener == kNetNoSocket)
        return;
    for (int i = 0; i < kAdmitPerCall; ++i) {
        const NetSocket socket = NetAccept(g_link.listener);
        if (socket == kNetNoSocket)
            return;
        Waiting waiting;
        waiting.socket = socket;
        waiting.address = NetPeerAddressText(socket);
        waiting.connectedMs = Now();
        waiting.askingBytes = AskingBytes(socket);
        // Those that have asked since the last look stand among the askers first.
        if (Silent() >= kWorkspaceSilentCap)
            PruneLine();
        if (Askers() >= kWorkspaceLineCap) {
            TurnAway(socket, waiting.address, Askers());
            continue;
        }
        if (Silent() >= kWorkspaceSilentCap)
            LeaveLine(Askers(), UnaskedText(g_link.line[Askers()]) + ", and " + std::to_string(kWorkspaceSilentCap) +
                                    " connections that asked nothing came after it");
        g_link.line.push_back(std::move(waiting));
    }
}

// The first in line takes the link: the first that asked for it, else the first that connected,
// whose first packet is then due the deadline after it connected. One that was told it waits is
// told that the link is its.
void Promote()
{
    Waiting next = std::move(g_link.line.front());
    g_link.line.pop_front();
    const bool told = next.toldAbout != 0;
    if (told)
        Report("the link passes to " + AddressOrUnknown(next.address) + ", which waited " +
               std::to_string(Now() - next.sinceMs) + " ms");
    Adopt(next.socket, next.address, next.asked ? Now() : next.connectedMs);
    if (!next.pending.empty())
        QueuePacket(next.pending);
    if (told && g_link.peer != kNetNoSocket)
        QueuePacket(DebugPacket("workspace link: the link is yours now"));
}

bool TryAccept()
{
    if (g_link.peer != kNetNoSocket)
        return true;
    PruneLine();
    if (!g_link.line.empty()) {
        Promote();
        return g_link.peer != kNetNoSocket;
    }
    if (g_link.listener == kNetNoSocket)
        return false;
    const NetSocket peer = NetAccept(g_link.listener);
    if (peer == kNetNoSocket)
        return false;
    Adopt(peer, NetPeerAddressText(peer), Now());
    return true;
}

// The holder's tenure begins: from now on it keeps the link at most the tenure's length.
void BeginTenure()
{
    g_link.contested = true;
    g_link.contestSinceMs = Now();
    g_link.tenureMs = kWorkspaceTenureDeadlines * g_deadlineMs;
    // Rounded up: the link does not pass before the time a workspace is told.
    const auto end = std::chrono::system_clock::now() + std::chrono::milliseconds(g_link.tenureMs);
    g_link.tenureEndCalendar = std::time_t(std::chrono::ceil<std::chrono::seconds>(end.time_since_epoch()).count());
}

// The milliseconds left of the holder's tenure.
uint32_t TenureLeft()
{
    const uint32_t held = Now() - g_link.contestSinceMs;
    return held < g_link.tenureMs ? g_link.tenureMs - held : 0;
}

// What a waiting workspace, number place in line (from 1), is told of when it gets the link.
std::string TurnText(size_t place)
{
    if (place > 1)
        return "you are number " + std::to_string(place) + " in line and get the link after those before you";
    return "you are number 1 in line and get the link when it lets go of it, at the latest at " +
           CalendarText(g_link.tenureEndCalendar) + " (in " + std::to_string(TenureLeft()) + " ms)";
}

// The holder's notice that workspaces wait, and what keeps the link for it.
std::string ContestText()
{
    const Waiting &first = g_link.line.front();
    std::string text = "workspace link: " + AddressOrUnknown(first.address) + " waits for the link " +
                       SinceText(first.sinceCalendar, first.sinceMs);
    if (Askers() > 1)
        text += ", and " + std::to_string(Askers() - 1) + " more behind it";
    return text + "; you keep the link at most until " + CalendarText(g_link.tenureEndCalendar) + " (" +
           std::to_string(TenureLeft()) + " ms more) while it waits, and only while you take every packet the " +
           "game sends you within " + DeadlineText() + " and send a packet that does work at least every " +
           DeadlineText();
}

// Sends on the last bytes of a closing connection and then its end; false when sending failed.
bool SendClosing(Closing &closing)
{
    while (!closing.pending.empty()) {
        const NetResult sent = NetSend(closing.socket, closing.pending.data(), closing.pending.size());
        if (sent.status == NetStatus::WouldBlock)
            return true;
        if (sent.status != NetStatus::Ok)
            return false;
        closing.pending.erase(closing.pending.begin(), closing.pending.begin() + std::ptrdiff_t(sent.count));
    }
    if (!closing.shut) {
        NetShutdownSend(closing.socket);
        closing.shut = true;
    }
    return true;
}

// Each frame: tells every workspace that asks for the link at once who holds it and since when
// (again when the holder changes, when it moves up, and once it has ended its sending side, so
// that one that has closed refuses it and is found gone) and when it gets the link, and tells the
// holder that workspaces wait, once and then each deadline. A holder is named only once a packet
// of its has done work; until then it gives way to the first in line. Connections that have not
// asked are told nothing and keep no tenure running.
void ServeLine()
{
    for (size_t i = 0; i < g_link.closing.size();) {
        Closing &c = g_link.closing[i];
        uint8_t sink[4096];
        NetResult got = {};
        bool sending = SendClosing(c);
        for (int n = 0; sending && n < kClosingReceivesPerFrame; ++n) {
            got = NetReceive(c.socket, sink, sizeof sink);
            if (got.status != NetStatus::Ok)
                break;
        }
        // Once it has ended its side, it is done when all the game had for it has gone out.
        const bool open = sending && (got.status == NetStatus::WouldBlock || got.status == NetStatus::Ok ||
                                      (got.status == NetStatus::Closed && !c.pending.empty()));
        if (open && !PastDeadline(c.sinceMs)) {
            ++i;
            continue;
        }
        NetClose(c.socket);
        g_link.closing.erase(g_link.closing.begin() + std::ptrdiff_t(i));
    }
    PruneLine();
    if (Askers() == 0)
        return;
    if (g_link.peer == kNetNoSocket || !g_link.peerProven || !g_link.peerWorked)
        return;
    // The tenure begins with the first notice to either side, so that both are told its end.
    const bool beginning = !g_link.contested;
    if (beginning)
        BeginTenure();
    bool joined = false;
    for (size_t i = 0; i < Askers();) {
        Waiting &waiting = g_link.line[i];
        const bool moved = waiting.toldAbout != g_link.peerNumber || waiting.toldPlace != i + 1;
        const bool ended = NetHasEndedSending(waiting.socket);
        if (moved || (ended && !waiting.toldAfterEnd)) {
            const std::vector<uint8_t> notice =
                DebugPacket("workspace link: busy: " + HolderText() + "; " + TurnText(i + 1));
            waiting.pending.insert(waiting.pending.end(), notice.begin(), notice.end());
            waiting.toldAbout = g_link.peerNumber;
            waiting.toldPlace = i + 1;
            waiting.toldAfterEnd = ended;
            joined = joined || moved;
        }
        // One that has closed refuses what it is sent, and is gone then.
        const bool taken = SendPending(waiting);
        if (!taken || NetHasGone(waiting.socket)) {
            LeaveLine(i,
                      NetHasGone(waiting.socket) ? "its connection ended" : "it takes none of what the game sends it");
            continue;
        }
        ++i;
    }
    if (Askers() == 0) {
        g_link.contested = false;
        return;
    }
    if (!beginning && !joined && !PastDeadline(g_link.remindedMs))
        return;
    g_link.remindedMs = Now();
    QueuePacket(DebugPacket(ContestText()));
}

// A peer that has not asked yet (it sent nothing, or part of its first packet, less than a
// connection waiting in line asks with, or only packets that did no work for it: refused ones),
// or that has sent nothing that did work for it for the deadline (since its last packet that
// did), gives way to a connection
// that has asked for the link, so that idle connections cannot keep the workspace out (nor take
// the link from one that works). One that has asked, in the middle of a packet, keeps it until
// the packet is whole or its deadline passes. True when the peer was replaced.
bool GiveWayToWaiting()
{
    const bool asked =
        (g_link.peerProven && g_link.peerWorked) ||
        (g_link.packetSize != 0 && g_link.packetFill >= std::min<uint64_t>(g_link.packetSize, g_link.askingBytes));
    if (g_link.peer == kNetNoSocket || (g_link.packetBegun && asked) || g_link.readTicket ||
        g_link.listener == kNetNoSocket || g_link.frameBudget == 0)
        return false;
    // A refused packet keeps nothing: one whose packets have all been refused has not asked.
    if (g_link.peerProven && g_link.peerWorked && !PastDeadline(g_link.holdSinceMs))
        return false;
    AdmitNewcomers();
    PruneLine();
    if (Askers() == 0)
        return false;
    const std::string idle = g_link.chunkSinceHold   ? "it sent no chunk the game took for "
                             : g_link.spokeSinceHold ? "it sent no chunk for "
                                                     : "it sent nothing for ";
    const std::string unasked = g_link.packetSize ? "it sent " + std::to_string(g_link.packetFill) + " of the " +
                                                        std::to_string(g_link.packetSize) + " bytes of its first packet"
                                : g_link.headerFill ? "it sent " + std::to_string(g_link.headerFill) + " of the " +
                                                          std::to_string(kHeaderSize) + " bytes of its first header"
                                                    : std::string("it sent nothing");
    const std::string refused = "no packet it sent did work";
    DropPeer((!g_link.peerProven  ? unasked
              : g_link.peerWorked ? idle + DeadlineText()
                                  : refused) +
             " and another connection was waiting");
    Promote();
    return true;
}

// Notes what the peer has taken of the output handed to the system since the last look.
void NoteAcknowledged()
{
    const uint64_t unacknowledged = std::min<uint64_t>(NetUnacknowledgedBytes(g_link.peer), g_link.handed);
    if (g_link.handed - unacknowledged > g_link.acknowledged) {
        g_link.acknowledged = g_link.handed - unacknowledged;
        g_link.queueProgressMs = Now();
    }
    while (!g_link.untaken.empty() && g_link.untaken.front().first <= g_link.acknowledged)
        g_link.untaken.pop_front();
}

// Output waits for the peer: in the queue, or in the system's buffers.
bool OutputWaits() { return g_link.queueSent < g_link.queue.size() || g_link.acknowledged < g_link.handed; }

void CheckDeadlines()
{
    if (g_link.peer == kNetNoSocket)
        return;
    NoteAcknowledged();
    const bool awaited = g_link.packetBegun || !g_link.peerProven;
    if (awaited && g_link.stage != Stage::Ready && PastDeadline(g_link.packetStartMs)) {
        const std::string deadline = DeadlineText();
        if (g_link.peerProven)
            DropPeer("its packet was not whole " + deadline + " after its first byte");
        else if (g_link.packetBegun)
            DropPeer("its first packet was not whole " + deadline + " after it connected");
        else
            DropPeer("it sent nothing for " + deadline + " after it connected");
        return;
    }
    // Only a workspace still there waits: one that has left contests nothing.
    if (g_link.contested)
        PruneLine();
    // While a workspace waits, the holder keeps the link by reading what the game sends it, not
    // by what it sends: a packet it has left untaken for the deadline (counted from when it
    // was told that a workspace waits, at the earliest) loses it the link, whatever else it
    // does. The game can tell only what the holder's system has taken: what the system keeps
    // for a holder that does not read counts as taken until its buffers are full.
    if (g_link.contested && Askers() > 0 && !g_link.untaken.empty() &&
        PastDeadline(Later(g_link.untaken.front().second, g_link.contestSinceMs))) {
        DropPeer("it left the game's packets untaken for " + DeadlineText() + " and another workspace was waiting");
        return;
    }
    // Nor does what it sends or reads keep the link beyond the tenure, the game can tell so
    // little of the reading: a holder that never reads counts as taking all until its system's
    // buffers are full, which small notices take hours to fill.
    if (g_link.contested && Askers() > 0 && TenureLeft() == 0) {
        const std::string held = std::to_string(g_link.tenureMs) + " ms (" + std::to_string(kWorkspaceTenureDeadlines) +
                                 " deadlines of " + DeadlineText() + ")";
        DropPeer("it held the link for " + held + " while another workspace was waiting", Ending::AfterOutput,
                 "workspace link: the link passes to " + AddressOrUnknown(g_link.line.front().address) +
                     ": you held it for " + held +
                     " since you were told that another workspace waits, and no workspace keeps it longer while "
                     "another waits");
        return;
    }
    if (OutputWaits() && PastDeadline(g_link.queueProgressMs)) {
        DropPeer("it took none of the game's packets for " + DeadlineText());
        return;
    }
    if (g_link.queueFull && PastDeadline(g_link.queueFullMs)) {
        DropPeer("its queue of the game's packets stayed full for " + DeadlineText() + " (" +
                 std::to_string(g_link.packetsLost) + " packets found no room)");
        return;
    }
}

// Sends queued output as far as the peer takes it now; false when the peer was dropped.
bool Flush()
{
    while (g_link.peer != kNetNoSocket && g_link.queueSent < g_link.queue.size()) {
        const NetResult sent =
            NetSend(g_link.peer, g_link.queue.data() + g_link.queueSent, g_link.queue.size() - g_link.queueSent);
        if (sent.status == NetStatus::Ok) {
            g_link.queueSent += sent.count;
            g_link.handed += sent.count;
            // The system takes more only as the peer takes what it holds.
            g_link.queueProgressMs = Now();
            if (g_link.queue.size() - g_link.queueSent <= kWorkspaceSendQueueCap / 2)
                g_link.queueFull = false;
            continue;
        }
        if (sent.status == NetStatus::WouldBlock)
            return true;
        DropPeer("sending to it failed");
        return false;
    }
    if (g_link.queueSent == g_link.queue.size())
        ClearQueue();
    return g_link.peer != kNetNoSocket;
}

// The header is whole: checks and takes its length and extra.
bool TakeHeader()
{
    g_link.length = LoadU32(g_link.header);
    g_link.extraLeft = LoadU32(g_link.header + 4);
    const uint64_t total = uint64_t(g_link.length) + g_link.extraLeft;
    if (total > kWorkspacePacketCap) {
        DropPeer(PacketTooLargeText(total));
        return false;
    }
    g_link.packetSize = kHeaderSize + total;
    g_link.body.clear();
    g_link.stage = g_link.length ? Stage::Body : g_link.extraLeft ? Stage::Extra : Stage::Ready;
    return true;
}

// Receives toward the current packet without waiting, within the frame's budget. True when a
// packet is whole (Stage::Ready).
bool Pump()
{
    uint8_t discard[4096];
    while (g_link.peer != kNetNoSocket && g_link.stage != Stage::Ready && g_link.frameBudget > 0) {
        uint8_t *target = nullptr;
        uint32_t want = 0;
        const uint32_t have = uint32_t(g_link.body.size());
        if (g_link.stage == Stage::Header) {
            target = g_link.header + g_link.headerFill;
            want = std::min(kHeaderSize - g_link.headerFill, g_link.frameBudget);
        } else if (g_link.stage == Stage::Body) {
            want = std::min({g_link.length - have, kReceivePiece, g_link.frameBudget});
            g_link.body.resize(size_t(have) + want);
            target = g_link.body.data() + have;
        } else {
            target = discard;
            want = std::min({g_link.extraLeft, uint32_t(sizeof discard), g_link.frameBudget});
        }
        const NetResult got = NetReceive(g_link.peer, target, want);
        if (g_link.stage == Stage::Body)
            g_link.body.resize(size_t(have) + got.count);
        if (got.status == NetStatus::WouldBlock) {
            CheckDeadlines();
            return false;
        }
        if (got.status == NetStatus::Closed) {
            // Between packets the workspace has only finished sending: what it asked for has been
            // done, and what the game has for it still goes out before the connection ends.
            if (g_link.packetBegun)
                DropPeer("it closed the connection inside a packet");
            else
                DropPeer("it closed its side of the connection", Ending::AfterOutput);
            return false;
        }
        if (got.status != NetStatus::Ok) {
            DropPeer("receiving from it failed");
            return false;
        }
        g_link.spokeSinceHold = true;
        g_link.packetFill += got.count;
        if (!g_link.packetBegun) {
            g_link.packetBegun = true;
            if (g_link.peerProven)
                g_link.packetStartMs = Now();
        }
        g_link.frameBudget -= uint32_t(got.count);
        switch (g_link.stage) {
        case Stage::Header:
            g_link.headerFill += uint32_t(got.count);
            if (g_link.headerFill == kHeaderSize && !TakeHeader())
                return false;
            break;
        case Stage::Body:
            if (g_link.body.size() == g_link.length)
                g_link.stage = g_link.extraLeft ? Stage::Extra : Stage::Ready;
            break;
        case Stage::Extra:
            g_link.extraLeft -= uint32_t(got.count);
            if (g_link.extraLeft == 0)
                g_link.stage = Stage::Ready;
            break;
        case Stage::Ready:
            break;
        }
        if (g_link.stage == Stage::Ready) {
            g_link.peerProven = true;
            if (g_link.length >= rwCHUNKHEADERSIZE)
                g_link.chunkSinceHold = true;
        }
    }
    if (g_link.stage != Stage::Ready)
        CheckDeadlines();
    return g_link.peer != kNetNoSocket && g_link.stage == Stage::Ready;
}

bool IsCurrent(void *data, uint64_t ticket)
{
    return data && ticket && static_cast<StreamTicket *>(data)->number == ticket;
}

RwUInt32 ReadCallback(void *data, void *buffer, RwUInt32 size)
{
    if (!IsCurrent(data, g_link.readTicket))
        return 0;
    const uint32_t left = g_link.length - g_link.consumed;
    // The size query: the packet's end is the stream's end.
    if (!buffer || size == 0)
        return left;
    const uint32_t count = std::min(size, left);
    std::memcpy(buffer, g_link.body.data() + g_link.consumed, count);
    g_link.consumed += count;
    return count;
}

RwBool SkipCallback(void *data, RwUInt32 count)
{
    if (!IsCurrent(data, g_link.readTicket))
        return 0;
    const uint32_t left = g_link.length - g_link.consumed;
    g_link.consumed += std::min(count, left);
    return count <= left ? 1 : 0;
}

RwBool CloseReadCallback(void *data)
{
    const bool current = IsCurrent(data, g_link.readTicket);
    delete static_cast<StreamTicket *>(data);
    if (!current)
        return 1;
    g_link.readTicket = 0;
    ResetIncoming();
    return 1;
}

RwBool WriteCallback(void *data, const void *buffer, RwUInt32 size)
{
    if (!IsCurrent(data, g_link.writeTicket) || g_link.packetSpoilt)
        return 0;
    if (uint64_t(g_link.packet.size()) + size > g_link.outgoingLength) {
        g_link.packetSpoilt = true;
        return 0;
    }
    const uint8_t *const bytes = static_cast<const uint8_t *>(buffer);
    g_link.packet.insert(g_link.packet.end(), bytes, bytes + size);
    return 1;
}

RwBool CloseWriteCallback(void *data)
{
    const bool current = IsCurrent(data, g_link.writeTicket);
    delete static_cast<StreamTicket *>(data);
    if (!current)
        return 0;
    g_link.writeTicket = 0;
    const bool whole = !g_link.packetSpoilt && g_link.packet.size() == g_link.outgoingLength;
    g_link.outgoingLength = 0;
    g_link.packetSpoilt = false;
    std::vector<uint8_t> packet;
    packet.swap(g_link.packet);
    // A packet whose bytes do not match its length word would put the workspace out of step.
    if (!whole || g_link.peer == kNetNoSocket)
        return 0;
    return QueuePacket(packet) ? 1 : 0;
}

// Queues whole packets for the peer and sends them on as far as it takes them; false when they
// found no room (they are lost then) or the peer was dropped.
bool QueuePacket(const std::vector<uint8_t> &packet)
{
    // The queue is bounded: a packet that finds no room is lost, and a peer whose queue stays
    // full for the deadline is dropped (CheckDeadlines).
    if (g_link.queue.size() - g_link.queueSent + packet.size() > kWorkspaceSendQueueCap) {
        if (!g_link.queueFull) {
            g_link.queueFull = true;
            g_link.queueFullMs = Now();
            g_link.packetsLost = 0;
            Report("the workspace leaves the game's packets untaken: " + std::to_string(kWorkspaceSendQueueCap) +
                   " bytes wait, and packets are lost until it takes them");
        }
        ++g_link.packetsLost;
        return false;
    }
    // Output that begins to wait starts the deadline for the peer to take it.
    NoteAcknowledged();
    if (!OutputWaits())
        g_link.queueProgressMs = Now();
    if (g_link.queueSent == g_link.queue.size())
        ClearQueue();
    g_link.queue.insert(g_link.queue.end(), packet.begin(), packet.end());
    g_link.enqueued += packet.size();
    g_link.untaken.emplace_back(g_link.enqueued, Now());
    return Flush();
}

// A stream over the link; its ticket number in ticket, 0 when none was opened.
RwStream *OpenCustom(RwStreamAccessType access, uint64_t &ticket)
{
    ticket = 0;
    RwStreamCustom custom = {};
    const uint64_t number = ++g_link.lastTicket;
    custom.data = new StreamTicket{number};
    if (access == rwSTREAMREAD) {
        custom.sfnclose = CloseReadCallback;
        custom.sfnread = ReadCallback;
        custom.sfnskip = SkipCallback;
    } else {
        custom.sfnclose = CloseWriteCallback;
        custom.sfnwrite = WriteCallback;
    }
    RwStream *const stream = RwStreamOpen(rwSTREAMCUSTOM, access, &custom);
    if (stream)
        ticket = number;
    else
        delete static_cast<StreamTicket *>(custom.data);
    return stream;
}

// One outgoing command: the chunk header, then the payload.
void SendCommand(const std::vector<uint8_t> &payload)
{
    if (payload.size() > kWorkspacePacketCap - 4 - rwCHUNKHEADERSIZE)
        return;
    const uint32_t payloadSize = uint32_t(payload.size());
    RwStream *const stream = WorkspaceLink::OpenWriteStream(rwCHUNKHEADERSIZE + payloadSize);
    if (!stream)
        return;
    if (RwStreamWriteChunkHeader(stream, 0, payloadSize, kChunkVersion, kChunkBuild))
        RwStreamWrite(stream, payload.data(), payloadSize);
    RwStreamClose(stream, nullptr);
}

void AppendName(std::vector<uint8_t> &out, const char *name)
{
    out.insert(out.end(), name, name + std::strlen(name) + 1);
}

void AppendFloat(std::vector<uint8_t> &out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    StoreU32(out, bits);
}

void AppendField(std::vector<uint8_t> &out, const char *text, size_t width)
{
    const size_t length = text ? strnlen(text, width) : 0;
    out.insert(out.end(), text, text + length);
    out.insert(out.end(), width - length, 0);
}

}  // namespace

bool WorkspaceLink::SetBindAddress(const char *address)
{
    if (!NetIsAddressText(address))
        return false;
    g_link.bindAddress = address;
    return true;
}

const char *WorkspaceLink::GetBindAddress() { return g_link.bindAddress.c_str(); }

bool WorkspaceLink::Start(uint16_t port)
{
    Stop();
    std::string error;
    const NetSocket listener = NetListen(g_link.bindAddress.c_str(), port, kListenBacklog, &error);
    if (listener == kNetNoSocket) {
        Report("cannot listen on " + g_link.bindAddress + " port " + std::to_string(port) + ": " + error);
        return false;
    }
    g_link.listener = listener;
    g_link.port = NetLocalPort(listener);
    g_link.started = true;
    // On every interface the machine's own address is what the workspace connects to.
    const std::string address =
        g_link.bindAddress == kNetAnyAddress ? NetMachineAddressText() : std::string(g_link.bindAddress);
    if (address.size() < kAddressCapacity)
        std::memcpy(g_link.addressText, address.c_str(), address.size() + 1);
    return true;
}

void WorkspaceLink::Stop()
{
    NetClose(g_link.listener);
    NetClose(g_link.peer);
    for (const Waiting &waiting : g_link.line)
        NetClose(waiting.socket);
    for (const Closing &c : g_link.closing)
        NetClose(c.socket);
    const std::string bindAddress = g_link.bindAddress;
    const uint64_t lastTicket = g_link.lastTicket;
    const uint32_t drops = g_link.drops;
    const std::string dropReason = g_link.dropReason;
    const uint64_t packetsRead = g_link.packetsRead;
    g_link = LinkState{};  // the streams still open are forgotten with their tickets
    g_link.bindAddress = bindAddress;
    g_link.lastTicket = lastTicket;
    g_link.drops = drops;
    g_link.dropReason = dropReason;
    g_link.packetsRead = packetsRead;
}

void WorkspaceLink::SetDeadline(uint32_t milliseconds)
{
    g_deadlineMs = std::clamp(milliseconds, kWorkspaceDeadlineMin, kWorkspaceDeadlineMax);
}

uint32_t WorkspaceLink::GetDeadline() { return g_deadlineMs; }

bool WorkspaceLink::IsStarted() { return g_link.started; }
uint16_t WorkspaceLink::GetPort() { return g_link.port; }

void WorkspaceLink::BeginFrame()
{
    g_link.frameBudget = kWorkspaceFrameBudget;
    g_link.framePackets = kWorkspacePacketsPerFrame;
    if (g_link.writeTicket)
        return;
    Flush();
    CheckDeadlines();
    // A workspace that connects while another holds the link is answered in this frame.
    AdmitNewcomers();
    ServeLine();
}

RwStream *WorkspaceLink::OpenReadStream()
{
    if (!g_link.started || g_link.readTicket || g_link.opening)
        return nullptr;
    g_link.opening = true;
    RwStream *stream = nullptr;
    while (g_link.framePackets > 0 && TryAccept()) {
        if (!Pump()) {
            if (!GiveWayToWaiting())
                break;
            --g_link.framePackets;  // each connection taken counts against the frame
            continue;
        }
        --g_link.framePackets;
        if (g_link.length == 0) {
            ResetIncoming();  // nothing to read: on to the next header
            continue;
        }
        stream = OpenCustom(rwSTREAMREAD, g_link.readTicket);
        if (stream) {
            g_link.peerHeard = true;
            g_link.readPeer = g_link.peerNumber;
            ++g_link.packetsRead;
        }
        // Without a stream the packet stays whole for the next try.
        break;
    }
    g_link.opening = false;
    return stream;
}

RwStream *WorkspaceLink::OpenWriteStream(uint32_t chunkSize)
{
    if (g_link.sendGuard)
        return nullptr;
    g_link.sendGuard = true;
    RwStream *stream = nullptr;
    if (g_link.started && g_link.peerHeard && !g_link.outgoingLength && !g_link.writeTicket && !g_link.opening &&
        !g_link.reporting && chunkSize <= kWorkspacePacketCap - 4) {
        g_link.opening = true;
        // Once a workspace has spoken, the game's output (its debug lines among it) goes to
        // every peer, also to one taken after a drop that has sent nothing yet.
        if (TryAccept()) {
            g_link.packet.clear();
            g_link.outgoingLength = chunkSize + 4;
            g_link.packetSpoilt = false;
            StoreU32(g_link.packet, g_link.outgoingLength);
            stream = OpenCustom(rwSTREAMWRITE, g_link.writeTicket);
            if (!stream)
                g_link.outgoingLength = 0;
        }
        g_link.opening = false;
    }
    g_link.sendGuard = false;
    return stream;
}

void WorkspaceLink::SendTransform(RwFrame *frame, const RwsGuid *identifier)
{
    if (!frame)
        return;
    const RwMatrix *const m = RwFrameGetWorldMatrix(frame);
    if (!m)
        return;
    std::vector<uint8_t> payload;
    AppendName(payload, "RWS::SendTransform");
    for (int i = 0; i < 4; ++i)
        StoreU32(payload, identifier ? identifier->words[i] : 0);
    for (const RwV3d *row : {&m->right, &m->up, &m->at, &m->pos}) {
        AppendFloat(payload, row->x);
        AppendFloat(payload, row->y);
        AppendFloat(payload, row->z);
    }
    SendCommand(payload);
}

void WorkspaceLink::SendDebugMessage(const char *text)
{
    if (!text || g_link.reporting)
        return;
    std::vector<uint8_t> payload;
    AppendName(payload, "RWS::DebugMessage");
    AppendName(payload, text);
    SendCommand(payload);
}

void WorkspaceLink::SendFileSave(const char *firstName, const char *secondName, const void *data, uint32_t size)
{
    if (!firstName || !data || size > kWorkspacePacketCap)
        return;
    std::vector<uint8_t> payload;
    AppendName(payload, "RWS::FileSave");
    AppendField(payload, firstName, 32);
    AppendField(payload, secondName, 64);
    StoreU32(payload, size);
    const uint8_t *const bytes = static_cast<const uint8_t *>(data);
    payload.insert(payload.end(), bytes, bytes + size);
    SendCommand(payload);
}

uint32_t WorkspaceLink::GetAddressText(char *buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    const uint32_t count = uint32_t(std::min<size_t>(std::strlen(g_link.addressText), size - 1));
    std::memcpy(buffer, g_link.addressText, count);
    buffer[count] = '\0';
    return count;
}

void WorkspaceLink::NoteWorkDone()
{
    if (!g_link.readTicket || g_link.peer == kNetNoSocket || g_link.readPeer != g_link.peerNumber)
        return;
    g_link.holdSinceMs = Now();
    g_link.spokeSinceHold = false;
    g_link.chunkSinceHold = false;
    g_link.peerWorked = true;
}

bool WorkspaceLink::HasPeer() { return g_link.peer != kNetNoSocket; }
bool WorkspaceLink::HasHeardPeer() { return g_link.peerHeard; }
const char *WorkspaceLink::GetLastDropReason() { return g_link.dropReason.c_str(); }
uint32_t WorkspaceLink::GetDropCount() { return g_link.drops; }
uint64_t WorkspaceLink::GetPacketsRead() { return g_link.packetsRead; }
size_t WorkspaceLink::GetQueuedOutput() { return g_link.queue.size() - g_link.queueSent; }
size_t WorkspaceLink::GetWaitingCount() { return Askers(); }
size_t WorkspaceLink::GetSilentCount() { return Silent(); }

bool IsRelativeDataPath(const char *path)
{
    if (!path || !*path || *path == '/' || *path == '\\')
        return false;
    const char *component = path;
    for (const char *c = path;; ++c) {
        if (*c == ':')
            return false;
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            if (*c == '\0')
                return true;
            component = c + 1;
        }
    }
}
