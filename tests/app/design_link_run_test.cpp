// The design link of a headless game in design mode, through the loopback, as workspaces that
// misbehave would meet it. A headless run steps the game's clock as fast as it can; the link's
// deadlines follow the wall clock all the same. The deadline is the design setting
// WorkspaceTimeout, shortened here to a second and a half.
#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/stream_handler.h"
#include "framework/workspace/workspace_link.h"
#include "game/flow/scene_manager.h"
#include "tests/app/game_data.h"
#include "tests/framework/workspace_peer.h"
#include "tests/support/crafted_keys.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using framework_test::Bytes;
using framework_test::Chunk;
using framework_test::GetU32;
using framework_test::Packet;
using framework_test::WorkspacePeer;
using testing_support::ScratchDir;
using WallClock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 1500;
// How long a holder keeps the link at most once another workspace waits.
constexpr int kTenureMs = int(kWorkspaceTenureDeadlines) * kDeadlineMs;
// What a frame, a busy machine and a sanitizer build may add to a deadline.
constexpr int kSlackMs = 2500;

int MillisecondsSince(WallClock::time_point start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - start).count());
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

// What the first in line is told: the link is busy, held by the holder, and when it gets the link
// at the latest (the milliseconds left are the pattern's one group).
std::string FirstInLine(NetSocket holder)
{
    return "workspace link: busy: the link is held by " + LocalAddressOf(holder) +
           " since .* UTC \\(for [0-9]+ ms\\); you are number 1 in line and get the link when it lets go of it, at "
           "the latest at .* UTC \\(in ([0-9]+) ms\\)";
}

class DesignLinkRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *sub : {"run", "config/brontavax"})
            std::filesystem::create_directories(dir / sub);
        std::ofstream(dir / "config/brontavax/HKEY_CURRENT_USER.reg")
            << "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n\"WorkspaceTimeout\"=\"" << kDeadlineMs
            << "\"\n";
        // A port nobody holds now: the system picks it, the game takes it over.
        const NetSocket probe = NetListen(kNetLoopbackAddress, 0, 1);
        ASSERT_NE(probe, kNetNoSocket);
        port = NetLocalPort(probe);
        NetClose(probe);
        const std::string command = "exec env XDG_RUNTIME_DIR=" + (dir / "run").string() +
                                    " XDG_CONFIG_HOME=" + (dir / "config").string() +
                                    " XDG_DATA_HOME=" + (dir / "share").string() + " SDL_AUDIODRIVER=dummy " +
                                    testing_support::BinaryPath("brontavax").string() + " --data " +
                                    app_test::DemoData() + " --design --headless --frames 100000000 --workspace-port " +
                                    std::to_string(port) + " > " + (dir / "output.txt").string() + " 2>&1";
        const char *argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&game, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ), 0);
    }
    void TearDown() override
    {
        if (game > 0) {
            ::kill(game, SIGTERM);
            int status = 0;
            ::waitpid(game, &status, 0);
        }
    }

    // A connection once the game listens (it may still be starting).
    std::unique_ptr<WorkspacePeer> Connect()
    {
        for (int i = 0; i < 600; ++i) {
            auto peer = std::make_unique<WorkspacePeer>(port);
            if (peer->Connected())
                return peer;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return nullptr;
    }

    // Connects, sends the game script as the workspace's "GameScript.scr", starts it and asks for
    // the camera's matrix, which must come within a minute; the debug lines before it go to lines.
    // The connection is kept open into peer until the test ends.
    void RunGameScriptAndAskForTheCamera(const std::string &script, std::unique_ptr<WorkspacePeer> &peer,
                                         std::string &lines)
    {
        LevelResourceHeader header;
        header.name = "GameScript.scr";
        header.guid = RwsGuid{{0x5C41, 1, 2, 3}};
        header.type = "SCRIPT";
        LevelStreamWriter writer;
        writer.EmbeddedResource(header, std::vector<uint8_t>(script.begin(), script.end()))
            .Chunk(kChunkCreateSceneManager, {})
            .Chunk(kChunkStartGameScript, {})
            .Chunk(kChunkRequestCameraMatrix, {});
        peer = Connect();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(peer->Send(Packet(writer.Bytes())));
        EXPECT_TRUE(TransformArrives(*peer, 60000, lines)) << lines;
    }

    // Asks for the camera's matrix; the game answers with a transform of 99 bytes (after the
    // debug lines it has for the workspace, such as that the link is busy).
    static bool Ask(WorkspacePeer &peer) { return peer.Send(Packet(Chunk(kChunkRequestCameraMatrix, {}))); }
    static bool Answered(WorkspacePeer &peer, int timeoutMs)
    {
        std::string lines;
        return TransformArrives(peer, timeoutMs, lines);
    }

    // The game's packets until a transform comes (or, when debugLine is given, a debug line
    // holding it), for as long as the milliseconds; the debug lines among them are added to
    // lines. True when what was awaited came.
    static bool TransformArrives(WorkspacePeer &peer, int timeoutMs, std::string &lines,
                                 const char *debugLine = nullptr)
    {
        const WallClock::time_point start = WallClock::now();
        while (MillisecondsSince(start) < timeoutMs) {
            const Bytes size = peer.Receive(4, timeoutMs - MillisecondsSince(start));
            if (size.size() < 4 || GetU32(size, 0) < 4 + 12)
                return false;
            const Bytes rest = peer.Receive(GetU32(size, 0) - 4, 5000);
            if (rest.size() != GetU32(size, 0) - 4)
                return false;
            const std::string command(reinterpret_cast<const char *>(rest.data()) + 12);
            if (command == "RWS::SendTransform" && !debugLine)
                return rest.size() == 99 - 4;
            if (command == "RWS::DebugMessage") {
                const std::string line = reinterpret_cast<const char *>(rest.data()) + 12 + command.size() + 1;
                lines += line;
                if (debugLine && line.find(debugLine) != std::string::npos)
                    return true;
            }
        }
        return false;
    }

    // The text of the game's next packet when it is a debug line, else its command; "" when none
    // comes whole within the milliseconds.
    static std::string NextPacketText(WorkspacePeer &peer, int timeoutMs)
    {
        const Bytes size = peer.Receive(4, timeoutMs);
        if (size.size() < 4 || GetU32(size, 0) < 4 + 12 + 1)
            return "";
        Bytes rest = peer.Receive(GetU32(size, 0) - 4, 5000);
        if (rest.size() != GetU32(size, 0) - 4)
            return "";
        rest.push_back(0);
        const std::string command(reinterpret_cast<const char *>(rest.data()) + 12);
        if (command != "RWS::DebugMessage")
            return command;
        return reinterpret_cast<const char *>(rest.data()) + 12 + command.size() + 1;
    }

    // Whether a waiting workspace's request is answered while the one holding the link sends
    // the packet every few hundred milliseconds (its sends fail once the game has closed it),
    // before the deadline and its slack have passed since the holder connected. The debug lines
    // the waiting one is sent on the way (that the link is busy, then that it is its own) are
    // added to lines.
    static bool AnsweredWhileHolderSends(WorkspacePeer &holder, const Bytes &packet, WorkspacePeer &asking,
                                         WallClock::time_point connected, std::string &lines)
    {
        while (MillisecondsSince(connected) < kDeadlineMs + kSlackMs) {
            holder.Send(packet);
            if (TransformArrives(asking, 300, lines))
                return true;
        }
        return false;
    }

    // A workspace that has asked for the camera's matrix and been answered: it holds the link.
    std::unique_ptr<WorkspacePeer> Holder(std::string &lines)
    {
        std::unique_ptr<WorkspacePeer> peer = Connect();
        EXPECT_NE(peer, nullptr);
        if (peer && !(Ask(*peer) && TransformArrives(*peer, 5000, lines)))
            peer.reset();
        return peer;
    }

    // A workspace that has asked for the camera's matrix and been told it waits at the place in
    // line; none when it is told something else.
    std::unique_ptr<WorkspacePeer> Waiting(int place)
    {
        std::unique_ptr<WorkspacePeer> peer = Connect();
        EXPECT_NE(peer, nullptr);
        if (!peer || !Ask(*peer))
            return nullptr;
        const std::string told = NextPacketText(*peer, kSlackMs);
        const std::string where = "; you are number " + std::to_string(place) + " in line and get the link ";
        if (told.find(where) == std::string::npos) {
            ADD_FAILURE() << "told: " << told;
            return nullptr;
        }
        return peer;
    }

    // The drops the game has reported so far.
    int DropsReported() const
    {
        std::ifstream in(dir / "output.txt");
        const std::string output(std::istreambuf_iterator<char>(in), {});
        return testing_support::CountOccurrences(output, "the workspace was dropped");
    }

    // The game's output, once it has ended.
    std::string StopAndRead()
    {
        ::kill(game, SIGTERM);
        int status = 0;
        EXPECT_EQ(::waitpid(game, &status, 0), game);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        game = -1;
        std::ifstream in(dir / "output.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    ScratchDir dir;
    uint16_t port = 0;
    pid_t game = -1;
};

TEST_F(DesignLinkRun, EveryPeerThatHoldsTheLinkLetsGoOnTheWallClocksDeadline)
{
    // A connection that sends nothing: dropped the deadline after it connected, not sooner.
    const std::unique_ptr<WorkspacePeer> silent = Connect();
    ASSERT_NE(silent, nullptr);
    const WallClock::time_point connected = WallClock::now();
    ASSERT_TRUE(silent->SeesClose(kDeadlineMs + kSlackMs + 5000));
    EXPECT_GE(MillisecondsSince(connected), kDeadlineMs - 50);
    EXPECT_LE(MillisecondsSince(connected), kDeadlineMs + kSlackMs);

    // A workspace that waits a second, two thirds of the deadline, before it asks: answered.
    const std::unique_ptr<WorkspacePeer> patient = Connect();
    ASSERT_NE(patient, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(kDeadlineMs * 2 / 3));
    ASSERT_TRUE(Ask(*patient));
    const WallClock::time_point spoke = WallClock::now();
    ASSERT_TRUE(Answered(*patient, 5000));

    // Having spoken it falls silent; a workspace waiting behind it is let in the deadline after
    // its last byte, and answered.
    const std::unique_ptr<WorkspacePeer> waiting = Connect();
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(Ask(*waiting));
    EXPECT_TRUE(Answered(*waiting, kDeadlineMs + kSlackMs));
    EXPECT_GE(MillisecondsSince(spoke), kDeadlineMs - 50);
    EXPECT_TRUE(patient->SeesClose(1000));

    // It floods the game with requests and reads none of the answers: dropped once the game's
    // packets have waited for it for the deadline (or, when its own connection stalls in the
    // middle of a request, once that request has waited as long). The drop shows in the game's
    // report: a sender that never reads may not learn of it from its socket.
    const int receiveBuffer = 4096;
    ASSERT_EQ(::setsockopt(waiting->Socket(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer), 0);
    ASSERT_TRUE(NetSetBlocking(waiting->Socket(), false));
    Bytes requests;
    for (int i = 0; i < 100; ++i) {
        const Bytes one = Packet(Chunk(kChunkRequestCameraMatrix, {}));
        requests.insert(requests.end(), one.begin(), one.end());
    }
    const WallClock::time_point flood = WallClock::now();
    size_t at = 0;
    // Before the deadline starts the system's buffers fill, which takes a busy machine a while.
    constexpr int kFloodLimitMs = kDeadlineMs + 3 * kSlackMs;
    while (DropsReported() < 3 && MillisecondsSince(flood) < kFloodLimitMs + 5000) {
        const NetResult sent = NetSend(waiting->Socket(), requests.data() + at, requests.size() - at);
        if (sent.status == NetStatus::Ok)
            at = (at + sent.count) % requests.size();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(DropsReported(), 3);
    EXPECT_GE(MillisecondsSince(flood), kDeadlineMs - 50);
    EXPECT_LE(MillisecondsSince(flood), kFloodLimitMs);

    const std::string output = StopAndRead();
    for (const char *reason : {"the workspace was dropped: it sent nothing for 1500 ms after it connected",
                               "the workspace was dropped: it sent nothing for 1500 ms and another connection was "
                               "waiting"})
        EXPECT_NE(output.find(reason), std::string::npos) << reason << "\n" << output;
    EXPECT_TRUE(output.find("it took none of the game's packets for 1500 ms") != std::string::npos ||
                output.find("its queue of the game's packets stayed full for 1500 ms") != std::string::npos ||
                output.find("its packet was not whole 1500 ms after its first byte") != std::string::npos)
        << output;
    EXPECT_EQ(DropsReported(), 3) << output;
}

// A workspace that keeps sending empty packets (eight zero bytes, well within every deadline)
// asks the game for nothing: while another workspace waits it holds the link only until the
// deadline after it connected, and the waiting one's request is answered then.
TEST_F(DesignLinkRun, EmptyPacketsDoNotKeepTheLinkFromAWaitingWorkspace)
{
    const std::unique_ptr<WorkspacePeer> holder = Connect();
    ASSERT_NE(holder, nullptr);
    const WallClock::time_point connected = WallClock::now();
    ASSERT_TRUE(holder->Send(Bytes(8, 0)));
    const std::unique_ptr<WorkspacePeer> asking = Connect();
    ASSERT_NE(asking, nullptr);
    ASSERT_TRUE(Ask(*asking));
    std::string told;
    ASSERT_TRUE(AnsweredWhileHolderSends(*holder, Bytes(8, 0), *asking, connected, told)) << told;
    EXPECT_NE(told.find("workspace link: the link is yours now"), std::string::npos) << told;
    EXPECT_GE(MillisecondsSince(connected), kDeadlineMs - 50);
    EXPECT_TRUE(holder->SeesClose(1000));
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the workspace was dropped: it sent no chunk for 1500 ms and another connection was waiting"),
              std::string::npos)
        << output;
}

// A workspace that keeps sending a chunk of a type the game has no handler for (0xDEAD, no
// body), well within every deadline, asks the game for nothing: each such packet is refused,
// which the workspace is told in a debug message, and while another workspace waits it holds
// the link only until the deadline after it connected; the waiting one's request is answered
// then.
TEST_F(DesignLinkRun, ChunksTheGameHasNoUseForAreRefusedAndDoNotKeepTheLinkFromAWaitingWorkspace)
{
    const char *const refusal = "workspace link: packet refused: chunk 0xdead at byte 0 has no handler, and no chunk "
                                "in it did work, so it does not keep the link";
    const Bytes unknown = Packet(Chunk(0xDEAD, {}));
    ASSERT_EQ(unknown.size(), 8u + 12u);
    const std::unique_ptr<WorkspacePeer> holder = Connect();
    ASSERT_NE(holder, nullptr);
    const WallClock::time_point connected = WallClock::now();
    ASSERT_TRUE(holder->Send(unknown));
    std::string lines;
    EXPECT_TRUE(TransformArrives(*holder, 5000, lines, refusal)) << lines;
    const std::unique_ptr<WorkspacePeer> asking = Connect();
    ASSERT_NE(asking, nullptr);
    ASSERT_TRUE(Ask(*asking));
    std::string told;
    ASSERT_TRUE(AnsweredWhileHolderSends(*holder, unknown, *asking, connected, told)) << told;
    EXPECT_NE(told.find("workspace link: the link is yours now"), std::string::npos) << told;
    EXPECT_GE(MillisecondsSince(connected), kDeadlineMs - 50);
    EXPECT_TRUE(holder->SeesClose(1000));
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the workspace was dropped: it sent no chunk the game took for 1500 ms and another "
                          "connection was waiting"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(refusal), std::string::npos) << output;
}

// A workspace that asks for the camera's matrix every few hundred milliseconds and reads the
// answers keeps the link for three deadlines while another workspace waits; it is told who waits
// and the waiting one is told at once, and only, that the link is busy and who holds it. Once the
// holder closes the waiting one is answered at once.
TEST_F(DesignLinkRun, AWorkspaceAtWorkKeepsTheLinkAndTheWaitingOneIsAnsweredWhenItCloses)
{
    std::unique_ptr<WorkspacePeer> holder = Connect();
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(Ask(*holder));
    std::string lines;
    ASSERT_TRUE(TransformArrives(*holder, 5000, lines)) << lines;
    const std::unique_ptr<WorkspacePeer> waiting = Connect();
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(Ask(*waiting));
    const WallClock::time_point start = WallClock::now();
    while (MillisecondsSince(start) < 3 * kDeadlineMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Ask(*holder));
        ASSERT_TRUE(TransformArrives(*holder, 5000, lines)) << lines;
    }
    EXPECT_NE(lines.find("workspace link: " + LocalAddressOf(waiting->Socket()) + " waits for the link since "),
              std::string::npos)
        << lines;
    const std::string told = NextPacketText(*waiting, 1000);
    EXPECT_TRUE(waiting->Silent(0));
    EXPECT_TRUE(std::regex_match(told, std::regex(FirstInLine(holder->Socket())))) << told;
    holder.reset();
    const WallClock::time_point closed = WallClock::now();
    EXPECT_TRUE(Answered(*waiting, kSlackMs));
    EXPECT_LE(MillisecondsSince(closed), kSlackMs);
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the workspace was dropped: it closed its side of the connection"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("another connection was waiting"), std::string::npos) << output;
}

// A workspace keeps the link by a chunk the game takes and that changes nothing (an unfreeze,
// twenty bytes with the packet's header) every few hundred milliseconds, and reads nothing the
// game sends it; its system buffers as little as it may for it. A workspace that connects
// meanwhile is told at once that the link is busy, by whom and since when. The holder, told
// that one waits, reads nothing and loses the link once a packet of the game's has waited
// untaken for the deadline, and the waiting one's request is answered.
TEST_F(DesignLinkRun, AWaitingWorkspaceIsToldAtOnceAndAHolderThatDoesNotReadLosesTheLinkToIt)
{
    NetSocket holder = kNetNoSocket;
    for (int i = 0; i < 600 && holder == kNetNoSocket; ++i) {
        holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(holder, 0);
        const int smallest = 1;
        sockaddr_in where = {};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::setsockopt(holder, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) != 0 ||
            ::connect(holder, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0) {
            NetClose(holder);
            holder = kNetNoSocket;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_NE(holder, kNetNoSocket);
    ASSERT_TRUE(NetSetBlocking(holder, false));
    const Bytes unfreeze = Packet(Chunk(kChunkUnfreeze, {}));
    ASSERT_EQ(unfreeze.size(), 20u);
    ASSERT_EQ(NetSend(holder, unfreeze.data(), unfreeze.size()).count, unfreeze.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const std::unique_ptr<WorkspacePeer> waiting = Connect();
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(Ask(*waiting));
    const WallClock::time_point asked = WallClock::now();
    const std::string busy = NextPacketText(*waiting, kSlackMs);
    EXPECT_LE(MillisecondsSince(asked), kSlackMs);
    EXPECT_TRUE(std::regex_match(busy, std::regex("workspace link: busy: the link is held by " +
                                                  LocalAddressOf(holder) +
                                                  " since 20[0-9][0-9]-[0-9-]+ [0-9:]+ UTC \\(for [0-9]+ ms\\); you "
                                                  "are number 1 in line and get the link when it lets go of it, at "
                                                  "the latest at .* UTC \\(in [0-9]+ ms\\)")))
        << busy;

    std::string lines;
    bool answered = false;
    while (!answered && MillisecondsSince(asked) < 12 * kDeadlineMs + kSlackMs) {
        NetSend(holder, unfreeze.data(), unfreeze.size());  // fails once the game has let it go
        answered = TransformArrives(*waiting, 300, lines);
    }
    EXPECT_TRUE(answered) << lines;
    EXPECT_GE(MillisecondsSince(asked), kDeadlineMs - 50);
    EXPECT_NE(lines.find("workspace link: the link is yours now"), std::string::npos) << lines;
    NetClose(holder);
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the workspace was dropped: it left the game's packets untaken for 1500 ms and another "
                          "workspace was waiting"),
              std::string::npos)
        << output;
}

// A workspace keeps the link by an unfreeze every half deadline and never reads; its system's
// buffers are as large as they are by default, so as far as the game can tell it takes all it is
// sent. A workspace that connects meanwhile is told that the link is busy and when it gets it at
// the latest: six deadlines after it began to wait. It gets the link then and its request is
// answered; the holder's system has been sent why it lost the link, and then the end of the
// connection.
TEST_F(DesignLinkRun, AHolderThatNeverReadsLosesTheLinkToAWaitingWorkspaceWhenItsTenureEnds)
{
    const std::unique_ptr<WorkspacePeer> holder = Connect();
    ASSERT_NE(holder, nullptr);
    const Bytes unfreeze = Packet(Chunk(kChunkUnfreeze, {}));
    ASSERT_EQ(unfreeze.size(), 20u);
    ASSERT_TRUE(holder->Send(unfreeze));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const std::time_t before = CalendarNow(false);
    const std::unique_ptr<WorkspacePeer> waiting = Connect();
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(Ask(*waiting));
    const WallClock::time_point asked = WallClock::now();
    const std::string busy = NextPacketText(*waiting, kSlackMs);
    const std::time_t after = CalendarNow(true);
    std::smatch parts;
    const bool named = std::regex_match(
        busy, parts,
        std::regex("workspace link: busy: the link is held by " + LocalAddressOf(holder->Socket()) +
                   " since .* UTC \\(for [0-9]+ ms\\); you are number 1 in line and get the link when it lets go "
                   "of it, at the latest at ([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) UTC "
                   "\\(in ([0-9]+) ms\\)"));
    EXPECT_TRUE(named) << busy;
    if (named) {
        std::tm calendar = {};
        calendar.tm_year = std::stoi(parts[1]) - 1900;
        calendar.tm_mon = std::stoi(parts[2]) - 1;
        calendar.tm_mday = std::stoi(parts[3]);
        calendar.tm_hour = std::stoi(parts[4]);
        calendar.tm_min = std::stoi(parts[5]);
        calendar.tm_sec = std::stoi(parts[6]);
        const std::time_t latest = timegm(&calendar);
        // The tenure began when the game took the connection, between the two looks at the calendar.
        EXPECT_GE(latest, before + kTenureMs / 1000);
        EXPECT_LE(latest, after + kTenureMs / 1000) << busy;
        EXPECT_LE(std::stoi(parts[7]), kTenureMs);
    }

    std::string lines;
    bool answered = false;
    while (!answered && MillisecondsSince(asked) < kTenureMs + kSlackMs) {
        holder->Send(unfreeze);  // goes nowhere once the game has let it go
        answered = TransformArrives(*waiting, kDeadlineMs / 2, lines);
    }
    EXPECT_TRUE(answered) << lines;
    EXPECT_GE(MillisecondsSince(asked), kTenureMs - 50);
    EXPECT_NE(lines.find("workspace link: the link is yours now"), std::string::npos) << lines;
    std::string unread;
    EXPECT_TRUE(TransformArrives(*holder, 5000, unread,
                                 ": you held it for 9000 ms (6 deadlines of 1500 ms) since you were told that "
                                 "another workspace waits, and no workspace keeps it longer while another waits"))
        << unread;
    EXPECT_TRUE(holder->SeesClose(kSlackMs));
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the workspace was dropped: it held the link for 9000 ms (6 deadlines of 1500 ms) while "
                          "another workspace was waiting"),
              std::string::npos)
        << output;
}

// A workspace that asks for the camera's matrix and then waits in line is told that it is first
// in line, and closes its connection, its request unread. The holder, asking every few hundred
// milliseconds and reading the answers, keeps the link past its tenure and more and is told no
// more that anyone waits. A workspace that comes to wait later is told of a tenure of its own.
TEST_F(DesignLinkRun, AWorkspaceThatLeavesTheLineKeepsNoTenureRunning)
{
    std::string lines;
    const std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    std::unique_ptr<WorkspacePeer> leaving = Waiting(1);
    ASSERT_NE(leaving, nullptr);
    const std::string leavingAddress = LocalAddressOf(leaving->Socket());
    leaving.reset();
    const WallClock::time_point left = WallClock::now();

    // Once the game has seen it go, the holder hears nothing more of it.
    std::string late;
    while (MillisecondsSince(left) < kTenureMs + kDeadlineMs + kSlackMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool settled = MillisecondsSince(left) > kSlackMs;
        ASSERT_TRUE(Ask(*holder)) << MillisecondsSince(left) << " ms after it left";
        ASSERT_TRUE(TransformArrives(*holder, 5000, settled ? late : lines))
            << MillisecondsSince(left) << " ms after it left\n"
            << lines << late;
    }
    EXPECT_EQ(late.find("waits for the link"), std::string::npos) << late;

    const std::unique_ptr<WorkspacePeer> next = Connect();
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(Ask(*next));
    const std::string told = NextPacketText(*next, kSlackMs);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(told, parts, std::regex(FirstInLine(holder->Socket())))) << told;
    EXPECT_GE(std::stoi(parts[1]), kTenureMs - kSlackMs) << told;
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the waiting workspace " + leavingAddress + " left the line after "), std::string::npos)
        << output;
    EXPECT_EQ(output.find("the workspace was dropped"), std::string::npos) << output;
    EXPECT_EQ(output.find("the link passes to"), std::string::npos) << output;
}

// Connections that come while a workspace works and never send a byte ask for nothing: they are
// told nothing, take the link from nobody and start no tenure, and each is let go the deadline
// after it connected. The holder, asking every few hundred milliseconds and reading the answers,
// keeps the link past a tenure and more, told of nobody waiting.
TEST_F(DesignLinkRun, ConnectionsThatSendNothingWhileAWorkspaceWorksTakeNothingFromIt)
{
    std::string lines;
    const std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    const WallClock::time_point start = WallClock::now();
    std::vector<std::unique_ptr<WorkspacePeer>> silent;
    silent.push_back(Connect());
    ASSERT_NE(silent.back(), nullptr);
    while (MillisecondsSince(start) < kTenureMs + kDeadlineMs + kSlackMs) {
        if (silent.size() == 1 && MillisecondsSince(start) > kTenureMs / 2) {
            silent.push_back(Connect());
            ASSERT_NE(silent.back(), nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Ask(*holder)) << MillisecondsSince(start) << " ms after the first connected";
        ASSERT_TRUE(TransformArrives(*holder, 5000, lines)) << MillisecondsSince(start) << " ms\n" << lines;
    }
    EXPECT_EQ(lines.find("waits for the link"), std::string::npos) << lines;
    for (const std::unique_ptr<WorkspacePeer> &connection : silent) {
        EXPECT_TRUE(connection->Receive(1, 500).empty());
        EXPECT_TRUE(connection->SeesClose(kSlackMs));
    }
    const std::string output = StopAndRead();
    EXPECT_EQ(testing_support::CountOccurrences(output, "was let go before it asked for the link: it asked nothing "
                                                        "for 1500 ms after it connected"),
              2)
        << output;
    EXPECT_EQ(output.find("the workspace was dropped"), std::string::npos) << output;
    EXPECT_EQ(output.find("the link passes to"), std::string::npos) << output;
}

// Connections that connect while a workspace works and send nothing take no place in line. As
// many of them as the line holds and as many again as may wait without asking connect, and one
// more workspace: the oldest of the quiet ones are let go as the newer come, long before their
// deadline, and the workspace, asking, is told that it is first in line, not that the line is
// full. The newest of the quiet ones then asks, and is counted: it is second in line.
TEST_F(DesignLinkRun, ConnectionsThatAskNothingNeitherFillTheLineNorKeepAWorkspaceOut)
{
    std::string lines;
    const std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    std::vector<std::unique_ptr<WorkspacePeer>> quiet;
    for (size_t n = 0; n < kWorkspaceLineCap + kWorkspaceSilentCap; ++n) {
        quiet.push_back(Connect());
        ASSERT_NE(quiet.back(), nullptr);
        // The listener holds only a few connections the game has not taken yet; one more would
        // wait for the system to try again a second later, past the quiet ones' deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The holder is at work.
    ASSERT_TRUE(Ask(*holder));
    ASSERT_TRUE(TransformArrives(*holder, 5000, lines)) << lines;
    const std::unique_ptr<WorkspacePeer> asking = Connect();
    ASSERT_NE(asking, nullptr);
    ASSERT_TRUE(Ask(*asking));
    const std::string first = NextPacketText(*asking, kSlackMs);
    EXPECT_TRUE(std::regex_match(first, std::regex(FirstInLine(holder->Socket())))) << first;
    // The quiet ones that were let go for newer ones, the oldest, have seen their connection end.
    const size_t letGo = quiet.size() + 1 - kWorkspaceSilentCap;
    for (size_t n = 0; n < letGo; ++n)
        EXPECT_TRUE(quiet[n]->SeesClose(kSlackMs)) << n;

    WorkspacePeer &later = *quiet.back();
    ASSERT_TRUE(Ask(later));
    const std::string second = NextPacketText(later, kSlackMs);
    EXPECT_NE(second.find("; you are number 2 in line and get the link after those before you"), std::string::npos)
        << second;
    const std::string output = StopAndRead();
    EXPECT_EQ(testing_support::CountOccurrences(output, "was let go before it asked for the link: it asked nothing, "
                                                        "and 8 connections that asked nothing came after it"),
              int(letGo))
        << output;
    EXPECT_EQ(output.find("was turned away"), std::string::npos) << output;
    for (const WorkspacePeer *waiting : {asking.get(), &later})
        EXPECT_NE(output.find(LocalAddressOf(waiting->Socket()) + " waits for the link, held by " +
                              LocalAddressOf(holder->Socket())),
                  std::string::npos)
            << output;
}

// Connections that connect while a workspace works and send one byte each, as many as the line
// holds, have not asked for the link: a byte is no request. A workspace that then asks is told
// that it is first in line, not that the line is full, and when the holder closes it gets the
// link and is answered. The one-byte connections, told nothing, are let go the deadline after
// they connected.
TEST_F(DesignLinkRun, ConnectionsThatSendOneByteNeitherFillTheLineNorKeepAWorkspaceOut)
{
    std::string lines;
    std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    const std::string holderAddress = LocalAddressOf(holder->Socket());
    std::vector<std::unique_ptr<WorkspacePeer>> bytes;
    const WallClock::time_point connecting = WallClock::now();
    for (size_t n = 0; n < kWorkspaceLineCap; ++n) {
        bytes.push_back(Connect());
        ASSERT_NE(bytes.back(), nullptr);
        ASSERT_TRUE(bytes.back()->Send({0x10}));
    }
    // The game has looked at them before the workspace comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::unique_ptr<WorkspacePeer> asking = Connect();
    ASSERT_NE(asking, nullptr);
    ASSERT_TRUE(Ask(*asking));
    const std::string first = NextPacketText(*asking, kSlackMs);
    EXPECT_TRUE(std::regex_match(first, std::regex(FirstInLine(holder->Socket())))) << first;

    holder.reset();
    std::string told;
    EXPECT_TRUE(TransformArrives(*asking, kSlackMs, told)) << told;
    EXPECT_NE(told.find("workspace link: the link is yours now"), std::string::npos) << told;
    for (const std::unique_ptr<WorkspacePeer> &connection : bytes) {
        EXPECT_TRUE(connection->Receive(1, kDeadlineMs + kSlackMs).empty());
        EXPECT_TRUE(connection->SeesClose(kSlackMs));
    }
    // Not before the deadline.
    EXPECT_GE(MillisecondsSince(connecting), kDeadlineMs);
    const std::string output = StopAndRead();
    EXPECT_EQ(testing_support::CountOccurrences(output, "was let go before it asked for the link: it sent 1 of the 8 "
                                                        "bytes of its first header and no more for 1500 ms after it "
                                                        "connected"),
              int(kWorkspaceLineCap))
        << output;
    EXPECT_EQ(output.find("was turned away"), std::string::npos) << output;
    EXPECT_NE(output.find(LocalAddressOf(asking->Socket()) + " waits for the link, held by " + holderAddress),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("the link passes to " + LocalAddressOf(asking->Socket())), std::string::npos) << output;
}

// A connection that sent one byte gets the link when its holder closes: it has not asked for it,
// and gives it at once to a workspace that then asks, which is answered well before the one-byte
// connection's deadline would have passed.
TEST_F(DesignLinkRun, AConnectionThatGotTheLinkWithOneByteGivesItAtOnceToAWorkspaceThatAsks)
{
    std::string lines;
    std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    const std::unique_ptr<WorkspacePeer> oneByte = Connect();
    ASSERT_NE(oneByte, nullptr);
    ASSERT_TRUE(oneByte->Send({0x10}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
    for (int i = 0; i < 200 && DropsReported() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(DropsReported(), 1);
    // The one-byte connection takes the link in the frame after.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const std::unique_ptr<WorkspacePeer> asking = Connect();
    ASSERT_NE(asking, nullptr);
    ASSERT_TRUE(Ask(*asking));
    std::string told;
    EXPECT_TRUE(TransformArrives(*asking, kSlackMs, told)) << told;
    EXPECT_TRUE(oneByte->SeesClose(kSlackMs));
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the workspace was dropped: it sent 1 of the 8 bytes of its first header and another "
                          "connection was waiting"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("was not whole"), std::string::npos) << output;
}

// A workspace that asks for the camera's matrix and ends its sending side has only finished
// sending. With the link free it is answered, and then its connection ends. Waiting in line behind
// a holder at work it keeps its place; when the holder closes it gets the link, is answered, and
// then its connection ends.
TEST_F(DesignLinkRun, AWorkspaceThatEndsItsSendingSideBehindItsRequestIsAnswered)
{
    const std::unique_ptr<WorkspacePeer> alone = Connect();
    ASSERT_NE(alone, nullptr);
    ASSERT_TRUE(Ask(*alone));
    ASSERT_TRUE(NetShutdownSend(alone->Socket()));
    EXPECT_TRUE(Answered(*alone, 5000));
    EXPECT_TRUE(alone->SeesClose(kSlackMs));

    std::string lines;
    std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    const std::unique_ptr<WorkspacePeer> waiting = Waiting(1);
    ASSERT_NE(waiting, nullptr);
    ASSERT_TRUE(NetShutdownSend(waiting->Socket()));
    const WallClock::time_point ended = WallClock::now();
    while (MillisecondsSince(ended) < kDeadlineMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Ask(*holder));
        ASSERT_TRUE(TransformArrives(*holder, 5000, lines)) << lines;
    }
    holder.reset();
    const WallClock::time_point closed = WallClock::now();
    std::string told;
    EXPECT_TRUE(TransformArrives(*waiting, kSlackMs, told)) << told;
    EXPECT_LE(MillisecondsSince(closed), kSlackMs);
    EXPECT_NE(told.find("workspace link: the link is yours now"), std::string::npos) << told;
    EXPECT_TRUE(waiting->SeesClose(kSlackMs));
    const std::string output = StopAndRead();
    // The one alone and the one that waited; the holder's close may come as a reset.
    EXPECT_GE(testing_support::CountOccurrences(output, "the workspace was dropped: it closed its side of the "
                                                        "connection"),
              2)
        << output;
    EXPECT_EQ(output.find("left the line"), std::string::npos) << output;
}

// Two workspaces ask for the camera's matrix and wait in line behind a holder that asks every
// few hundred milliseconds and reads the answers. The first in line closes its connection, its
// request unread: the second is told at once that it is first in line now and when it gets the
// link at the latest, the end of the holder's tenure, and it gets the link then and is answered.
// The holder is told that the link passes to it; nothing passes to the one that left.
TEST_F(DesignLinkRun, WhenTheFirstInLineLeavesTheNextGetsTheLinkAndTheOneThatLeftNothing)
{
    std::string holderLines;
    const std::unique_ptr<WorkspacePeer> holder = Holder(holderLines);
    ASSERT_NE(holder, nullptr) << holderLines;
    const WallClock::time_point waited = WallClock::now();
    std::unique_ptr<WorkspacePeer> leaving = Waiting(1);
    ASSERT_NE(leaving, nullptr);
    const std::string leavingAddress = LocalAddressOf(leaving->Socket());
    const std::unique_ptr<WorkspacePeer> next = Waiting(2);
    ASSERT_NE(next, nullptr);
    leaving.reset();
    const WallClock::time_point left = WallClock::now();
    // The holder works and reads meanwhile, as it does all along.
    std::string moved;
    while (moved.empty() && MillisecondsSince(left) < kSlackMs) {
        ASSERT_TRUE(Ask(*holder));
        ASSERT_TRUE(TransformArrives(*holder, 5000, holderLines)) << holderLines;
        if (!next->Silent(300))
            moved = NextPacketText(*next, 1000);
    }
    EXPECT_TRUE(std::regex_match(moved, std::regex(FirstInLine(holder->Socket())))) << moved;

    // The holder works and reads until it loses the link; the next one's request waits till then.
    bool holding = true;
    bool answered = false;
    std::string nextLines;
    while (!answered && MillisecondsSince(waited) < kTenureMs + kSlackMs) {
        if (holding)
            holding = Ask(*holder) && TransformArrives(*holder, 1000, holderLines);
        answered = TransformArrives(*next, 300, nextLines);
    }
    EXPECT_TRUE(answered) << nextLines;
    EXPECT_GE(MillisecondsSince(waited), kTenureMs - 50);
    EXPECT_NE(nextLines.find("workspace link: the link is yours now"), std::string::npos) << nextLines;
    TransformArrives(*holder, 1000, holderLines, "the link passes to");
    EXPECT_NE(holderLines.find("workspace link: the link passes to " + LocalAddressOf(next->Socket()) +
                               ": you held it for 9000 ms"),
              std::string::npos)
        << holderLines;
    const std::string output = StopAndRead();
    EXPECT_EQ(output.find("the link passes to " + leavingAddress), std::string::npos) << output;
    EXPECT_EQ(testing_support::CountOccurrences(output, "the workspace was dropped"), 1) << output;
    EXPECT_NE(output.find("the workspace was dropped: it held the link for 9000 ms (6 deadlines of 1500 ms) while "
                          "another workspace was waiting"),
              std::string::npos)
        << output;
}

// A workspace sends a packet that creates an entity of a class nobody registered and then asks for
// the camera's matrix: the creation makes nothing and is passed over without a word (neither the
// workspace nor the game's output hears of it), and the request behind it is answered.
TEST_F(DesignLinkRun, ACreationOfAClassNobodyRegisteredIsPassedOverWithoutAWord)
{
    LevelStreamWriter writer;
    writer.CreateEntity(AttributePacketWriter("CNoSuchClass").InstanceId(RwsGuid{{7, 7, 0xC0, 0xC0}}).Finish())
        .Chunk(kChunkRequestCameraMatrix, {});
    const std::unique_ptr<WorkspacePeer> peer = Connect();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(peer->Send(Packet(writer.Bytes())));
    std::string lines;
    EXPECT_TRUE(TransformArrives(*peer, 5000, lines)) << lines;
    for (const char *word : {"CNoSuchClass", "creates nothing", "packet refused"})
        EXPECT_EQ(lines.find(word), std::string::npos) << word << "\n" << lines;
    const std::string output = StopAndRead();
    for (const char *word : {"CNoSuchClass", "creates nothing"})
        EXPECT_EQ(output.find(word), std::string::npos) << word << "\n" << output;
}

// A workspace sends a game script that puts 20,000 keys of 4,112 bytes, made to share the hash
// that needs no key, into one table (interning them compared each with all the others and held
// the frame for minutes), then asks for the camera's matrix: the script runs through and the
// request is answered.
TEST_F(DesignLinkRun, AScriptOfKeysMadeToShareOneHashRunsThroughAndTheNextRequestIsAnswered)
{
    constexpr int kKeys = 20000;
    std::string script = "local p = string.rep('y', 4096)\nlocal tails = {\n";
    for (const std::string &tail : test_support::CraftedTails(kKeys))
        script += test_support::ScriptLiteral(tail) + ",\n";
    script += "}\nlocal t, n = {}, 0\n"
              "for i = 1, table.getn(tails) do t[p .. tails[i]] = i end\n"
              "for k in pairs(t) do n = n + 1 end\n"
              "print('keys inserted: ' .. n)\n";
    std::unique_ptr<WorkspacePeer> peer;
    std::string lines;
    ASSERT_NO_FATAL_FAILURE(RunGameScriptAndAskForTheCamera(script, peer, lines));
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("keys inserted: 20000"), std::string::npos) << output;
    EXPECT_EQ(output.find("script ran too long"), std::string::npos) << output;
}

// A workspace sends a game script that does not compile, starts it and asks for the camera's
// matrix: it is told why the script cannot be used as it arrives, the script is kept as it was
// sent (its start fails with the compiler's message, as a script's that does not compile does),
// and the game goes on to answer the request.
TEST_F(DesignLinkRun, AScriptThatDoesNotCompileIsToldToTheWorkspaceAndTheGameGoesOn)
{
    const std::string script = "local x = 1\nx = = 2\n";
    std::unique_ptr<WorkspacePeer> peer;
    std::string lines;
    ASSERT_NO_FATAL_FAILURE(RunGameScriptAndAskForTheCamera(script, peer, lines));
    const std::string told = "resource 'GameScript.scr' (SCRIPT) cannot be used: [string \"GameScript.scr\"]:2: ";
    EXPECT_NE(lines.find(told), std::string::npos) << lines;
    EXPECT_NE(lines.find("; it is kept as it was sent"), std::string::npos) << lines;
    EXPECT_NE(lines.find("script error (GameScript.scr): [string \"GameScript.scr\"]:2: "), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("was not loaded"), std::string::npos) << lines;
    const std::string output = StopAndRead();
    EXPECT_LT(output.find(told), output.find("script error (GameScript.scr)")) << output;
}

}  // namespace
