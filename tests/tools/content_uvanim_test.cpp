// content-build's UV animations: a .uvanim file becomes a UV animation dictionary that the
// game's "UVA" reader makes current; a clump that names an animation has every material play it
// through the material effects' UV transform, so that a clump read after the dictionary runs its
// texture; a level embeds the dictionary as a "UVA" resource; mistakes name their file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/dict_schema.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/matfx.h"
#include "engine/world/uvanim.h"
#include "engine/world/world_attach.h"
#include "render/effects/uv_anim.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// The clumps in these tests draw "quad t", so this text is written as t.tex beside them to give
// them the texture t.
const char *const kStripTexture = "texture t checker 8 8 2 ffffff 000000\n";

// The error stream is folded into the output, because the tests search result.output for the
// tool's messages.
testing_support::CommandResult BuildUVAnimFolder(const std::filesystem::path &source, const std::filesystem::path &out)
{
    return RunCommand(BinaryPath("content-build").string() + " --source " + source.string() + " --out " + out.string() +
                      " 2>&1");
}

// The empty braces stand for the end iterator, so the whole file is read. A file that cannot be
// opened gives an empty vector, which shows up in the reading that follows.
std::vector<RwUInt8> UVAnimFileBytes(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::vector<RwUInt8>(std::istreambuf_iterator<char>(in), {});
}

class ContentUVAnim : public engine_test::EngineTest {
protected:
    // Plugins enlarge the engine's objects and so must be attached before the engine is opened.
    // The world plugin comes before the two that extend its materials, and the animation toolkit
    // is initialised first because UV animations are built on it.
    void RegisterPlugins() override
    {
        ASSERT_TRUE(RtAnimInitialize());
        ASSERT_TRUE(RpWorldPluginAttach());
        ASSERT_TRUE(RpMaterialEffectsPluginAttach());
        ASSERT_TRUE(RpUVAnimPluginAttach());
    }
};

// Callback for RpClumpForAllAtomics that stores the atomic through data. Returning null ends the
// walk, so the caller gets the first atomic; with an empty clump it is not called and the caller's
// pointer stays null.
RpAtomic *FirstUVAnimAtomic(RpAtomic *atomic, void *data)
{
    *static_cast<RpAtomic **>(data) = atomic;
    return nullptr;
}

TEST_F(ContentUVAnim, TheDictionaryReadsAsTheGameReadsItAndTheClumpsMaterialsRunItsAnimation)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    std::ofstream(scratch / "src" / "t.tex") << kStripTexture;
    // Run moves the texture one whole repeat along u in 2 seconds. Spin has a middle key at half
    // its time, so the two animations differ in their number of keys, which is checked after
    // loading.
    std::ofstream(scratch / "src" / "strip.uvanim")
        << "# a running strip and a turning one\n"
           "animation Run 2.0\nkey 0\nkey 2 move 1 0\n"
           "animation Spin 1\nkey 0\nkey 0.5 turn 45 scale 2 2\nkey 1 turn 90\n";
    std::ofstream(scratch / "src" / "belt.clump") << "uvanim Run\nquad t 0 0 0  1 0 0  1 0 -1  0 0 -1\n";
    const auto result = BuildUVAnimFolder(scratch / "src", scratch / "out");
    ASSERT_EQ(result.status, 0) << result.output;

    // The game's reader makes the dictionary current; it holds both animations.
    const std::vector<RwUInt8> uva = UVAnimFileBytes(scratch / "out" / "strip.uva");
    RtDict *const dictionary = ReadUVAnimDictionary(uva.data(), uva.size());
    ASSERT_NE(dictionary, nullptr) << result.output;
    // Being current matters beyond this check: the clump below refers to its animation by name,
    // and the name is looked up in the current dictionary while the clump is read.
    EXPECT_EQ(RtDictTypeGetCurrentDict(RpUVAnimGetDictSchema()), dictionary);
    EXPECT_EQ(RtDictGetNumEntries(dictionary), 2);
    auto *const run = static_cast<RpUVAnim *>(RtDictFindNamedEntry(dictionary, "Run"));
    auto *const spin = static_cast<RpUVAnim *>(RtDictFindNamedEntry(dictionary, "Spin"));
    ASSERT_NE(run, nullptr);
    ASSERT_NE(spin, nullptr);
    EXPECT_FLOAT_EQ(run->duration, 2.0f);
    // Each key line becomes one frame: two for Run, three for Spin.
    EXPECT_EQ(run->numFrames, 2);
    EXPECT_EQ(spin->numFrames, 3);

    // The clump, read with the dictionary current, plays Run through the material effects.
    const std::vector<RwUInt8> dff = UVAnimFileBytes(scratch / "out" / "belt.dff");
    // RwMemory takes a pointer that is not const, but the stream is opened for reading only, so
    // the cast does not lead to a write. The vector must stay alive until the stream is closed.
    RwMemory memory = {const_cast<RwUInt8 *>(dff.data()), RwUInt32(dff.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(stream, nullptr);
    // Finding the chunk also reads its header, which leaves the stream at the clump's contents,
    // where RpClumpStreamRead expects it.
    ASSERT_TRUE(RwStreamFindChunk(stream, rwID_CLUMP, nullptr, nullptr));
    RpClump *const clump = RpClumpStreamRead(stream);
    // The stream is closed before the clump is checked, so it is released even if the read failed
    // and the next line ends the test.
    RwStreamClose(stream, nullptr);
    ASSERT_NE(clump, nullptr);
    RpAtomic *atomic = nullptr;
    RpClumpForAllAtomics(clump, FirstUVAnimAtomic, &atomic);
    ASSERT_NE(atomic, nullptr);
    // The atomic has to be switched to the material effects as well as the material; otherwise it
    // would be drawn without the UV transform.
    EXPECT_TRUE(RpMaterialEffectsAtomicQuery(atomic));
    RpMaterial *const material = RpGeometryGetMaterial(RpAtomicGetGeometry(atomic), 0);
    ASSERT_TRUE(RpUVAnimMaterialHasAnims(material));
    EXPECT_EQ(RpMaterialEffectsGetEffects(material), RwUInt32(rpMATFXEFFECTUVTRANSFORM));
    // The comparison is by address: the material plays the dictionary's own animation and not a
    // copy. The dictionary must therefore outlive the clump.
    EXPECT_EQ(RpUVAnimMaterialGetInterpolator(material, 0)->pCurrentAnim, run);
    // A second on, the texture has run half a repeat along u.
    RpUVAnimMaterialAddAnimTime(material, 1.0f);
    // Adding time only moves the interpolators on. This call writes their state into the
    // material's UV matrix, which is read next: 1 second of 2, towards a move of 1, gives 0.5.
    RpUVAnimMaterialApplyInterpolators(material);
    const RwMatrix *const uv = RpUVAnimMaterialGetUVTransformMatrix(material, 0);
    ASSERT_NE(uv, nullptr);
    EXPECT_NEAR(uv->pos.x, 0.5f, 1e-5f);
    EXPECT_NEAR(uv->pos.y, 0.0f, 1e-5f);
    // The order of the clean-up matters: first the clump, which uses the animations, then the
    // current dictionary is cleared so that no pointer to it is left behind, and last the
    // dictionary itself is destroyed.
    RpClumpDestroy(clump);
    RtDictTypeSetCurrentDict(RpUVAnimGetDictSchema(), nullptr);
    RtDictDestroy(dictionary);
}

TEST(ContentUVAnimText, MistakesNameTheirFileAndLine)
{
    // A null clump means the case is about the .uvanim file alone. The message shows which line is
    // blamed: a key out of order or past the duration gets its own line, but a missing last key is
    // put on the animation's line, and a file without animations has no line number.
    struct Case {
        const char *animations;
        const char *clump;
        const char *message;
    } cases[] = {
        {"key 0\n", nullptr, "u.uvanim:1: 'key' belongs to an animation"},
        {"animation Run 0\n", nullptr, "u.uvanim:1: 'animation' needs a name"},
        {"animation Run-Fast 1\n", nullptr, "u.uvanim:1: 'animation' needs a name"},
        {"animation Run 1\nkey 0\nkey 1\nanimation Run 2\n", nullptr, "u.uvanim:4: animation 'Run' is described twice"},
        {"animation Run 1\nkey 0.5\n", nullptr, "u.uvanim:2: an animation's keys run from time 0"},
        {"animation Run 1\nkey 0\nkey 0\n", nullptr, "u.uvanim:3: an animation's keys run from time 0"},
        {"animation Run 1\nkey 0\nkey 2\n", nullptr, "u.uvanim:3: an animation's keys run from time 0"},
        {"animation Run 1\nkey 0\nkey 1 move 1\n", nullptr, "u.uvanim:3: 'key' needs a time"},
        {"animation Run 1\nkey 0\nkey 1 turn 5 turn 6\n", nullptr, "u.uvanim:3: 'key' needs a time"},
        {"animation Run 1\nkey 0\nkey 0.5\n", nullptr,
         "u.uvanim:1: animation 'Run' needs keys at time 0 and at its duration"},
        {"", nullptr, "u.uvanim: no 'animation'"},
        {"animation Run 1\nkey 0\nkey 1\n", "uvanim Walk\nquad t 0 0 0 1 0 0 1 0 -1 0 0 -1\n",
         "c.clump:1: no UV animation 'Walk'"},
        {"animation Run 1\nkey 0\nkey 1\n", "uvanim Run\nuvanim Run\n", "c.clump:2: 'uvanim' comes once"},
    };
    for (const Case &c : cases) {
        ScratchDir scratch;
        std::filesystem::create_directories(scratch / "src");
        std::ofstream(scratch / "src" / "t.tex") << kStripTexture;
        std::ofstream(scratch / "src" / "u.uvanim") << c.animations;
        if (c.clump)
            std::ofstream(scratch / "src" / "c.clump") << c.clump;
        const auto result = BuildUVAnimFolder(scratch / "src", scratch / "out");
        // The status must be exactly 1, the tool's own refusal, so an end by a crash with another
        // status does not pass as a reported mistake.
        EXPECT_EQ(result.status, 1) << c.animations;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

TEST(ContentUVAnimText, ALevelEmbedsTheDictionaryAsAUVAResource)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    std::ofstream(scratch / "src" / "u.uvanim") << "animation Run 1\nkey 0\nkey 1 move 0 1\n";
    std::ofstream(scratch / "src" / "l.level") << "level L\nuvanim u {6C0DE001-0000-4000-8000-00000000D001}\n"
                                                  "uvanim v {6C0DE001-0000-4000-8000-00000000D002}\n";
    const auto missing = BuildUVAnimFolder(scratch / "src", scratch / "out");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("l.level:3: no UV animation dictionary 'v' (from v.uvanim)"), std::string::npos)
        << missing.output;
    // Opening the file again empties it, so the level now names u alone. The second build uses the
    // same source and output folders, which shows that a refused build does not stand in the way
    // of a later good one.
    std::ofstream(scratch / "src" / "l.level") << "level L\nuvanim u {6C0DE001-0000-4000-8000-00000000D001}\n";
    const auto built = BuildUVAnimFolder(scratch / "src", scratch / "out");
    ASSERT_EQ(built.status, 0) << built.output;
    const auto dump = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "out" / "L.RWS").string());
    EXPECT_NE(dump.output.find("UVA"), std::string::npos) << dump.output;
}

}  // namespace
