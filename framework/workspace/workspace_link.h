// The design-mode link to the level designers' workspace: one listening TCP socket, at most one
// peer, and packets of engine chunks in both directions.
//
// Incoming packet (workspace to game, little-endian): u32 length, u32 extra, length bytes of
// chunks for the chunk dispatcher, extra bytes that are discarded. Outgoing packet: u32 total
// (the whole packet, this word included), then one chunk of type 0 whose payload is a command
// name with its terminating zero followed by the command's fields.
//
// The peer is untrusted and the frame must never wait for it. A packet is gathered without
// blocking over as many frames as it takes and handed to the dispatcher only when it is whole;
// its length and extra together may not pass kWorkspacePacketCap. Each frame takes at most
// kWorkspaceFrameBudget bytes and kWorkspacePacketsPerFrame packets from the peer. Outgoing
// packets wait in a bounded queue (kWorkspaceSendQueueCap) that each frame sends on as far as
// the peer takes it; a packet that finds it full is lost. A peer is dropped (its socket closed,
// so the workspace may connect again) when it announces an oversized packet, closes its side
// (inside a packet at once; between packets once what the game has for it has gone out, so a
// workspace that sends its requests and ends its sending side is answered), fails, has no
// whole first packet the deadline after it was accepted, leaves a later packet
// unfinished for as long after its first byte, leaves queued output untaken for as long, or
// keeps its queue full for as long; a peer that has sent nothing yet (or only part of its first
// header), or nothing that did work for it for the deadline, gives way to the next workspace
// waiting: only a packet whose reader says it did work (NoteWorkDone) renews the peer's hold, so
// packets too short to hold a chunk, such as empty ones, and packets of chunks the game has no use
// for keep nothing. The game sends
// nothing before the first packet it reads (until Stop); from then on its packets go to whichever
// peer holds the link, also to one taken after a drop that has sent nothing yet. Time is the
// monotonic wall clock (OsGetWallMilliseconds), never the game's, which a headless run steps as
// fast as it can; tests drive it by hand.
//
// A connection taken while another holds the link waits in line unread. It counts as a workspace
// waiting for the link once it has asked for it (the whole header of its first packet waits to be
// read, announcing a packet the link takes; a header cut short asks nothing), and then stands
// behind those that asked before it. The line holds kWorkspaceLineCap workspaces that have asked:
// one more that asks, or that connects while they wait, is told the line is full and its
// connection ends. One that has not asked the deadline after it connected, or ends its
// connection without asking, is let go and contests nothing, as is at once one whose header
// announces a packet the link refuses; of those that have not asked kWorkspaceSilentCap wait at
// most, and one more lets the oldest of them go. A workspace
// that asks is answered at once: a "RWS::DebugMessage" tells it that the link is busy, held by
// whom ("address:port") since when, and its place in line; they take the link in turn. One that
// ends its sending side behind its request keeps its place and is answered in its turn, one
// that ends it inside its first packet leaves the line at once (it could never be served); one
// whose connection has gone leaves the line at once (the link never passes to it: a closed one
// is found out by the notice it is sent once it has ended its sending side), and those behind it
// move up and are told their new place. The holder is told who waits, then
// reminded each deadline, and from then on keeps the link only while it also reads: a packet of
// the game's that it leaves untaken for the deadline gives the link to the first in line. The
// game sees only what the holder's system has taken, which for a holder that never reads is
// everything until its buffers fill, so reading alone cannot bound the wait: from the first
// notice on the holder keeps the link at most kWorkspaceTenureDeadlines deadlines, is then told
// why it lost it, and the first in line, told from the start when that is at the latest, takes
// it. The tenure runs only while a workspace that asked waits: once the last one has left, the
// holder is told nothing more, and the next to ask starts a new tenure. Nobody waiting, a holder keeps
// the link as long as it works.
//
// One process-wide link, used on the main thread only. The open operations are guarded by
// plain flags, so a debug line raised while a packet is being opened or written is dropped
// instead of re-entering.
#pragma once

#include <cstddef>
#include <cstdint>

struct RwFrame;
struct RwStream;
struct RwsGuid;

constexpr uint16_t kWorkspacePort = 5607;
// Length plus extra of one incoming packet, and the largest outgoing packet.
constexpr uint32_t kWorkspacePacketCap = 64u << 20;
constexpr uint32_t kWorkspaceFrameBudget = 8u << 20;
constexpr int kWorkspacePacketsPerFrame = 256;
// The deadline's default, and the range a setting may put it in.
constexpr uint32_t kWorkspaceDeadlineMs = 10000;
constexpr uint32_t kWorkspaceDeadlineMin = 50;
constexpr uint32_t kWorkspaceDeadlineMax = 3600000;
// Outgoing bytes that may wait for a peer that does not read.
constexpr uint32_t kWorkspaceSendQueueCap = 16u << 20;
// Workspaces that have asked for the link and may wait in line for it; one more is told so and
// turned away.
constexpr size_t kWorkspaceLineCap = 4;
// Connections in line that have not asked yet (nothing sent, or part of a header); one more lets
// the oldest of them go.
constexpr size_t kWorkspaceSilentCap = 8;
// Deadlines a holder keeps the link at most from when it is told that another workspace waits,
// whatever it sends or reads.
constexpr uint32_t kWorkspaceTenureDeadlines = 6;
// The bytes of the outgoing transform packet, length word included.
constexpr uint32_t kWorkspaceTransformPacketSize = 99;

class WorkspaceLink {
public:
    // The IPv4 address the next Start binds: "127.0.0.1" unless set; "0.0.0.0" lets other
    // machines connect. False (and nothing changed) for a text that is no such address.
    static bool SetBindAddress(const char *address);
    static const char *GetBindAddress();

    // Listens on the bind address at the port (0: a free port the system picks; GetPort tells
    // which). A link already started is stopped first. False when the listener cannot be made;
    // the address text is empty then.
    static bool Start(uint16_t port);
    // The deadline of every wait on the peer (kept across stops), clamped to the range above.
    static void SetDeadline(uint32_t milliseconds);
    static uint32_t GetDeadline();
    // Closes both sockets and forgets the peer, the packets and the streams still open (their
    // reads then deliver nothing; closing them is still the caller's duty).
    static void Stop();
    static bool IsStarted();
    static uint16_t GetPort();

    // Once before each frame's packets: renews the frame's budget, sends queued output on and
    // drops a peer whose deadline has passed.
    static void BeginFrame();

    // The next whole incoming packet as a stream of its chunk bytes, or null when none is
    // whole yet (or a packet is still open). The stream ends at the packet's end; closing it
    // releases the packet.
    static RwStream *OpenReadStream();
    // The packet open for reading did work for the workspace (a chunk in it was taken): its
    // peer's hold on the link is renewed. Nothing happens without an open packet, or when the
    // peer that sent it has been dropped since.
    static void NoteWorkDone();
    // A stream into which the caller writes exactly one chunk of chunkSize bytes (header
    // included) and closes it, or null: nothing is sent before the first packet read since
    // Start, while another packet is open, without a peer, or for a chunk beyond the cap. A
    // packet whose bytes do not match chunkSize is not sent.
    static RwStream *OpenWriteStream(uint32_t chunkSize);

    // "RWS::SendTransform": the identifier (zeros when null) and the frame's world matrix.
    static void SendTransform(RwFrame *frame, const RwsGuid *identifier);
    // "RWS::DebugMessage"; a debug-stream output callback.
    static void SendDebugMessage(const char *text);
    // "RWS::FileSave": the first name in 32 bytes, the second in 64 (each zero-filled, cut when
    // longer, unterminated at full length), the data size and the data.
    static void SendFileSave(const char *firstName, const char *secondName, const void *data, uint32_t size);

    // The dotted address the link listens on, as far as it is known (the machine's address
    // for a listener on every interface); characters copied, cut to size - 1 and terminated.
    static uint32_t GetAddressText(char *buffer, uint32_t size);

    static bool HasPeer();
    // Set by the first packet read; kept when a peer is dropped, cleared by Stop.
    static bool HasHeardPeer();
    // Why the last peer was dropped ("" when none was); also written on the debug stream.
    static const char *GetLastDropReason();
    static uint32_t GetDropCount();
    // Packets handed to a reader since the program started (kept across stops).
    static uint64_t GetPacketsRead();
    // Outgoing bytes queued for the peer and not yet taken.
    static size_t GetQueuedOutput();
    // Workspaces waiting in line that have asked for the link.
    static size_t GetWaitingCount();
    // Connections in line that have not asked yet: they sent nothing, or part of a header.
    static size_t GetSilentCount();
};

// A path the workspace may name: relative (no leading separator, no drive or device prefix,
// no colon at all) and never climbing out with a ".." component, so that it resolves under the
// data root, which is the working folder. Either separator counts.
bool IsRelativeDataPath(const char *path);
