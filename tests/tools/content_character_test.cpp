// content-build's animated characters: the demo character becomes a skinned clump whose bones
// are its boxes, with the animation hierarchy over its bone frames, and animations that fit the
// hierarchy and move the bones; descriptions with mistakes are refused with their file and line;
// the boss level's state characters carry the nodes the boss reads; a clump's bones (the hover
// board's mounts) become node frames with a hierarchy over an unskinned atomic; clumps carry the
// daylight in their vertex colours unless they are unlit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/world_attach.h"
#include "framework/levels/anim_set.h"
#include "game/actors/anim_controller.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/tools/built_demo.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;
using testing_support::SourcePath;

testing_support::CommandResult BuildCharacter(const std::filesystem::path &source, const std::filesystem::path &out)
{
    return RunCommand(BinaryPath("content-build").string() + " --source " + source.string() + " --out " + out.string() +
                      " 2>&1");
}

class ContentCharacter : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpHAnimPluginAttach());
        ASSERT_TRUE(RpSkinPluginAttach());
    }
    // The file's first chunk of the type, read by the reader.
    template <class Read>
    auto ReadChunk(const std::filesystem::path &file, RwUInt32 type, Read read)
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        decltype(read(stream)) result = nullptr;
        if (stream && RwStreamFindChunk(stream, type, nullptr, nullptr))
            result = read(stream);
        if (stream)
            RwStreamClose(stream, nullptr);
        return result;
    }
    std::vector<RwUInt8> bytes;
};

RpAtomic *First(RpAtomic *atomic, void *data)
{
    *static_cast<RpAtomic **>(data) = atomic;
    return nullptr;
}

TEST_F(ContentCharacter, TheDemoCharacterIsASkinnedClumpWithAHierarchyAndAnimationsThatMoveItsBones)
{
    const std::filesystem::path demo = tools_test::BuiltDemoModels();
    RpClump *const clump = ReadChunk(demo / "hero.dff", rwID_CLUMP, RpClumpStreamRead);
    ASSERT_NE(clump, nullptr);
    RpHAnimHierarchy *const hierarchy = FindHAnimHierarchyInFrameTree(RpClumpGetFrame(clump));
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_EQ(hierarchy->numNodes, 7);
    EXPECT_TRUE(IsHierarchyTreeWellFormed(hierarchy));
    // Depth first from the pelvis: spine, head, shoulders, then the hips.
    const RwInt32 ids[] = {1, 2, 3, 4, 5, 6, 7};
    for (RwInt32 i = 0; i < 7; ++i)
        EXPECT_EQ(hierarchy->pNodeInfo[i].nodeID, ids[i]) << i;
    RpAtomic *atomic = nullptr;
    RpClumpForAllAtomics(clump, First, &atomic);
    ASSERT_NE(atomic, nullptr);
    const RpSkin *const skin = RpSkinGeometryGetSkin(RpAtomicGetGeometry(atomic));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(RpSkinGetNumBones(skin), 7u);
    RpHAnimHierarchyAttach(hierarchy);
    EXPECT_TRUE(ValidateHierarchyForSkin(hierarchy, skin));
    // Every vertex follows one bone fully.
    for (RwUInt32 v = 0; v < skin->numVertices; ++v)
        EXPECT_EQ(RpSkinGetVertexBoneWeights(skin)[v * 4], 1.0f) << v;
    // Each skin-to-bone matrix takes the figure's space to its bone's at rest, and its stored
    // flags say so: times the bone's placement at rest (the pelvis's joint 1.0 up, the head's
    // 1.7) it gives the identity, not the placement as from a matrix taken for the identity.
    const RwMatrix *const toBone = RpSkinGetSkinToBoneMatrices(skin);
    const float restHeights[] = {1.0f, 1.05f, 1.7f, 1.65f, 1.65f, 1.0f, 1.0f};
    for (RwUInt32 b = 0; b < 7; ++b) {
        EXPECT_NEAR(toBone[b].pos.y, -restHeights[b], 1e-5) << b;
        RwMatrix rest = {};
        const RwV3d joint = {-toBone[b].pos.x, -toBone[b].pos.y, -toBone[b].pos.z};
        RwMatrixTranslate(&rest, &joint, rwCOMBINEREPLACE);
        RwMatrix product;
        RwMatrixMultiply(&product, &toBone[b], &rest);
        EXPECT_NEAR(std::abs(product.pos.x) + std::abs(product.pos.y) + std::abs(product.pos.z), 0.0f, 1e-5) << b;
    }

    CAnimController controller;
    ASSERT_TRUE(controller.AttachToClump(clump));
    std::vector<RtAnimAnimation *> animations;
    for (const char *clip : {"idle", "walk", "run", "jump"}) {
        RtAnimAnimation *const animation = ReadChunk(demo / ("hero_" + std::string(clip) + ".anm"),
                                                     rwID_ANIMANIMATION, RtAnimAnimationStreamRead);
        ASSERT_NE(animation, nullptr) << clip;
        EXPECT_TRUE(AnimationFitsHierarchy(animation, hierarchy)) << clip;
        animations.push_back(animation);
    }
    static const char *const names[] = {"idle.anm", "walk.anm", "run.anm", "jump.anm"};
    for (size_t i = 0; i < animations.size(); ++i)
        ASSERT_TRUE(controller.AddClipAnimation(animations[i], names[i]));
    // Walking swings the left hip (node 6) one way, then the other half a cycle later.
    int32_t walk = -1;
    ASSERT_TRUE(controller.FindClip("walk", walk));
    controller.PlayClip(walk, 0.0f);
    controller.Update(0.0f);
    const RwV3d footStart = RwFrameGetWorldMatrix(controller.GetBoneFrame(6))->at;
    controller.Update(0.5f);
    const RwV3d footHalf = RwFrameGetWorldMatrix(controller.GetBoneFrame(6))->at;
    EXPECT_GT(std::abs(footStart.y - footHalf.y) + std::abs(footStart.z - footHalf.z), 0.3f);
    EXPECT_NEAR(footStart.y, -footHalf.y, 1e-4);
    // Jumping lifts the pelvis by 0.6 at the top.
    int32_t jump = -1;
    ASSERT_TRUE(controller.FindClip("jump", jump));
    controller.PlayClip(jump, 0.5f);
    controller.Update(0.0f);
    EXPECT_NEAR(RwFrameGetWorldMatrix(controller.GetBoneFrame(1))->pos.y, 1.6f, 1e-4);

    RpClumpDestroy(clump);
    for (RtAnimAnimation *animation : animations)
        RtAnimAnimationDestroy(animation);
}

TEST(ContentCharacterText, MistakesNameTheirFileAndLine)
{
    const char *const textures = "texture t checker 8 8 2 ffffff 000000\n";
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"bone 1 0 0 0 0\nbone 2 3 0 0 0\n", "c.character:2: the parent bone 3 must be described before it"},
        {"bone 1 0 0 0 0\nbone 2 0 0 0 0\n", "c.character:2: a character has one root bone, the first"},
        {"bone 1 0 0 0 0\nbone 1 1 0 0 0\n", "c.character:2: bone 1 is described twice"},
        {"bone 1 0 0 0 0\nbox 2 t 0 0 0 1 1 1\n", "c.character:2: 'box' needs a described bone"},
        {"bone 1 0 0 0 0\nkey 1 0 x 10\n", "c.character:2: 'key' belongs to an animation"},
        {"bone 1 0 0 0 0\nanimation walk 1\nkey 1 2 x 10\n", "c.character:3: a key's time lies from 0"},
        {"bone 1 0 0 0 0\nanimation walk 1\nkey 1 0 w 10\n", "c.character:3: 'key' needs a described bone"},
        {"bone 1 0 0 0 0\nanimation walk 0\n", "c.character:2: 'animation' needs a name"},
        {"bone 1 0 0 0 0\nanimation walk 1\nanimation walk 2\n", "c.character:3: animation 'walk' is described twice"},
        {"bone 1 0 0 0 0\n", "c.character: a character needs bones and boxes"},
        {"bone 1 0 0 0 0\nbox 1 missing 0 0 0 1 1 1\n", "c.character:2: no texture 'missing' is described"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        std::filesystem::create_directories(scratch / "src");
        std::ofstream(scratch / "src" / "t.tex") << textures;
        std::ofstream(scratch / "src" / "c.character") << c.text;
        const auto result = BuildCharacter(scratch / "src", scratch / "out");
        EXPECT_EQ(result.status, 1) << c.text;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

TEST_F(ContentCharacter, TheBoardClumpsBonesAreNodeFramesOverItsUnskinnedDeck)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    for (const char *file : {"demo.tex", "board.clump"})
        std::filesystem::copy_file(SourcePath("content/demo") / file, scratch / "src" / file);
    const auto result = BuildCharacter(scratch / "src", scratch / "out");
    ASSERT_EQ(result.status, 0) << result.output;
    RpClump *const clump = ReadChunk(scratch / "out/board.dff", rwID_CLUMP, RpClumpStreamRead);
    ASSERT_NE(clump, nullptr);
    RpHAnimHierarchy *const hierarchy = FindHAnimHierarchyInFrameTree(RpClumpGetFrame(clump));
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_EQ(hierarchy->numNodes, 3);
    EXPECT_TRUE(IsHierarchyTreeWellFormed(hierarchy));
    const RwInt32 ids[] = {1, 1000, 2000};
    for (RwInt32 i = 0; i < 3; ++i)
        EXPECT_EQ(hierarchy->pNodeInfo[i].nodeID, ids[i]) << i;
    RpAtomic *atomic = nullptr;
    RpClumpForAllAtomics(clump, First, &atomic);
    ASSERT_NE(atomic, nullptr);
    EXPECT_EQ(RpSkinGeometryGetSkin(RpAtomicGetGeometry(atomic)), nullptr);
    EXPECT_EQ(RpAtomicGetFrame(atomic), RpClumpGetFrame(clump));
    // The rider's mount on the deck, the effects' node at the tail.
    CAnimController controller;
    ASSERT_TRUE(controller.AttachToClump(clump));
    const RwV3d mount = RwFrameGetWorldMatrix(controller.GetBoneFrame(1000))->pos;
    const RwV3d tail = RwFrameGetWorldMatrix(controller.GetBoneFrame(2000))->pos;
    EXPECT_NEAR(mount.y, 0.1f, 1e-6f);
    EXPECT_NEAR(tail.z, -1.2f, 1e-6f);
    RpClumpDestroy(clump);
}

// A clump carries the demo's daylight in its vertex colours: the ambient light alone on faces
// turned from the sun, the sun added on those turned to it; a shape that gives its light keeps
// it. An unlit one carries no colours.
TEST_F(ContentCharacter, AClumpIsPrelitByTheDaylightAndAnUnlitOneShowsItsOwnColours)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    std::ofstream(scratch / "src" / "t.tex") << "texture t checker 8 8 2 ffffff 000000\n";
    std::ofstream(scratch / "src" / "lit.clump") << "box t -1 -1 -1 1 1 1\n";
    std::ofstream(scratch / "src" / "glow.clump") << "unlit\nbox t -1 -1 -1 1 1 1\n";
    std::ofstream(scratch / "src" / "own.clump") << "quad t  0 0 0  1 0 0  1 1 0  0 1 0  light 102030\n";
    const auto result = BuildCharacter(scratch / "src", scratch / "out");
    ASSERT_EQ(result.status, 0) << result.output;

    struct Face {
        RwV3d normal;
        RwRGBA light;
    } const faces[] = {
        {{0, 1, 0}, {255, 252, 245, 255}},   // up: the sun from high above, its share clamped
        {{0, -1, 0}, {89, 89, 102, 255}},    // down: the ambient light alone
        {{-1, 0, 0}, {176, 171, 173, 255}},  // west, the side the sun shines from
        {{1, 0, 0}, {89, 89, 102, 255}},     // east: turned away
    };
    // Each built clump's one geometry; the clumps go when the test ends.
    std::vector<RpClump *> clumps;
    const auto geometryOf = [&](const char *file) -> const RpGeometry * {
        RpClump *const clump = ReadChunk(scratch / "out" / file, rwID_CLUMP, RpClumpStreamRead);
        if (!clump)
            return nullptr;
        clumps.push_back(clump);
        RpAtomic *atomic = nullptr;
        RpClumpForAllAtomics(clump, First, &atomic);
        return atomic ? RpAtomicGetGeometry(atomic) : nullptr;
    };
    const auto rgba = [](const RwRGBA &c) { return std::vector<int>{c.red, c.green, c.blue, c.alpha}; };
    const RpGeometry *const geometry = geometryOf("lit.dff");
    ASSERT_NE(geometry, nullptr);
    EXPECT_TRUE(geometry->flags & rpGEOMETRYPRELIT);
    ASSERT_NE(geometry->preLitLum, nullptr);
    const RwV3d *const normals = RpGeometryGetMorphTarget(geometry, 0)->normals;
    ASSERT_NE(normals, nullptr);
    for (const Face &f : faces) {
        int seen = 0;
        for (RwInt32 i = 0; i < geometry->numVertices; ++i) {
            const RwV3d &n = normals[i];
            if (std::fabs(n.x - f.normal.x) > 1e-4f || std::fabs(n.y - f.normal.y) > 1e-4f ||
                std::fabs(n.z - f.normal.z) > 1e-4f)
                continue;
            ++seen;
            EXPECT_EQ(rgba(geometry->preLitLum[i]), rgba(f.light)) << n.x << " " << n.y << " " << n.z;
        }
        EXPECT_GT(seen, 0);
    }

    const RpGeometry *const glow = geometryOf("glow.dff");
    ASSERT_NE(glow, nullptr);
    EXPECT_FALSE(glow->flags & rpGEOMETRYPRELIT);
    EXPECT_EQ(glow->preLitLum, nullptr);

    // A shape that gives its light keeps it in place of the daylight.
    const RpGeometry *const quad = geometryOf("own.dff");
    ASSERT_NE(quad, nullptr);
    ASSERT_NE(quad->preLitLum, nullptr);
    for (RwInt32 i = 0; i < quad->numVertices; ++i)
        EXPECT_EQ(rgba(quad->preLitLum[i]), (std::vector<int>{0x10, 0x20, 0x30, 255}));
    for (RpClump *clump : clumps)
        RpClumpDestroy(clump);
}

TEST(ContentCharacterText, AClumpsBonesWithMistakesNameTheirFileAndLine)
{
    const char *const textures = "texture t checker 8 8 2 ffffff 000000\n";
    const char *const box = "box t 0 0 0 1 1 1\n";
    struct Case {
        const char *bones;
        const char *message;
    } cases[] = {
        {"bone 1 0 0 0 0\nbone 2 0 0 0 0\n", "c.clump:3: a clump has one root bone, the first"},
        {"bone 1 0 0 0 0\nbone 2 5 0 0 0\n", "c.clump:3: the parent bone 5 must be described before it"},
        {"bone 0 0 0 0 0\n", "c.clump:2: 'bone' needs a node id"},
        {"bone 1 0 0 0\n", "c.clump:2: 'bone' needs a node id"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        std::filesystem::create_directories(scratch / "src");
        std::ofstream(scratch / "src" / "t.tex") << textures;
        std::ofstream(scratch / "src" / "c.clump") << box << c.bones;
        const auto result = BuildCharacter(scratch / "src", scratch / "out");
        EXPECT_EQ(result.status, 1) << c.bones;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

TEST(ContentCharacterText, ALevelEmbedsACharactersAnimationUnderItsClipName)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    std::ofstream(scratch / "src" / "t.tex") << "texture t checker 8 8 2 ffffff 000000\n";
    std::ofstream(scratch / "src" / "c.character") << "bone 1 0 0 0 0\nbox 1 t 0 0 0 1 1 1\nanimation walk 1\n";
    std::ofstream(scratch / "src" / "l.level") << "level L\nanimation c walk {6C0DE001-0000-4000-8000-00000000D001}\n"
                                                  "animation c swim {6C0DE001-0000-4000-8000-00000000D002}\n";
    const auto result = BuildCharacter(scratch / "src", scratch / "out");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("l.level:3: no animation 'swim' (from c.character)"), std::string::npos)
        << result.output;
    std::ofstream(scratch / "src" / "l.level") << "level L\nanimation c walk {6C0DE001-0000-4000-8000-00000000D001}\n";
    const auto fixed = BuildCharacter(scratch / "src", scratch / "out");
    ASSERT_EQ(fixed.status, 0) << fixed.output;
    const auto dump = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "out" / "L.RWS").string());
    EXPECT_NE(dump.output.find("walk.anm"), std::string::npos) << dump.output;
    EXPECT_NE(dump.output.find("rwID_HANIMANIMATION"), std::string::npos) << dump.output;
}

// A rigid character: each bone's boxes are an atomic of their own on the bone's frame, their
// vertices in the bone's space, and no skin; the animation turns the frames, so the boxes move
// where a hull built per frame follows them.
RpAtomic *CollectRigidAtomic(RpAtomic *atomic, void *data)
{
    static_cast<std::vector<RpAtomic *> *>(data)->push_back(atomic);
    return atomic;
}

TEST_F(ContentCharacter, ARigidCharacterHasAnAtomicOnEachBoneFrameThatItsAnimationTurns)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    std::ofstream(scratch / "src" / "t.tex") << "texture t checker 8 8 2 ffffff 000000\n";
    std::ofstream(scratch / "src" / "arm.character") << "rigid\nbone 1 0 0 0 0\nbone 2 1 0 1 0\n"
                                                        "box 1 t -0.5 0 -0.5 0.5 1 0.5\nbox 2 t -0.1 1 0 0.1 1.2 3\n"
                                                        "animation Attack 2\nkey 2 0 y 0\nkey 2 1 y 90\n";
    const auto result = BuildCharacter(scratch / "src", scratch / "out");
    ASSERT_EQ(result.status, 0) << result.output;
    RpClump *const clump = ReadChunk(scratch / "out/arm.dff", rwID_CLUMP, RpClumpStreamRead);
    ASSERT_NE(clump, nullptr);
    std::vector<RpAtomic *> atomics;
    RpClumpForAllAtomics(clump, CollectRigidAtomic, &atomics);
    ASSERT_EQ(atomics.size(), 2u);
    for (RpAtomic *atomic : atomics)
        EXPECT_EQ(RpSkinGeometryGetSkin(RpAtomicGetGeometry(atomic)), nullptr);
    // The arm's box sits on bone 2's frame, a unit up, its vertices from 0 to 0.2 above the joint.
    RpAtomic *const arm = RpHAnimFrameGetID(RpAtomicGetFrame(atomics[1])) == 2 ? atomics[1] : atomics[0];
    ASSERT_EQ(RpHAnimFrameGetID(RpAtomicGetFrame(arm)), 2);
    const RpMorphTarget *const target = RpGeometryGetMorphTarget(RpAtomicGetGeometry(arm), 0);
    for (RwInt32 v = 0; v < RpAtomicGetGeometry(arm)->numVertices; ++v) {
        EXPECT_GE(target->verts[v].y, -1e-5f);
        EXPECT_LE(target->verts[v].y, 0.2f + 1e-5f);
    }
    // Half way through the clip the arm's frame has turned 90 degrees: it points along x.
    CAnimController controller;
    ASSERT_TRUE(controller.AttachToClump(clump));
    RtAnimAnimation *const animation =
        ReadChunk(scratch / "out/arm_Attack.anm", rwID_ANIMANIMATION, RtAnimAnimationStreamRead);
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(controller.AddClipAnimation(animation, "Attack.anm"));
    controller.PlayClip(0, 0.5f);  // the start as a share of the clip
    controller.Update(0.0f);
    const RwMatrix *const turned = RwFrameGetWorldMatrix(RpAtomicGetFrame(arm));
    EXPECT_NEAR(std::abs(turned->at.x), 1.0f, 1e-4f);
    EXPECT_NEAR(turned->pos.y, 1.0f, 1e-4f);
    RpClumpDestroy(clump);
    RtAnimAnimationDestroy(animation);
}

// The boss level's characters: one skinned clump per boss state, each named with the state's
// suffix and carrying the hierarchy nodes the boss hangs its effects, hazards and damage points
// on, with clips named by the suffixes the boss sorts them by; and the level stream that lists
// them with the damage-point and hazard clumps, the three "_ALT" paths, the boss and its missiles.
// The node ids the boss reads: the hands' effects, the hand hazards, the chest, the feet, the
// exhaust and the spawn smoke.
const RwInt32 kBossNodes[] = {111, 222, 333, 444, 1111, 2222, 1500, 2000, 2001, 9000, 10000};

bool HasNode(const RpHAnimHierarchy *hierarchy, RwInt32 id)
{
    for (RwInt32 i = 0; i < hierarchy->numNodes; ++i)
        if (hierarchy->pNodeInfo[i].nodeID == id)
            return true;
    return false;
}

TEST_F(ContentCharacter, EveryBossStateClumpCarriesTheBossNodesAndItsClipsFitThem)
{
    const std::filesystem::path demo = tools_test::BuiltDemoModels();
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
        RpClump *const clump = ReadChunk(demo / (stem + ".dff"), rwID_CLUMP, RpClumpStreamRead);
        ASSERT_NE(clump, nullptr) << stem;
        RpHAnimHierarchy *const hierarchy = FindHAnimHierarchyInFrameTree(RpClumpGetFrame(clump));
        ASSERT_NE(hierarchy, nullptr) << stem;
        EXPECT_TRUE(IsHierarchyTreeWellFormed(hierarchy)) << stem;
        for (RwInt32 id : kBossNodes)
            EXPECT_TRUE(HasNode(hierarchy, id)) << stem << " node " << id;
        for (const char *clip : state.clips) {
            RtAnimAnimation *const animation = ReadChunk(demo / (stem + "_" + clip + ".anm"),
                                                         rwID_ANIMANIMATION, RtAnimAnimationStreamRead);
            ASSERT_NE(animation, nullptr) << clip;
            EXPECT_TRUE(AnimationFitsHierarchy(animation, hierarchy)) << clip;
            RtAnimAnimationDestroy(animation);
        }
        RpClumpDestroy(clump);
    }
}

TEST(ContentCharacterLevel, TheStreamListsTheStateClumpsClipsPathsBossAndMissiles)
{
    const auto dump =
        RunCommand(BinaryPath("chunkdump").string() + " " + (tools_test::BuiltDemoData() / "bin/DirectX/BOSS.RWS").string());
    ASSERT_EQ(dump.status, 0) << dump.output;
    const std::string &out = dump.output;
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
    EXPECT_NE(out.find("class CGeekdorf "), std::string::npos) << out;
    EXPECT_NE(out.find("class CGameplayFlow "), std::string::npos) << out;
    EXPECT_NE(out.find("class CSplineManagerBehaviour "), std::string::npos) << out;
    size_t missiles = 0;
    for (size_t at = out.find("class CMissile "); at != std::string::npos; at = out.find("class CMissile ", at + 1))
        ++missiles;
    // The boss's three and the board's twelve.
    EXPECT_EQ(missiles, 15u) << out;
    EXPECT_NE(out.find("class CMissilePad "), std::string::npos) << out;
}

}  // namespace
