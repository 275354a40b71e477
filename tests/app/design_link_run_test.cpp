// The design link of a headless game in design mode, through the loopback, as workspaces that
// misbehave would meet it. A headless run steps the game's clock as fast as it can; the link's
// deadlines follow the wall clock all the same. The deadline is the design setting
// WorkspaceTimeout, shortened here to a second and a half.
#include "framework/levels/stream_handler.h"
#include "tests/app/game_data.h"
#include "tests/framework/workspace_peer.h"
#include "tests/support/test_paths.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using framework_test::Bytes;
using framework_test::Chunk;
using framework_test::GetU32;
using framework_test::Packet;
using framework_test::WorkspacePeer;
using testing_support::ScratchDir;
using WallClock = std::chrono::steady_clock;

constexpr int kDeadlineMs = 1500;
// What a frame, a busy machine and a sanitizer build may add to a deadline.
constexpr int kSlackMs = 2500;

int MillisecondsSince(WallClock::time_point start)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - start).count());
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

    // Asks for the camera's matrix; the game answers with a transform of 99 bytes.
    static bool Ask(WorkspacePeer &peer) { return peer.Send(Packet(Chunk(kChunkRequestCameraMatrix, {}))); }
    static bool Answered(WorkspacePeer &peer, int timeoutMs)
    {
        const Bytes answer = peer.Receive(99, timeoutMs);
        return answer.size() == 99 && GetU32(answer, 0) == 99;
    }

    // The drops the game has reported so far.
    int DropsReported() const
    {
        std::ifstream in(dir / "output.txt");
        const std::string output(std::istreambuf_iterator<char>(in), {});
        int count = 0;
        for (size_t at = output.find("the workspace was dropped"); at != std::string::npos;
             at = output.find("the workspace was dropped", at + 1))
            ++count;
        return count;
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

}  // namespace
