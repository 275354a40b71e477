// Material effects: the effect records and their setters, copying, the extension chunks of
// materials and atomics, the bumped texture, the pass counts of the dual effect per device, and
// pictures of environment-mapped and dual-textured meshes against references computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/chunk.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/world/material.h"
#include "engine/world/uvanim.h"
#include "engine/world/world.h"
#include "tests/support/engine_fixture.h"
#include "world_fixture.h"

namespace world_test {
namespace {

using engine_test::WrittenBytes;

// The fixture owns one reference to each entry of `materials` and drops it in TearDown. Tests that
// reopen the engine and then draw a material keep it out of that list: they create it directly and
// destroy it as soon as a geometry or a material list holds its own reference.
class MatFXTest : public EffectsTest {
protected:
    // The texture is also entered in the fixture's `textures`, which holds a reference. A test
    // that wants to release it earlier has to take it out of that list first.
    RwTexture *Solid(const char *name, RwRGBA colour, int size = 4)
    {
        return MakeTexture(name, size, size, [colour](int, int) { return colour; });
    }

    // A drawn mesh: the material's effects on a prelit square (or sphere) in front of the camera.
    RpMaterial *NewMaterial()
    {
        // The creation reference goes to the fixture. A test that destroys such a material itself
        // must also remove it from `materials`, or TearDown would destroy it a second time.
        RpMaterial *const m = RpMaterialCreate();
        materials.push_back(m);
        return m;
    }

    void TearDown() override
    {
        // The materials go before the base class tears down, because destroying one also releases
        // the textures and effect data its passes hold.
        for (RpMaterial *m : materials) {
            RpMaterialDestroy(m);
        }
        materials.clear();
        EffectsTest::TearDown();
    }

    // The first row of a texture's raster, as 32-bit colours.
    static std::vector<RwRGBA> FirstRow(RwTexture *texture)
    {
        // Converting the raster to a 32-bit image makes the result independent of the raster's own
        // pixel format. Four bytes per pixel then match RwRGBA, and as just the first row is
        // taken, the stride does not matter.
        RwRaster *const raster = RwTextureGetRaster(texture);
        RwImage *const image = RwImageCreate(raster->width, raster->height, 32);
        RwImageAllocatePixels(image);
        RwImageSetFromRaster(image, raster);
        const auto *const row = reinterpret_cast<const RwRGBA *>(image->cpPixels);
        std::vector<RwRGBA> texels(row, row + raster->width);
        // The texels have been copied into the vector by now, so the pixels may go.
        RwImageDestroy(image);
        return texels;
    }

    std::vector<RpMaterial *> materials;
};

// The engine opened the plug-in at its start; the opens are counted, so a further open and its
// close leave the records available until the engine's own close.
TEST_F(MatFXTest, OpensAreCountedAndOnlyTheLastCloseTearsDown)
{
    // A negative offset would mean that the plug-in is not attached to the engine.
    const RwInt32 offset = RwEngineGetPluginOffset(rwID_MATERIALEFFECTSPLUGIN);
    ASSERT_GE(offset, 0);
    ASSERT_EQ(RpMaterialEffectsOpen(rwEngineInstance, offset, 0), rwEngineInstance);
    // This close undoes the open above it. The first open still counts, so setting an effect and
    // asking for the pipeline must go on working.
    EXPECT_EQ(RpMaterialEffectsClose(rwEngineInstance, offset, 0), rwEngineInstance);
    RpMaterial *const m = NewMaterial();
    EXPECT_NE(RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP), nullptr);
    EXPECT_NE(RpMaterialEffectsGetD3D9Pipeline(rpMATFXD3D9ATOMICPIPELINE), nullptr);
}

TEST_F(MatFXTest, SetEffectsKeepsPassesOfTheSameTypeAndReleasesOnAChange)
{
    RwTexture *const bump = Solid("height", {200, 200, 200, 255});
    RwTexture *const env = Solid("env", {0, 0, 255, 255});
    RpMaterial *const m = NewMaterial();
    RpMaterialSetTexture(m, Solid("base", {255, 0, 0, 255}));
    // The combined effect uses both passes, with the bump map in the first and the environment map
    // in the second.
    ASSERT_NE(RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPENVMAP), nullptr);
    const RpMaterialEffectsData *const data = RpMaterialEffectsGetData(m);
    EXPECT_EQ(data->pass[0].passType, rpMATFXPASSBUMPMAP);
    EXPECT_EQ(data->pass[1].passType, rpMATFXPASSENVMAP);
    ASSERT_NE(RpMaterialEffectsSetupBumpMap(m, bump, nullptr, 0.5f), nullptr);
    ASSERT_NE(RpMaterialEffectsSetEnvMapTexture(m, env), nullptr);
    // The count is taken once the pass holds its reference, so the checks below compare changes
    // and do not depend on how many others hold the texture.
    const RwInt32 envRefs = env->refCount;
    // Setting the effect a material already has leaves its passes alone; if they were rebuilt,
    // both textures would be lost.
    ASSERT_NE(RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPENVMAP), nullptr);
    EXPECT_EQ(RpMaterialEffectsGetEnvMapTexture(m), env);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapTexture(m), bump);
    EXPECT_EQ(env->refCount, envRefs);

    // A different effect rebuilds the passes, and the environment pass must give back its one
    // reference.
    ASSERT_NE(RpMaterialEffectsSetEffects(m, rpMATFXEFFECTDUAL), nullptr);
    EXPECT_EQ(env->refCount, envRefs - 1);
    EXPECT_EQ(RpMaterialEffectsGetEnvMapTexture(m), nullptr);  // no environment pass any more
    // A new dual pass starts with blend modes 5 and 6, the mix by the dual texture's alpha that
    // DualTexturedSquareMatchesTheReference works out.
    RwUInt32 src = 0, dst = 0;
    ASSERT_NE(RpMaterialEffectsGetDualBlendModes(m, &src, &dst), nullptr);
    EXPECT_EQ(src, 5u);
    EXPECT_EQ(dst, 6u);
    // A setter of a pass the material lacks does nothing.
    EXPECT_EQ(RpMaterialEffectsSetEnvMapCoefficient(m, 1.0f), nullptr);
    // 7 is not an effect type, and the setter answers with null.
    EXPECT_EQ(RpMaterialEffectsSetEffects(m, 7), nullptr);
}

TEST_F(MatFXTest, BumpCoefficientIsStoredNegatedAndStreamedAsSet)
{
    RpMaterial *const m = NewMaterial();
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPMAP);
    RpMaterialEffectsSetBumpMapCoefficient(m, 0.5f);
    // The record holds the negated value, and the getter turns the sign back. Code that reads the
    // record directly must allow for this.
    EXPECT_EQ(RpMaterialEffectsGetData(m)->pass[0].data.bumpMap.coef, -0.5f);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapCoefficient(m), 0.5f);
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMaterialStreamWrite(m, s), nullptr); });
    // The sub-chunk: effect 1, pass type 1, coefficient, two empty texture blocks, pass type 0.
    const float half = 0.5f;
    // The last 24 bytes alone are compared, so the rest of the material chunk need not be rebuilt.
    // This holds as long as the effect's sub-chunk is the last thing in the material.
    std::vector<RwUInt8> tail(24);
    const RwUInt32 words[6] = {1, 1, 0, 0, 0, 0};
    std::memcpy(tail.data(), words, 24);
    // The third word is a float, so its bits are copied over the zero in the table. It is +0.5,
    // the value as it was set, not the negated one in the record.
    std::memcpy(tail.data() + 8, &half, 4);
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - 24));
    // Reading has to negate the coefficient once more; otherwise the getter would return -0.5.
    RpMaterial *const again = ReadBody(bytes, RpMaterialStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(RpMaterialEffectsGetEffects(again), rpMATFXEFFECTBUMPMAP);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapCoefficient(again), 0.5f);
    RpMaterialDestroy(again);
}

TEST_F(MatFXTest, BumpedTextureNamesInterleave)
{
    struct Case {
        const char *base, *bump, *expected;
    };
    // Letters are taken in turn, base first, and when one name runs out the rest of the other
    // follows: a, x, b, y, c. Without a base name the bump name is paired with itself. The last
    // pair has 40 letters, too many for a buffer of 32, so the name is cut, here after a whole
    // pair.
    const Case cases[] = {
        {"abc", "xy", "axbyc"},
        {nullptr, "xy", "xxyy"},
        {"aaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbb", "ababababababababababababababab"},
    };
    for (const Case &c : cases) {
        RwChar name[32];
        rpMaterialEffectsBumpedName(c.base, c.bump, name);
        EXPECT_STREQ(name, c.expected);
    }
}

TEST_F(MatFXTest, BumpedTextureCarriesTheHeightInAlphaAndIsSharedThroughTheDictionary)
{
    // The base is 8 texels wide and the height map 4, so the test can tell whose size the bumped
    // texture takes.
    RwTexture *const base = MakeTexture("abc", 8, 8, [](int, int) { return RwRGBA{200, 100, 50, 255}; });
    RwTexture *const height = MakeTexture("xy", 4, 4, [](int x, int) {
        return RwRGBA{static_cast<RwUInt8>(x * 60), 10, 20, 255};
    });
    // The dictionary has to be current before a height map is set, as the bumped texture is
    // entered there and looked up there by its name.
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dict);
    RpMaterial *const m = NewMaterial();
    // The base texture is set first, because the bumped texture is built from both when the height
    // map is set.
    RpMaterialSetTexture(m, base);
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPMAP);
    ASSERT_NE(RpMaterialEffectsSetBumpMapTexture(m, height), nullptr);
    RwTexture *const bumped = RpMaterialEffectsGetBumpMapBumpedTexture(m);
    ASSERT_NE(bumped, nullptr);
    EXPECT_STREQ(RwTextureGetName(bumped), "axbyc");
    EXPECT_EQ(RwTextureGetRaster(bumped)->width, 8);
    // The bumped texture has the size of the base, so the inverse width is 1/8 and the four
    // columns of the height map spread over eight.
    EXPECT_EQ(RpMaterialEffectsGetData(m)->pass[0].data.bumpMap.invBumpWidth, 1.0f / 8);
    const std::vector<RwRGBA> row = FirstRow(bumped);
    EXPECT_EQ(row[0].red, 200);
    EXPECT_EQ(row[0].green, 100);
    EXPECT_LT(row[0].alpha, row[7].alpha);  // the height grows along x

    // A second material with the same pair finds the texture in the dictionary.
    RpMaterial *const other = NewMaterial();
    RpMaterialSetTexture(other, base);
    RpMaterialEffectsSetEffects(other, rpMATFXEFFECTBUMPMAP);
    ASSERT_NE(RpMaterialEffectsSetBumpMapTexture(other, height), nullptr);
    // The same object is expected, not merely one of the same name, so the pair is combined once.
    EXPECT_EQ(RpMaterialEffectsGetBumpMapBumpedTexture(other), bumped);

    // A copy holds the same textures, one more reference each, and the same inverse width.
    const RwInt32 refs = bumped->refCount;
    RpMaterial *const copy = RpMaterialClone(m);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapBumpedTexture(copy), bumped);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapTexture(copy), height);
    EXPECT_EQ(bumped->refCount, refs + 1);
    EXPECT_EQ(RpMaterialEffectsGetData(copy)->pass[0].data.bumpMap.invBumpWidth, 1.0f / 8);
    RpMaterialDestroy(copy);
    EXPECT_EQ(bumped->refCount, refs);
    // The materials are destroyed by hand while the dictionary still exists. Clearing the list
    // then keeps TearDown from destroying them again.
    RpMaterialDestroy(other);
    RpMaterialDestroy(m);
    materials.clear();
    // The dictionary is taken out of use before it is destroyed, so that the engine is not left
    // with a pointer to it.
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionaryDestroy(dict);
}

// The pass may hold the only reference to its height map; setting that same texture again must
// keep it alive.
TEST_F(MatFXTest, SettingTheHeightMapThePassAloneHoldsKeepsIt)
{
    RpMaterial *const m = NewMaterial();
    RpMaterialSetTexture(m, Solid("base", {255, 0, 0, 255}));
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPMAP);
    RwTexture *const height = Solid("height", {100, 100, 100, 255});
    ASSERT_NE(RpMaterialEffectsSetBumpMapTexture(m, height), nullptr);
    // The texture leaves the fixture's list because its reference is dropped on the next line;
    // TearDown would otherwise release it a second time.
    textures.erase(std::find(textures.begin(), textures.end(), height));
    RwTextureDestroy(height);  // the pass alone holds it now
    // Reading the count is allowed here just because the pass still holds the texture.
    ASSERT_EQ(height->refCount, 1);

    // The setter has to take the new reference before it drops the old one. In the other order the
    // count would pass through 0 and the texture would be freed while it is being set.
    ASSERT_NE(RpMaterialEffectsSetBumpMapTexture(m, height), nullptr);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapTexture(m), height);
    EXPECT_EQ(height->refCount, 1);
    // The raster and the name are read as well, since the pointer and the count alone could look
    // right on a texture already torn down.
    EXPECT_NE(RwTextureGetRaster(height), nullptr);
    EXPECT_STREQ(RwTextureGetName(height), "height");
    EXPECT_NE(RpMaterialEffectsGetBumpMapBumpedTexture(m), nullptr);
}

// A bump pass streamed with its height map alone (no bumped texture) builds the bumped texture
// when read, also for a material without a texture: white colour, the height in alpha, named
// by the height map's name interleaved with itself.
TEST_F(MatFXTest, BumpPassReadWithoutBumpedTextureBuildsItEvenWithoutMaterialTexture)
{
    // The four columns have red values of 40, 90, 140 and 190, and the other two colours are zero.
    RwTexture *const height = MakeTexture("hm", 4, 4, [](int x, int) {
        return RwRGBA{static_cast<RwUInt8>(40 + x * 50), 0, 0, 255};
    });
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    // The dictionary takes over the reference it is given. The extra one added here lets the
    // fixture keep its own.
    RwTexDictionaryAddTexture(dict, RwTextureAddRef(height));
    RpMaterial *const m = NewMaterial();
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPMAP);
    // The field is written directly because the setter would build the bumped texture at once, and
    // the stream is meant to lack it. The added reference is the one the pass gives back when the
    // material is destroyed.
    RpMaterialEffectsGetData(m)->pass[0].data.bumpMap.texture = RwTextureAddRef(height);
    RpMaterialEffectsSetBumpMapCoefficient(m, 0.25f);
    ASSERT_EQ(RpMaterialEffectsGetBumpMapBumpedTexture(m), nullptr);
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMaterialStreamWrite(m, s), nullptr); });

    // The dictionary is current just during the read, which finds the height map in it by name.
    RwTexDictionarySetCurrent(dict);
    RpMaterial *const again = ReadBody(bytes, RpMaterialStreamRead);
    RwTexDictionarySetCurrent(nullptr);
    ASSERT_NE(again, nullptr);
    // From here the fixture destroys the material. That happens after the dictionary has gone, and
    // the pass's own references keep its textures alive until then.
    materials.push_back(again);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapTexture(again), height);
    EXPECT_EQ(RpMaterialEffectsGetBumpMapCoefficient(again), 0.25f);
    RwTexture *const bumped = RpMaterialEffectsGetBumpMapBumpedTexture(again);
    ASSERT_NE(bumped, nullptr);
    EXPECT_STREQ(RwTextureGetName(bumped), "hhmm");
    ASSERT_EQ(RwTextureGetRaster(bumped)->width, 4);
    EXPECT_EQ(RpMaterialEffectsGetData(again)->pass[0].data.bumpMap.invBumpWidth, 1.0f / 4);
    const std::vector<RwRGBA> row = FirstRow(bumped);
    // Both sizes are 4, so nothing is scaled and the alpha must equal the height map's red
    // exactly: 40, 90, 140, 190.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(row[x].red, 255) << x;
        EXPECT_EQ(row[x].green, 255) << x;
        EXPECT_EQ(row[x].alpha, 40 + x * 50) << x;
    }
    RwTexDictionaryDestroy(dict);
}

TEST_F(MatFXTest, EffectsRoundTripThroughTheMaterialChunk)
{
    RwTexture *const env = Solid("envmap", {10, 20, 30, 255});
    RwTexture *const dual = Solid("second", {40, 50, 60, 255});
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionaryAddTexture(dict, RwTextureAddRef(env));
    RwTexDictionaryAddTexture(dict, RwTextureAddRef(dual));

    RpMaterial *const plain = NewMaterial();
    RpMaterialEffectsSetEffects(plain, 0);
    RpMaterial *const bare = NewMaterial();
    EXPECT_EQ(RpMaterialStreamGetSize(plain), RpMaterialStreamGetSize(bare));  // effect 0 writes nothing

    RpMaterial *const e = NewMaterial();
    RpMaterialEffectsSetEffects(e, rpMATFXEFFECTENVMAP);
    // The frame buffer alpha flag of 1 and the coefficient of 0.75 are told apart from zeros, so a
    // field that was not read back would show.
    RpMaterialEffectsSetupEnvMap(e, env, nullptr, 1, 0.75f);
    RpMaterial *const d = NewMaterial();
    RpMaterialEffectsSetEffects(d, rpMATFXEFFECTDUALUVTRANSFORM);
    // Blend modes 9 and 1 differ from the defaults 5 and 6, so the test sees whether they were
    // really stored.
    RpMaterialEffectsSetupDualTexture(d, dual, 9, 1);
    // Both materials go through the same comparisons. Where one lacks a pass, the getters must
    // give the same answer for the material read back as for the original.
    for (RpMaterial *m : {e, d}) {
        const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMaterialStreamWrite(m, s), nullptr); });
        EXPECT_EQ(RpMaterialStreamGetSize(m) + rwCHUNKHEADERSIZE, bytes.size());
        RwTexDictionarySetCurrent(dict);
        RpMaterial *const again = ReadBody(bytes, RpMaterialStreamRead);
        RwTexDictionarySetCurrent(nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(RpMaterialEffectsGetEffects(again), RpMaterialEffectsGetEffects(m));
        // The textures are compared as pointers: the stream carries names, and the dictionary must
        // lead back to the same objects.
        EXPECT_EQ(RpMaterialEffectsGetEnvMapTexture(again), RpMaterialEffectsGetEnvMapTexture(m));
        EXPECT_EQ(RpMaterialEffectsGetEnvMapCoefficient(again), RpMaterialEffectsGetEnvMapCoefficient(m));
        EXPECT_EQ(RpMaterialEffectsGetEnvMapFrameBufferAlpha(again), RpMaterialEffectsGetEnvMapFrameBufferAlpha(m));
        EXPECT_EQ(RpMaterialEffectsGetDualTexture(again), RpMaterialEffectsGetDualTexture(m));
        // The variables start at 0 because the environment material has no dual pass to fill them
        // from.
        RwUInt32 s1 = 0, d1 = 0, s2 = 0, d2 = 0;
        RpMaterialEffectsGetDualBlendModes(again, &s1, &d1);
        RpMaterialEffectsGetDualBlendModes(m, &s2, &d2);
        EXPECT_EQ(s1, s2);
        EXPECT_EQ(d1, d2);
        RpMaterialDestroy(again);
    }
    RwTexDictionaryDestroy(dict);
}

TEST_F(MatFXTest, MalformedSubChunksAreRefused)
{
    RpMaterial *const m = NewMaterial();
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP);
    RpMaterialEffectsSetEnvMapCoefficient(m, 0.5f);
    const auto good = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMaterialStreamWrite(m, s), nullptr); });
    // The effect type word sits 4 + 4 + 4 + 4 + 4 + 4 bytes before the end: effect, pass type,
    // coefficient, flag, texture flag, second pass type.
    struct Case {
        size_t fromEnd;
        RwUInt32 value;
    };
    // The cases are an effect type of 9, a first pass type of 4 in an environment effect, and a
    // second pass of type 1 where the effect has no second pass and the word should be 0.
    for (const Case c : {Case{24, 9}, Case{20, 4}, Case{4, 1}}) {
        // Each case starts from a fresh copy, so a single word is wrong at a time.
        auto bytes = good;
        std::memcpy(bytes.data() + bytes.size() - c.fromEnd, &c.value, 4);
        EXPECT_EQ(ReadBody(bytes, RpMaterialStreamRead), nullptr) << c.fromEnd;
    }
}

TEST_F(MatFXTest, EnabledAtomicWritesAFourByteSubChunkAndTheUVCallbackFeedsTheTransformPass)
{
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    Square({255, 255, 255, 255}, &vertices, &triangles);
    RpMaterial *const m = NewMaterial();
    RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT);
    RpClump *const clump = AddClump(g);
    // The atomic holds its own reference to the geometry, so the test's may go as soon as the
    // clump is built. The other tests do the same.
    RpGeometryDestroy(g);
    RpAtomic *const atomic = FirstAtomic(clump);
    // The size is taken before enabling, so that just the growth is compared and the rest of the
    // atomic's chunk does not matter.
    const RwUInt32 before = RpAtomicStreamGetSize(atomic);
    RpMaterialEffectsAtomicEnable(atomic);
    EXPECT_TRUE(RpMaterialEffectsAtomicQuery(atomic));
    EXPECT_EQ(atomic->pipeline, RpMaterialEffectsGetD3D9Pipeline(rpMATFXD3D9ATOMICPIPELINE));
    // The flag's sub-chunk, and the rights chunk naming the plug-in's pipeline.
    EXPECT_EQ(RpAtomicStreamGetSize(atomic), before + (rwCHUNKHEADERSIZE + 4) + (rwCHUNKHEADERSIZE + 8));

    // UV animation hands its matrices to the transform pass.
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTUVTRANSFORM);
    // The animation has two nodes and four key frames. The first two entries of the map send node
    // 0 to channel 0 and node 1 to channel 1, the base and the second matrix checked below.
    const RwUInt32 map[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    RpUVAnim *const anim = RpUVAnimCreate("slide", 2, 4, 1.0f, map, 0);
    ASSERT_NE(anim, nullptr);
    for (RwInt32 i = 0; i < 4; ++i) {
        auto *const k = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(anim, i));
        // The integer division gives the times 0, 0, 1, 1: one frame for each node at the start,
        // then one for each at the end. The key frames have to be in this order of time.
        k->time = float(i / 2);
        k->data.linear = RpUVAnimLinearKeyFrameData{{1, 0, 0, 1, 0.25f * float(i / 2), 0}};
        // With two nodes, the previous frame of the same node lies two places back. The first two
        // frames have none.
        k->prevFrame = i >= 2 ? static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(anim, i - 2)) : nullptr;
    }
    ASSERT_NE(RpUVAnimMaterialSetAnim(m, anim, 0), nullptr);
    // The key frames are turned into matrices here and handed to the transform pass, so the
    // matrices can be asked for afterwards.
    RpUVAnimMaterialApplyInterpolators(m);
    RwMatrix *base = nullptr, *second = nullptr;
    RpMaterialEffectsGetUVTransformMatrices(m, &base, &second);
    // The pointers are the same: the pass refers to the animation's own matrices and does not copy
    // them.
    EXPECT_EQ(base, RpUVAnimMaterialGetUVTransformMatrix(m, 0));
    EXPECT_EQ(second, RpUVAnimMaterialGetUVTransformMatrix(m, 1));
    RpUVAnimDestroy(anim);
}

// Environment map over a prelit sphere of grey 60: the sphere map's texel at the camera-space
// normal (u = nx / 2 + 1/2, v = -ny / 2 + 1/2), scaled by the coefficient, is added to it.
TEST_F(MatFXTest, EnvironmentMappedSphereMatchesTheReference)
{
    struct Case {
        gfx::ProfileKind profile;
        float coef;
    };
    for (const Case c : {Case{gfx::ProfileKind::Full, 1.0f}, Case{gfx::ProfileKind::Full, 0.5f},
                         Case{gfx::ProfileKind::Minimal, 1.0f}, Case{gfx::ProfileKind::Minimal, 0.5f}}) {
        // Textures, mesh and material are all made after the engine is reopened, and none is
        // carried over from one case to the next.
        Reopen(c.profile);
        auto envTexel = [](int x, int y) {
            // Red gives the column and green the row, in steps of 4 from 0 to 252, so the colour
            // of a pixel tells which texel was looked up.
            return RwRGBA{static_cast<RwUInt8>(x * 4), static_cast<RwUInt8>(y * 4), 100, 255};
        };
        RwTexture *const env = MakeTexture("sky", 64, 64, envTexel);
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        SphereMesh(1.5f, 32, 48, &vertices, &triangles);
        for (BuildVertex &v : vertices) {
            v.prelit = {60, 60, 60, 255};
        }
        RpMaterial *const m = RpMaterialCreate();
        RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP);
        RpMaterialEffectsSetupEnvMap(m, env, nullptr, 0, c.coef);
        RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYNORMALS);
        // The geometry's material list holds its own reference, so the one from creation can be
        // dropped.
        RpMaterialDestroy(m);
        RpMaterialEffectsAtomicEnable(FirstAtomic(AddClump(g)));
        RpGeometryDestroy(g);
        const gfx::Image image = Frame();
        int checked = 0, worst = 0;
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                RwV3d o, d;
                PixelRay(px, py, &o, &d);
                // Ray against the sphere of radius 1.5 at the origin, well inside its outline.
                const float b = RwV3dDotProduct(&o, &d), cc = RwV3dDotProduct(&o, &o) - 1.5f * 1.5f;
                const float disc = b * b - cc;
                // A negative value is a miss and a small one a graze. The value is the squared
                // half chord, so 0.3 keeps rays that pass within sqrt(2.25 - 0.3), about 1.40, of
                // the centre, away from the outline where the facets stray most from a true
                // sphere.
                if (disc < 0.3f) {
                    continue;
                }
                // The smaller root is the side facing the camera. Dividing the hit point by the
                // radius then gives the unit normal.
                const float t = -b - std::sqrt(disc);
                const RwV3d n = {(o.x + t * d.x) / 1.5f, (o.y + t * d.y) / 1.5f, (o.z + t * d.z) / 1.5f};
                float cn[3];
                for (int j = 0; j < 3; ++j) {
                    // The normal is turned into camera space as a row vector. The matrix's fourth
                    // row, the translation, is left out because a normal is a direction.
                    cn[j] = n.x * view.m[0][j] + n.y * view.m[1][j] + n.z * view.m[2][j];
                }
                const float u = 0.5f * cn[0] + 0.5f, v = -0.5f * cn[1] + 0.5f;
                // A normal straight at the camera gives u = v = 0.5 and so texel 32. The clamp
                // catches u = 1, which would give column 64 of a map that ends at 63.
                const RwRGBA e = envTexel(std::clamp(int(u * 64), 0, 63), std::clamp(int(v * 64), 0, 63));
                // The coefficient is rounded to eight bits, as a colour would hold it: 0.5 gives
                // 127.5, rounded to 128. A texel value of 128 then adds 128 * 128 / 255 = 64 to
                // the grey of 60, which makes 124.
                const int k = static_cast<int>(std::lround(c.coef * 255));
                const int expected[3] = {std::min(255, 60 + e.red * k / 255), std::min(255, 60 + e.green * k / 255),
                                         std::min(255, 60 + e.blue * k / 255)};
                const uint32_t pixel = image.At(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
                const int got[3] = {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)};
                for (int ch = 0; ch < 3; ++ch) {
                    worst = std::max(worst, std::abs(got[ch] - expected[ch]));
                }
                ++checked;
            }
        }
        // Without this check a picture in which no ray qualified would pass with a worst error of
        // 0.
        EXPECT_GT(checked, 500);
        // Texels are 4 levels apart and the facets bend the normals slightly.
        EXPECT_LE(worst, 12) << "profile " << static_cast<int>(c.profile) << " coefficient " << c.coef;
    }
}

// A cube environment map is looked up by the world-space reflection of the view ray: each face
// of a cube of solid faces shows where the reflection's largest component points.
TEST_F(MatFXTest, CubeEnvironmentMapShowsTheFaceTheReflectionPointsAt)
{
    // Red steps by 35 from face to face, far more than the tolerance of 3, and blue differs
    // between the two faces of an axis.
    auto faceColour = [](int face) {
        return RwRGBA{static_cast<RwUInt8>(30 + 35 * face), static_cast<RwUInt8>(190 - 30 * face),
                      static_cast<RwUInt8>(face % 2 ? 150 : 20), 255};
    };
    // The raster is made without storage, because the cube texture created on the next line
    // supplies it.
    RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888 | rwRASTERDONTALLOCATE);
    ASSERT_TRUE(RwD3D9CubeRasterCreateTexture(raster, gfx::FMT_X8R8G8B8, 1));
    for (RwInt32 face = 0; face < 6; ++face) {
        // The face has to be chosen before locking, since the lock gives the pixels of the
        // selected face. After the loop the selection goes back to face 0.
        RwD3D9RasterSetCubeFace(raster, face);
        auto *const pixels = reinterpret_cast<RwUInt32 *>(RwRasterLock(raster, 0, rwRASTERLOCKWRITE));
        const RwRGBA c = faceColour(face);
        for (int i = 0; i < 64; ++i) {
            pixels[i] = 0xFF000000u | RwUInt32(c.red) << 16 | RwUInt32(c.green) << 8 | c.blue;
        }
        RwRasterUnlock(raster);
    }
    RwD3D9RasterSetCubeFace(raster, 0);
    RwTexture *const env = RwTextureCreate(raster);
    // This texture was not made by MakeTexture, so it is entered in the list by hand for the
    // fixture to release.
    textures.push_back(env);
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    SphereMesh(1.5f, 32, 48, &vertices, &triangles);
    for (BuildVertex &v : vertices) {
        v.prelit = {60, 60, 60, 255};
    }
    RpMaterial *const m = RpMaterialCreate();
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP);
    RpMaterialEffectsSetupEnvMap(m, env, nullptr, 0, 1.0f);
    RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYNORMALS);
    RpMaterialDestroy(m);
    RpMaterialEffectsAtomicEnable(FirstAtomic(AddClump(g)));
    RpGeometryDestroy(g);
    const gfx::Image image = Frame();
    int checked = 0, wrong = 0;
    bool seen[6] = {};
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            RwV3d o, d;
            PixelRay(px, py, &o, &d);
            const float b = RwV3dDotProduct(&o, &d), cc = RwV3dDotProduct(&o, &o) - 1.5f * 1.5f;
            const float disc = b * b - cc;
            if (disc < 0.3f) {
                continue;
            }
            const float t = -b - std::sqrt(disc);
            const RwV3d n = {(o.x + t * d.x) / 1.5f, (o.y + t * d.y) / 1.5f, (o.z + t * d.z) / 1.5f};
            const float dn = RwV3dDotProduct(&d, &n);
            // This is the mirror formula d - 2(d.n)n. A ray (0, 0, 1) that meets the normal (0, 0,
            // -1) has d.n = -1 and comes straight back as (0, 0, -1).
            const float r[3] = {d.x - 2 * dn * n.x, d.y - 2 * dn * n.y, d.z - 2 * dn * n.z};
            int axis = 0;
            for (int a = 1; a < 3; ++a) {
                axis = std::abs(r[a]) > std::abs(r[axis]) ? a : axis;
            }
            // Leave out pixels near a cube edge, where the facets may tip the reflection over.
            bool clear = true;
            for (int a = 0; a < 3; ++a) {
                // The largest component must exceed both others by a quarter. With 0.7 against 0.6
                // the bound is 0.75, so the pixel is skipped.
                clear = clear && (a == axis || std::abs(r[axis]) > 1.25f * std::abs(r[a]));
            }
            if (!clear) {
                continue;
            }
            // The faces are numbered +x, -x, +y, -y, +z, -z, so a reflection mostly along -y has
            // axis 1 and gives 2 * 1 + 1 = 3.
            const int face = 2 * axis + (r[axis] < 0 ? 1 : 0);
            seen[face] = true;
            const RwRGBA e = faceColour(face);
            const int expected[3] = {std::min(255, 60 + e.red), std::min(255, 60 + e.green),
                                     std::min(255, 60 + e.blue)};
            const uint32_t pixel = image.At(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
            const int got[3] = {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)};
            int worst = 0;
            for (int ch = 0; ch < 3; ++ch) {
                worst = std::max(worst, std::abs(got[ch] - expected[ch]));
            }
            wrong += worst > 3 ? 1 : 0;
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
    // At most one pixel in fifty, 2 percent, may show the wrong face.
    EXPECT_LE(wrong * 50, checked) << wrong << " of " << checked;
    // Seen from the front, the sphere reflects at least the faces behind, left, right, up and down.
    EXPECT_GE(std::count(std::begin(seen), std::end(seen), true), 5);
}

// World sectors take the effects too: a flat, prelit, environment-mapped square sector facing
// the camera reflects the middle texel of the sphere map everywhere.
TEST_F(MatFXTest, EnvironmentMappedWorldSectorMatchesTheReference)
{
    for (gfx::ProfileKind profile : {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full}) {
        Reopen(profile);
        auto envTexel = [](int x, int y) {
            return RwRGBA{static_cast<RwUInt8>(x * 4), static_cast<RwUInt8>(y * 4), 100, 255};
        };
        RwTexture *const env = MakeTexture("sky", 64, 64, envTexel);
        // The upper corner comes first and the lower one second, as in the tight bounding box
        // below.
        RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        RpWorld *const level = RpWorldCreate(&box);
        // The flags say which vertex arrays the world has. They are in place before the sector is
        // created, whose normals and prelit colours are then filled in.
        level->flags = rpWORLDPOSITIONS | rpWORLDPRELIT | rpWORLDNORMALS;
        RpMaterial *const m = RpMaterialCreate();
        RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP);
        RpMaterialEffectsSetupEnvMap(m, env, nullptr, 0, 1.0f);
        // The list takes a reference of its own and puts the material in slot 0, the index both
        // triangles use.
        RpMaterialListAppendMaterial(&level->matList, m);
        RpMaterialDestroy(m);
        RpWorldSector *const sector = rpWorldSectorCreate(level, 4, 2);
        const RwV3d corners[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
        for (int i = 0; i < 4; ++i) {
            sector->vertices[i] = corners[i];
            // Normals are stored as signed bytes, so -127 stands for -1 along z, towards the
            // camera.
            sector->normals[i] = RpVertexNormal{0, 0, -127, 0};
            sector->preLitLum[i] = RwRGBA{60, 60, 60, 255};
        }
        sector->triangles[0] = RpTriangle{{0, 1, 2}, 0};
        sector->triangles[1] = RpTriangle{{1, 3, 2}, 0};
        sector->tightBoundingBox = RwBBox{{1, 1, 0}, {-1, -1, 0}};
        // The sector must hang in the world's tree before the meshes are built, since the builder
        // is given the world and not the sector.
        ASSERT_NE(rpWorldSetTree(level, reinterpret_cast<RpSector *>(sector)), nullptr);
        ASSERT_TRUE(rpWorldBuildSectorMeshes(level));
        RpMaterialEffectsWorldSectorEnable(sector);
        // The camera is moved from the fixture's world to this one for a single picture. It goes
        // back before the level is destroyed, so that the fixture finds it where it expects it.
        RpWorldRemoveCamera(world, camera);
        RpWorldAddCamera(level, camera);
        Begin({0, 0, 0, 255});
        RpWorldRender(level);
        const gfx::Image image = End();
        RpWorldRemoveCamera(level, camera);
        RpWorldAddCamera(world, camera);
        RpWorldDestroy(level);
        // The normal gives u = v = 0.5, the corner between texels 31 and 32. Texel 32 has red and
        // green of 128, so 60 + 128 = 188 is expected, and 60 + 100 = 160 for blue.
        const RwRGBA e = envTexel(32, 32);
        const int expected[3] = {60 + e.red, 60 + e.green, std::min(255, 60 + e.blue)};
        float cx, cy;
        Project({0, 0, 0}, &cx, &cy);
        int worst = 0;
        // A block of 17 by 17 pixels around the projected centre is compared, since a flat square
        // should show one colour throughout.
        for (int dy = -8; dy <= 8; ++dy) {
            for (int dx = -8; dx <= 8; ++dx) {
                const uint32_t pixel = image.At(static_cast<uint32_t>(cx + dx), static_cast<uint32_t>(cy + dy));
                const int got[3] = {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)};
                for (int ch = 0; ch < 3; ++ch) {
                    worst = std::max(worst, std::abs(got[ch] - expected[ch]));
                }
            }
        }
        // One texel either side of the middle of the map: 4 levels apart.
        EXPECT_LE(worst, 5) << static_cast<int>(profile);
        // Outside the square nothing is drawn.
        EXPECT_EQ(image.At(2, 2) & 0xFFFFFF, 0u);
    }
}

TEST_F(MatFXTest, EnvironmentCoefficientZeroDrawsThePlainPass)
{
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    Square({90, 120, 150, 255}, &vertices, &triangles);
    RpMaterial *const m = NewMaterial();
    RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYNORMALS);
    RpAtomic *const atomic = FirstAtomic(AddClump(g));
    RpGeometryDestroy(g);
    RpMaterialEffectsAtomicEnable(atomic);
    // The first picture is taken with the plug-in's pipeline enabled but no effect on the
    // material, so the two pictures differ in the effect alone.
    const gfx::Image plain = Frame();
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP);
    // The map is white, so if anything of it were added, the picture would change clearly.
    RpMaterialEffectsSetupEnvMap(m, Solid("white", {255, 255, 255, 255}), nullptr, 0, 0.0f);
    rpMaterialEffectsD3D9ResetDrawCount();
    const gfx::Image zero = Frame();
    // The environment pass must be left out altogether, not drawn with nothing to add.
    EXPECT_EQ(rpMaterialEffectsD3D9DrawCount(), 1u);
    EXPECT_EQ(plain.pixels, zero.pixels);
    EXPECT_EQ(Channel(zero.At(static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2)), 16), 90);
}

// A dual-textured square of 2 x 2 texel textures: each quarter of the square shows the blend of
// one base texel and one dual texel.
TEST_F(MatFXTest, DualTexturedSquareMatchesTheReference)
{
    // Texel y * 2 + x belongs to quarter q below, with q % 2 as the column and q / 2 as the row.
    // The alphas of the dual texels differ so that the alpha blend is tested at several weights.
    const RwRGBA baseTexels[4] = {{200, 40, 40, 255}, {40, 200, 40, 255}, {40, 40, 200, 255}, {200, 200, 200, 255}};
    const RwRGBA dualTexels[4] = {{255, 128, 0, 255}, {128, 128, 128, 64}, {0, 255, 255, 192}, {64, 32, 255, 16}};
    struct Case {
        RwUInt32 src, dst;
        gfx::ProfileKind profile;
        RwUInt32 draws;
    };
    // The mode pairs stand for multiply (9, 1), alpha blend (5, 6), add (2, 2) and doubled
    // multiply (9, 3). The full profile needs one draw for those it is given; on the minimal one,
    // alpha blend and add need a second pass over the base.
    const Case cases[] = {
        {9, 1, gfx::ProfileKind::Full, 1},    {9, 1, gfx::ProfileKind::Minimal, 1},
        {5, 6, gfx::ProfileKind::Full, 1},    {5, 6, gfx::ProfileKind::Minimal, 2},
        {2, 2, gfx::ProfileKind::Full, 1},    {2, 2, gfx::ProfileKind::Minimal, 2},
        {9, 3, gfx::ProfileKind::Minimal, 1},
    };
    for (const Case &c : cases) {
        Reopen(c.profile);
        RwTexture *const base = MakeTexture("base", 2, 2, [&](int x, int y) { return baseTexels[y * 2 + x]; });
        RwTexture *const dual = MakeTexture("dual", 2, 2, [&](int x, int y) { return dualTexels[y * 2 + x]; });
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        Square({255, 255, 255, 255}, &vertices, &triangles);
        RpMaterial *const m = RpMaterialCreate();
        RpMaterialSetTexture(m, base);
        RpMaterialEffectsSetEffects(m, rpMATFXEFFECTDUAL);
        RpMaterialEffectsSetupDualTexture(m, dual, c.src, c.dst);
        RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED);
        RpMaterialDestroy(m);
        RpMaterialEffectsAtomicEnable(FirstAtomic(AddClump(g, {0, 0, 1})));
        RpGeometryDestroy(g);
        rpMaterialEffectsD3D9ResetDrawCount();
        const gfx::Image image = Frame();
        EXPECT_EQ(rpMaterialEffectsD3D9DrawCount(), c.draws) << c.src << "," << c.dst;
        for (int q = 0; q < 4; ++q) {
            // The sample points are the middles of the quarters. Row 0 of the texture is at the
            // top, so it has the positive y.
            const float wx = q % 2 ? 0.5f : -0.5f, wy = q / 2 ? -0.5f : 0.5f;
            float sx, sy;
            Project({wx, wy, 1}, &sx, &sy);
            const uint32_t pixel = image.At(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy));
            const RwRGBA b = baseTexels[q], x = dualTexels[q];
            const int bc[3] = {b.red, b.green, b.blue}, xc[3] = {x.red, x.green, x.blue};
            const int got[3] = {Channel(pixel, 16), Channel(pixel, 8), Channel(pixel, 0)};
            for (int ch = 0; ch < 3; ++ch) {
                int expected = 0;
                if (c.src == 9 && c.dst == 1) {
                    // Base 200 and dual 128 give 200 * 128 / 255 = 100; the doubled form on the
                    // next branch gives 200.
                    expected = bc[ch] * xc[ch] / 255;
                } else if (c.src == 9 && c.dst == 3) {
                    expected = std::min(255, 2 * bc[ch] * xc[ch] / 255);
                } else if (c.src == 5) {
                    // In quarter 1, red is 40 in the base and 128 in the dual texture with an
                    // alpha of 64: (128 * 64 + 40 * 191) / 255 = 62.
                    expected = (xc[ch] * x.alpha + bc[ch] * (255 - x.alpha)) / 255;
                } else {
                    expected = std::min(255, bc[ch] + xc[ch]);
                }
                // One pass over a base with a dual texture that has alpha: the fragment's alpha
                // (the stages' blend of the two alphas) blends it over the black background.
                if (c.src == 5 && c.profile == gfx::ProfileKind::Full) {
                    // For the same quarter the fragment's alpha is (64 * 64 + 255 * 191) / 255 =
                    // 207, so the 62 darkens to 62 * 207 / 255 = 50 over black.
                    const int a = (x.alpha * x.alpha + 255 * (255 - x.alpha)) / 255;
                    expected = expected * a / 255;
                }
                EXPECT_NEAR(got[ch], expected, 3) << c.src << "," << c.dst << " profile " << static_cast<int>(c.profile)
                                                  << " quarter " << q << " channel " << ch;
            }
        }
    }
}

// The multiply row takes three stages only on a device with exactly three.
TEST_F(MatFXTest, MultiplyUsesTheThreeStageSetupOnlyWithExactlyThreeStages)
{
    for (RwUInt32 stages : {3u, 8u}) {
        // The hook is set before Reopen so that the new device is made with the changed limits. It
        // captures the stage count by value, as it is called from outside this scope.
        tweakProfile = [stages](gfx::Profile &p) {
            p.caps.maxTextureBlendStages = stages;
            p.caps.maxSimultaneousTextures = std::min(stages, 8u);
        };
        Reopen(gfx::ProfileKind::Full);
        EXPECT_EQ(rpMaterialEffectsD3D9Caps()->stageCount, stages);
        std::vector<BuildVertex> vertices;
        std::vector<BuildTriangle> triangles;
        Square({255, 255, 255, 255}, &vertices, &triangles);
        RpMaterial *const m = RpMaterialCreate();
        RpMaterialSetTexture(m, Solid("b", {200, 100, 50, 255}));
        RpMaterialEffectsSetEffects(m, rpMATFXEFFECTDUAL);
        RpMaterialEffectsSetupDualTexture(m, Solid("x", {128, 255, 255, 255}), 9, 1);
        RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED);
        RpMaterialDestroy(m);
        RpMaterialEffectsAtomicEnable(FirstAtomic(AddClump(g, {0, 0, 1})));
        RpGeometryDestroy(g);
        // The log is cleared right before the frame, so that calls made while setting up do not
        // count.
        Device()->Log().Clear();
        const gfx::Image image = Frame();
        const size_t thirdStage =
            Device()->Log().Count("SetTextureStageState", {2, gfx::TSS_COLOROP, gfx::TOP_MODULATE});
        EXPECT_EQ(thirdStage > 0, stages == 3) << stages;
        const uint32_t centre = image.At(static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2));
        // The result must be the same by either path: red is 200 * 128 / 255 = 100, and green is
        // 100 times a full 255, also 100.
        EXPECT_NEAR(Channel(centre, 16), 100, 2);
        EXPECT_NEAR(Channel(centre, 8), 100, 2);
    }
    // The hook is removed so that a later Reopen gets an unchanged profile.
    tweakProfile = nullptr;
}

// Below two texture stages no multitexture path and no pixel shader is taken, whatever the
// device's shader version.
TEST_F(MatFXTest, ADeviceOfOneStageHasNoCapabilityOfTheEffects)
{
    // One and two stages lie on either side of the limit, and all else in the profile stays the
    // same.
    for (const RwUInt32 stages : {1u, 2u}) {
        tweakProfile = [stages](gfx::Profile &p) {
            p.caps.maxTextureBlendStages = stages;
            p.caps.maxSimultaneousTextures = stages;
        };
        Reopen(gfx::ProfileKind::Full);
        // The capabilities are asked for again after each Reopen, since they belong to the device
        // just made.
        const auto *const caps = rpMaterialEffectsD3D9Caps();
        EXPECT_EQ(caps->multiTexture != 0, stages == 2) << stages;
        EXPECT_EQ(caps->multiplyAdd != 0, stages == 2) << stages;
        EXPECT_EQ(caps->modulate2x != 0, stages == 2) << stages;
        EXPECT_EQ(caps->pixelShaders != 0, stages == 2) << stages;
    }
    tweakProfile = nullptr;
}

// With a coefficient of 0 the emboss offsets vanish and the two halves of the relief add up to
// the base colours: the picture is the plain one, through two blended passes on `minimal` and
// the bump pixel shader on `full`. A coefficient of 1 moves the edges of the relief.
TEST_F(MatFXTest, BumpMapWithCoefficientZeroDrawsTheBaseColours)
{
    for (gfx::ProfileKind profile : {gfx::ProfileKind::Minimal, gfx::ProfileKind::Full}) {
        // Picture 0 has no effect, picture 1 the bump map with a coefficient of 0 and picture 2
        // the same with 1.
        gfx::Image pictures[3];
        for (int kind = 0; kind < 3; ++kind) {
            Reopen(profile);
            // The colours change from texel to texel, so a shifted lookup would change the
            // picture.
            RwTexture *const base = MakeTexture("base", 8, 8, [](int x, int y) {
                return RwRGBA{static_cast<RwUInt8>(40 + 25 * x), static_cast<RwUInt8>(200 - 20 * y), 120, 255};
            });
            // Inside this loop `height` is the texture and hides the fixture's picture height of
            // the same name.
            RwTexture *const height = MakeTexture("h", 8, 8, [](int x, int) {
                // The height map is a raised band over columns 2 to 5, so the relief has edges
                // where the height jumps between 0 and 255.
                const RwUInt8 v = x >= 2 && x < 6 ? 255 : 0;
                return RwRGBA{v, v, v, 255};
            });
            std::vector<BuildVertex> vertices;
            std::vector<BuildTriangle> triangles;
            Square({255, 255, 255, 255}, &vertices, &triangles);
            RpMaterial *const m = RpMaterialCreate();
            RpMaterialSetTexture(m, base);
            if (kind > 0) {
                RpMaterialEffectsSetEffects(m, rpMATFXEFFECTBUMPMAP);
                ASSERT_NE(RpMaterialEffectsSetupBumpMap(m, height, cameraFrame, kind == 1 ? 0.0f : 1.0f), nullptr);
            }
            RpGeometry *const g =
                MakeGeometry(vertices, triangles, {m}, rpGEOMETRYPRELIT | rpGEOMETRYTEXTURED | rpGEOMETRYNORMALS);
            RpMaterialDestroy(m);
            RpMaterialEffectsAtomicEnable(FirstAtomic(AddClump(g, {0.3f, 0.2f, 1})));
            RpGeometryDestroy(g);
            rpMaterialEffectsD3D9ResetDrawCount();
            pictures[kind] = Frame();
            if (kind > 0) {
                // The pixel shader needs one draw, and the blended way takes two.
                EXPECT_EQ(rpMaterialEffectsD3D9DrawCount(), profile == gfx::ProfileKind::Full ? 1u : 2u);
            }
        }
        int worst = 0, moved = 0;
        for (uint32_t i = 0; i < pictures[0].pixels.size(); ++i) {
            for (int shift : {16, 8, 0}) {
                // The channels are compared one by one, because a difference of whole pixel words
                // would say nothing about how far apart the colours are.
                worst = std::max(
                    worst, std::abs(Channel(pictures[0].pixels[i], shift) - Channel(pictures[1].pixels[i], shift)));
            }
            // For a coefficient of 1 it is enough that some pixel differs from the plain picture,
            // which shows that the near match above is not due to the effect being ignored.
            moved += pictures[2].pixels[i] != pictures[0].pixels[i] ? 1 : 0;
        }
        EXPECT_LE(worst, 2) << static_cast<int>(profile);
        EXPECT_GT(moved, 0) << static_cast<int>(profile);
    }
}

TEST_F(MatFXTest, UnlitMeshesDrawBlackWhateverTheEffect)
{
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    Square({255, 255, 255, 255}, &vertices, &triangles);
    RpMaterial *const m = NewMaterial();
    RpMaterialEffectsSetEffects(m, rpMATFXEFFECTENVMAP);
    RpMaterialEffectsSetupEnvMap(m, Solid("e", {255, 255, 255, 255}), nullptr, 0, 1.0f);
    // The prelit flag is left out, so the white vertex colours are not used, and the test adds no
    // light. The white environment map at full strength must not brighten the mesh either.
    RpGeometry *const g = MakeGeometry(vertices, triangles, {m}, rpGEOMETRYNORMALS);
    RpMaterialEffectsAtomicEnable(FirstAtomic(AddClump(g)));
    RpGeometryDestroy(g);
    // The background is blue, so a black centre shows that the mesh was drawn and not skipped.
    const gfx::Image image = Frame({0, 0, 255, 255});
    const uint32_t centre = image.At(static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2));
    EXPECT_EQ(centre & 0xFFFFFF, 0u);
}

}  // namespace
}  // namespace world_test
