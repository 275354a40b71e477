// Design mode through the framework's start, frame and stop: the workspace's packets reach the
// chunk dispatcher before the logic, the camera chunks answer, the files the workspace names
// stay under the data root, and the connection page shows the link's state until level
// contents arrive.
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/connection_screen.h"
#include "framework/shell/design_mode.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "framework/workspace/workspace_link.h"
#include "host/os/clock.h"
#include "host/os/registry.h"
#include "tests/framework/debug_capture.h"
#include "tests/framework/headless_engine.h"
#include "tests/framework/workspace_peer.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using framework_test::Bytes;
using framework_test::Chunk;
using framework_test::GetU32;
using framework_test::Packet;
using framework_test::PauseBriefly;
using framework_test::PutText;
using framework_test::PutU32;
using framework_test::WorkspacePeer;

// Tests put a chunk of this type behind the chunks they are about. Chunks are handled in stream
// order, so once the probe has been called the ones before it have been dealt with.
constexpr uint32_t kProbeChunk = 0x7F0;

// What the probe handler saw. The game clock is noted inside the handler, which lets a test tell
// whether logic ran before or after the packet was handled.
struct ProbeLog {
    int calls = 0;
    uint32_t lastLength = 0;
    uint32_t gameClock = 0;
    Bytes bytes;
};
ProbeLog g_probe;

void ProbeChunk(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    ++g_probe.calls;
    g_probe.gameClock = GetGameClockMs();
    g_probe.lastLength = header.length;
    // The buffer is sized for the length the header claims, then cut to what the stream delivered,
    // so a short read shows up as a difference in size.
    g_probe.bytes.resize(header.length);
    g_probe.bytes.resize(stream.Read(g_probe.bytes.data(), header.length));
}

// Brings up the whole design-mode shell on a window of 160 by 120, with a manual clock, a settings
// folder of its own and a workspace link on a free port. Tests play the workspace through a
// WorkspacePeer, drive frames by hand and read the results from the probe, the captured debug text
// or the presented pixels.
class DesignModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is a global, so the calls of the test before have to be forgotten here.
        g_probe = {};
        // The design settings of this test only.
        OsRegistrySetFolder(scratch.path());
        // The frames' clock and the link's wall clock are both the test's.
        previous = OsSetClockSource(&clock);
        // With both clocks in the test's hands, deadlines pass when the test advances the time and
        // not when the machine is slow.
        previousWall = OsSetWallClockSource(&clock);
        clock.SetMilliseconds(100000);
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
        CLogicManager::Reset();
        MainLoop::ResetTimestamp();
        // Design mode and the version text are set before StartSystem, because the start is what
        // brings up the link and the connection page.
        CRuntimeConfiguration *const config = CRuntimeConfiguration::Create();
        config->SetDesignMode(true);
        config->SetVersionString("Brontavax test 1.0");
        ASSERT_TRUE(engine.Started());
        SetMainWindow(&engine.Window());
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The port really taken is asked for after the start.
        SetWorkspaceLinkPort(0);
        StartSystem(160, 120, 32);
        // The stream handler is fetched with GetExisting and used at once, so this has to follow
        // StartSystem.
        CStreamHandler::GetExisting()->RegisterChunkHandler(kProbeChunk, ProbeChunk);
        port = WorkspaceLink::GetPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        // The system stops first, while its window, configuration and clock are still there. What
        // follows puts back process-wide state that a later test would otherwise inherit: the
        // port, the address option, the bind address, both clock sources and the settings folder.
        StopSystem();
        SetMainWindow(nullptr);
        CLogicManager::Reset();
        CRuntimeConfiguration::DestroyInstance();
        SetWorkspaceLinkPort(kWorkspacePort);
        ClearWorkspaceAddressOption();
        WorkspaceLink::SetBindAddress(kNetLoopbackAddress);
        OsSetClockSource(previous);
        OsSetWallClockSource(previousWall);
        OsRegistrySetFolder({});
    }

    // The address setting in the user's design settings; the link starts again to read it.
    void RestartWithSetting(const char *address)
    {
        // The store is detached while the file is written and attached again afterwards, so that
        // it reads the new text and not what it had already loaded.
        OsRegistrySetFolder({});
        std::ofstream(scratch / "HKEY_CURRENT_USER.reg")
            << "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n\"WorkspaceAddress\"=\"" << address << "\"\n";
        OsRegistrySetFolder(scratch.path());
        StopWorkspaceLink();
        StartWorkspaceLink();
    }

    // Frames of 20 ms until the probe chunk has been handled (two seconds of real time at most).
    bool RunUntilProbed(int calls = 1)
    {
        // The peer's bytes travel over a real socket, so each round gives them a short real pause
        // besides the 20 ms of test time. The count is a total since SetUp: after one handled
        // probe, waiting for two more means passing 3.
        for (int i = 0; i < 2000 && g_probe.calls < calls; ++i) {
            clock.AdvanceMilliseconds(20);
            MainLoop::Poll();
            PauseBriefly();
        }
        return g_probe.calls >= calls;
    }

    testing_support::ScratchDir scratch;
    // Installed as a clock source by address, so TearDown has to put the former sources back
    // before the fixture's members are destroyed.
    OsManualClock clock;
    OsClockSource *previous = nullptr;
    OsClockSource *previousWall = nullptr;
    framework_test::HeadlessEngine engine{160, 120};
    framework_test::DebugCapture debug;
    uint16_t port = 0;
};

TEST_F(DesignModeTest, TheStatusTextNamesTheAddressAndPort)
{
    char expected[128];
    std::snprintf(expected, sizeof expected, "Listening On 127.0.0.1 : %d ", int(port));
    EXPECT_STREQ(GetConnectionStatusText(), expected);
    EXPECT_TRUE(IsWorkspaceLinkActive());
    EXPECT_NE(CRenderConnectionScreen::GetExisting(), nullptr);
}

TEST_F(DesignModeTest, TheAddressSettingWidensTheListenerAndTheCommandLineWins)
{
    EXPECT_STREQ(WorkspaceLink::GetBindAddress(), "127.0.0.1");
    RestartWithSetting("0.0.0.0");
    EXPECT_STREQ(WorkspaceLink::GetBindAddress(), "0.0.0.0");
    EXPECT_TRUE(IsWorkspaceLinkActive());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the address shown for a listener on all interfaces is left open.
    EXPECT_EQ(std::string(GetConnectionStatusText()).rfind("Listening On ", 0), 0u) << GetConnectionStatusText();

    // A text that is no address is refused when the option is set, so it never competes with the
    // setting.
    EXPECT_FALSE(SetWorkspaceAddressOption("somewhere"));
    ASSERT_TRUE(SetWorkspaceAddressOption("127.0.0.1"));
    RestartWithSetting("0.0.0.0");
    EXPECT_STREQ(WorkspaceLink::GetBindAddress(), "127.0.0.1");

    ClearWorkspaceAddressOption();
    // With the option cleared the setting counts again; being unreadable, it leaves the listener
    // on loopback and is reported, instead of opening it wider.
    RestartWithSetting("all of them");
    EXPECT_STREQ(WorkspaceLink::GetBindAddress(), "127.0.0.1");
    EXPECT_NE(debug.Get().find("'all of them' is no IPv4 address"), std::string::npos) << debug.Get();
}

// The link's deadline is the setting's count of milliseconds when it is one in range; anything
// else leaves the default and says why.
TEST_F(DesignModeTest, TheTimeoutSettingSetsTheLinksDeadline)
{
    EXPECT_EQ(WorkspaceLink::GetDeadline(), kWorkspaceDeadlineMs);
    // 50 and 3600000 are the two ends of the range and both are accepted, while 49 falls just
    // below. The other rejected texts are a word, a negative number, a number with text behind it
    // and one too large for the type.
    const struct {
        const char *text;
        uint32_t deadline;
        bool reported;
    } cases[] = {
        {"2500", 2500, false},
        {"50", 50, false},
        {"3600000", 3600000, false},
        {"49", kWorkspaceDeadlineMs, true},
        {"soon", kWorkspaceDeadlineMs, true},
        {"-5", kWorkspaceDeadlineMs, true},
        {"25 ms", kWorkspaceDeadlineMs, true},
        {"99999999999999999999", kWorkspaceDeadlineMs, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each case, so a report from an earlier text cannot count for this one.
        debug.Clear();
        OsRegistrySetFolder({});
        std::ofstream(scratch / "HKEY_CURRENT_USER.reg")
            << "[Software\\QEL\\Framework\\GameFrameWork\\GameSettings]\n\"WorkspaceTimeout\"=\"" << c.text << "\"\n";
        OsRegistrySetFolder(scratch.path());
        StopWorkspaceLink();
        StartWorkspaceLink();
        EXPECT_EQ(WorkspaceLink::GetDeadline(), c.deadline);
        EXPECT_EQ(debug.Get().find("is no count of milliseconds from 50 to 3600000") != std::string::npos, c.reported)
            << debug.Get();
    }
    // With the file gone and the store attached anew, the restarted link must be back at the
    // default, not at the last value it accepted.
    std::filesystem::remove(scratch / "HKEY_CURRENT_USER.reg");
    OsRegistrySetFolder({});
    OsRegistrySetFolder(scratch.path());
    StopWorkspaceLink();
    StartWorkspaceLink();
    EXPECT_EQ(WorkspaceLink::GetDeadline(), kWorkspaceDeadlineMs);
}

TEST_F(DesignModeTest, TheDispatcherSeesFortyThousandBytesAsOneStream)
{
    WorkspacePeer peer(port);
    // A chunk header takes 12 bytes, three words of 32 bits, so the whole chunk comes to exactly
    // 40000 bytes.
    Bytes payload(40000 - 12);
    // Since 13 is odd, the pattern runs through all 256 byte values before it repeats: byte 20 is
    // 260 - 256 = 4. Lost or swapped pieces would therefore change the comparison.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 13);
    const Bytes chunk = Chunk(kProbeChunk, payload);
    ASSERT_EQ(chunk.size(), 40000u);
    ASSERT_TRUE(peer.Send(Packet(chunk, 7)));
    ASSERT_TRUE(RunUntilProbed());
    EXPECT_EQ(g_probe.calls, 1);
    EXPECT_EQ(g_probe.lastLength, payload.size());
    EXPECT_EQ(g_probe.bytes, payload);
    // A length that did not add up would leave a complaint about the level stream in the debug
    // text.
    EXPECT_EQ(debug.Get().find("level stream"), std::string::npos) << debug.Get();
}

TEST_F(DesignModeTest, PacketsAreHandledBeforeTheFramesLogic)
{
    // Frozen, the workspace unfreezes: the tick of the very frame that reads the packet runs.
    CLogicManager::SetFrozenMode();
    MainLoop::Poll();  // the first frame only takes the time
    WorkspacePeer peer(port);
    // Both chunks share one packet, the unfreeze first, so the probe notes the game clock after
    // the mode has changed but before that frame's tick.
    Bytes chunks = Chunk(kChunkUnfreeze, {});
    const Bytes probe = Chunk(kProbeChunk, {});
    chunks.insert(chunks.end(), probe.begin(), probe.end());
    ASSERT_TRUE(peer.Send(Packet(chunks)));
    ASSERT_TRUE(RunUntilProbed());
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
    // The wait ends with the poll that handled the probe. One tick of 20 ms after the noted time
    // shows that the same frame's logic ran behind the packet and was no longer frozen.
    EXPECT_EQ(GetGameClockMs(), g_probe.gameClock + 20);
}

TEST_F(DesignModeTest, APathOutsideTheDataRootIsRefused)
{
    WorkspacePeer peer(port);
    Bytes chunks;
    // The first three paths leave the data root by a parent step, a root and a drive letter. The
    // last stays inside and merely names nothing, which tells a refusal from a failed load.
    for (const char *path : {"../outside.txt", "/etc/hostname", "C:\\boot.ini", "missing_inside.txt"}) {
        Bytes header;
        PutText(header, "res");
        // The path length serves as the fourth word and is 14, 13, 11 and 18 here, so no two of
        // the chunks carry the same four words.
        for (uint32_t word : {1u, 2u, 3u, uint32_t(std::strlen(path))})
            PutU32(header, word);
        PutText(header, "rwID_TEXT");
        PutText(header, path);
        PutText(header, "");
        PutU32(header, 0);
        const Bytes chunk = Chunk(kChunkLoadResourceFile, header);
        chunks.insert(chunks.end(), chunk.begin(), chunk.end());
    }
    // The probe comes last: when it is reached, the four requests before it have failed without
    // stopping the dispatcher.
    const Bytes probe = Chunk(kProbeChunk, {});
    chunks.insert(chunks.end(), probe.begin(), probe.end());
    ASSERT_TRUE(peer.Send(Packet(chunks)));
    ASSERT_TRUE(RunUntilProbed());
    const std::string &log = debug.Get();
    for (const char *path : {"../outside.txt", "/etc/hostname", "C:\\boot.ini"})
        EXPECT_NE(log.find(std::string("names the file '") + path + "', which is not a relative path"),
                  std::string::npos)
            << path << "\n"
            << log;
    // A relative path passes the check and is only missing.
    EXPECT_EQ(log.find("'missing_inside.txt', which is not"), std::string::npos);
    EXPECT_NE(log.find("from 'missing_inside.txt' was not loaded"), std::string::npos) << log;
    // Neither the refused requests nor the missing file may leave an entry behind.
    EXPECT_EQ(ResourceRegistry::Count(), 0u);
}

TEST_F(DesignModeTest, ACameraMatrixRequestNobodyAnswersSendsTheMainCamera)
{
    WorkspacePeer peer(port);
    Bytes chunks = Chunk(kChunkRequestCameraMatrix, {});
    const Bytes probe = Chunk(kProbeChunk, {});
    chunks.insert(chunks.end(), probe.begin(), probe.end());
    ASSERT_TRUE(peer.Send(Packet(chunks)));
    ASSERT_TRUE(RunUntilProbed());
    // The 99 bytes are a length word (4), a chunk header (12), a name (19), four identifier words
    // (16) and twelve floats (48).
    const Bytes sent = peer.Receive(99);
    ASSERT_EQ(sent.size(), 99u);
    EXPECT_EQ(GetU32(sent, 0), 99u);
    // The chunk's own length leaves out the length word and the header: 99 - 16 = 83.
    EXPECT_EQ(GetU32(sent, 8), 83u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(GetU32(sent, 35 + 4 * i), 0u);  // no identifier
    const RwMatrix *const m = RwFrameGetWorldMatrix(RwCameraGetFrame(GetMainCamera()));
    float x;
    // The matrix starts at byte 51 as rows of three floats; 36 bytes further, behind three rows,
    // lies the x of the position. It is copied out because that offset is not aligned for a float.
    std::memcpy(&x, sent.data() + 51 + 36, 4);
    EXPECT_EQ(x, m->pos.x);
}

TEST_F(DesignModeTest, DebugOutputReachesTheWorkspaceOnceItHasSpoken)
{
    WorkspacePeer peer(port);
    // The peer is connected but has sent nothing yet, so this line must not reach it, neither now
    // nor later when the link starts to forward.
    GetDebugStream() << "before" << std::endl;
    ASSERT_TRUE(peer.Send(Packet(Chunk(kProbeChunk, {}))));
    ASSERT_TRUE(RunUntilProbed());
    // By now the link has heard the peer. Silence here shows that the earlier line was not kept
    // back and sent late.
    EXPECT_TRUE(peer.Silent(50));
    GetDebugStream() << "after" << std::endl;
    // A length word, a 12-byte chunk header, the 17 letters of the message name with its zero, and
    // "after" with its newline and zero make 41 bytes.
    const Bytes sent = peer.Receive(4 + 12 + 18 + 7);
    ASSERT_EQ(sent.size(), 4u + 12 + 18 + 7);
    // The literal's own terminating zero is the 25th byte, so the end of the text is compared as
    // well.
    EXPECT_EQ(std::memcmp(sent.data() + 16, "RWS::DebugMessage\0after\n", 25), 0);
}

TEST_F(DesignModeTest, ABadCameraChunkLeavesTheCameraAlone)
{
    WorkspacePeer peer(port);
    RwFrame *const frame = RwCameraGetFrame(GetMainCamera());
    // A copy by value; a pointer would follow the camera, and the comparison below could not fail.
    const RwMatrix before = *RwFrameGetWorldMatrix(frame);
    // Builds a camera chunk of 68 bytes: four rows of three floats, each padded with a zero word,
    // then the field of view. The floats go in as their bit patterns, so a NaN arrives unchanged.
    auto camera = [](float fov, float posX) {
        Bytes payload;
        const float rows[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {posX, 0, 0}};
        for (const auto &row : rows) {
            for (float v : row) {
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                PutU32(payload, bits);
            }
            PutU32(payload, 0);
        }
        uint32_t bits;
        std::memcpy(&bits, &fov, 4);
        PutU32(payload, bits);
        return Chunk(kChunkSetCamera, payload);
    };
    // Three bad chunks in one packet: a field of view of zero, a position that is not a number and
    // a payload of 3 bytes. The probe behind them shows that the stream stays in step after each
    // refusal.
    Bytes chunks = camera(0.0f, 5.0f);
    for (const Bytes &more : {camera(1.0f, std::nanf("")), Chunk(kChunkSetCamera, {1, 2, 3}), Chunk(kProbeChunk, {})})
        chunks.insert(chunks.end(), more.begin(), more.end());
    ASSERT_TRUE(peer.Send(Packet(chunks)));
    ASSERT_TRUE(RunUntilProbed());
    EXPECT_EQ(std::memcmp(RwFrameGetWorldMatrix(frame), &before, sizeof before), 0);
    EXPECT_NE(debug.Get().find("field of view"), std::string::npos) << debug.Get();
    EXPECT_NE(debug.Get().find("not finite"), std::string::npos) << debug.Get();

    // The good camera chunk is sent between two probes. Together with the first one they make
    // three calls, so the wait cannot end before the camera has been handled.
    ASSERT_TRUE(peer.Send(Packet(Chunk(kProbeChunk, {}))));
    ASSERT_TRUE(peer.Send(Packet(camera(1.0f, 7.0f))));
    ASSERT_TRUE(peer.Send(Packet(Chunk(kProbeChunk, {}))));
    ASSERT_TRUE(RunUntilProbed(3));
    EXPECT_EQ(RwFrameGetWorldMatrix(frame)->pos.x, 7.0f);
}

TEST_F(DesignModeTest, ASlowWorkspaceIsDroppedWhileTheFramesGoOn)
{
    WorkspacePeer peer(port);
    // The first word announces 200 bytes behind a header of 8, and only 3 of them follow. The link
    // is left waiting for the rest.
    ASSERT_TRUE(peer.Send({200, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));  // 11 of 208 bytes
    MainLoop::Poll();
    int frames = 0;
    uint32_t elapsed = 0;
    // The extra condition forces at least one round, so the loop cannot end at once if the
    // connection has not been taken up yet.
    while (WorkspaceLink::HasPeer() || frames == 0) {
        ASSERT_LT(frames, 200);
        clock.AdvanceMilliseconds(100);
        elapsed += 100;
        MainLoop::Poll();
        // 100 ms at 20 ms a tick are 5 ticks; fewer would mean that the frame had waited for the
        // missing bytes.
        EXPECT_EQ(MainLoop::GetTicksLastPoll(), 5);  // the logic keeps its pace
        ++frames;
        PauseBriefly();
    }
    // Time moves in steps of 100 ms and the wait starts near a frame's edge, so the drop may come
    // up to two frames before or after the deadline.
    EXPECT_LE(elapsed, kWorkspaceDeadlineMs + 200);
    EXPECT_GE(elapsed, kWorkspaceDeadlineMs - 200);
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(DesignModeTest, TheResetChunkStartsTheLinkAgain)
{
    {
        WorkspacePeer peer(port);
        ASSERT_TRUE(peer.Send(Packet(Chunk(kChunkResetWorkspace, {}))));
        // The clock stands still in this loop, so it is the reset chunk that closes the connection
        // and not the deadline.
        for (int i = 0; i < 2000 && !peer.SeesClose(1); ++i)
            MainLoop::Poll();
    }
    EXPECT_TRUE(IsWorkspaceLinkActive());
    // The restarted link must not take over that the old peer had spoken, or it would treat a new
    // one as already heard.
    EXPECT_FALSE(WorkspaceLink::HasHeardPeer());
    // The port is asked for again, because a start on port 0 may get another one than before.
    WorkspacePeer again(WorkspaceLink::GetPort());
    ASSERT_TRUE(again.Send(Packet(Chunk(kProbeChunk, {}))));
    ASSERT_TRUE(RunUntilProbed());
}

TEST_F(DesignModeTest, ClearLevelRemovesTheConnectionPage)
{
    WorkspacePeer peer(port);
    // The probe shares the packet, so once it is called the clearing has been done and the page
    // can be looked for.
    Bytes chunks = Chunk(kChunkClearLevel, {});
    const Bytes probe = Chunk(kProbeChunk, {});
    chunks.insert(chunks.end(), probe.begin(), probe.end());
    ASSERT_TRUE(peer.Send(Packet(chunks)));
    ASSERT_TRUE(RunUntilProbed());
    EXPECT_EQ(CRenderConnectionScreen::GetExisting(), nullptr);
}

// The page on the frame: one dot for every 20 frames, the version text below.
TEST_F(DesignModeTest, TheFirstDotShowsOnTheTwentiethFrame)
{
    // A new page goes on where the last count stopped; this one starts from none.
    DestroyConnectionScreen();
    SetConnectionScreenFrameCount(0);
    CreateConnectionScreen();
    CRenderConnectionScreen *const page = CRenderConnectionScreen::GetExisting();
    ASSERT_NE(page, nullptr);
    const std::string status = GetConnectionStatusText();
    for (int frame = 1; frame <= 85; ++frame) {
        RenderFrame();
        // The dots grow to three and start over: frame 20 shows one, 40 two, 60 to 79 three, 80
        // none again. Running to 85 covers the wrap.
        const size_t dots = frame < 80 ? size_t(frame / 20) : size_t((frame - 80) / 20);
        ASSERT_EQ(page->GetLastLine(), status + std::string(dots, '.')) << "frame " << frame;
    }
}

// Rows of the presented frame that hold any colour but black.
int InkedPixels(const std::vector<uint32_t> &pixels, int width, int top, int bottom)
{
    int inked = 0;
    // The bottom row is not included, so neighbouring bands such as 0 to 60 and 60 to 76 share no
    // row. The mask drops alpha, which lets opaque black count as black.
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < width; ++x)
            inked += (pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) != 0;
    return inked;
}

// The presented frame holds the page's status line on black: nothing above it and nothing
// below the version line.
void ExpectTheLinesOnBlack(framework_test::HeadlessEngine &engine)
{
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    // A failed assertion leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(engine.Window().ReadBack(pixels, width, height));
    EXPECT_EQ(InkedPixels(pixels, width, 0, 60), 0);
    EXPECT_GT(InkedPixels(pixels, width, 60, 60 + 16), 50);
    EXPECT_EQ(InkedPixels(pixels, width, 108, height), 0);
}

// Draws the overlay straight from the render event, with no message, in place of the connection
// page.
struct NullMessagePage {
    ConnectionStatusOverlay overlay;
    void Render(RwCamera *camera) { overlay.Draw(camera, nullptr); }
};

TEST_F(DesignModeTest, ANullMessageStillDrawsThePageAndTheVersion)
{
    RenderFrame();  // the status line is on the screen now
    // Only the page goes; the window still shows its last frame, so the status line is there to be
    // covered.
    DestroyConnectionScreen();
    NullMessagePage page;
    CameraRenderEvent.AddDelegate(&page, &NullMessagePage::Render, 0);
    RenderFrame();
    CameraRenderEvent.RemoveDelegate(&page, &NullMessagePage::Render);
    // Without a camera there is nothing to draw on, and the call has to return even with a message
    // given.
    page.overlay.Draw(nullptr, "nothing without a camera");
    // The overlay is a local object, so it gives up what it holds here, while the engine still
    // runs.
    page.overlay.Release();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(engine.Window().ReadBack(pixels, width, height));
    EXPECT_EQ(InkedPixels(pixels, width, 0, 92), 0);  // the quad covered the old status line
    EXPECT_GT(InkedPixels(pixels, width, 92, 92 + 16), 50);
    EXPECT_EQ(InkedPixels(pixels, width, 108, height), 0);
}

// A draw before the page: it fills the frame with blue and leaves a wholly transparent texture
// bound.
struct TransparentTextureBinder {
    RwRaster *raster = nullptr;
    void Render(RwCamera *camera)
    {
        RwRGBA blue = {0, 0, 255, 255};
        // Blue counts as ink, so any gap in the page's black quad would show in the bands that
        // must be empty.
        RwCameraClear(camera, &blue, rwCAMERACLEARIMAGE);
        RwRenderStateSet(rwRENDERSTATETEXTURERASTER, raster);
    }
};

// The page's black quad is untextured, whatever texture the draws before it left bound: a
// transparent texture left bound still leaves the page black.
TEST_F(DesignModeTest, ThePageIsBlackWhateverTextureTheDrawsBeforeItLeftBound)
{
    TransparentTextureBinder binder;
    binder.raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(binder.raster, nullptr);
    auto *const texels = reinterpret_cast<RwUInt32 *>(RwRasterLock(binder.raster, 0, rwRASTERLOCKWRITE));
    ASSERT_NE(texels, nullptr);
    // White with an alpha of zero, in all 4 x 4 texels: a quad that sampled this texture would
    // vanish and let the blue through.
    for (int i = 0; i < 16; ++i)
        texels[i] = 0x00FFFFFFu;
    RwRasterUnlock(binder.raster);
    // Priority -1 runs the binder ahead of the page, so its texture is still bound when the page
    // begins to draw.
    CameraRenderEvent.AddDelegate(&binder, &TransparentTextureBinder::Render, -1);
    for (int frame = 0; frame < 3; ++frame) {
        clock.AdvanceMilliseconds(20);
        MainLoop::Poll();
    }
    // The event holds the address of a local object, so the delegate has to go before the test
    // returns.
    CameraRenderEvent.RemoveDelegate(&binder, &TransparentTextureBinder::Render);
    // Unbound before it is destroyed, so the render state does not keep pointing at a raster that
    // is gone.
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    RwRasterDestroy(binder.raster);
    ExpectTheLinesOnBlack(engine);
}

TEST_F(DesignModeTest, ThePageIsBlackWithTheStatusAndVersionText)
{
    RenderFrame();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(engine.Window().ReadBack(pixels, width, height));
    ASSERT_EQ(width, 160);
    auto inkedRows = [&](int top, int bottom) {
        int inked = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < width; ++x)
                inked += (pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF) != 0;
        return inked;
    };
    // Text starts at x = 20 on rows 60 (status) and 92 (version); everything else is black.
    EXPECT_EQ(inkedRows(0, 60), 0);
    EXPECT_GT(inkedRows(60, 60 + 16), 50);
    EXPECT_EQ(inkedRows(76, 92), 0);
    EXPECT_GT(inkedRows(92, 92 + 16), 50);
    EXPECT_EQ(inkedRows(108, height), 0);
    // The left margin is checked pixel by pixel over the full height, text rows included, which
    // pins the start of both lines at x = 20 or further right.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF, 0u) << x << "," << y;
}

}  // namespace
