/*
 * Checks the debug information singleton, the free list counters and the byte count of a texture
 * dictionary's rasters. The singleton tests start from a fresh instance, while the others start an
 * engine first, since the free lists and rasters they look at belong to it. Free list totals are
 * compared before and after the test's own allocations, because the engine's lists may already
 * hold objects. The baseline is recorded once per process, so its numbers are checked only when
 * the test's own call recorded them.
 */
#include "framework/diagnostics/system_debug_info.h"

#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_device.h"
#include "framework/diagnostics/free_list_statistics.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/engine_startup.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/shell_window.h"
#include "tests/framework/headless_engine.h"
#include "tests/support/fake_device.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class SystemDebugInfoTest : public ::testing::Test {
protected:
    // The instance is global, so it is destroyed after each test; otherwise names and counts from
    // one test would show up where the next expects -1 and "none".
    void TearDown() override { CSystemDebugInfo::DestroyInstance(); }
};

// Copies the slots in index order, not in the order the levels were added, so a wrapped ring shows
// the newest name first.
std::vector<std::string> Ring(const CSystemDebugInfo &info)
{
    std::vector<std::string> ring;
    for (int i = 0; i < CSystemDebugInfo::kRecentLevelCount; ++i)
        ring.emplace_back(info.GetRecentLevel(i));
    return ring;
}

// Kept at file scope because the hook lambda captures nothing and has no other place to count.
int g_hookCalls = 0;

TEST_F(SystemDebugInfoTest, RecentLevelsGoRoundARingOfFour)
{
    CSystemDebugInfo *const info = CSystemDebugInfo::GetInstance();
    EXPECT_EQ(info->GetLevelCycleRuns(), -1);
    EXPECT_EQ(Ring(*info), (std::vector<std::string>{"none", "none", "none", "none"}));
    GetFrameworkServices().levelRecorded = [] { ++g_hookCalls; };
    const struct {
        const char *level;
        std::vector<std::string> ring;
    } steps[] = {
        {"A", {"A", "none", "none", "none"}}, {"B", {"A", "B", "none", "none"}}, {"C", {"A", "B", "C", "none"}},
        {"D", {"A", "B", "C", "D"}},          {"E", {"E", "B", "C", "D"}},
    };
    // The fifth name wraps round to slot 0 and replaces "A", while "B", "C" and "D" stay where
    // they are.
    for (const auto &step : steps) {
        info->AddRecentLevel(step.level);
        EXPECT_EQ(Ring(*info), step.ring) << step.level;
    }
    // The position is the slot last written, not the next free one: after "E" it is 0, not 1.
    EXPECT_EQ(info->GetRingPosition(), 0);
    EXPECT_EQ(g_hookCalls, 5);
    // The services outlive this test, so the hook is taken out before other tests add levels.
    GetFrameworkServices().levelRecorded = nullptr;
    // Valid slots are 0 to 3. An index outside them gives an empty text, which differs from the
    // "none" of an unused slot and is not null.
    EXPECT_STREQ(info->GetRecentLevel(4), "");
    EXPECT_STREQ(info->GetRecentLevel(-1), "");
}

TEST_F(SystemDebugInfoTest, LongLevelNamesAreCutTo13Characters)
{
    CSystemDebugInfo *const info = CSystemDebugInfo::GetInstance();
    info->AddRecentLevel("Level_Underground_07");
    // The 20 characters are cut after "Level_" (6) and "Undergr" (7).
    EXPECT_STREQ(info->GetRecentLevel(0), "Level_Undergr");
    // A null name still uses up a slot: it is stored as an empty text in slot 1.
    info->AddRecentLevel(nullptr);
    EXPECT_STREQ(info->GetRecentLevel(1), "");
}

TEST_F(SystemDebugInfoTest, LevelCycleRunsChangesNothingElse)
{
    CSystemDebugInfo *const info = CSystemDebugInfo::GetInstance();
    info->SetLevelCycleRuns(3);
    EXPECT_EQ(info->GetLevelCycleRuns(), 3);
    // The ring position follows the run count, so setting 3 moves it to slot 3 without writing a
    // name there.
    EXPECT_EQ(info->GetRingPosition(), 3);
    EXPECT_EQ(Ring(*info), (std::vector<std::string>{"none", "none", "none", "none"}));
}

// The engine is a member, so it is started when the fixture is constructed and ends with it. SetUp
// merely checks the result, and its fatal assertion keeps the test body from running without an
// engine.
class FreeListStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.ok); }
    engine_test::StartedEngine engine;
};

TEST_F(FreeListStatisticsTest, NumbersCountsAndSearches)
{
    const int lists = CountFreeLists();
    ASSERT_GT(lists, 0);
    // A list of the test's own, so that its used count depends on nothing but the two allocations
    // below.
    RwFreeList *const own = RwFreeListCreate(24, 8, 8, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(CountFreeLists(), lists + 1);
    const int number = FindFreeListIndex(own);
    ASSERT_GE(number, 0);
    EXPECT_EQ(GetFreeListAt(number), own);
    // With the new list there are lists + 1 of them, numbered 0 to lists, so this index is one
    // past the end.
    EXPECT_EQ(GetFreeListAt(lists + 1), nullptr);

    // One count per list, the new one included. The snapshot has to be taken before the
    // allocations, as it is what they are compared with.
    std::vector<int> before(size_t(lists) + 1);
    ASSERT_EQ(SnapshotFreeListCounts(before.data(), int(before.size())), lists + 1);
    const int total = TotalFreeListUsed();
    void *const a = RwFreeListAlloc(own, 0);
    void *const b = RwFreeListAlloc(own, 0);
    EXPECT_EQ(CountFreeListUsed(own), 2);
    EXPECT_EQ(TotalFreeListUsed(), total + 2);
    EXPECT_EQ(FindChangedFreeList(before.data(), int(before.size())), number);
    RwFreeListFree(own, a);
    RwFreeListFree(own, b);
    // With both objects given back every count equals the snapshot again, and the answer is 0.
    EXPECT_EQ(FindChangedFreeList(before.data(), int(before.size())), 0);
    RwFreeListDestroy(own);

    // A list the engine did not create is not among its lists, so the search gives -1. A null
    // target makes the snapshot write nothing and report 0 entries.
    RwFreeList stranger = {};
    EXPECT_EQ(FindFreeListIndex(&stranger), -1);
    EXPECT_EQ(SnapshotFreeListCounts(nullptr, 4), 0);
}

TEST_F(FreeListStatisticsTest, StreamFreeListIsFound)
{
    RwFreeList *const streams = FindStreamFreeList();
    ASSERT_NE(streams, nullptr);
    // The engine's own accessor serves as the reference for the list that was searched out.
    EXPECT_EQ(streams, RwStreamGetFreeList());
}

TEST_F(FreeListStatisticsTest, BaselineIsRecordedOnce)
{
    const int used = TotalFreeListUsed();
    // Other tests of this program may have recorded it already; it answers true once only.
    const bool first = RecordFreeListBaseline();
    // Whichever test recorded the baseline, a second call in the same process has to answer false.
    EXPECT_FALSE(RecordFreeListBaseline());
    if (first) {
        const FreeListBaseline &baseline = GetFreeListBaseline();
        EXPECT_EQ(baseline.freeLists, CountFreeLists());
        // freeLists counts all lists, while recorded stops at kMaxFreeLists, so the two differ
        // once there are more lists than the baseline has room for.
        EXPECT_EQ(baseline.recorded, std::min(baseline.freeLists, FreeListBaseline::kMaxFreeLists));
    }
    EXPECT_EQ(TotalFreeListUsed(), used);  // every probe object went again
}

// Under the game's own engine start-up (plug-ins attached, the 2-D toolkit open) every kind the
// baseline probes is made once: each engine kind is found on a free list of its own, and the
// framework's message records, which this framework keeps on the heap, on none.
TEST(FreeListBaseline, ProbesEveryKindUnderTheGamesEngine)
{
    const framework_test::GameEngine engine;
    ASSERT_TRUE(engine.Started());
    const int used = TotalFreeListUsed();
    const bool first = RecordFreeListBaseline();
    EXPECT_EQ(TotalFreeListUsed(), used);  // every probe object went again
    int count = 0;
    const FreeListProbe *const probes = GetFreeListBaselineProbes(&count);
    std::vector<std::string> kinds;
    for (int i = 0; i < count; ++i)
        kinds.emplace_back(probes[i].kind);
    // The kinds and their order can be checked even when another test recorded the baseline,
    // unlike the list numbers below.
    EXPECT_EQ(kinds, (std::vector<std::string>{"camera", "frame", "texture dictionary", "matrix", "pipeline", "atomic",
                                               "clump", "material", "2-D brush", "2-D path", "message link",
                                               "registered message", "memory stream", "raster texture", "skin",
                                               "2-D object", "animation hierarchy"}));
    if (first) {  // another test of this program may have recorded it before
        std::set<int> numbers;
        for (int i = 0; i < count; ++i) {
            const std::string kind = probes[i].kind;
            if (kind == "message link" || kind == "registered message") {
                // -1 is also what FindFreeListIndex gives for an object without a list.
                EXPECT_EQ(probes[i].number, -1) << kind;
                continue;
            }
            EXPECT_GE(probes[i].number, 0) << kind;
            numbers.insert(probes[i].number);
        }
        // The set drops duplicates, so 17 kinds less the two message kinds must leave 15 different
        // numbers; two kinds sharing a list would leave fewer.
        EXPECT_EQ(numbers.size(), size_t(count - 2));  // a free list per kind
        int streamProbe = -1;
        for (int i = 0; i < count; ++i)
            if (std::string(probes[i].kind) == "memory stream")
                streamProbe = probes[i].number;
        // Ties one probe number to a list known by other means, so the numbers are shown to be
        // real list indices and not just distinct ones.
        EXPECT_EQ(streamProbe, FindFreeListIndex(RwStreamGetFreeList()));
    }
}

// Rasters of the real driver, which have pixel memory and strides.
TEST(TextureRasterBytes, AddUpOverTheDictionary)
{
    framework_test::HeadlessEngine engine;
    ASSERT_TRUE(engine.Started());
    RwTexDictionary *const dictionary = RwTexDictionaryCreate();
    ASSERT_NE(dictionary, nullptr);
    size_t expected = 0;
    std::vector<RwRaster *> locked;
    // Tightly packed 32-bit rows would give 16 * 4 * 16 = 1024 and 32 * 4 * 32 = 4096 bytes. The
    // stride is read from each raster because a driver may pad its rows.
    for (const int size : {16, 32}) {
        RwRaster *const raster = RwRasterCreate(size, size, 32, rwRASTERTYPETEXTURE);
        ASSERT_NE(raster, nullptr);
        // A raster's stride is known while it is locked.
        ASSERT_NE(RwRasterLock(raster, 0, rwRASTERLOCKWRITE), nullptr);
        locked.push_back(raster);
        expected += size_t(RwRasterGetStride(raster)) * size_t(RwRasterGetHeight(raster));
        RwTexDictionaryAddTexture(dictionary, RwTextureCreate(raster));
    }
    // Starting at 5 shows that the function adds to the caller's total instead of overwriting it.
    size_t total = 5;
    TexDictionaryRasterBytes(dictionary, &total);
    EXPECT_EQ(total, 5 + expected);
    EXPECT_GT(expected, 0u);
    // The rasters stay locked until the sum is taken, and are unlocked before the dictionary goes,
    // since destroying it destroys its textures and their rasters too.
    for (RwRaster *const raster : locked)
        RwRasterUnlock(raster);
    RwTexDictionaryDestroy(dictionary);
}

}  // namespace
