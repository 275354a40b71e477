// Dictionaries of the "UVAnim" schema and UV animation of materials: the dictionary chunk, name
// lookup, removal, old versions, the UV keyframe chunk, the material extension with its slot
// mask and placeholders, the channel matrices and the short way round for angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/plugin.h"
#include "engine/world/material.h"
#include "tests/engine/world/anim_fixture.h"

namespace {

using anim_test::AnimTest;
using world_test::Bytes;

// Adds to the shared animation fixture what the tests here start from. Scroll makes a small
// animation whose value at a given time is easy to work out, Name makes the fixed-size name field
// of the chunk bytes, and Schema gives the dictionary type the tests create and read. The schema
// also remembers a current dictionary, which outlives a single call, so a test that sets one has
// to destroy it before it ends.
class UVAnimTest : public AnimTest {
protected:
    // One node on the channel, keyframes at 0 and 1 moving the texture by (0, 0) to (u, 0).
    static RpUVAnim *Scroll(const char *name, float u, RwUInt32 channel = 0)
    {
        // One entry per node, and there is one node: the value decides which of the material's UV
        // matrices the animation moves.
        const RwUInt32 channels[1] = {channel};
        // The last argument picks the keyframe scheme; 0 goes with the linear data filled in
        // below. The caller holds the one reference the new animation has and gives it up with
        // RpUVAnimDestroy.
        RpUVAnim *const animation = RpUVAnimCreate(name, 1, 2, 1.0f, channels, 0);
        for (RwInt32 i = 0; i < 2; ++i) {
            auto *const k = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
            k->time = float(i);
            // The first four values are an unrotated, unscaled 2x2 part, the last two the offset.
            // Between the keyframes the offset grows evenly: with u = 2, time 0.25 gives 0.5.
            k->data.linear = RpUVAnimLinearKeyFrameData{{1, 0, 0, 1, i * u, 0}};
            // A keyframe links back to the previous one of its node. The first has nothing before
            // it, so its link stays null.
            k->prevFrame = i ? static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, 0)) : nullptr;
        }
        return animation;
    }

public:
    // Gives the 32 bytes a name takes in a chunk, padded with zeros. A name of 32 characters or
    // more fills the field and leaves no terminator, which the test of the forced ending relies
    // on.
    static Bytes Name(const std::string &name)
    {
        Bytes b;
        for (size_t i = 0; i < 32; ++i) {
            b.u8(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
        }
        return b;
    }
    RtDictType *Schema() { return RpUVAnimGetDictSchema(); }
};

TEST_F(UVAnimTest, AnEmptyDictionaryWritesSixteenBytesAndReadsBackEmpty)
{
    RtDict *const dictionary = RtDictTypeCreateDict(Schema());
    // The size leaves out the dictionary's own chunk header: 12 bytes of struct header and 4 bytes
    // of entry count make 16, while the bytes written below come to 28.
    EXPECT_EQ(RtDictStreamGetSize(dictionary), 16u);
    const Bytes expected = world_test::Chunk(rwID_UVANIMDICT, world_test::Chunk(rwID_STRUCT, Bytes().u32(0)));
    const auto written =
        engine_test::WrittenBytes([&](RwStream *s) { EXPECT_NE(RtDictStreamWrite(dictionary, s), nullptr); });
    EXPECT_EQ(written, expected.v);
    RtDict *const read =
        world_test::ReadBody(expected.v, [&](RwStream *s) { return RtDictTypeStreamReadDict(Schema(), s); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RtDictGetNumEntries(read), 0);
    RtDictDestroy(read);
    RtDictDestroy(dictionary);
}

TEST_F(UVAnimTest, LookupIsExactAndCaseCounts)
{
    RtDict *const dictionary = RtDictTypeCreateDict(Schema());
    RpUVAnim *const flow = Scroll("Flow", 1);
    RtDictAddEntry(dictionary, flow);
    // The dictionary took its own reference when the entry was added, so giving up the creator's
    // leaves the animation alive for the lookups.
    RpUVAnimDestroy(flow);
    // The lookup returns the very object that was added, not a copy.
    EXPECT_EQ(RtDictFindNamedEntry(dictionary, "Flow"), flow);
    EXPECT_EQ(RtDictFindNamedEntry(dictionary, "flow"), nullptr);
    // A name that is merely the beginning of an entry's name does not match either.
    EXPECT_EQ(RtDictFindNamedEntry(dictionary, "Flo"), nullptr);
    RtDictDestroy(dictionary);
}

TEST_F(UVAnimTest, RemovingTheFirstOfThreeEntriesMovesTheLastIntoItsPlace)
{
    RtDict *const dictionary = RtDictTypeCreateDict(Schema());
    RpUVAnim *entries[3] = {Scroll("a", 1), Scroll("b", 1), Scroll("c", 1)};
    for (RpUVAnim *e : entries) {
        RtDictAddEntry(dictionary, e);
        RpUVAnimDestroy(e);
    }
    EXPECT_NE(RtDictRemoveEntry(dictionary, entries[0]), nullptr);
    EXPECT_EQ(RtDictGetNumEntries(dictionary), 2);
    // The last entry fills the gap, so a removal does not keep the order: a, b, c becomes c, b.
    // Code that removes while walking by index has to look at the same index again.
    EXPECT_EQ(static_cast<void **>(dictionary->entries->entries)[0], entries[2]);
    // An entry that is no longer in the dictionary is reported with null.
    EXPECT_EQ(RtDictRemoveEntry(dictionary, entries[0]), nullptr);
    RtDictDestroy(dictionary);
}

TEST_F(UVAnimTest, DestroyingTheCurrentDictionaryLeavesNoneCurrent)
{
    RtDict *const dictionary = RtDictTypeCreateDict(Schema());
    RtDictTypeSetCurrentDict(Schema(), dictionary);
    // Destroying has to clear the schema's current dictionary as well. Otherwise the schema would
    // go on pointing at freed memory, and the next material read would look up its names there.
    RtDictDestroy(dictionary);
    EXPECT_EQ(RtDictTypeGetCurrentDict(Schema()), nullptr);
}

// A schema without a reader for older dictionaries refuses one quietly: no error is posted.
TEST_F(UVAnimTest, ADictionaryOlderThanTheSchemaAcceptsIsRefused)
{
    // Apart from the stamp on the inner struct these are the bytes of a valid empty dictionary, so
    // the version is the one reason left for refusing it.
    const Bytes old = world_test::Chunk(
        rwID_UVANIMDICT, world_test::Chunk(rwID_STRUCT, Bytes().u32(0), RwChunkLibraryStamp(0x35000, 0)));
    EXPECT_EQ(world_test::ReadBody(old.v, [&](RwStream *s) { return RtDictTypeStreamReadDict(Schema(), s); }), nullptr);
    EXPECT_NO_ENGINE_ERROR();
}

// The UV animation chunk: the animation header, a reserved word, the name, eight channels and
// 32 bytes per keyframe ending with the previous keyframe's index.
Bytes UVChunk(const Bytes &name, uint32_t type = rpUVANIMLINEARKEYFRAMETYPEID)
{
    Bytes body;
    // Five words of animation header come first: version, scheme, two keyframes, flags and a
    // duration of 1. The reserved word and the name follow, and the name has to be exactly 32
    // bytes or everything after it shifts.
    body.u32(0x100).u32(type).u32(2).u32(0).f32(1.0f).u32(0).add(name);
    // Eight channel numbers are stored however many nodes there are. The single node of this
    // animation uses the first, channel 1.
    body.i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
    // Time, the six matrix values, then the link. The first keyframe stores -1 because no keyframe
    // comes before it.
    body.f32(0).f32(1).f32(0).f32(0).f32(1).f32(0).f32(0).i32(-1);
    // The second keyframe lies at time 1, moves the texture by 0.5 in u and links to keyframe 0.
    body.f32(1).f32(1).f32(0).f32(0).f32(1).f32(0.5f).f32(0).i32(0);
    return world_test::Chunk(rwID_ANIMANIMATION, body);
}

TEST_F(UVAnimTest, AUVAnimationChunkRoundTripsWithItsNameAndChannels)
{
    const Bytes chunk = UVChunk(UVAnimTest::Name("water"));
    RtAnimAnimation *const animation = world_test::ReadBody(chunk.v, RtAnimAnimationStreamRead);
    ASSERT_NE(animation, nullptr);
    EXPECT_STREQ(RpUVAnimGetName(animation), "water");
    EXPECT_EQ(static_cast<RpUVAnimCustomData *>(animation->customData)->nodeToUVChannelMap[0], 1);
    // Five header words are 20 bytes, two keyframes of 32 make 64, and the reserved word, the name
    // and eight channels make 4 + 32 + 32 = 68. The chunk header is not counted.
    EXPECT_EQ(RtAnimAnimationStreamGetSize(animation), 20 + 2 * 32 + 68);
    const auto written =
        engine_test::WrittenBytes([&](RwStream *s) { EXPECT_TRUE(RtAnimAnimationStreamWrite(animation, s)); });
    // Comparing the bytes also covers what no getter above shows: the reserved word, the padding
    // of the name and the links turned back from pointers into indices.
    EXPECT_EQ(written, chunk.v);
    RpUVAnimDestroy(animation);
}

// A stored link names an earlier keyframe by its index; any other index (past the array, the
// keyframe itself or a later one, negative) is no link.
TEST_F(UVAnimTest, AStoredLinkToNoEarlierKeyframeIsNoLink)
{
    // The link belongs to the third keyframe, index 2, so 0 and 1 are the earlier ones, 2 is the
    // keyframe itself and 5 lies past the array of three.
    const struct {
        int32_t link;
        int target;  // -1: no link
    } cases[] = {{1, 1}, {0, 0}, {2, -1}, {5, -1}, {-2, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        Bytes body;
        body.u32(0x100).u32(rpUVANIMLINEARKEYFRAMETYPEID).u32(3).u32(0).f32(1.0f).u32(0).add(Name("links"));
        body.i32(1).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0).i32(0);
        for (int k = 0; k < 3; ++k) {
            body.f32(0.5f * static_cast<float>(k)).f32(1).f32(0).f32(0).f32(1).f32(0).f32(0);
            // Keyframes 0 and 1 get the ordinary links -1 and 0, so the link under test is the one
            // thing that varies between the cases.
            body.i32(k == 2 ? c.link : k - 1);
        }
        RtAnimAnimation *const animation =
            world_test::ReadBody(world_test::Chunk(rwID_ANIMANIMATION, body).v, RtAnimAnimationStreamRead);
        ASSERT_NE(animation, nullptr);
        const void *const link = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, 2))->prevFrame;
        EXPECT_EQ(link, c.target < 0 ? nullptr : rtANIMGETKEYFRAME(animation, c.target));
        RpUVAnimDestroy(animation);
    }
}

TEST_F(UVAnimTest, AStoredNameIsForcedToEndInsideItsField)
{
    // Thirty-two characters fill the field to its last byte, so the stored name has no terminator
    // of its own.
    const Bytes chunk = UVChunk(Name(std::string(32, 'x')));
    RtAnimAnimation *const animation = world_test::ReadBody(chunk.v, RtAnimAnimationStreamRead);
    ASSERT_NE(animation, nullptr);
    // The last byte gives way to the terminator: 32 stored characters come back as 31.
    EXPECT_EQ(std::strlen(RpUVAnimGetName(animation)), 31u);
    RpUVAnimDestroy(animation);
}

TEST_F(UVAnimTest, ADictionaryEntryOfAnotherSchemeIsRefused)
{
    Bytes hierarchy;
    // The header is well formed and counts no keyframes, but its scheme belongs to hierarchy
    // animation, which a dictionary of this schema cannot hold.
    hierarchy.u32(0x100).u32(rpHANIMSTDKEYFRAMETYPEID).u32(0).u32(0).f32(1.0f);
    const Bytes dictionary = world_test::Chunk(
        rwID_UVANIMDICT,
        world_test::Chunk(rwID_STRUCT, Bytes().u32(1)).add(world_test::Chunk(rwID_ANIMANIMATION, hierarchy)));
    EXPECT_EQ(world_test::ReadBody(dictionary.v, [&](RwStream *s) { return RtDictTypeStreamReadDict(Schema(), s); }),
              nullptr);
}

// A count beyond the entries stored is read on entry by entry until one is missing; the
// stream's own error says why the dictionary is refused.
TEST_F(UVAnimTest, ADictionaryCountingMoreEntriesThanItHoldsIsReadUntilAnEntryIsMissing)
{
    // Two entries are stored. A count of 3 runs out one entry later, and the largest count shows
    // that the reader does not depend on having room for that many entries beforehand.
    for (const uint32_t count : {3u, 0xFFFFFFFFu}) {
        const Bytes dictionary = world_test::Chunk(rwID_UVANIMDICT, world_test::Chunk(rwID_STRUCT, Bytes().u32(count))
                                                                        .add(UVChunk(Name("a")))
                                                                        .add(UVChunk(Name("b"))));
        EXPECT_EQ(
            world_test::ReadBody(dictionary.v, [&](RwStream *s) { return RtDictTypeStreamReadDict(Schema(), s); }),
            nullptr)
            << count;
        const RwError error = engine_test::TakeError();
        // A short-read error carrying the count would mean that the count itself had been refused
        // up front. The error has to come from the attempt to read the third entry instead.
        EXPECT_NE(error.errorCode, RwErrorMakeCode(rwERRORREADSHORT, count)) << count;
    }
}

TEST_F(UVAnimTest, CreatingWithAnUnknownSchemeGivesNothing)
{
    const RwUInt32 channels[1] = {0};
    // All arguments but the last are those of a valid animation; 2 names no keyframe scheme.
    EXPECT_EQ(RpUVAnimCreate("x", 1, 2, 1.0f, channels, 2), nullptr);
}

// The material extension: one sub-chunk 0x135 holding a struct of the mask and the names.
Bytes MaterialExtension(uint32_t mask, const std::vector<std::string> &names)
{
    // Bit i of the mask stands for slot i. The names follow in slot order, one per set bit, so the
    // caller has to pass as many names as the mask has bits.
    Bytes body = Bytes().u32(mask);
    for (const std::string &n : names) {
        Bytes padded;
        for (size_t i = 0; i < 32; ++i) {
            padded.u8(i < n.size() ? static_cast<uint8_t>(n[i]) : 0);
        }
        body.add(padded);
    }
    return world_test::Chunk(rwID_EXTENSION,
                             world_test::Chunk(rwID_UVANIMPLUGIN, world_test::Chunk(rwID_STRUCT, body)));
}

// Reads the extension into a fresh material through the material plugin registry. On success the
// caller owns the material; if the registry refuses the bytes, the material is destroyed and null
// comes back.
RpMaterial *ReadExtension(const Bytes &bytes)
{
    RpMaterial *const material = RpMaterialCreate();
    // The memory block wants a pointer to non-const bytes, though the stream is opened for
    // reading. It refers to the caller's buffer, which has to stay until the stream is closed.
    RwMemory memory = {const_cast<RwUInt8 *>(bytes.v.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    const bool read = RwPluginRegistryReadDataChunks(RpMaterialGetPluginRegistry(), stream, material) != nullptr;
    RwStreamClose(stream, nullptr);
    if (!read) {
        RpMaterialDestroy(material);
        return nullptr;
    }
    return material;
}

TEST_F(UVAnimTest, AMaskOfFiveFillsSlotsZeroAndTwoAndWritesTheSameBytes)
{
    // 0x05 is binary 101, so the first name belongs to slot 0 and the second to slot 2, with slot
    // 1 left empty.
    const Bytes extension = MaterialExtension(0x05, {"first", "second"});
    RpMaterial *const material = ReadExtension(extension);
    ASSERT_NE(material, nullptr);
    for (RwUInt32 slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(RpUVAnimMaterialGetInterpolator(material, slot) != nullptr, slot == 0 || slot == 2) << slot;
    }
    EXPECT_TRUE(RpUVAnimMaterialHasAnims(material));
    // 12 bytes of plugin header, 16 for the struct header and the mask, and two names of 32 bytes.
    // The outer extension header is not part of the size.
    EXPECT_EQ(RwPluginRegistryGetSize(RpMaterialGetPluginRegistry(), material), 12 + 16 + 64);
    const auto written = engine_test::WrittenBytes([&](RwStream *s) {
        EXPECT_NE(RwPluginRegistryWriteDataChunks(RpMaterialGetPluginRegistry(), s, material), nullptr);
    });
    // Neither name is in a dictionary, so the placeholders have to remember the names they stand
    // for; otherwise writing the material would lose them.
    EXPECT_EQ(written, extension.v);
    RpMaterialDestroy(material);
}

TEST_F(UVAnimTest, MissingNamesGetPlaceholdersThatLeaveTheTextureWhereItIs)
{
    RpMaterial *const material = ReadExtension(MaterialExtension(0x01, {"nowhere"}));
    ASSERT_NE(material, nullptr);
    RpUVAnimMaterialAddAnimTime(material, 0.5f);
    // Adding time moves the interpolators on; the channel matrices follow when the interpolators
    // are applied. Reading a matrix before this step would show an older state.
    RpUVAnimMaterialApplyInterpolators(material);
    const RwMatrix *const m = RpUVAnimMaterialGetUVTransformMatrix(material, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->right.x, 1.0f);
    EXPECT_FLOAT_EQ(m->up.y, 1.0f);
    EXPECT_FLOAT_EQ(m->pos.x, 0.0f);
    // A channel that no animation of the material drives has no matrix, so a caller has to expect
    // null.
    EXPECT_EQ(RpUVAnimMaterialGetUVTransformMatrix(material, 1), nullptr);
    RpMaterialDestroy(material);
}

TEST_F(UVAnimTest, NamesFoundInTheCurrentDictionaryPlayThatAnimation)
{
    RtDict *const dictionary = RtDictTypeCreateDict(Schema());
    RpUVAnim *const scroll = Scroll("scroll", 2.0f);
    RtDictAddEntry(dictionary, scroll);
    RpUVAnimDestroy(scroll);
    // Names are looked up while the extension is read, so the dictionary has to be current before
    // that.
    RtDictTypeSetCurrentDict(Schema(), dictionary);
    RpMaterial *const material = ReadExtension(MaterialExtension(0x01, {"scroll"}));
    ASSERT_NE(material, nullptr);
    // The dictionary goes; the material keeps the animation alive.
    RtDictDestroy(dictionary);
    RpUVAnimMaterialAddAnimTime(material, 0.25f);
    RpUVAnimMaterialApplyInterpolators(material);
    // A quarter of the way to an offset of 2 is 0.5. A placeholder would have left it at 0.
    EXPECT_FLOAT_EQ(RpUVAnimMaterialGetUVTransformMatrix(material, 0)->pos.x, 0.5f);
    EXPECT_STREQ(RpUVAnimGetName(RpUVAnimMaterialGetInterpolator(material, 0)->pCurrentAnim), "scroll");
    RpMaterialDestroy(material);
}

TEST_F(UVAnimTest, AClonedMaterialAnimatesLikeItsSource)
{
    RpMaterial *const material = RpMaterialCreate();
    // Channel 1 and slot 3 differ on purpose: the slot says where the interpolator is kept, the
    // channel which matrix it moves.
    RpUVAnim *const scroll = Scroll("scroll", 2.0f, 1);
    ASSERT_NE(RpUVAnimMaterialSetAnim(material, scroll, 3), nullptr);
    RpUVAnimDestroy(scroll);
    RpUVAnimMaterialAddAnimTime(material, 0.5f);
    RpMaterial *const clone = RpMaterialClone(material);
    ASSERT_NE(clone, nullptr);
    // The interpolators are applied on the clone alone. Its offset of 2 * 0.5 = 1 therefore shows
    // that the clone has a matrix of its own and took over the time added before cloning.
    RpUVAnimMaterialApplyInterpolators(clone);
    ASSERT_NE(RpUVAnimMaterialGetUVTransformMatrix(clone, 1), nullptr);
    EXPECT_FLOAT_EQ(RpUVAnimMaterialGetUVTransformMatrix(clone, 1)->pos.x, 1.0f);
    EXPECT_EQ(RpUVAnimMaterialGetUVTransformMatrix(clone, 0), nullptr);
    RpMaterialDestroy(clone);
    RpMaterialDestroy(material);
}

// The clone plays on from where its source stands: both advanced alike stay in step.
TEST_F(UVAnimTest, AClonedMaterialTakesItsSourcesPlaybackTime)
{
    RpMaterial *const material = RpMaterialCreate();
    RpUVAnim *const scroll = Scroll("scroll", 2.0f);
    ASSERT_NE(RpUVAnimMaterialSetAnim(material, scroll, 0), nullptr);
    RpUVAnimDestroy(scroll);
    RpUVAnimMaterialAddAnimTime(material, 0.5f);
    RpMaterial *const clone = RpMaterialClone(material);
    ASSERT_NE(clone, nullptr);
    EXPECT_FLOAT_EQ(RtAnimInterpolatorGetCurrentTime(RpUVAnimMaterialGetInterpolator(clone, 0)), 0.5f);
    // Both go from 0.5 to 0.75, which gives an offset of 2 * 0.75 = 1.5. A clone starting at 0
    // would show 0.5.
    for (RpMaterial *m : {material, clone}) {
        RpUVAnimMaterialAddAnimTime(m, 0.25f);
        RpUVAnimMaterialApplyInterpolators(m);
    }
    ASSERT_NE(RpUVAnimMaterialGetUVTransformMatrix(clone, 0), nullptr);
    EXPECT_FLOAT_EQ(RpUVAnimMaterialGetUVTransformMatrix(material, 0)->pos.x, 1.5f);
    EXPECT_FLOAT_EQ(RpUVAnimMaterialGetUVTransformMatrix(clone, 0)->pos.x, 1.5f);
    RpMaterialDestroy(clone);
    RpMaterialDestroy(material);
}

// Reads the count from the custom data of a UV animation. The caller has to hold a reference
// itself, or the animation may already be gone.
RwInt32 References(const RpUVAnim *animation)
{
    return static_cast<const RpUVAnimCustomData *>(animation->customData)->refCount;
}

// A material has eight slots and plays only UV animations.
TEST_F(UVAnimTest, SlotsPastTheEighthAndOtherAnimationsAreRefused)
{
    RpMaterial *const material = RpMaterialCreate();
    RpUVAnim *const scroll = Scroll("scroll", 2.0f);
    RtAnimAnimation *const skeletal = RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, 2, 0, 1.0f);
    ASSERT_NE(skeletal, nullptr);
    // One node playing from time 0 to 1: an animation an interpolator could play.
    auto *const keys = static_cast<RpHAnimKeyFrame *>(skeletal->pFrames);
    keys[0] = RpHAnimKeyFrame{nullptr, 0.0f, {{0, 0, 0}, 1}, {0, 0, 0}};
    keys[1] = RpHAnimKeyFrame{&keys[0], 1.0f, {{0, 0, 0}, 1}, {0, 0, 0}};
    RtAnimInterpolator *const interpolator = RtAnimInterpolatorCreate(1, 32);
    // 8 is the first slot out of range, and 0xFFFFFFFF would pass for -1 if the check were made on
    // a signed number.
    for (RwUInt32 slot : {8u, 9u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(RpUVAnimMaterialSetAnim(material, scroll, slot), nullptr);
        EXPECT_EQ(RpUVAnimMaterialSetInterpolator(material, interpolator, slot), nullptr);
        EXPECT_EQ(RpUVAnimMaterialGetInterpolator(material, slot), nullptr);
    }
    // Slot 0 is valid and free, so the refusal is due to the animation's scheme alone.
    EXPECT_EQ(RpUVAnimMaterialSetAnim(material, skeletal, 0), nullptr);
    EXPECT_FALSE(RpUVAnimMaterialHasAnims(material));
    // The refused calls above took no reference; the one left is the test's own.
    EXPECT_EQ(References(scroll), 1);
    ASSERT_NE(RpUVAnimMaterialSetAnim(material, scroll, 7), nullptr);
    EXPECT_NE(RpUVAnimMaterialGetInterpolator(material, 7), nullptr);
    EXPECT_EQ(References(scroll), 2);
    RpMaterialDestroy(material);
    EXPECT_EQ(References(scroll), 1);
    // The material refused the interpolator, so it still belongs to the test and did not go with
    // the material.
    RtAnimInterpolatorDestroy(interpolator);
    RtAnimAnimationDestroy(skeletal);
    RpUVAnimDestroy(scroll);
}

// Setting an animation on a slot in use lets go of the interpolator there and of its
// animation's reference.
TEST_F(UVAnimTest, SettingAnAnimationOnAUsedSlotReleasesTheOneBefore)
{
    RpMaterial *const material = RpMaterialCreate();
    RpUVAnim *const first = Scroll("first", 1.0f);
    RpUVAnim *const second = Scroll("second", 2.0f);
    ASSERT_NE(RpUVAnimMaterialSetAnim(material, first, 2), nullptr);
    EXPECT_EQ(References(first), 2);
    ASSERT_NE(RpUVAnimMaterialSetAnim(material, second, 2), nullptr);
    // Back to the test's own reference: the slot gave up the one it held on the first animation.
    EXPECT_EQ(References(first), 1);
    EXPECT_EQ(References(second), 2);
    EXPECT_EQ(RpUVAnimMaterialGetInterpolator(material, 2)->pCurrentAnim, second);
    RpMaterialDestroy(material);
    EXPECT_EQ(References(second), 1);
    RpUVAnimDestroy(first);
    RpUVAnimDestroy(second);
}

// Matrix blocks of the engine's matrices that cannot be had.
void *NoMatrixBlocks(size_t size, RwMemoryHint hint)
{
    // A request with exactly this hint fails and all others go to malloc, so the call under test
    // fails at the matrix and not at some other allocation.
    return hint == (rwMEMHINTDUR_EVENT | 0x0D) ? nullptr : std::malloc(size);
}

// When the channel matrix cannot be made the call fails and the slot keeps what it had: no
// new interpolator, no reference taken.
TEST_F(UVAnimTest, AnAnimationWhoseMatricesCannotBeMadeLeavesTheSlotAsItWas)
{
    RpMaterial *const material = RpMaterialCreate();
    RpUVAnim *const base = Scroll("base", 1.0f, 0);
    // The base animation uses channel 0, which has its matrix already. This one uses channel 1, so
    // setting it needs a new matrix.
    RpUVAnim *const second = Scroll("second", 2.0f, 1);
    ASSERT_NE(RpUVAnimMaterialSetAnim(material, base, 0), nullptr);
    ASSERT_NE(RpUVAnimMaterialSetAnim(material, base, 2), nullptr);
    RtAnimInterpolator *const before[3] = {RpUVAnimMaterialGetInterpolator(material, 0), nullptr,
                                           RpUVAnimMaterialGetInterpolator(material, 2)};
    RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
    const RwMemoryFunctions saved = *functions;
    functions->rwmalloc = NoMatrixBlocks;
    std::vector<RwMatrix *> taken;  // every matrix left, so that the next one needs a block
    // Matrices can still come from blocks obtained earlier, so these are used up first. The limit
    // ends the loop should matrices keep coming.
    for (RwMatrix *m = RwMatrixCreate(); m && taken.size() < 100000; m = RwMatrixCreate()) {
        taken.push_back(m);
    }
    for (RwUInt32 slot : {1u, 2u}) {  // empty, and in use by the base animation
        SCOPED_TRACE(slot);
        EXPECT_EQ(RpUVAnimMaterialSetAnim(material, second, slot), nullptr);
        EXPECT_EQ(References(second), 1);
        for (RwUInt32 s = 0; s < 3; ++s) {
            EXPECT_EQ(RpUVAnimMaterialGetInterpolator(material, s), before[s]) << s;
        }
        // One reference is the test's own and two belong to slots 0 and 2, so the failed call did
        // not release the animation already in slot 2.
        EXPECT_EQ(References(base), 3);
    }
    *functions = saved;
    // The matrices go back once the engine's own memory functions are in place again.
    for (RwMatrix *m : taken) {
        RwMatrixDestroy(m);
    }
    EXPECT_NE(RpUVAnimMaterialGetUVTransformMatrix(material, 0), nullptr);
    EXPECT_EQ(RpUVAnimMaterialGetUVTransformMatrix(material, 1), nullptr);
    RpMaterialDestroy(material);
    EXPECT_EQ(References(base), 1);
    RpUVAnimDestroy(base);
    RpUVAnimDestroy(second);
}

TEST_F(UVAnimTest, AParameterisedAngleTurnsTheShortWayRound)
{
    RpUVAnimKeyFrame a = {nullptr, 0, {}};
    RpUVAnimKeyFrame b = {&a, 1, {}};
    a.data.param = RpUVAnimParamKeyFrameData{3.0f, 1, 1, 0, 0, 0};
    b.data.param = RpUVAnimParamKeyFrameData{-3.0f, 1, 1, 0, 0, 0};
    RpUVAnimInterpFrame out = {};
    // Time 1 is the second keyframe itself. The result is 3 + (2 pi - 6), about 3.283, which is
    // the same direction as -3 but reached by a small turn forwards.
    RpUVAnimParamKeyFrameInterpolate(&out, &a, &b, 1.0f, nullptr);
    const float pi = std::acos(-1.0f);
    EXPECT_NEAR(out.data.param.theta - 3.0f, 2 * pi - 6.0f, 1e-5);  // about 0.28, not -6
    // Both schemes share the keyframe's storage, so the first linear value is the angle set above,
    // now blended as a plain number.
    RpUVAnimLinearKeyFrameInterpolate(&out, &a, &b, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(out.data.linear.uv[0], -3.0f);  // the linear scheme takes no short way
}

}  // namespace
