/*
 * Runs the engine's start-up and shutdown over a table of calls that record themselves instead of
 * reaching an engine, so that order, failure and clean-up can be checked. The fixture installs the
 * table and resets the shared globals before each of its tests. A test then sets the modes or the
 * failing step, calls InitEngine or SelectVideoMode, and reads back the call list, the chosen mode
 * and the counts of what is still held. Further tests check mode scoring and flag names directly,
 * and follow class registration across a stop and a second start.
 */
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/shell/engine_startup.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "tests/framework/test_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;
std::vector<VideoModeInfo> g_modes;
// Index last passed to setVideoMode; -1 means that no mode was set.
int g_selected = -1;
// Plug-ins are numbered from 0, so -1 makes none of them fail.
int g_failingPlugin = -1;
std::string g_failAt;

// What the recorded engine holds: every successful init, open and start is undone by its term,
// close and stop, and the file-system manager is closed only by whoever opened it.
struct EngineHoldings {
    int initialised = 0;
    int fileSystemManagers = 0;
    int opened = 0;
    int started = 0;
    int unbalanced = 0;  // a term, close or stop without its opening call
};
EngineHoldings g_held;

// Records the call before deciding its result, so a refused step still shows in g_calls. Only the
// step named in g_failAt fails.
bool Step(const char *name)
{
    g_calls.push_back(name);
    return g_failAt != name;
}

// Counts only a successful call: a refused one holds nothing and must not be released later.
bool Acquire(const char *name, int &count)
{
    if (!Step(name))
        return false;
    ++count;
    return true;
}

// A release with nothing held is counted apart instead of taking the count below zero, where a
// later acquire would hide it. If init is refused and term is called all the same, initialised
// stays 0 and unbalanced becomes 1.
void Release(const char *name, int &count)
{
    Step(name);
    if (count == 0)
        ++g_held.unbalanced;
    else
        --count;
}

// The table's attach entries take no argument, so each index needs a function of its own to record
// its number and to know whether it should fail.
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
    // Any other arena size is refused before it is recorded, so a start that succeeds also shows
    // that InitEngine passed the size on unchanged.
    link.engineInit = [](uint32_t arena) { return arena == 0x1000000 && Acquire("init", g_held.initialised); };
    link.fileSystemManagerOpen = [] { return Acquire("fsOpen", g_held.fileSystemManagers); };
    link.engineTerm = [] { Release("term", g_held.initialised); };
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
    // The entry returns nothing, so this step can be recorded but cannot fail the start; the same
    // holds for the tolerances and the stream blocks below.
    link.registerCompressedKeyFrameScheme = [] { Step("keyFrameScheme"); };
    link.engineOpen = [](IShellWindow *) { return Acquire("open", g_held.opened); };
    // The subsystem and video mode entries leave no trace in g_calls, so the expected call lists
    // do not show them.
    link.getNumSubSystems = [] { return 1; };
    link.setSubSystem = [](int) { return true; };
    link.getNumVideoModes = [] { return int(g_modes.size()); };
    link.getVideoModeInfo = [](VideoModeInfo &mode, int index) {
        mode = g_modes[size_t(index)];
        return true;
    };
    link.setVideoMode = [](int index) {
        g_selected = index;
        return true;
    };
    link.engineStart = [] { return Acquire("start", g_held.started); };
    link.engineStop = [] { Release("stop", g_held.started); };
    link.engineClose = [] { Release("close", g_held.opened); };
    link.fileSystemManagerClose = [] { Release("fsClose", g_held.fileSystemManagers); };
    // The rate becomes part of the recorded name, so a comparison of the call list checks the
    // value too: a rate of 0 reads "refreshRate0".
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
        // Two exclusive 32-bit modes. A test that needs others replaces the list after this has
        // run.
        g_modes = {{640, 480, 32, 1, 60, 0}, {800, 600, 32, 1, 60, 0}};
        g_selected = -1;
        g_failingPlugin = -1;
        g_failAt.clear();
        g_held = {};
        SetEngineLink(RecordingLink());
    }
    // Runs even when a failed ASSERT ended the test before its ShutdownEngine, so the recording
    // table, the profiler and the logic mode do not reach the next test.
    void TearDown() override
    {
        ResetEngineLink();
        CRealtimeProfiler::DestroyInstance();
        CLogicManager::Reset();
    }
};

struct ScoreCase {
    VideoModeInfo mode;
    int expected;
};

// Scores against a request for 700x500, 32 bits and flag 1. Each dimension gives 4 when equal, 2
// when larger and 0 when smaller; equal flags give 16 and equal depth 1. Matching flags therefore
// outweigh a perfect size and depth together, which reach 4 + 4 + 1 = 9.
TEST(VideoModeScore, EachRuleAddsItsPoints)
{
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

// Width and height go in as the request and come out as the chosen mode's size. 640x480 is smaller
// both ways and scores 16 + 1 = 17; 800x600 scores 2 + 2 + 16 + 1 = 21 and wins.
TEST_F(EngineStartupTest, BestScoringExclusiveModeWritesItsSizeBack)
{
    int32_t width = 700, height = 500;
    ASSERT_TRUE(SelectVideoMode(width, height, 32, 1));
    EXPECT_EQ(g_selected, 1);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
}

TEST_F(EngineStartupTest, EqualScoreTakesTheSmallerArea)
{
    // All three modes score 21 against 640x480. The area decides next: 480000 for 800x600 against
    // 786432 for 1024x768.
    g_modes = {{1024, 768, 32, 1, 60, 0}, {800, 600, 32, 1, 60, 0}, {800, 600, 32, 1, 75, 0}};
    int32_t width = 640, height = 480;
    ASSERT_TRUE(SelectVideoMode(width, height, 32, 1));
    EXPECT_EQ(g_selected, 1);  // on equal area the earlier mode stays
}

TEST_F(EngineStartupTest, WindowedRequestKeepsTheClientSize)
{
    // For a windowed request the first mode gets 1 point, for its depth; the second gets 2 + 2 +
    // 16 + 1 = 21. Its size is not written back, unlike that of an exclusive mode.
    g_modes = {{640, 480, 32, 1, 60, 0}, {1024, 768, 32, 0, 60, 0}};
    int32_t width = 700, height = 500;
    ASSERT_TRUE(SelectVideoMode(width, height, 32, 0));
    EXPECT_EQ(g_selected, 1);
    EXPECT_EQ(width, 700);
    EXPECT_EQ(height, 500);
}

// How a start can fail: the step that refuses, or a missing video mode or plug-in.
struct FailureCase {
    // Used as the test's name suffix, so it must be unique and made of letters and digits.
    const char *name;
    const char *failAt;  // the recorded call that fails, or ""
    bool noVideoMode;
    int failingPlugin;
};

class EngineStartFailure : public EngineStartupTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EngineStartFailure, LeavesNothingOpenBehind)
{
    // Set in the test body because the fixture's SetUp, which has already run, resets these
    // globals.
    g_failAt = GetParam().failAt;
    g_failingPlugin = GetParam().failingPlugin;
    if (GetParam().noVideoMode)
        g_modes.clear();
    VideoModeRequest request{640, 480, 32, 1};
    EXPECT_FALSE(InitEngine(0x1000000, request, 32, nullptr));
    // Zero counts show that what was acquired has been released, and zero unbalanced that nothing
    // else was. When open is refused, for instance, term and fsClose are due, but a close would
    // count as unbalanced.
    EXPECT_EQ(g_held.initialised, 0);
    EXPECT_EQ(g_held.fileSystemManagers, 0);
    EXPECT_EQ(g_held.opened, 0);
    EXPECT_EQ(g_held.started, 0);
    EXPECT_EQ(g_held.unbalanced, 0);
    EXPECT_EQ(GetMainCamera(), nullptr);
    EXPECT_EQ(CRealtimeProfiler::GetExisting(), nullptr);
}

// The engine's stop clears the class factory and deletes it. The game's classes register once,
// before the program's entry: a second start in the same process (a test's, a tool's) creates
// them as the first did, while the first run's entities went with its stop.
TEST_F(EngineStartupTest, TheStopClearsTheClassFactoryAndALaterStartCreatesTheClassesAgain)
{
    // Stays in scope across both runs; this is what lets the second start list the class again.
    const ClassFactoryRegistrar registrar("CTestEntity", CreateEntityOf<framework_test::TestEntity>,
                                          sizeof(framework_test::TestEntity), true);
    const std::vector<uint8_t> bytes = framework_test::TestEntityPacket(RwsGuid{{5, 6, 7, 8}}, "restarted", 9);
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    VideoModeRequest request{700, 500, 32, 1};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, nullptr));
    RWS::CAttributeHandler *const first = ClassFactory::CreateByName("CTestEntity", packet);
    ASSERT_NE(first, nullptr);
    // Entered in the registry so that the stop finds the entity and deletes it.
    EntityRegistry::Add(first, packet.GetInstanceId());
    // Drops what creation may have logged, leaving only the stop's entries to compare.
    framework_test::EntityLog().clear();
    ShutdownEngine();  // deletes the entities of the run, then clears the factory
    EXPECT_EQ(EntityRegistry::Count(), 0u);
    EXPECT_EQ(framework_test::EntityLog(), (std::vector<std::string>{"delete restarted", "destroy restarted"}));
    EXPECT_FALSE(ClassFactory::IsRegistered("CTestEntity"));
    EXPECT_EQ(ClassFactory::CreateByName("CTestEntity", packet), nullptr);

    ASSERT_TRUE(InitEngine(0x1000000, request, 32, nullptr));
    EXPECT_TRUE(ClassFactory::IsRegistered("CTestEntity"));
    EXPECT_EQ(ClassFactory::GetPoolSize("CTestEntity"),
              ClassFactory::RoundToPoolSize(sizeof(framework_test::TestEntity)));
    RWS::CAttributeHandler *const second = ClassFactory::CreateByName("CTestEntity", packet);
    ASSERT_NE(second, nullptr);
    auto *const entity = dynamic_cast<framework_test::TestEntity *>(second);
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->number, 9u);
    // This entity was not added to the registry as the first one was, so the test deletes it
    // itself before the stop.
    second->DeleteEntity();
    ShutdownEngine();
    EXPECT_FALSE(ClassFactory::IsRegistered("CTestEntity"));
}

// A registrar gone while its entry stood aside (a test's, before the next start) is not listed
// again: its create function may have gone with it.
TEST_F(EngineStartupTest, ARegistrarGoneBeforeTheNextStartIsNotListedAgain)
{
    VideoModeRequest request{700, 500, 32, 1};
    {
        const ClassFactoryRegistrar registrar("CTestEntity", CreateEntityOf<framework_test::TestEntity>,
                                              sizeof(framework_test::TestEntity), true);
        ASSERT_TRUE(InitEngine(0x1000000, request, 32, nullptr));
        EXPECT_TRUE(ClassFactory::IsRegistered("CTestEntity"));
        // The stop comes before the end of the block, so the registrar is destroyed while its
        // class is already out of the factory.
        ShutdownEngine();
    }
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, nullptr));
    EXPECT_FALSE(ClassFactory::IsRegistered("CTestEntity"));
    ShutdownEngine();
}

// One case for each step that can refuse, in start-up order. Plug-in 2 stands in the middle of the
// row, so there are attachments both before and after the failure.
INSTANTIATE_TEST_SUITE_P(EachStep, EngineStartFailure,
                         ::testing::Values(FailureCase{"Init", "init", false, -1},
                                           FailureCase{"FileSystemManager", "fsOpen", false, -1},
                                           FailureCase{"FileSystems", "fileSystems", false, -1},
                                           FailureCase{"AnimationToolkit", "anim", false, -1},
                                           FailureCase{"Plugin", "", false, 2}, FailureCase{"Open", "open", false, -1},
                                           FailureCase{"VideoMode", "", true, -1},
                                           FailureCase{"Start", "start", false, -1}),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

TEST_F(EngineStartupTest, StartsAndStopsInOrder)
{
    VideoModeRequest request{700, 500, 32, 1};
    ASSERT_TRUE(InitEngine(0x1000000, request, 32, nullptr));
    // The complete list is compared, so an added, missing or moved call fails the test. The
    // refresh rate is set between open and start, while the tolerances and stream blocks wait for
    // the started engine.
    EXPECT_EQ(g_calls,
              (std::vector<std::string>{"init", "fsOpen", "fileSystems", "anim", "attach0", "attach1", "attach2",
                                        "attach3", "attach4", "attach5", "attach6", "attach7", "keyFrameScheme", "open",
                                        "refreshRate0", "start", "tolerances", "keepStreamBlocks"}));
    EXPECT_EQ(request.width, 800);
    EXPECT_EQ(GetMainCamera(), nullptr);  // no engine behind the recorded calls: no camera
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
    // Cleared so that the next comparison sees the shutdown's calls alone.
    g_calls.clear();
    ShutdownEngine();
    // Not an exact mirror of the start: the file-system manager was opened after init, yet it
    // closes last, after term.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop", "close", "term", "fsClose"}));
    EXPECT_EQ(g_held.initialised + g_held.fileSystemManagers + g_held.opened + g_held.started, 0);
    EXPECT_EQ(g_held.unbalanced, 0);
    EXPECT_EQ(GetMainCamera(), nullptr);
    EXPECT_EQ(CRealtimeProfiler::GetExisting(), nullptr);
}

// A refused plug-in does not end the attaching at once: the remaining ones and the key frame
// scheme still follow, and the start fails before open.
TEST_F(EngineStartupTest, OneFailedPluginStillAttachesTheOthersAndFailsTheStart)
{
    g_failingPlugin = 2;
    VideoModeRequest request{640, 480, 32, 1};
    EXPECT_FALSE(InitEngine(0x1000000, request, 32, nullptr));
    const auto attach0 = std::find(g_calls.begin(), g_calls.end(), "attach0");
    ASSERT_NE(attach0, g_calls.end());
    // Nine entries from attach0 on: the eight plug-ins and the key frame scheme.
    EXPECT_EQ(std::vector<std::string>(attach0, attach0 + 9),
              (std::vector<std::string>{"attach0", "attach1", "attach2", "attach3", "attach4", "attach5", "attach6",
                                        "attach7", "keyFrameScheme"}));
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "open"), 0);
}

// The first argument is a mode's flags, the second the bit asked for. 0x101 contains 0x1 and
// 0x100, which give their names; 0x2 is not set in it and gives an empty string, not null.
TEST(VideoModeFlags, NamesCarryTheirTrailingBlank)
{
    EXPECT_STREQ(VideoModeFlagName(0x101, 0x1), "EXCLUSIVE ");
    EXPECT_STREQ(VideoModeFlagName(0x101, 0x100), "FSAA0 ");
    EXPECT_STREQ(VideoModeFlagName(0x101, 0x2), "");
}

}  // namespace
