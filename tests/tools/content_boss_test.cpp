// The boss level's content as content-build makes it: one skinned clump per boss state, each
// named with the state's suffix and carrying the hierarchy nodes the boss hangs its effects,
// hazards and damage points on; clips named with the suffixes the boss sorts them by, which fit
// that hierarchy; and the level stream that lists them with the damage-point and hazard clumps,
// the three "_ALT" paths, the boss and its missiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/world_attach.h"
#include "framework/levels/anim_set.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;
using testing_support::SourcePath;

// The node ids the boss reads: the hands' effects, the hand hazards, the chest, the feet, the
// exhaust and the spawn smoke.
const RwInt32 kBossNodes[] = {111, 222, 333, 444, 1111, 2222, 1500, 2000, 2001, 9000, 10000};

// Engine fixture for reading built files back through the engine's own stream readers. The
// attached plug-ins let a clump arrive with its hierarchy and skin.
class ContentBoss : public engine_test::EngineTest {
protected:
    // The hierarchy and skin travel in a clump as plug-in data, so their plug-ins must be attached
    // before a clump is read. A failed ASSERT_TRUE returns from this function at once and leaves
    // the later plug-ins unattached.
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }
    // Loads the whole file into bytes, opens a memory stream over it, moves to the first chunk of
    // the given type and lets read() build the object. Answers null when the stream cannot be
    // opened, no such chunk is found or read() fails. The caller destroys what it gets.
    template <class Read>
    auto ReadChunk(const std::filesystem::path &file, RwUInt32 type, Read read)
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        // read() must return a pointer: the type follows from it, RpClump * or RtAnimAnimation *
        // here, and null stands unless the chunk is found.
        decltype(read(stream)) result = nullptr;
        // Finding the chunk consumes its header, which leaves the stream at the contents, where
        // the readers start.
        if (stream && RwStreamFindChunk(stream, type, nullptr, nullptr))
            result = read(stream);
        if (stream)
            RwStreamClose(stream, nullptr);
        return result;
    }
    // The memory stream reads from this buffer, so it must stay unchanged while a stream is open;
    // each ReadChunk replaces it.
    std::vector<RwUInt8> bytes;
};

// content-build on the demo's sources, into dir/demo.
testing_support::CommandResult BuildDemo(const ScratchDir &dir)
{
    // No --streams folder is given, and the level stream is then looked for beside the models, as
    // demo/BOSS.RWS.
    return RunCommand(BinaryPath("content-build").string() + " --source " + SourcePath("content/demo").string() +
                      " --out " + (dir / "demo").string() + " 2>&1");
}

// Searches by id, not by index, so the order of the nodes does not matter. The hierarchy must not
// be null.
bool HasNode(const RpHAnimHierarchy *hierarchy, RwInt32 id)
{
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i)
        if (hierarchy->pNodeInfo[i].nodeID == id)
            return true;
    return false;
}

TEST_F(ContentBoss, EveryStateClumpCarriesTheBossNodesAndItsClipsFitThem)
{
    ScratchDir scratch;
    const auto result = BuildDemo(scratch);
    ASSERT_EQ(result.status, 0) << result.output;
    // The suffix picks the clump and begins its clips' file names: PHASE2 with Reel_SHIELDHIT
    // reads geekdorf_PHASE2_Reel_SHIELDHIT.anm. A clip's own suffix may differ from its state's,
    // so each is spelled out.
    const struct {
        const char *suffix;
        std::vector<const char *> clips;
    } states[] = {
        {"PHASE1", {"Walk_PHASE1"}},
        {"DEATH1", {"Fall_DEATH1"}},
        {"PHASE2",
         {"Idle_PHASE2", "Reel_SHIELDHIT", "Fall_P2DEATH", "Swing_ATTACKFORWARD", "Swing_ATTACKRIGHT",
          "Swing_ATTACKLEFT", "Charge_ENERGYATTACK"}},
        {"PHASE3", {"Run_PHASE3"}},
    };
    for (const auto &state : states) {
        const std::string stem = std::string("geekdorf_") + state.suffix;
        RpClump *const clump = ReadChunk(scratch / "demo" / (stem + ".dff"), rwID_CLUMP, RpClumpStreamRead);
        ASSERT_NE(clump, nullptr) << stem;
        // Found through the clump's own frames, so every use of it comes before RpClumpDestroy.
        RpHAnimHierarchy *const hierarchy = FindHAnimHierarchyInFrameTree(RpClumpGetFrame(clump));
        ASSERT_NE(hierarchy, nullptr) << stem;
        EXPECT_TRUE(IsHierarchyTreeWellFormed(hierarchy)) << stem;
        // EXPECT rather than ASSERT, so one run reports every missing node.
        for (RwInt32 id : kBossNodes)
            EXPECT_TRUE(HasNode(hierarchy, id)) << stem << " node " << id;
        for (const char *clip : state.clips) {
            RtAnimAnimation *const animation = ReadChunk(scratch / "demo" / (stem + "_" + clip + ".anm"),
                                                         rwID_ANIMANIMATION, RtAnimAnimationStreamRead);
            ASSERT_NE(animation, nullptr) << clip;
            EXPECT_TRUE(AnimationFitsHierarchy(animation, hierarchy)) << clip;
            RtAnimAnimationDestroy(animation);
        }
        RpClumpDestroy(clump);
    }
}

// Needs no engine: it searches the text chunkdump prints for the stream.
TEST(ContentBossLevel, TheStreamListsTheStateClumpsClipsPathsBossAndMissiles)
{
    ScratchDir scratch;
    const auto built = BuildDemo(scratch);
    ASSERT_EQ(built.status, 0) << built.output;
    const auto dump = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "demo" / "BOSS.RWS").string());
    ASSERT_EQ(dump.status, 0) << dump.output;
    const std::string &out = dump.output;
    // The opening quote and the two spaces before "type" follow chunkdump's layout and make the
    // whole name match. Clips are listed without the clump's stem, as "Walk_PHASE1.anm".
    for (const char *resource :
         {"\"geekdorf_PHASE1\"  type rwID_CLUMP", "\"geekdorf_DEATH1\"  type rwID_CLUMP",
          "\"geekdorf_PHASE2\"  type rwID_CLUMP", "\"geekdorf_PHASE3\"  type rwID_CLUMP",
          "\"geekdorf_FOOT_noinstance\"  type rwID_CLUMP", "\"geekdorf_CHEST_noinstance\"  type rwID_CLUMP",
          "\"geekdorf_HANDS_noinstance\"  type rwID_CLUMP", "\"Walk_PHASE1.anm\"  type rwID_HANIMANIMATION",
          "\"Fall_DEATH1.anm\"  type rwID_HANIMANIMATION", "\"Idle_PHASE2.anm\"  type rwID_HANIMANIMATION",
          "\"Reel_SHIELDHIT.anm\"  type rwID_HANIMANIMATION", "\"Fall_P2DEATH.anm\"  type rwID_HANIMANIMATION",
          "\"Swing_ATTACKFORWARD.anm\"  type rwID_HANIMANIMATION", "\"Swing_ATTACKRIGHT.anm\"  type rwID_HANIMANIMATION",
          "\"Swing_ATTACKLEFT.anm\"  type rwID_HANIMANIMATION", "\"Charge_ENERGYATTACK.anm\"  type rwID_HANIMANIMATION",
          "\"Run_PHASE3.anm\"  type rwID_HANIMANIMATION", "\"geekdorf_path1_ALT\"  type rwID_SPLINE",
          "\"geekdorf_path2_ALT\"  type rwID_SPLINE", "\"geekdorf_path3_ALT\"  type rwID_SPLINE",
          "\"boss\"  type qelID_WAVEDICT", "\"BOSS.scr\"  type SCRIPT"})
        EXPECT_NE(out.find(resource), std::string::npos) << resource << "\n" << out;
    // The space after the class name keeps a longer name with the same beginning from matching.
    EXPECT_NE(out.find("class CGeekdorf "), std::string::npos) << out;
    EXPECT_NE(out.find("class CGameplayFlow "), std::string::npos) << out;
    EXPECT_NE(out.find("class CSplineManagerBehaviour "), std::string::npos) << out;
    size_t missiles = 0;
    // Searching on from at + 1 steps past the match just counted; otherwise the loop would find it
    // for ever.
    for (size_t at = out.find("class CMissile "); at != std::string::npos; at = out.find("class CMissile ", at + 1))
        ++missiles;
    EXPECT_EQ(missiles, 3u) << out;
}

}  // namespace
