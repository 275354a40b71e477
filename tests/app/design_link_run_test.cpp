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

#include <atomic>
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
using framework_test::PutU32;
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

    // A workspace that connects and asks for the camera's matrix while the holder works: it is
    // told at once that it is first in line behind the holder.
    void AskFirstInLine(std::unique_ptr<WorkspacePeer> &asking, const WorkspacePeer &holder)
    {
        asking = Connect();
        ASSERT_NE(asking, nullptr);
        ASSERT_TRUE(Ask(*asking));
        const std::string first = NextPacketText(*asking, kSlackMs);
        EXPECT_TRUE(std::regex_match(first, std::regex(FirstInLine(holder.Socket())))) << first;
    }

    // The workspace is answered within the milliseconds and told that the link is its own now.
    static void ExpectTheLinkIsYoursNow(WorkspacePeer &peer, int withinMs)
    {
        std::string told;
        EXPECT_TRUE(TransformArrives(peer, withinMs, told)) << told;
        EXPECT_NE(told.find("workspace link: the link is yours now"), std::string::npos) << told;
    }

    // What the game has written so far.
    std::string OutputSoFar() const
    {
        std::ifstream in(dir / "output.txt");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The drops the game has reported so far.
    int DropsReported() const
    {
        std::ifstream in(dir / "output.txt");
        const std::string output(std::istreambuf_iterator<char>(in), {});
        return testing_support::CountOccurrences(output, "the workspace was dropped");
    }

    // The connections the game holds open: its descriptors that are sockets (the listener among
    // them).
    int GameConnections() const
    {
        int count = 0;
        std::error_code error;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(game) + "/fd", error)) {
            std::error_code gone;
            if (std::filesystem::read_symlink(entry.path(), gone).string().rfind("socket:", 0) == 0)
                ++count;
        }
        return error ? -1 : count;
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

    // A holder that sends the packet again and again (told the refusal each time, when given)
    // gives the link at once to a workspace that asks, before the deadline.
    void ExpectARefusedHolderGivesWayAtOnce(const Bytes &packet, const char *refusal)
    {
        const std::unique_ptr<WorkspacePeer> holder = Connect();
        ASSERT_NE(holder, nullptr);
        const WallClock::time_point connected = WallClock::now();
        ASSERT_TRUE(holder->Send(packet));
        std::string lines;
        if (refusal)
            EXPECT_TRUE(TransformArrives(*holder, 5000, lines, refusal)) << lines;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::unique_ptr<WorkspacePeer> asking = Connect();
        ASSERT_NE(asking, nullptr);
        const WallClock::time_point asked = WallClock::now();
        ASSERT_TRUE(Ask(*asking));
        std::string told;
        ASSERT_TRUE(AnsweredWhileHolderSends(*holder, packet, *asking, connected, told)) << told;
        EXPECT_LT(MillisecondsSince(asked), kDeadlineMs) << "the holder kept the link to its deadline";
        EXPECT_TRUE(holder->SeesClose(1000));
        const std::string output = StopAndRead();
        EXPECT_NE(
            output.find("the workspace was dropped: no packet it sent did work and another connection was waiting"),
            std::string::npos)
            << output;
        EXPECT_EQ(output.find("ms and another connection was waiting"), std::string::npos) << output;
        if (refusal)
            EXPECT_NE(output.find(refusal), std::string::npos) << output;
    }

    ScratchDir dir;
    uint16_t port = 0;
    pid_t game = -1;
};

// The workspace deletes the scene manager and makes it again: the audio goes with the old one
// and the new one makes its own, so the music gain the first script set is gone and the second
// script finds the defaults; either script finds the speech manager and the debug information.
// The headless game's mix follows the new sound system to the end of the run.
TEST_F(DesignLinkRun, ASceneManagerMadeAgainHasAudioOfItsOwnAndTheScriptsGlobals)
{
    const std::string script =
        "local audio = CAudioSystem\n"
        "print(string.format('manager made: speech %s, debug %s, music gain %.2f', tostring(CSpeakManager ~= nil),\n"
        "                    tostring(SystemDebugInfo ~= nil), audio and audio:GetGroupGain(1) or -1))\n"
        "if audio then audio:SetGroupGain(1, 0.25) end\n"
        "Root = { EnterState = function() end }\n"
        "Root._State = ParseState(Root)\n"
        "return Root\n";
    const auto manager = [&script](bool deleteFirst) {
        LevelResourceHeader header;
        header.name = "GameScript.scr";
        header.guid = RwsGuid{{0x5C41, 1, 2, 3}};
        header.type = "SCRIPT";
        LevelStreamWriter writer;
        if (deleteFirst)
            writer.Chunk(kChunkDeleteSceneManager, {});
        writer.EmbeddedResource(header, std::vector<uint8_t>(script.begin(), script.end()))
            .Chunk(kChunkCreateSceneManager, {})
            .Chunk(kChunkNewEmptyScene, {})
            .Chunk(kChunkStartGameScript, {})
            .Chunk(kChunkRequestCameraMatrix, {});
        return Packet(writer.Bytes());
    };
    const std::unique_ptr<WorkspacePeer> peer = Connect();
    ASSERT_NE(peer, nullptr);
    std::string lines;
    for (const bool again : {false, true}) {
        ASSERT_TRUE(peer->Send(manager(again)));
        ASSERT_TRUE(TransformArrives(*peer, 60000, lines)) << again << "\n" << lines;
    }
    const std::string output = StopAndRead();
    const std::string made = "manager made: speech true, debug true, music gain 0.80";
    const size_t first = output.find(made);
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_NE(output.find(made, first + made.size()), std::string::npos) << output;
    EXPECT_EQ(output.find("script error"), std::string::npos) << output;
}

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

// A workspace that keeps sending packets the game refuses, well within every deadline, asks the
// game for nothing: empty packets (eight zero bytes), or a chunk of a type the game has no
// handler for (0xDEAD, no body), each refused in a debug message to it. It gives the link at once
// to a workspace that asks: the waiting one's request is answered before the deadline.
TEST_F(DesignLinkRun, EmptyPacketsDoNotKeepTheLinkFromAWaitingWorkspace)
{
    // The game, at work since a first workspace was answered and left, gives the free link to the
    // holder before the other comes.
    std::string lines;
    ASSERT_NE(Holder(lines), nullptr) << lines;
    ExpectARefusedHolderGivesWayAtOnce(Bytes(8, 0), nullptr);
}

TEST_F(DesignLinkRun, ChunksTheGameHasNoUseForAreRefusedAndDoNotKeepTheLinkFromAWaitingWorkspace)
{
    ExpectARefusedHolderGivesWayAtOnce(Packet(Chunk(0xDEAD, {})),
                                       "workspace link: packet refused: chunk 0xdead at byte 0 has no handler, and no "
                                       "chunk in it did work, so it does not keep the link");
}

// Connections that each send one packet of a header and bytes of no chunk and then go quiet
// (never reading) hold the link and the line only as long as it takes to refuse their packets:
// a workspace that asks after them is answered before the deadline, and each of them is let go.
TEST_F(DesignLinkRun, ConnectionsWhosePacketsAreRefusedNeitherKeepTheLinkNorAPlaceInLine)
{
    std::vector<std::unique_ptr<WorkspacePeer>> refused;
    for (int i = 0; i < 5; ++i) {
        refused.push_back(Connect());
        ASSERT_NE(refused.back(), nullptr);
        Bytes body(40);
        for (size_t b = 0; b < body.size(); ++b)
            body[b] = uint8_t(0x9E + 37 * (b + 11 * size_t(i)));
        ASSERT_TRUE(refused.back()->Send(Packet(body)));
    }
    // Each takes the link in its turn and has its packet refused (the fifth, past the line, is
    // turned away): on a busy machine that can take a while, and a workspace asking before then
    // waits behind them as behind any that asked.
    const auto settled = [&] {
        const std::string output = OutputSoFar();
        return testing_support::CountOccurrences(output, "workspace link: packet refused") +
                   testing_support::CountOccurrences(output, " was turned away: ") >=
               5;
    };
    for (int waited = 0; !settled(); waited += 50) {
        ASSERT_LT(waited, 30000) << OutputSoFar();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::unique_ptr<WorkspacePeer> asking = Connect();
    ASSERT_NE(asking, nullptr);
    const WallClock::time_point asked = WallClock::now();
    ASSERT_TRUE(Ask(*asking));
    std::string lines;
    EXPECT_TRUE(TransformArrives(*asking, kDeadlineMs, lines)) << lines;
    EXPECT_LT(MillisecondsSince(asked), kDeadlineMs) << "a refused connection kept the link to its deadline";
    // It is neither turned away nor told to wait behind them.
    EXPECT_EQ(lines.find("busy"), std::string::npos) << lines;
    for (auto &peer : refused)
        EXPECT_TRUE(peer->SeesClose(1000));
    const std::string output = StopAndRead();
    EXPECT_NE(output.find("the workspace was dropped: no packet it sent did work and another connection was waiting"),
              std::string::npos)
        << output;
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
    std::unique_ptr<WorkspacePeer> asking;
    ASSERT_NO_FATAL_FAILURE(AskFirstInLine(asking, *holder));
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
    std::unique_ptr<WorkspacePeer> asking;
    ASSERT_NO_FATAL_FAILURE(AskFirstInLine(asking, *holder));

    holder.reset();
    ExpectTheLinkIsYoursNow(*asking, kSlackMs);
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

// Connections that connect while a workspace works and send only the header of a request, as many
// as the line holds, have not asked for the link: a header is no request until its packet has
// come. A workspace that then asks is told that it is first in line, not that the line is full.
// The header-only connections, told nothing, are let go the deadline after they connected; as
// many come again, and a second workspace that asks is second in line. When the holder closes the
// first gets the link and is answered, and the second after it.
TEST_F(DesignLinkRun, ConnectionsThatSendOnlyAHeaderNeitherFillTheLineNorKeepAWorkspaceOut)
{
    std::string lines;
    std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    const std::string holderAddress = LocalAddressOf(holder->Socket());
    const Bytes request = Packet(Chunk(kChunkRequestCameraMatrix, {}));
    const Bytes header(request.begin(), request.begin() + 8);
    // As many as the line holds send the header of a camera request and no more, and the game
    // looks at them.
    const auto headersOnly = [&](std::vector<std::unique_ptr<WorkspacePeer>> &out) {
        for (size_t n = 0; n < kWorkspaceLineCap; ++n) {
            out.push_back(Connect());
            ASSERT_NE(out.back(), nullptr);
            ASSERT_TRUE(out.back()->Send(header));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    // The holder works and reads the answers until the connections end, told nothing.
    const auto work = [&](const std::vector<std::unique_ptr<WorkspacePeer>> &connections) {
        for (const std::unique_ptr<WorkspacePeer> &connection : connections) {
            for (int i = 0; i < 100 && connection->Silent(300); ++i) {
                ASSERT_TRUE(Ask(*holder));
                ASSERT_TRUE(TransformArrives(*holder, 5000, lines)) << lines;
            }
            EXPECT_TRUE(connection->Receive(1, 20).empty());
            EXPECT_TRUE(connection->SeesClose(kSlackMs));
        }
    };

    std::vector<std::unique_ptr<WorkspacePeer>> headers;
    const WallClock::time_point connecting = WallClock::now();
    headersOnly(headers);
    std::unique_ptr<WorkspacePeer> first;
    ASSERT_NO_FATAL_FAILURE(AskFirstInLine(first, *holder));
    work(headers);
    // Not before the deadline, and told nothing.
    EXPECT_GE(MillisecondsSince(connecting), kDeadlineMs);
    EXPECT_LT(MillisecondsSince(connecting), kDeadlineMs + 2 * kSlackMs);

    // As many again: the next workspace to ask is second in line.
    std::vector<std::unique_ptr<WorkspacePeer>> again;
    headersOnly(again);
    const std::unique_ptr<WorkspacePeer> second = Connect();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(Ask(*second));
    const std::string secondTold = NextPacketText(*second, kSlackMs);
    EXPECT_NE(secondTold.find("; you are number 2 in line and get the link after those before you"), std::string::npos)
        << secondTold;

    holder.reset();
    ExpectTheLinkIsYoursNow(*first, kSlackMs);
    // The first, answered, asks nothing more: the second gets the link the deadline after.
    ExpectTheLinkIsYoursNow(*second, kDeadlineMs + kSlackMs);
    for (const std::unique_ptr<WorkspacePeer> &connection : again)
        EXPECT_TRUE(connection->SeesClose(kDeadlineMs + kSlackMs));
    const std::string output = StopAndRead();
    EXPECT_EQ(testing_support::CountOccurrences(output, "was let go before it asked for the link: it sent 8 of the 20 "
                                                        "bytes of its first packet and no more for 1500 ms after it "
                                                        "connected"),
              int(2 * kWorkspaceLineCap))
        << output;
    EXPECT_EQ(output.find("was turned away"), std::string::npos) << output;
    EXPECT_NE(output.find(LocalAddressOf(first->Socket()) + " waits for the link, held by " + holderAddress),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("the link passes to " + LocalAddressOf(first->Socket())), std::string::npos) << output;
    EXPECT_NE(output.find("the link passes to " + LocalAddressOf(second->Socket())), std::string::npos) << output;
}

// Connections that never ask for the link, of every kind at once, while a workspace works: more
// that send nothing than the line and the connections that have not asked may hold together, and
// than the listener keeps untaken, all connecting at once; two that send a request a byte at a
// time, too slowly to finish it within the deadline; one whose first bytes are a line of text,
// which as a header announces more than a packet may hold; one whose header announces the
// largest packet and then sends nothing; one with a request's header and then silence; one with an
// empty packet, which asks for nothing, and then silence; and some that close as soon as they
// connect. A workspace that asks meanwhile is first in line, and it
// gets the link when the holder closes. Every one of the others is let go, told nothing, and the
// game then holds as many connections as before they came.
TEST_F(DesignLinkRun, AWorkspaceIsFirstInLineWhateverConnectionsThatNeverAskAreOpen)
{
    std::string lines;
    std::unique_ptr<WorkspacePeer> holder = Holder(lines);
    ASSERT_NE(holder, nullptr) << lines;
    const int connectionsBefore = GameConnections();
    ASSERT_GT(connectionsBefore, 0);

    const Bytes request = Packet(Chunk(kChunkRequestCameraMatrix, {}));
    Bytes largest;
    PutU32(largest, kWorkspacePacketCap);
    PutU32(largest, 0);
    const std::string text = "GET / HTTP/1.1\r\n\r\n";
    // The holder asks and reads the answer every few hundred milliseconds all along, however long
    // the others take to connect.
    std::atomic<bool> served{true};
    std::jthread worker([&](std::stop_token stop) {
        while (!stop.stop_requested() && served) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            served = Ask(*holder) && TransformArrives(*holder, 5000, lines);
        }
    });
    std::vector<std::unique_ptr<WorkspacePeer>> others;
    const auto connect = [&](const Bytes &first) {
        others.push_back(Connect());
        ASSERT_NE(others.back(), nullptr);
        if (!first.empty())
            ASSERT_TRUE(others.back()->Send(first));
    };
    const size_t quiet = 2 * (kWorkspaceLineCap + kWorkspaceSilentCap);
    for (size_t n = 0; n < quiet; ++n)
        connect({});
    const size_t slowFirst = others.size();
    for (int n = 0; n < 2; ++n)
        connect(Bytes(request.begin(), request.begin() + 1));
    connect(Bytes(text.begin(), text.end()));
    connect(largest);
    connect(Bytes(request.begin(), request.begin() + 8));
    connect(Bytes(8, 0));
    constexpr int kClosing = 3;
    for (int n = 0; n < kClosing; ++n)
        EXPECT_NE(Connect(), nullptr);

    std::unique_ptr<WorkspacePeer> asking;
    ASSERT_NO_FATAL_FAILURE(AskFirstInLine(asking, *holder));

    // The holder works on; the slow ones send a byte of their request each tenth of a second, never
    // its last, until every deadline has passed.
    size_t slowSent = 1;
    const WallClock::time_point trickling = WallClock::now();
    while (MillisecondsSince(trickling) < kDeadlineMs + kSlackMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (slowSent + 1 < request.size()) {
            for (size_t n = slowFirst; n < slowFirst + 2; ++n)
                others[n]->Send(
                    Bytes(request.begin() + std::ptrdiff_t(slowSent), request.begin() + std::ptrdiff_t(slowSent) + 1));
            ++slowSent;
        }
    }
    worker.request_stop();
    worker.join();
    ASSERT_TRUE(served) << lines << OutputSoFar();
    for (const std::unique_ptr<WorkspacePeer> &other : others) {
        EXPECT_TRUE(other->Receive(1, 20).empty());
        EXPECT_TRUE(other->SeesClose(kSlackMs));
    }

    holder.reset();
    ExpectTheLinkIsYoursNow(*asking, kSlackMs);
    // The workspace has taken the holder's place; the others are gone.
    const WallClock::time_point settling = WallClock::now();
    while (GameConnections() != connectionsBefore && MillisecondsSince(settling) < kSlackMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GameConnections(), connectionsBefore);
    ASSERT_TRUE(Ask(*asking));
    EXPECT_TRUE(Answered(*asking, kSlackMs));

    const std::string output = StopAndRead();
    EXPECT_EQ(testing_support::CountOccurrences(output, "was let go before it asked for the link: "),
              int(others.size()) + kClosing)
        << output;
    EXPECT_EQ(testing_support::CountOccurrences(output, "was let go before it asked for the link: it announced a "
                                                        "packet of "),
              1)
        << output;
    EXPECT_EQ(output.find("was turned away"), std::string::npos) << output;
    EXPECT_EQ(output.find("left the line"), std::string::npos) << output;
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
