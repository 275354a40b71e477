// Materials and material lists: their chunks byte for byte, reading back, references, list
// growth and the refusal of malformed lists.
#include <gtest/gtest.h>

#include "engine/core/pipeline.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "world_fixture.h"

namespace {

using engine_test::WrittenBytes;
using world_test::Bytes;
using world_test::Chunk;
using world_test::NoExtension;
using world_test::ReadBody;

// Adds no state or set-up to the world fixture; tests that need a plug-in of their own use
// MaterialClaimTest instead, which overrides RegisterPlugins.
class MaterialTest : public world_test::WorldTest {};

// The material chunk of an untextured material without plug-in data.
Bytes MaterialChunk(RwRGBA colour, float ambient, float specular, float diffuse)
{
    // The record is 28 bytes: a zero word, four colour bytes, two more words and three floats (4 +
    // 4 + 8 + 12). The last word before the floats is the texture flag, zero here;
    // MissingTextureLoadsWithoutTexture sets it to 1.
    Bytes record;
    record.u32(0).u8(colour.red).u8(colour.green).u8(colour.blue).u8(colour.alpha).u32(0).u32(0);
    record.f32(ambient).f32(specular).f32(diffuse);
    return Chunk(rwID_MATERIAL, Chunk(rwID_STRUCT, record).add(NoExtension()));
}

// The caller owns the one reference and must destroy the material. The surface properties keep
// their default of 1, which the list test counts on when it compares chunks.
RpMaterial *Material(RwRGBA colour)
{
    RpMaterial *const material = RpMaterialCreate();
    material->color = colour;
    return material;
}

TEST_F(MaterialTest, CreatedOpaqueWhiteWithTheDefaultSurface)
{
    RpMaterial *const material = RpMaterialCreate();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->refCount, 1);
    EXPECT_EQ(material->texture, nullptr);
    EXPECT_EQ(material->color.red, 255);
    EXPECT_EQ(material->color.alpha, 255);
    EXPECT_EQ(material->surfaceProps.ambient, 1.0f);
    // The count goes to 2, so the material may still be read after the first destroy. The second
    // destroy drops the last reference, after which nothing may touch it.
    RpMaterialAddRef(material);
    RpMaterialDestroy(material);
    EXPECT_EQ(material->refCount, 1);  // the first destroy only drops a reference
    RpMaterialDestroy(material);
}

TEST_F(MaterialTest, ChunkBytesAndReadBack)
{
    RpMaterial *const material = Material({10, 20, 30, 40});
    // Three different values show up swapped fields, and being powers of two they are exact in a
    // float, so they can be compared with EXPECT_EQ after the round trip.
    material->surfaceProps = {0.5f, 0.25f, 0.125f};
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMaterialStreamWrite(material, s), nullptr); });
    EXPECT_EQ(bytes, MaterialChunk({10, 20, 30, 40}, 0.5f, 0.25f, 0.125f).v);
    // The reported size covers the body alone, so the material's own chunk header is added before
    // comparing.
    EXPECT_EQ(RpMaterialStreamGetSize(material) + rwCHUNKHEADERSIZE, bytes.size());
    RpMaterial *const again = ReadBody(bytes, RpMaterialStreamRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->color.blue, 30);
    EXPECT_EQ(again->color.alpha, 40);
    EXPECT_EQ(again->surfaceProps.diffuse, 0.125f);
    RpMaterialDestroy(again);
    RpMaterialDestroy(material);
}

// A 16-byte struct leaves the surface properties zero; the header reader reports them as 1.
TEST_F(MaterialTest, ShortStructLeavesSurfaceZeroWhileTheHeaderReaderSaysOne)
{
    Bytes record;
    // Four words make 16 bytes: the record stops just before the three floats.
    record.u32(0).u8(1).u8(2).u8(3).u8(4).u32(0).u32(0);
    const Bytes chunk = Chunk(rwID_MATERIAL, Chunk(rwID_STRUCT, record).add(NoExtension()));
    RpMaterial *const material = ReadBody(chunk.v, RpMaterialStreamRead);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->surfaceProps.ambient, 0.0f);
    EXPECT_EQ(material->surfaceProps.specular, 0.0f);
    EXPECT_EQ(material->surfaceProps.diffuse, 0.0f);
    RpMaterialDestroy(material);

    RpMaterialChunkInfo info;
    RwInt32 size = 0;
    ASSERT_NE(ReadBody(chunk.v, [&](RwStream *s) { return RpMaterialStreamReadHeader(s, &info, &size); }), nullptr);
    // The size reported is that of the full record, 28, although this struct holds 16 bytes.
    EXPECT_EQ(size, 28);
    EXPECT_EQ(info.surfaceProps.ambient, 1.0f);
    EXPECT_EQ(info.surfaceProps.diffuse, 1.0f);
    // The colour does come from the stream, so the ones above are not a wholly default record.
    EXPECT_EQ(info.color.green, 2);
}

// A struct longer than 28 bytes has its surplus skipped: the extension chunk is still found.
TEST_F(MaterialTest, LongStructIsSkipped)
{
    Bytes record;
    // The record is 32 bytes. If the last word were left unread, it would be taken for the start
    // of the next chunk header.
    record.u32(0).u8(1).u8(2).u8(3).u8(4).u32(0).u32(0).f32(0.5f).f32(0.5f).f32(0.5f).u32(0xDEADBEEF);
    const Bytes chunk = Chunk(rwID_MATERIAL, Chunk(rwID_STRUCT, record).add(NoExtension()));
    RpMaterial *const material = ReadBody(chunk.v, RpMaterialStreamRead);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->surfaceProps.specular, 0.5f);
    RpMaterialDestroy(material);
}

TEST_F(MaterialTest, MissingTextureLoadsWithoutTexture)
{
    Bytes record;
    // The fourth word is 1, which announces the texture chunk that follows the struct.
    record.u32(0).u32(0xFFFFFFFF).u32(0).u32(1).f32(1.0f).f32(1.0f).f32(1.0f);
    Bytes texture = Chunk(rwID_STRUCT, Bytes().u32(0x1102));
    // The four letters are followed by four zero bytes, which end the name and keep the string's
    // length a multiple of four.
    texture.add(Chunk(rwID_STRING, Bytes().u8('n').u8('o').u8('n').u8('e').u32(0)));
    texture.add(Chunk(rwID_STRING, Bytes().u32(0))).add(NoExtension());
    const Bytes chunk =
        Chunk(rwID_MATERIAL, Chunk(rwID_STRUCT, record).add(Chunk(rwID_TEXTURE, texture)).add(NoExtension()));
    RpMaterial *const material = ReadBody(chunk.v, RpMaterialStreamRead);
    ASSERT_NE(material, nullptr);
    // A texture that cannot be found does not fail the material: it loads with a null texture, and
    // nothing in this test creates one by that name.
    EXPECT_EQ(material->texture, nullptr);
    RpMaterialDestroy(material);
}

TEST_F(MaterialTest, SettingTheSameTextureKeepsItsReferences)
{
    // No raster is needed, since the test looks at reference counts alone.
    RwTexture *const texture = RwTextureCreate(nullptr);
    RpMaterial *const material = RpMaterialCreate();
    RpMaterialSetTexture(material, texture);
    // One reference is the test's own and one the material's. Setting the same texture again must
    // neither add one nor drop one.
    EXPECT_EQ(texture->refCount, 2);
    RpMaterialSetTexture(material, texture);
    EXPECT_EQ(texture->refCount, 2);
    RpMaterial *const clone = RpMaterialClone(material);
    EXPECT_EQ(texture->refCount, 3);
    // Both materials give back their reference, 3 to 1, which leaves the test's own for the final
    // destroy.
    RpMaterialDestroy(clone);
    RpMaterialDestroy(material);
    EXPECT_EQ(texture->refCount, 1);
    RwTextureDestroy(texture);
}

// Materials a plug-in's pipeline renders carry the pipeline-claim entry; after loading, the
// plug-in is asked to claim the material with the pipeline's data word.
class MaterialClaimTest : public world_test::WorldTest {
protected:
    static constexpr RwUInt32 kOwner = 0x120;
    // The callback gets no context pointer, so it leaves its findings in static members. They
    // outlive a test, so one that expects no claim has to clear them first.
    inline static void *claimed = nullptr;
    inline static RwInt32 claimData = 0;

    static RwBool Claim(void *object, RwInt32, RwInt32, RwInt32 extraData)
    {
        claimed = object;
        claimData = extraData;
        return 1;
    }
    void RegisterPlugins() override
    {
        // The base plug-ins are registered first. The owner is then registered with a size of 0,
        // so it takes an id without any data in the material, and the claim callback is attached
        // to that id.
        WorldTest::RegisterPlugins();
        ASSERT_GE(RpMaterialRegisterPlugin(0, kOwner, nullptr, nullptr, nullptr), 0);
        ASSERT_GE(RpMaterialSetStreamClaimCallBack(kOwner, Claim), 0);
    }
};

TEST_F(MaterialClaimTest, PipelineOfAPlugInIsClaimedAgain)
{
    RxPipeline *const pipeline = RxPipelineCreate();
    ASSERT_NE(pipeline, nullptr);
    RpMaterial *const material = Material({1, 2, 3, 255});
    material->surfaceProps = {1.0f, 1.0f, 1.0f};
    material->pipeline = pipeline;
    // A pipeline of no plug-in writes no entry.
    auto bytes = WrittenBytes([&](RwStream *s) { RpMaterialStreamWrite(material, s); });
    EXPECT_EQ(bytes, MaterialChunk({1, 2, 3, 255}, 1.0f, 1.0f, 1.0f).v);

    // From here the pipeline names an owner, so the same material now writes an entry carrying the
    // id and the data word 7.
    pipeline->pluginId = kOwner;
    pipeline->pluginData = 7;
    bytes = WrittenBytes([&](RwStream *s) { RpMaterialStreamWrite(material, s); });
    Bytes record;
    record.u32(0).u8(1).u8(2).u8(3).u8(255).u32(0).u32(0).f32(1.0f).f32(1.0f).f32(1.0f);
    // The entry's body is eight bytes, the owner's id and then the data word. It sits inside the
    // extension chunk that is otherwise written by NoExtension.
    const Bytes claim = Chunk(0x1F, Bytes().u32(kOwner).u32(7));
    EXPECT_EQ(bytes, Chunk(rwID_MATERIAL, Chunk(rwID_STRUCT, record).add(Chunk(rwID_EXTENSION, claim))).v);

    RpMaterial *const again = ReadBody(bytes, RpMaterialStreamRead);
    ASSERT_NE(again, nullptr);
    // The object claimed is the material just read, not the one that was written.
    EXPECT_EQ(claimed, again);
    EXPECT_EQ(claimData, 7);
    RpMaterialDestroy(again);
    RpMaterialDestroy(material);
    RxPipelineDestroy(pipeline);
}

// A claim entry too short for the plug-in id is refused: the id is not made up from the bytes
// that follow the entry (here the next object's, which would complete the owner's id).
TEST_F(MaterialClaimTest, AClaimEntryShorterThanItsIdIsRefused)
{
    Bytes record;
    record.u32(0).u8(1).u8(2).u8(3).u8(255).u32(0).u32(0).f32(1.0f).f32(1.0f).f32(1.0f);
    // The entry holds two bytes, 0x20 0x01, the low half of the id 0x120. The two zero bytes
    // appended after the material chunk would complete it to 0x00000120 if the reader ran past the
    // entry.
    const Bytes claim = Chunk(0x1F, Bytes().u16(kOwner));
    Bytes bytes = Chunk(rwID_MATERIAL, Chunk(rwID_STRUCT, record).add(Chunk(rwID_EXTENSION, claim)));
    bytes.u16(0);
    // The static may still hold the pointer of an earlier test.
    claimed = nullptr;
    EXPECT_EQ(ReadBody(bytes.v, RpMaterialStreamRead), nullptr);
    EXPECT_EQ(claimed, nullptr);
    EXPECT_EQ(engine_test::TakeError().errorCode, rwERRORREADSHORT);
}

TEST_F(MaterialTest, ListWritesARepeatedMaterialOnce)
{
    RpMaterial *const a = Material({1, 1, 1, 255});
    RpMaterial *const b = Material({2, 2, 2, 255});
    RpMaterialList list;
    RpMaterialListInitialize(&list);
    for (RpMaterial *m : {a, b, a, a}) {
        RpMaterialListAppendMaterial(&list, m);
    }
    // One reference is the test's own and three belong to slots 0, 2 and 3.
    EXPECT_EQ(a->refCount, 4);
    const auto bytes = WrittenBytes([&](RwStream *s) { ASSERT_NE(RpMaterialListStreamWrite(&list, s), nullptr); });
    // The count comes first, then one index per slot. An index of -1 means that a material chunk
    // follows for the slot; any other names an earlier slot with the same material. Slot 3 names
    // slot 2, the nearest earlier one, not slot 0.
    const Bytes indices = Bytes().i32(4).i32(-1).i32(-1).i32(0).i32(2);
    const Bytes expected = Chunk(rwID_MATLIST, Chunk(rwID_STRUCT, indices)
                                                   .add(MaterialChunk({1, 1, 1, 255}, 1.0f, 1.0f, 1.0f))
                                                   .add(MaterialChunk({2, 2, 2, 255}, 1.0f, 1.0f, 1.0f)));
    EXPECT_EQ(bytes, expected.v);
    EXPECT_EQ(RpMaterialListStreamGetSize(&list) + rwCHUNKHEADERSIZE, bytes.size());

    // The list is not initialized here: the reader has to set it up itself.
    RpMaterialList read;
    ASSERT_NE(ReadBody(bytes, [&](RwStream *s) { return RpMaterialListStreamRead(s, &read); }), nullptr);
    ASSERT_EQ(read.numMaterials, 4);
    EXPECT_EQ(read.materials[0], read.materials[2]);
    EXPECT_EQ(read.materials[0], read.materials[3]);
    EXPECT_NE(read.materials[0], read.materials[1]);
    EXPECT_EQ(read.materials[0]->refCount, 3);  // one reference per slot
    EXPECT_EQ(read.materials[1]->refCount, 1);
    EXPECT_EQ(read.materials[1]->color.red, 2);
    RpMaterialListDeinitialize(&read);
    RpMaterialListDeinitialize(&list);
    RpMaterialDestroy(a);
    RpMaterialDestroy(b);
}

TEST_F(MaterialTest, ListGrowsByTwentySlots)
{
    RpMaterial *const a = RpMaterialCreate();
    RpMaterialList list;
    RpMaterialListInitialize(&list);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(RpMaterialListAppendMaterial(&list, a), i);
    }
    // Twenty entries fill the first block exactly; the next append makes the list grow.
    EXPECT_EQ(list.space, 20);
    EXPECT_EQ(RpMaterialListAppendMaterial(&list, a), 20);
    EXPECT_EQ(list.space, 40);
    RpMaterialListDeinitialize(&list);
    // All 21 slot references are given back, which leaves the test's own.
    EXPECT_EQ(a->refCount, 1);
    RpMaterialDestroy(a);
}

TEST_F(MaterialTest, FindGivesTheHighestSlot)
{
    RpMaterial *const a = RpMaterialCreate();
    RpMaterial *const b = RpMaterialCreate();
    RpMaterial *const c = RpMaterialCreate();
    RpMaterialList list;
    RpMaterialListInitialize(&list);
    for (RpMaterial *m : {a, b, a}) {
        RpMaterialListAppendMaterial(&list, m);
    }
    EXPECT_EQ(RpMaterialListFindMaterialIndex(&list, a), 2);
    EXPECT_EQ(RpMaterialListFindMaterialIndex(&list, b), 1);
    EXPECT_EQ(RpMaterialListFindMaterialIndex(&list, c), -1);

    RpMaterialList copy;
    ASSERT_NE(RpMaterialListCopy(&copy, &list), nullptr);
    // The copy takes its own references: one for the test plus two slots in each of two lists make
    // 5.
    EXPECT_EQ(a->refCount, 5);
    RpMaterialListDeinitialize(&copy);
    RpMaterialListDeinitialize(&list);
    for (RpMaterial *m : {a, b, c}) {
        EXPECT_EQ(m->refCount, 1);
        RpMaterialDestroy(m);
    }
}

// Lists whose indices do not name an earlier slot, or whose count overruns the struct, are
// refused; what was read is released (the sanitizer build sees no leak).
TEST_F(MaterialTest, MalformedListsAreRefused)
{
    // Two well-formed materials follow the indices in each case, so a refusal comes from the
    // indices or the count and not from a missing material.
    const Bytes one = MaterialChunk({1, 1, 1, 255}, 1.0f, 1.0f, 1.0f);
    const struct {
        const char *what;
        Bytes indices;
    } cases[] = {
        {"index naming a later slot", Bytes().i32(2).i32(1).i32(-1)},
        {"index naming its own slot", Bytes().i32(2).i32(-1).i32(1)},
        {"index beyond the count", Bytes().i32(2).i32(-1).i32(7)},
        {"count beyond the struct", Bytes().i32(5).i32(-1)},
        {"negative count", Bytes().i32(-2)},
    };
    for (const auto &c : cases) {
        const Bytes chunk = Chunk(rwID_MATLIST, Chunk(rwID_STRUCT, c.indices).add(one).add(one));
        RpMaterialList list;
        EXPECT_EQ(ReadBody(chunk.v, [&](RwStream *s) { return RpMaterialListStreamRead(s, &list); }), nullptr)
            << c.what;
        // The list was not initialized before the call, so the reader must leave it empty on
        // failure too.
        EXPECT_EQ(list.numMaterials, 0) << c.what;
        // The result is dropped: which error is raised is not part of this test.
        engine_test::TakeError();
    }
}

}  // namespace
