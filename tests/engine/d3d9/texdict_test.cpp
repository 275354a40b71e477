// Native texture chunks and both dictionary forms on the software device: sizes, round
// trips of every kind of raster, refusals, and the platform-independent dictionary's
// raster building.
#include "tests/engine/d3d9/d3d9_fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/pitexdict.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_raster_format.h"
#include "engine/d3d9/dds.h"
#include "engine/d3d9/nativetex.h"

using namespace d3d9_test;

namespace {

std::vector<RwUInt8> Drain(RwStream *out)
{
    RwMemory memory = {};
    RwStreamClose(out, &memory);
    std::vector<RwUInt8> bytes(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return bytes;
}

// A writing stream that keeps a dictionary's first bytes (its chunk header, and the struct
// header and count fields of the native form) and counts every byte, so that a test of a
// dictionary of tens of thousands of textures holds no copy of megabytes it never looks at.
struct DictionaryTally {
    RwUInt8 head[12 + 12 + 4];
    RwUInt64 bytes;
    RwStreamCustom custom;

    DictionaryTally() : head{}, bytes(0), custom{[](void *) -> RwBool { return 1; }, nullptr, KeepAndCount, nullptr, this}
    {
    }
    DictionaryTally(const DictionaryTally &) = delete;
    DictionaryTally &operator=(const DictionaryTally &) = delete;

    RwStream *Open() { return RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMWRITE, &custom); }
    RwUInt32 Word(size_t at) const
    {
        RwUInt32 value = 0;
        std::memcpy(&value, head + at, 4);
        return value;
    }

    static RwBool KeepAndCount(void *data, const void *buffer, RwUInt32 length)
    {
        auto *const tally = static_cast<DictionaryTally *>(data);
        if (tally->bytes < sizeof(tally->head)) {
            const RwUInt64 kept = std::min<RwUInt64>(length, sizeof(tally->head) - tally->bytes);
            std::memcpy(tally->head + tally->bytes, buffer, kept);
        }
        tally->bytes += length;
        return 1;
    }
};

class TexDictTest : public DriverTest {
protected:
    void OpenProfile(gfx::ProfileKind profile = gfx::ProfileKind::Full)
    {
        DriverSetup setup;
        setup.profile = profile;
        Open(setup);
    }

    // A texture whose every level holds bytes that depend on level, face and position.
    RwTexture *Patterned(const char *name, RwInt32 width, RwInt32 height, RwInt32 flags, RwUInt32 d3dFormat = 0)
    {
        RwRaster *const raster = d3dFormat ? RwD3D9RasterCreateFromFormat(width, height, d3dFormat, flags)
                                           : RwRasterCreate(width, height, 0, flags);
        EXPECT_NE(raster, nullptr);
        if (!raster) {
            return nullptr;
        }
        const RwInt32 faces = RwD3D9RasterIsCubeRaster(raster) ? 6 : 1;
        for (RwInt32 face = 0; face < faces; ++face) {
            RwD3D9RasterSetCubeFace(raster, face);
            for (RwInt32 level = 0; level < RwRasterGetNumLevels(raster); ++level) {
                RwUInt8 *const pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKWRITE);
                const RwUInt32 bytes = rwD3D9LockedLevelBytes(raster);
                for (RwUInt32 i = 0; i < bytes; ++i) {
                    pixels[i] = static_cast<RwUInt8>(i * 7 + level * 31 + face * 101);
                }
                RwRasterUnlock(raster);
            }
        }
        RwD3D9RasterSetCubeFace(raster, 0);
        RwTexture *const texture = RwTextureCreate(raster);
        RwTextureSetName(texture, name);
        RwTextureSetMaskName(texture, "maskname");
        texture->filterAddressing = 0x2306;
        return texture;
    }

    static std::vector<RwUInt8> LevelBytes(RwRaster *raster, RwInt32 level, RwInt32 face = 0)
    {
        RwD3D9RasterSetCubeFace(raster, face);
        RwUInt8 *const pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
        std::vector<RwUInt8> bytes(pixels, pixels + rwD3D9LockedLevelBytes(raster));
        RwRasterUnlock(raster);
        RwD3D9RasterSetCubeFace(raster, 0);
        return bytes;
    }

    static std::vector<RwUInt8> WriteNative(RwTexture *texture)
    {
        RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        EXPECT_TRUE(RwD3D9NativeTextureWrite(out, texture, 0));
        return Drain(out);
    }

    static RwTexture *ReadNative(std::vector<RwUInt8> bytes)
    {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwTexture *texture = nullptr;
        RwD3D9NativeTextureRead(in, &texture, 0);
        RwStreamClose(in, nullptr);
        return texture;
    }

    static void ExpectSameTexture(RwTexture *a, RwTexture *b)
    {
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(a->name, b->name);
        EXPECT_STREQ(a->mask, b->mask);
        EXPECT_EQ(a->filterAddressing, b->filterAddressing);
        RwRaster *const ra = a->raster;
        RwRaster *const rb = b->raster;
        EXPECT_EQ(RwRasterGetFormat(ra), RwRasterGetFormat(rb));
        EXPECT_EQ(RwD3D9RasterExtGet(ra)->d3dFormat, RwD3D9RasterExtGet(rb)->d3dFormat);
        EXPECT_EQ(ra->width, rb->width);
        EXPECT_EQ(ra->height, rb->height);
        ASSERT_EQ(RwRasterGetNumLevels(ra), RwRasterGetNumLevels(rb));
        const RwInt32 faces = RwD3D9RasterIsCubeRaster(ra) ? 6 : 1;
        for (RwInt32 face = 0; face < faces; ++face) {
            for (RwInt32 level = 0; level < RwRasterGetNumLevels(ra); ++level) {
                EXPECT_EQ(LevelBytes(ra, level, face), LevelBytes(rb, level, face))
                    << "face " << face << " level " << level;
            }
        }
    }

    // A form a dictionary is written in: how, how many bytes its chunk holds, and where in the
    // bytes written its chunk counts its textures.
    struct DictionaryForm {
        bool (*write)(RwTexDictionary *dict, RwStream *stream);  // true when it gives the dictionary back
        RwUInt32 (*size)(const RwTexDictionary *dict);
        RwUInt32 chunkId;
        size_t countAt;
        RwInt32 refusedError;  // named when a dictionary is not written; rwERRORNOERROR for none
    };

    // A dictionary of 65535 textures is written in the form and counts them all; one of 65536 is
    // not, with nothing written.
    void ExpectCountedInSixteenBits(const DictionaryForm &form)
    {
        RwRaster *const raster = RwRasterCreate(1, 1, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        ASSERT_NE(raster, nullptr);
        const struct {
            RwInt32 textures;
            bool written;
        } cases[] = {{65535, true}, {65536, false}};
        // One dictionary grows through the cases; every texture shares the one raster.
        RwTexDictionary *const dict = RwTexDictionaryCreate();
        std::vector<RwTexture *> textures;
        textures.reserve(65536);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.textures);
            while (static_cast<RwInt32>(textures.size()) < c.textures) {
                textures.push_back(RwTextureCreate(raster));
                RwTexDictionaryAddTexture(dict, textures.back());
            }
            ASSERT_EQ(RwTexDictionaryCountTextures(dict), c.textures);
            TakeError();
            DictionaryTally tally;
            RwStream *const out = tally.Open();
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(form.write(dict, out), c.written);
            EXPECT_ENGINE_ERROR(0, c.written ? rwERRORNOERROR : form.refusedError);
            RwStreamClose(out, nullptr);
            if (c.written) {
                ASSERT_EQ(tally.bytes, 12u + form.size(dict));
                EXPECT_EQ(tally.Word(0), form.chunkId);
                EXPECT_EQ(tally.head[form.countAt] | tally.head[form.countAt + 1] << 8, c.textures);
            } else {
                EXPECT_EQ(tally.bytes, 0u);
            }
        }
        for (RwTexture *texture : textures) {
            RwTextureSetRaster(texture, nullptr);
        }
        RwTexDictionaryDestroy(dict);
        RwRasterDestroy(raster);
    }
};

TEST_F(TexDictTest, MipmappedTextureMeasuresAndRoundTrips)
{
    OpenProfile();
    RwTexture *const texture =
        Patterned("brick", 64, 64, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP);
    RwInt32 size = 0;
    ASSERT_TRUE(RwD3D9NativeTextureGetSize(&size, texture, 0));
    RwInt32 levelBytes = 0;
    for (RwInt32 side = 64; side >= 1; side /= 2) {
        levelBytes += side * side * 4;
    }
    EXPECT_EQ(size, 100 + 7 * 4 + levelBytes);
    const std::vector<RwUInt8> bytes = WriteNative(texture);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(size));
    RwTexture *const back = ReadNative(bytes);
    ExpectSameTexture(texture, back);
    RwTextureDestroy(back);
    RwTextureDestroy(texture);
}

TEST_F(TexDictTest, PalettisedRasterStoresItsPalette)
{
    OpenProfile(gfx::ProfileKind::Minimal);
    RwTexture *const texture = Patterned("pal", 16, 8, rwRASTERTYPETEXTURE | rwRASTERFORMATPAL8 | rwRASTERFORMAT888);
    RwUInt8 *const palette = RwRasterLockPalette(texture->raster, rwRASTERLOCKWRITE);
    for (RwInt32 i = 0; i < 1024; ++i) {
        palette[i] = static_cast<RwUInt8>(255 - i);
    }
    RwRasterUnlockPalette(texture->raster);
    const std::vector<RwUInt8> bytes = WriteNative(texture);
    EXPECT_EQ(bytes.size(), 100u + 1024 + 4 + 16 * 8);
    EXPECT_EQ(bytes[100], 255);  // the palette follows the description
    RwTexture *const back = ReadNative(bytes);
    ExpectSameTexture(texture, back);
    const RwUInt8 *const readPalette = RwRasterLockPalette(back->raster, rwRASTERLOCKREAD);
    EXPECT_EQ(readPalette[1023], 0);
    RwRasterUnlockPalette(back->raster);
    RwTextureDestroy(back);
    RwTextureDestroy(texture);
}

TEST_F(TexDictTest, CompressedLevelsCountRowsOfBlocks)
{
    OpenProfile();
    RwTexture *const texture = Patterned("dxt", 8, 4, rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP, gfx::FMT_DXT1);
    ASSERT_NE(texture, nullptr);
    RwRaster *const raster = texture->raster;
    ASSERT_EQ(RwRasterGetNumLevels(raster), 4);  // 8x4, 4x2, 2x1, 1x1
    for (RwInt32 level = 0; level < 4; ++level) {
        RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
        EXPECT_EQ(rwD3D9LockedLevelBytes(raster), static_cast<RwUInt32>(raster->stride)) << level;
        RwRasterUnlock(raster);
    }
    RwTexture *const back = ReadNative(WriteNative(texture));
    ExpectSameTexture(texture, back);
    EXPECT_TRUE(RwD3D9RasterIsCompressed(back->raster));
    RwTextureDestroy(back);
    RwTextureDestroy(texture);
}

// An 8 x 8 DXT1 texture with its whole chain as the DDS reader makes it: a file whose
// blocks use the transparent colour gets the 1555 nibble and the alpha flag.
RwTexture *TransparentDXT1FromDDS()
{
    auto put = [](std::vector<RwUInt8> &out, size_t offset, RwUInt32 v) { std::memcpy(out.data() + offset, &v, 4); };
    std::vector<RwUInt8> file(128, 0);
    put(file, 0, rwD3D9DDSMAGIC);
    put(file, 4, 124);               // header size
    put(file, 8, 0x1007 | 0x20000);  // caps, height, width, pixel format, mip count
    put(file, 12, 8);                // height
    put(file, 16, 8);                // width
    put(file, 28, 4);                // levels: 8, 4, 2, 1
    put(file, 76, 32);               // pixel format size
    put(file, 80, 0x4);              // four-character code follows
    put(file, 84, gfx::FMT_DXT1);
    put(file, 108, 0x1000 | 0x400008);  // texture, mip-mapped, complex
    // Blocks: colour 0 not above colour 1 makes index 3 transparent.
    const RwUInt8 opaque[8] = {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA};
    const RwUInt8 holes[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0x0F, 0xF0, 0xFF};
    for (int block = 0; block < 4 + 1 + 1 + 1; ++block) {
        const RwUInt8 *const bytes = block % 2 ? holes : opaque;
        file.insert(file.end(), bytes, bytes + 8);
    }
    RwMemory memory = {file.data(), static_cast<RwUInt32>(file.size())};
    RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwRaster *const raster = RwD3D9DDSRasterStreamRead(in);
    RwStreamClose(in, nullptr);
    if (!raster) {
        return nullptr;
    }
    RwTexture *const texture = RwTextureCreate(raster);
    RwTextureSetName(texture, "glass");
    texture->filterAddressing = 0x3306;
    return texture;
}

TEST_F(TexDictTest, CompressedTexturesRoundTripInEveryForm)
{
    OpenProfile();
    const RwInt32 mips = rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP;
    struct Case {
        const char *what;
        RwTexture *texture;
        RwInt32 nibble;  // the pixel nibble the raster carries
        bool alpha;
    };
    const Case cases[] = {
        {"DXT1 opaque", Patterned("dxt1", 8, 8, mips, gfx::FMT_DXT1), rwRASTERFORMAT565, false},
        {"DXT1 with transparency", TransparentDXT1FromDDS(), rwRASTERFORMAT1555, true},
        {"DXT3", Patterned("dxt3", 16, 8, mips, gfx::FMT_DXT3), rwRASTERFORMAT4444, true},
        {"DXT5", Patterned("dxt5", 8, 16, mips, gfx::FMT_DXT5), rwRASTERFORMAT4444, true},
        // The device cannot build compressed levels: every level is stored.
        {"DXT5 asking for automatic levels", Patterned("dxt5a", 8, 8, mips | rwRASTERFORMATAUTOMIPMAP, gfx::FMT_DXT5),
         rwRASTERFORMAT4444, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.texture, nullptr);
        RwRaster *const raster = c.texture->raster;
        ASSERT_TRUE(RwD3D9RasterIsCompressed(raster));
        ASSERT_EQ(RwRasterGetFormat(raster) & rwRASTERFORMATPIXELFORMATMASK, c.nibble);
        ASSERT_EQ(RwD3D9RasterGetAlpha(raster) != 0, c.alpha);
        RwTexture *const back = ReadNative(WriteNative(c.texture));
        ExpectSameTexture(c.texture, back);
        if (back) {
            EXPECT_TRUE(RwD3D9RasterIsCompressed(back->raster));
            EXPECT_EQ(RwD3D9RasterGetAlpha(back->raster) != 0, c.alpha);
            RwTextureDestroy(back);
        }
        // And inside a dictionary chunk, whose read fails whole when one texture fails.
        RwTexDictionary *const dict = RwTexDictionaryCreate();
        RwTexDictionaryAddTexture(dict, c.texture);
        RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        ASSERT_NE(RwTexDictionaryStreamWrite(dict, out), nullptr);
        std::vector<RwUInt8> bytes = Drain(out);
        RwTexDictionaryDestroy(dict);
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_TRUE(RwStreamFindChunk(in, rwID_TEXDICTIONARY, nullptr, nullptr));
        RwTexDictionary *const read = RwTexDictionaryStreamRead(in);
        RwStreamClose(in, nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(RwTexDictionaryCountTextures(read), 1);
        RwTexDictionaryDestroy(read);
    }
}

TEST_F(TexDictTest, DeviceBuiltLevelsStoreOnlyTheTopLevel)
{
    OpenProfile();  // the full profile builds levels of 8888 textures
    RwTexture *const texture = Patterned(
        "auto", 16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(RwD3D9RasterExtGet(texture->raster)->automipmap & 0x0F);
    const std::vector<RwUInt8> bytes = WriteNative(texture);
    EXPECT_EQ(bytes.size(), 100u + 4 + 16 * 16 * 4);
    EXPECT_EQ(bytes[99], 0x1 | 0x4);  // flags: alpha, levels built by the device
    RwTexture *const back = ReadNative(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(RwRasterGetFormat(back->raster), RwRasterGetFormat(texture->raster));
    EXPECT_TRUE(RwD3D9RasterExtGet(back->raster)->automipmap & 0x0F);
    EXPECT_EQ(RwRasterGetNumLevels(back->raster), RwRasterGetNumLevels(texture->raster));
    EXPECT_EQ(LevelBytes(back->raster, 0), LevelBytes(texture->raster, 0));
    RwTextureDestroy(back);
    RwTextureDestroy(texture);
}

// Counts how often a memory stream's buffer is grown, through the engine's memory functions.
class StreamGrowthCount {
public:
    StreamGrowthCount() : saved(*RwEngineGetMemoryFunctions())
    {
        count = 0;
        original = saved.rwrealloc;
        RwEngineGetMemoryFunctions()->rwrealloc = Counting;
    }
    ~StreamGrowthCount() { *RwEngineGetMemoryFunctions() = saved; }
    StreamGrowthCount(const StreamGrowthCount &) = delete;
    StreamGrowthCount &operator=(const StreamGrowthCount &) = delete;
    static int Count() { return count; }

private:
    static void *Counting(void *block, size_t size, RwUInt32 hint)
    {
        constexpr RwUInt32 streamGrowthHint = rwMEMHINTFLAG_RESIZABLE | rwMEMHINTDUR_EVENT | 0x404;
        if (hint == streamGrowthHint) {
            ++count;
        }
        return original(block, size, hint);
    }
    RwMemoryFunctions saved;
    inline static int count = 0;
    inline static void *(*original)(void *, size_t, RwUInt32) = nullptr;
};

TEST_F(TexDictTest, ALevelGrowsAMemoryStreamOnceWhateverItsSize)
{
    OpenProfile();
    for (const RwInt32 side : {64, 256, 1024}) {
        RwTexture *const texture = Patterned("big", side, side, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        ASSERT_NE(texture, nullptr);
        std::vector<RwUInt8> bytes;
        int growths = 0;
        {
            const StreamGrowthCount counter;
            bytes = WriteNative(texture);
            growths = StreamGrowthCount::Count();
        }
        // The header fits the first 512 bytes; the level's bytes arrive in one piece.
        EXPECT_EQ(growths, 1) << side;
        EXPECT_EQ(bytes.size(), 100u + 4 + static_cast<size_t>(side) * side * 4) << side;
        RwTextureDestroy(texture);
    }
}

TEST_F(TexDictTest, CubeTextureStoresSixFaces)
{
    OpenProfile();
    RwRaster *const raster = RwRasterCreate(8, 8, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888 | rwRASTERDONTALLOCATE);
    ASSERT_TRUE(RwD3D9CubeRasterCreateTexture(raster, gfx::FMT_X8R8G8B8, 1));
    for (RwInt32 face = 0; face < 6; ++face) {
        RwD3D9RasterSetCubeFace(raster, face);
        RwUInt8 *const pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE);
        std::memset(pixels, face * 40, 8 * 8 * 4);
        RwRasterUnlock(raster);
    }
    RwD3D9RasterSetCubeFace(raster, 0);
    RwTexture *const texture = RwTextureCreate(raster);
    const std::vector<RwUInt8> bytes = WriteNative(texture);
    EXPECT_EQ(bytes.size(), 100u + 6 * (4 + 256));
    EXPECT_EQ(bytes[100 + 4], 0);
    EXPECT_EQ(bytes[100 + 260 + 4], 40);  // face 1 follows face 0
    RwTexture *const back = ReadNative(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(RwD3D9RasterIsCubeRaster(back->raster));
    EXPECT_EQ(LevelBytes(back->raster, 0, 5)[0], 200);
    RwTextureDestroy(back);
    RwTextureDestroy(texture);
}

// The bytes of a native texture chunk put together field by field from the layout, not
// by the writer: little-endian words, names zero-padded to 32 bytes.
struct NativeBytes {
    std::vector<RwUInt8> bytes;

    void U8(RwUInt8 v) { bytes.push_back(v); }
    void U16(RwUInt16 v)
    {
        U8(static_cast<RwUInt8>(v));
        U8(static_cast<RwUInt8>(v >> 8));
    }
    void U32(RwUInt32 v)
    {
        U16(static_cast<RwUInt16>(v));
        U16(static_cast<RwUInt16>(v >> 16));
    }
    void Name(const char *name)
    {
        const size_t length = std::strlen(name);
        bytes.insert(bytes.end(), name, name + length);
        bytes.insert(bytes.end(), 32 - length, 0);
    }
};

// A 2 x 2 8888 texture of one level named "brick" with the mask "brickm", linear mip
// filtering, mirrored in u and clamped in v.
std::vector<RwUInt8> BrickChunk(const RwUInt8 (&pixels)[16])
{
    NativeBytes b;
    b.U32(1);            // struct chunk
    b.U32(88 + 4 + 16);  // platform to flags, one level's count and bytes
    b.U32(0x1C020037);   // library version 0x37002, build 55
    b.U32(9);            // platform: Direct3D 9
    b.U32(0x3206);       // filter 6, u addressing 2, v addressing 3
    b.Name("brick");     // name
    b.Name("brickm");    // mask name
    b.U32(0x0500);       // format flags: 8888
    b.U32(21);           // D3DFMT_A8R8G8B8
    b.U16(2);            // width
    b.U16(2);            // height
    b.U8(32);            // depth
    b.U8(1);             // levels
    b.U8(4);             // raster type: texture
    b.U8(0x1);           // flags: alpha
    b.U32(16);           // level 0: pitch 8 times 2 rows
    b.bytes.insert(b.bytes.end(), pixels, pixels + 16);
    return b.bytes;
}

TEST_F(TexDictTest, NativeChunkLayoutIsPinnedByteByByte)
{
    OpenProfile();
    const RwUInt8 pixels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<RwUInt8> expected = BrickChunk(pixels);

    RwRaster *const raster = RwRasterCreate(2, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    std::memcpy(RwRasterLock(raster, 0, rwRASTERLOCKWRITE), pixels, 16);
    RwRasterUnlock(raster);
    RwTexture *const texture = RwTextureCreate(raster);
    RwTextureSetName(texture, "brick");
    RwTextureSetMaskName(texture, "brickm");
    RwTextureSetFilterMode(texture, rwTEXTUREFILTERLINEARMIPLINEAR);
    RwTextureSetAddressingU(texture, rwTEXTUREADDRESSMIRROR);
    RwTextureSetAddressingV(texture, rwTEXTUREADDRESSCLAMP);
    const std::vector<RwUInt8> written = WriteNative(texture);
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(written[i], expected[i]) << "byte " << i;
    }
    RwTextureDestroy(texture);

    // The reader takes the hand-made bytes, not only what the writer made.
    RwTexture *const read = ReadNative(expected);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "brick");
    EXPECT_STREQ(read->mask, "brickm");
    EXPECT_EQ(RwTextureGetFilterMode(read), rwTEXTUREFILTERLINEARMIPLINEAR);
    EXPECT_EQ(RwTextureGetAddressingU(read), rwTEXTUREADDRESSMIRROR);
    EXPECT_EQ(RwTextureGetAddressingV(read), rwTEXTUREADDRESSCLAMP);
    EXPECT_EQ(RwRasterGetFormat(read->raster), rwRASTERFORMAT8888);
    EXPECT_EQ(RwD3D9RasterExtGet(read->raster)->d3dFormat, static_cast<RwUInt32>(gfx::FMT_A8R8G8B8));
    EXPECT_EQ(RwRasterGetWidth(read->raster), 2);
    EXPECT_EQ(RwRasterGetHeight(read->raster), 2);
    EXPECT_TRUE(RwD3D9RasterGetAlpha(read->raster));
    EXPECT_EQ(LevelBytes(read->raster, 0), std::vector<RwUInt8>(pixels, pixels + 16));
    RwTextureDestroy(read);
}

TEST_F(TexDictTest, BadNativeChunksCreateNothing)
{
    OpenProfile();
    RwTexture *const texture = Patterned("bad", 4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    const std::vector<RwUInt8> good = WriteNative(texture);
    RwTextureDestroy(texture);
    struct Case {
        const char *what;
        size_t offset;
        RwUInt32 value;
    };
    const Case cases[] = {
        {"platform 8", 12, 8},
        {"old version", 8, RwChunkLibraryStamp(0x34000, 1)},
        {"level larger than the raster", 100, 4 * 4 * 4 + 1},
        {"stored width the device changes", 92, 0x00040000u | 3},
    };
    for (const Case &c : cases) {
        std::vector<RwUInt8> bytes = good;
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        EXPECT_EQ(ReadNative(bytes), nullptr) << c.what;
    }
    std::vector<RwUInt8> truncated(good.begin(), good.end() - 10);
    EXPECT_EQ(ReadNative(truncated), nullptr);
}

// A stored description the levels cannot be trusted from creates nothing: a compressed flag
// that disagrees with the format, a raster type a dictionary never holds (camera, depth buffer,
// camera texture), a cube whose faces are not square (which cube creation refuses too).
TEST_F(TexDictTest, DescriptionsThatDisagreeWithThemselvesCreateNothing)
{
    OpenProfile();
    RwTexture *const texture = Patterned("odd", 4, 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    const std::vector<RwUInt8> good = WriteNative(texture);
    RwTextureDestroy(texture);
    RwTexture *const dxt = Patterned("dxt", 8, 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT565, gfx::FMT_DXT1);
    ASSERT_NE(dxt, nullptr);
    const std::vector<RwUInt8> goodDxt = WriteNative(dxt);
    RwTextureDestroy(dxt);
    RwTexture *const read = ReadNative(good);
    ASSERT_NE(read, nullptr);
    RwTextureDestroy(read);
    TakeError();
    struct Edit {
        size_t offset;
        RwUInt8 value;
    };
    struct Case {
        const char *what;
        bool compressed;
        std::vector<Edit> edits;
    };
    const Case cases[] = {
        // Its one level then measured as blocks: a quarter of its rows.
        {"compressed flag on 8888", false, {{99, 0x1 | 0x8}, {100, 16}}},
        {"DXT1 without the compressed flag", true, {{99, 0x0}}},
        {"camera raster", false, {{98, rwRASTERTYPECAMERA}}},
        {"depth buffer", false, {{98, rwRASTERTYPEZBUFFER}}},
        {"camera texture", false, {{98, rwRASTERTYPECAMERATEXTURE}}},
        {"cube of 4 by 8", false, {{99, 0x1 | 0x2}, {94, 8}}},
    };
    for (const Case &c : cases) {
        std::vector<RwUInt8> bytes = c.compressed ? goodDxt : good;
        for (const Edit &e : c.edits) {
            bytes[e.offset] = e.value;
        }
        RwTexture *const read = ReadNative(bytes);
        EXPECT_EQ(read, nullptr) << c.what;
        if (read) {
            RwTextureDestroy(read);
        }
    }
}

// A compressed texture whose format flags ask for levels built by the device, in a format the
// device cannot build them for, keeps and stores every level, and reads them all back.
TEST_F(TexDictTest, CompressedLevelsTheDeviceCannotBuildAreStoredAndRead)
{
    OpenProfile();
    ASSERT_FALSE(RwD3D9CheckAutoMipmapGenTextureFormat(gfx::FMT_DXT1));
    RwTexture *const texture = Patterned(
        "dxtauto", 16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP, gfx::FMT_DXT1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(RwD3D9RasterExtGet(texture->raster)->automipmap & 0x0F, 0);
    ASSERT_GT(RwRasterGetNumLevels(texture->raster), 1);
    const std::vector<RwUInt8> bytes = WriteNative(texture);
    EXPECT_EQ(bytes[99] & 0x4, 0);  // no levels built by the device
    EXPECT_NE(bytes[99] & 0x8, 0);
    RwTexture *const back = ReadNative(bytes);
    ExpectSameTexture(texture, back);
    if (back) {
        EXPECT_EQ(RwD3D9RasterExtGet(back->raster)->automipmap & 0x0F, 0);
        RwTextureDestroy(back);
    }
    RwTextureDestroy(texture);
}

TEST_F(TexDictTest, DictionaryChunkRoundTripReversesOrder)
{
    OpenProfile();
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexture *const first = Patterned("first", 16, 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT565);
    RwTexture *const second =
        Patterned("second", 8, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT4444 | rwRASTERFORMATMIPMAP);
    RwTexDictionaryAddTexture(dict, first);
    RwTexDictionaryAddTexture(dict, second);
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(RwTexDictionaryStreamWrite(dict, out), nullptr);
    std::vector<RwUInt8> bytes = Drain(out);
    EXPECT_EQ(bytes.size(), 12u + RwTexDictionaryStreamGetSize(dict));
    EXPECT_EQ(bytes[26], 2);  // device id

    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_TRUE(RwStreamFindChunk(in, rwID_TEXDICTIONARY, nullptr, nullptr));
    RwTexDictionary *const back = RwTexDictionaryStreamRead(in);
    RwStreamClose(in, nullptr);
    ASSERT_NE(back, nullptr);
    std::vector<RwTexture *> order;
    RwTexDictionaryForAllTextures(
        back,
        [](RwTexture *t, void *data) -> RwTexture * {
            static_cast<std::vector<RwTexture *> *>(data)->push_back(t);
            return t;
        },
        &order);
    ASSERT_EQ(order.size(), 2u);
    ExpectSameTexture(first, order[0]);
    ExpectSameTexture(second, order[1]);
    EXPECT_EQ(order[0]->dict, back);

    // Another driver's id is refused without an error; id 0 loads anywhere.
    bytes[26] = 5;
    memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const other = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwStreamFindChunk(other, rwID_TEXDICTIONARY, nullptr, nullptr);
    EXPECT_EQ(RwTexDictionaryStreamRead(other), nullptr);
    RwStreamClose(other, nullptr);
    bytes[26] = 0;
    memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const any = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwStreamFindChunk(any, rwID_TEXDICTIONARY, nullptr, nullptr);
    RwTexDictionary *const anyDict = RwTexDictionaryStreamRead(any);
    RwStreamClose(any, nullptr);
    ASSERT_NE(anyDict, nullptr);
    EXPECT_EQ(RwTexDictionaryCountTextures(anyDict), 2);
    RwTexDictionaryDestroy(anyDict);
    RwTexDictionaryDestroy(back);
    RwTexDictionaryDestroy(dict);
}

// The dictionary chunk counts its textures in 16 bits: a dictionary of up to 65535 is written,
// one of more fails with nothing written and no error named.
TEST_F(TexDictTest, ADictionaryOfMoreTexturesThanSixteenBitsCountIsNotWrittenAndNamesNoError)
{
    OpenProfile();
    Log().SetEnabled(false);  // the device's calls for every texture are not looked at
    ExpectCountedInSixteenBits(
        {[](RwTexDictionary *dict, RwStream *out) { return RwTexDictionaryStreamWrite(dict, out) != nullptr; },
         RwTexDictionaryStreamGetSize, rwID_TEXDICTIONARY, 24, rwERRORNOERROR});
}

// Platform-independent dictionaries.
class PITexDictTest : public TexDictTest {
protected:
    static std::vector<RwUInt8> WritePI(RwTexDictionary *dict)
    {
        RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        EXPECT_NE(RwTexDictionaryPIStreamWrite(dict, out), nullptr);
        return Drain(out);
    }
    static RwTexDictionary *ReadPI(std::vector<RwUInt8> bytes)
    {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwTexDictionary *dict = nullptr;
        if (RwStreamFindChunk(in, rwID_PITEXDICTIONARY, nullptr, nullptr)) {
            dict = RwTexDictionaryPIStreamRead(in);
        }
        RwStreamClose(in, nullptr);
        return dict;
    }

    // A texture whose levels are filled from images of one colour per level.
    RwTexture *Coloured(const char *name, RwInt32 size, RwInt32 flags, RwUInt32 filterAddressing)
    {
        RwRaster *const raster = RwRasterCreate(size, size, 0, flags);
        EXPECT_NE(raster, nullptr);
        for (RwInt32 level = 0; level < RwRasterGetNumLevels(raster); ++level) {
            RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKWRITE);
            RwImage *const image = RwImageCreate(raster->width, raster->height, 32);
            RwImageAllocatePixels(image);
            for (RwInt32 i = 0; i < raster->width * raster->height; ++i) {
                reinterpret_cast<RwRGBA *>(image->cpPixels + (i / raster->width) * image->stride)[i % raster->width] = {
                    static_cast<RwUInt8>(40 * level), 200, static_cast<RwUInt8>(i), static_cast<RwUInt8>(255 - i)};
            }
            RwRasterSetFromImage(raster, image);
            RwImageDestroy(image);
            RwRasterUnlock(raster);
        }
        RwTexture *const texture = RwTextureCreate(raster);
        RwTextureSetName(texture, name);
        texture->filterAddressing = filterAddressing;
        return texture;
    }
};

// A dictionary written to a stream that stops taking bytes part-way through a texture after the
// first is not written: the write gives no dictionary back, wherever in that texture the stream
// stops (its level count, a level's pixels, its texture chunk).
TEST_F(PITexDictTest, AStreamThatFailsInsideALaterTextureFailsTheWrite)
{
    OpenProfile();
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionaryAddTexture(
        dict, Coloured("first", 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP, 0x1104));
    RwTexDictionaryAddTexture(dict, Coloured("second", 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888, 0x1102));
    const std::vector<RwUInt8> whole = WritePI(dict);
    // Where the second texture written starts: after the chunk header, the count and layout,
    // and the first texture's level count, level images and texture chunk.
    const auto chunkEnd = [&whole](size_t at) {
        RwUInt32 length;
        std::memcpy(&length, whole.data() + at + 4, 4);
        return at + 12 + length;
    };
    RwUInt32 levels;
    std::memcpy(&levels, whole.data() + 16, 4);
    size_t second = 16 + 4;
    for (RwUInt32 i = 0; i < levels + 1; ++i) {
        second = chunkEnd(second);
    }
    ASSERT_LT(second + 4 + 12, whole.size());

    // A stream that takes the bytes of writes that fit in its room and refuses the first that
    // does not.
    struct Room {
        size_t left;
    };
    const auto writeWithin = [](void *data, const void *, RwUInt32 length) -> RwBool {
        auto *const room = static_cast<Room *>(data);
        if (length > room->left) {
            return 0;
        }
        room->left -= length;
        return 1;
    };
    const struct {
        const char *where;
        size_t room;
        bool written;
    } cases[] = {
        {"its level count", second + 2, false},
        {"its first level's pixels", second + 4 + 12 + 12 + 16 + 8, false},
        {"its texture chunk", whole.size() - 4, false},
        {"nowhere: the stream takes it all", whole.size(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        Room room = {c.room};
        RwStreamCustom custom = {[](void *) -> RwBool { return 1; }, nullptr, writeWithin, nullptr, &room};
        RwStream *const out = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMWRITE, &custom);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(RwTexDictionaryPIStreamWrite(dict, out), c.written ? dict : nullptr);
        RwStreamClose(out, nullptr);
        TakeError();
    }
    RwTexDictionaryDestroy(dict);
}

// The platform-independent form counts its textures in 16 bits too: a dictionary of up to 65535
// is written, one of more fails with nothing written and the error named.
TEST_F(PITexDictTest, ADictionaryOfMoreTexturesThanSixteenBitsCountIsNotWrittenAndNamesTheError)
{
    OpenProfile();
    Log().SetEnabled(false);  // the device's calls for every texture are not looked at
    // The writer takes an image for every texture's level and gives it back; one image held for
    // the whole test keeps the images' free-list block, which would otherwise be allocated and
    // released again for every texture.
    RwImage *const held = RwImageCreate(1, 1, 32);
    ASSERT_NE(held, nullptr);
    ExpectCountedInSixteenBits(
        {[](RwTexDictionary *dict, RwStream *out) { return RwTexDictionaryPIStreamWrite(dict, out) != nullptr; },
         RwTexDictionaryPIStreamGetSize, rwID_PITEXDICTIONARY, 12, rwERRORBADVERSION});
    RwImageDestroy(held);
}

TEST_F(PITexDictTest, RoundTripKeepsLevelsNamesAndSettings)
{
    OpenProfile();
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexture *const texture =
        Coloured("sky", 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP, 0x3304);
    RwTexDictionaryAddTexture(dict, texture);
    const std::vector<RwUInt8> bytes = WritePI(dict);
    EXPECT_EQ(bytes.size(), 12u + RwTexDictionaryPIStreamGetSize(dict));
    RwUInt16 layout;
    std::memcpy(&layout, bytes.data() + 14, 2);
    EXPECT_EQ(layout, 1);

    RwTexDictionary *const previous = RwTexDictionaryGetCurrent();
    RwTexDictionary *const back = ReadPI(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(RwTexDictionaryGetCurrent(), previous);
    RwTexture *const read = RwTexDictionaryFindNamedTexture(back, "SKY");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->filterAddressing, 0x3304u);
    ExpectSameTexture(texture, read);
    RwTexDictionaryDestroy(back);
    RwTexDictionaryDestroy(dict);
}

TEST_F(PITexDictTest, SingleLevelWithMipFilterGetsAutomaticLevels)
{
    OpenProfile(gfx::ProfileKind::Minimal);  // the driver, not the device, builds them
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionaryAddTexture(dict, Coloured("grass", 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT888, 0x1103));
    RwTexDictionary *const back = ReadPI(WritePI(dict));
    ASSERT_NE(back, nullptr);
    RwTexture *const read = RwTexDictionaryFindNamedTexture(back, "grass");
    ASSERT_NE(read, nullptr);
    RwRaster *const raster = read->raster;
    EXPECT_TRUE(RwRasterGetFormat(raster) & rwRASTERFORMATMIPMAP);
    EXPECT_TRUE(RwRasterGetFormat(raster) & rwRASTERFORMATAUTOMIPMAP);
    ASSERT_EQ(RwRasterGetNumLevels(raster), 4);
    // The lowest level was built from level 0: green 200 everywhere.
    RwImage *const level = RwImageCreate(1, 1, 32);
    RwImageAllocatePixels(level);
    RwRasterLock(raster, 3, rwRASTERLOCKREAD);
    RwImageSetFromRaster(level, raster);
    RwRasterUnlock(raster);
    EXPECT_EQ(reinterpret_cast<RwRGBA *>(level->cpPixels)->green, 200);
    RwImageDestroy(level);
    RwTexDictionaryDestroy(back);
    RwTexDictionaryDestroy(dict);
}

TEST_F(PITexDictTest, CurrentDictionaryDuringTheReadIsTheNewOne)
{
    OpenProfile();
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionaryAddTexture(dict, Coloured("a", 4, rwRASTERTYPETEXTURE | rwRASTERFORMAT888, 0x1101));
    std::vector<RwUInt8> bytes = WritePI(dict);
    RwTexDictionaryDestroy(dict);
    RwTexDictionary *const back = ReadPI(bytes);
    ASSERT_NE(back, nullptr);
    RwTexture *const read = RwTexDictionaryFindNamedTexture(back, "a");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->dict, back);  // added to the current dictionary, which was the new one
    RwTexDictionaryDestroy(back);
}

TEST_F(PITexDictTest, FewerStoredLevelsThanTheRasterHas)
{
    OpenProfile();
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionaryAddTexture(
        dict, Coloured("stair", 16, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888 | rwRASTERFORMATMIPMAP, 0x1104));
    std::vector<RwUInt8> bytes = WritePI(dict);
    RwTexDictionaryDestroy(dict);
    // Keep 3 of the 5 level images: cut levels 3 and 4 out of the stream.
    const size_t first = 16 + 4;
    size_t offset = first;
    std::vector<size_t> starts;
    for (int i = 0; i < 5; ++i) {
        starts.push_back(offset);
        RwUInt32 length;
        std::memcpy(&length, bytes.data() + offset + 4, 4);
        offset += 12 + length;
    }
    bytes.erase(bytes.begin() + static_cast<long>(starts[3]), bytes.begin() + static_cast<long>(offset));
    const RwUInt32 levels = 3;
    std::memcpy(bytes.data() + 16, &levels, 4);
    const RwUInt32 size = static_cast<RwUInt32>(bytes.size() - 12);
    std::memcpy(bytes.data() + 4, &size, 4);
    RwTexDictionary *const back = ReadPI(bytes);
    ASSERT_NE(back, nullptr);
    RwTexture *const read = RwTexDictionaryFindNamedTexture(back, "stair");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RwRasterGetNumLevels(read->raster), 5);
    RwTexDictionaryDestroy(back);
}

// A dictionary of the older layout with the count given and one texture "old": an 8-bit 6x6
// level of a red ramp palette, linear filtering, addressing modes 0.
std::vector<RwUInt8> LayoutZeroDictionary(RwInt16 count)
{
    RwImage *const image = RwImageCreate(6, 6, 8);
    RwImageAllocatePixels(image);
    for (RwInt32 i = 0; i < 256; ++i) {
        image->palette[i] = {static_cast<RwUInt8>(i), 0, 0, 255};
    }
    std::memset(image->cpPixels, 77, image->stride * 6);
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    RwStreamWriteChunkHeader(out, rwID_PITEXDICTIONARY, 0, rwLIBRARYVERSION, rwLIBRARYBUILD);
    const RwInt16 fields[2] = {count, 0};
    RwStreamWriteInt16(out, fields, 4);
    RwUInt8 record[72] = {};
    std::memcpy(record, "old", 3);
    const RwUInt32 levels = 1;
    const RwUInt32 filter = 0x0002;
    std::memcpy(record + 64, &levels, 4);
    std::memcpy(record + 68, &filter, 4);
    RwStreamWrite(out, record, sizeof(record));
    RwImageStreamWrite(image, out);
    RwImageDestroy(image);
    return Drain(out);
}

TEST_F(PITexDictTest, ResizedPaletteLevelsGiveAColourRaster)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;  // powers of two only
    Open(setup);
    // Hand-made layout 0 dictionary: one 8-bit 6x6 level, which the device makes 4x4.
    RwTexDictionary *const back = ReadPI(LayoutZeroDictionary(1));
    ASSERT_NE(back, nullptr);
    RwTexture *const read = RwTexDictionaryFindNamedTexture(back, "old");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->filterAddressing, 0x1102u);  // missing addressing becomes wrap
    EXPECT_EQ(read->raster->width, 4);
    EXPECT_EQ(RwRasterGetImageWidth(read->raster), 6);  // the picture keeps its size for 2-D layouts
    EXPECT_EQ(RwRasterGetImageHeight(read->raster), 6);
    EXPECT_FALSE(RwRasterGetFormat(read->raster) & rwRASTERFORMATPAL8);
    EXPECT_GE(read->raster->depth, 16);
    RwTexDictionaryDestroy(back);
}

// In the older layout too, a texture that does not read (here one the count names past the
// dictionary's end) fails the whole dictionary rather than leave it out.
TEST_F(PITexDictTest, ALayoutZeroDictionaryCountingATextureItDoesNotHoldIsRefused)
{
    OpenProfile();
    RwTexDictionary *const whole = ReadPI(LayoutZeroDictionary(1));
    ASSERT_NE(whole, nullptr);
    RwTexDictionaryDestroy(whole);
    RwTexDictionary *const previous = RwTexDictionaryGetCurrent();
    EXPECT_EQ(ReadPI(LayoutZeroDictionary(2)), nullptr);
    EXPECT_EQ(RwTexDictionaryGetCurrent(), previous);
}

TEST_F(PITexDictTest, TruncatedDictionaryLeavesNothingBehind)
{
    OpenProfile();
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionaryAddTexture(dict, Coloured("x", 8, rwRASTERTYPETEXTURE | rwRASTERFORMAT888, 0x1101));
    std::vector<RwUInt8> bytes = WritePI(dict);
    RwTexDictionaryDestroy(dict);
    RwTexDictionary *const previous = RwTexDictionaryGetCurrent();
    bytes.resize(bytes.size() - 20);
    EXPECT_EQ(ReadPI(bytes), nullptr);
    EXPECT_EQ(RwTexDictionaryGetCurrent(), previous);
}

}  // namespace
