/*
 * Checks the order of engine start-up and shutdown, the way failures unwind, and the choice of a
 * video mode. The tests install an EngineLink whose entries append their names to g_calls and make
 * no engine call, then compare that list with the expected order. The other globals steer the
 * link: g_modes is the mode list it offers, while g_failAt and g_failingPlugin choose the step
 * that reports failure. The fixture resets these before each test and removes the link afterwards.
 */
#include "framework/engine_startup.h"
#include "framework/logic_manager.h"
#include "framework/main_loop.h"
#include "framework/realtime_profiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// This state is at file scope because the link's entries are lambdas without captures and plain
// functions, which can reach nothing else.
std::vector<std::string> g_calls;
std::vector<VideoModeInfo> g_modes;
int g_selected = -1;
int g_failingPlugin = -1;
std::string g_failAt;

bool Step(const char *name)
{
    // The name is logged before the result is decided, so a failing step appears in the list too.
    // With g_failAt empty no name matches and each step succeeds.
    g_calls.push_back(name);
    return g_failAt != name;
}

// The entry is called without an index, so each of the eight slots gets an instance of its own
// that knows its number.
template <int N>
bool Plugin()
{
    g_calls.push_back("attach" + std::to_string(N));
    return N != g_failingPlugin;
}

// Every engine call of the start-up, recorded instead of made.
EngineLink RecordingLink()
{
    EngineLink link = {};
    // A wrong arena size fails here without being logged, because && stops before Step.
    link.engineInit = [](uint32_t arena) { return arena == 0x1000000 && Step("init"); };
    link.fileSystemManagerOpen = [] { return Step("fsOpen"); };
    link.engineTerm = [] { Step("term"); };
    link.registerFileSystems = [] { return Step("fileSystems"); };
    link.animInitialize = [] { return Step("anim"); };
    link.attachPlugin[0] = Plugin<0>;
    link.attachPlugin[1] = Plugin<1>;
    link.attachPlugin[2] = Plugin<2>;
    link.attachPlugin[3] = Plugin<3>;
    link.attachPlugin[4] = Plugin<4>;
    link.attachPlugin[5] = Plugin<5>;
    link.attachPlugin[6] = Plugin<6>;
    link.attachPlugin[7] = Plugin<7>;
    link.registerCompressedKeyFrameScheme = [] { Step("keyFrameScheme"); };
    link.engineOpen = [](IShellWindow *) { return Step("open"); };
    link.getNumSubSystems = [] { return 1; };
    link.setSubSystem = [](int) { return true; };
    link.getNumVideoModes = [] { return int(g_modes.size()); };
    link.getVideoModeInfo = [](VideoModeInfo &mode, int index) {
        // The index is not checked, so a caller has to stay below getNumVideoModes.
        mode = g_modes[size_t(index)];
        return true;
    };
    link.setVideoMode = [](int index) {
        g_selected = index;
        return true;
    };
    link.engineStart = [] { return Step("start"); };
    link.engineStop = [] { Step("stop"); };
    link.engineClose = [] { Step("close"); };
    link.fileSystemManagerClose = [] { Step("fsClose"); };
    // Logs the rate with the name, so the order check covers the argument as well.
    link.setRefreshRate = [](int rate) { g_calls.push_back("refreshRate" + std::to_string(rate)); };
    link.setMatrixTolerances = [](float, float, float) { Step("tolerances"); };
    link.keepStreamFreeListBlocks = [] { Step("keepStreamBlocks"); };
    return link;
}

class EngineStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        // Two exclusive 32-bit modes. Tests that need other modes replace the list before they
        // start anything.
        g_modes = {{640, 480, 32, 1, 60, 0}, {800, 600, 32, 1, 60, 0}};
        g_selected = -1;
        g_failingPlugin = -1;
        g_failAt.clear();
        SetEngineLink(RecordingLink());
    }
    void TearDown() override
    {
        // The link, the profiler and the logic manager are global and would carry over into the
        // next test, including after a failed start.
        ResetEngineLink();
        CRealtimeProfiler::DestroyInstance();
        CLogicManager::Reset();
    }
};

struct ScoreCase {
    VideoModeInfo mode;
    int expected;
};

TEST(VideoModeScore, EachRuleAddsItsPoints)
{
    // For a 700x500x32 exclusive request an equal width or height earns 4 and a larger one 2, a
    // smaller one nothing; flags of exactly 1 earn 16 and an equal depth 1. So 800x600 scores 2 +
    // 2 + 16 + 1 = 21 and 640x480 scores 17, while 700x500 at 16 bits reaches 24 without the depth
    // point.
    const ScoreCase cases[] = {
        {{800, 600, 32, 1, 0, 0}, 2 + 2 + 16 + 1},
        {{640, 480, 32, 1, 0, 0}, 16 + 1},
        {{700, 500, 16, 1, 0, 0}, 4 + 4 + 16},
        {{700, 500, 32, 3, 0, 0}, 4 + 4 + 1},  // interlaced: not exactly the exclusive flag
        {{700, 400, 32, 0, 0, 0}, 4 + 1},
    };
    for (const ScoreCase &c : cases)
        EXPECT_EQ(ScoreVideoMode(c.mode, 700, 500, 32, 1), c.expected) << c.mode.width << "x" << c.mode.height;
}

TEST_F(EngineStartupTest, BestScoringExclusiveModeWritesItsSizeBack)
{
    int32_t width = 700, height = 500;
    ASSERT_TRUE(SelectVideoMode(width, height, 32, 1));
    // 800x600 scores 21 against 17 for 640x480, which is smaller than the request both ways.
    EXPECT_EQ(g_selected, 1);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
}

TEST_F(EngineStartupTest, EqualScoreTakesTheSmallerArea)
{
    // All three modes are larger than the request both ways and score 21. The area then decides:
    // 480000 pixels beat 786432.
    g_modes = {{1024, 768, 32, 1, 60, 0}, {800, 600, 32, 1, 60, 0}, {800, 600, 32, 1, 75, 0}};
    int32_t width = 640, height = 480;
    ASSERT_TRUE(SelectVideoMode(width, height, 32, 1));
    EXPECT_EQ(g_selected, 1);  // on equal area the earlier mode stays
}

TEST_F(EngineStartupTest, WindowedRequestKeepsTheClientSize)
{
    g_modes = {{640, 480, 32, 1, 60, 0}, {1024, 768, 32, 0, 60, 0}};
    int32_t width = 700, height = 500;
    ASSERT_TRUE(SelectVideoMode(width, height, 32, 0));
    EXPECT_EQ(g_selected, 1);
    // Unlike an exclusive request, a windowed one does not get the size of the chosen mode;
    // 1024x768 is selected but the caller's 700x500 stays.
    EXPECT_EQ(width, 700);
    EXPECT_EQ(height, 500);
}

TEST_F(EngineStartupTest, NoVideoModeFailsTheStartAndUnwinds)
{
    g_modes.clear();
    VideoModeRequest request{640, 480, 32, 1};
    EXPECT_FALSE(InitEngine(0x1000000, request, 32, nullptr));
    ASSERT_GE(g_calls.size(), 2u);
    // The mode is chosen after the engine is opened, so the failure has to close it before
    // terminating it.
    EXPECT_EQ(g_calls[g_calls.size() - 2], "close");
    EXPECT_EQ(g_calls.back(), "term");
    EXPECT_EQ(GetMainCamera(), nullptr);
}

TEST_F(EngineStartupTest, StartsAndStopsInOrder)
{
    VideoModeRequest request{700, 500, 32, 1};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, nullptr));
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"init", "fsOpen", "fileSystems", "anim", "attach0", "attach1", "attach2",
                                        "attach3", "attach4", "attach5", "attach6", "attach7", "keyFrameScheme", "open",
                                        "refreshRate0", "start", "tolerances", "keepStreamBlocks"}));
    EXPECT_EQ(request.width, 800);
    // A missing camera does not fail the start.
    EXPECT_EQ(GetMainCamera(), nullptr);  // no engine behind the recorded calls: no camera
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
    g_calls.clear();
    ShutdownEngine();
    // The file system manager is closed last, after the engine has been terminated, although it
    // was opened right after init.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop", "close", "term", "fsClose"}));
    EXPECT_EQ(GetMainCamera(), nullptr);
    // GetExisting is used so that the question itself does not create a profiler.
    EXPECT_EQ(CRealtimeProfiler::GetExisting(), nullptr);
}

TEST_F(EngineStartupTest, OneFailedPluginStillAttachesTheOthersAndFailsTheStart)
{
    g_failingPlugin = 2;
    VideoModeRequest request{640, 480, 32, 1};
    EXPECT_FALSE(InitEngine(0x1000000, request, 32, nullptr));
    // The failure of plug-in 2 is held back until 3 to 7 and the key frame scheme are done. The
    // engine was not opened by then, so "term" follows with no "close".
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init", "fsOpen", "fileSystems", "anim", "attach0", "attach1",
                                                 "attach2", "attach3", "attach4", "attach5", "attach6", "attach7",
                                                 "keyFrameScheme", "term"}));
}

TEST_F(EngineStartupTest, FailedOpenTerminatesWithoutClosing)
{
    g_failAt = "open";
    VideoModeRequest request{640, 480, 32, 1};
    EXPECT_FALSE(InitEngine(0x1000000, request, 32, nullptr));
    EXPECT_EQ(g_calls.back(), "term");
    // A close belongs to a successful open, so after a failed one the engine is just terminated.
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "close"), 0);
}

TEST(VideoModeFlags, NamesCarryTheirTrailingBlank)
{
    // 0x101 has the bits 0x1 and 0x100 set. A set bit gives its name with a blank, an unset one
    // such as 0x2 an empty text, so the results can be joined as they are: "EXCLUSIVE FSAA0 ".
    EXPECT_STREQ(VideoModeFlagName(0x101, 0x1), "EXCLUSIVE ");
    EXPECT_STREQ(VideoModeFlagName(0x101, 0x100), "FSAA0 ");
    EXPECT_STREQ(VideoModeFlagName(0x101, 0x2), "");
}

}  // namespace
