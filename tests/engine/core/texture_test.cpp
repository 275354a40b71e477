// Textures and dictionaries without a driver behind them: names, references, finding,
// reading through callbacks, mip-level names and the texture chunk.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "tests/support/engine_fixture.h"

namespace {

using engine_test::EngineTest;
using engine_test::WrittenBytes;

// Fixture that stands in for image loading: a read callback makes bare textures and logs what it
// was asked for. An empty log therefore shows that a read was answered, or refused, without
// reaching the callback.
class Textures : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The log is static and outlives a single test, so it has to be emptied before the next
        // one.
        reads.clear();
        RwTextureSetReadCallback(ReadByName);
    }

    // Makes a texture without raster for every name asked; logs the names.
    static RwTexture *ReadByName(const RwChar *name, const RwChar *maskName)
    {
        // A null mask is logged as a word of its own, which tells it apart from an empty mask.
        reads.push_back(std::string(name) + "|" + (maskName ? maskName : "(null)"));
        // This one name plays the texture that cannot be found.
        if (std::strcmp(name, "missing") == 0) {
            return nullptr;
        }
        RwTexture *const texture = RwTextureCreate(nullptr);
        RwTextureSetName(texture, name);
        RwTextureSetMaskName(texture, maskName);
        return texture;
    }

    // Puts a texture straight into a dictionary, past the callback, so nothing is logged. The
    // dictionary then holds its single reference, and destroying the dictionary frees it unless
    // somebody adds another.
    static RwTexture *Named(const char *name, RwTexDictionary *dict)
    {
        RwTexture *const texture = RwTextureCreate(nullptr);
        RwTextureSetName(texture, name);
        RwTexDictionaryAddTexture(dict, texture);
        return texture;
    }

    // Static because the callback is a plain function and has no fixture object to reach.
    inline static std::vector<std::string> reads;
};

TEST_F(Textures, NewTextureDefaults)
{
    RwTexture *const texture = RwTextureCreate(nullptr);
    ASSERT_NE(texture, nullptr);
    // The low byte is the filter, here 1 for nearest; the next four bits are the U addressing and
    // the four above them the V addressing, both 1.
    EXPECT_EQ(texture->filterAddressing, 0x1101u);
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_STREQ(texture->name, "");
    EXPECT_EQ(texture->dict, nullptr);
    RwTextureDestroy(texture);
}

TEST_F(Textures, NameLengthRules)
{
    RwTexture *const texture = RwTextureCreate(nullptr);
    // 31 characters are the most a name holds, since the terminator takes the 32nd place.
    const std::string exact(31, 'a');
    RwTextureSetName(texture, exact.c_str());
    EXPECT_EQ(texture->name, exact);
    EXPECT_NO_ENGINE_ERROR();
    // One character too many: the Z has to be cut off and the error posted, but the first 31
    // characters are kept.
    const std::string tooLong = std::string(31, 'b') + "Z";
    RwTextureSetMaskName(texture, tooLong.c_str());
    EXPECT_EQ(texture->mask, std::string(31, 'b'));
    EXPECT_ENGINE_ERROR(0, rwERRORNAMETOOLONG);
    RwTextureDestroy(texture);
}

TEST_F(Textures, DefaultDictionaryIsCurrentAtStart)
{
    RwTexDictionary *const current = RwTexDictionaryGetCurrent();
    ASSERT_NE(current, nullptr);
    // No texture has this name yet, so the read goes to the callback, and the result is put into
    // the current dictionary.
    RwTexture *const texture = RwTextureRead("brick", nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->dict, current);
    EXPECT_EQ(reads, (std::vector<std::string>{"brick|(null)"}));
}

TEST_F(Textures, FoundTextureGainsAReference)
{
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dict);
    RwTexture *const first = RwTextureRead("Stone", "StoneA");
    ASSERT_NE(first, nullptr);
    // Neither the different case nor the different mask prevents the find: the name alone decides.
    RwTexture *const again = RwTextureRead("stone", nullptr);
    EXPECT_EQ(again, first);
    // One reference from the creation and one from the second read, which did not call the
    // callback again.
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(reads.size(), 1u);
    // Gives back the second reference only. The texture lives on in the dictionary, as the find
    // below shows.
    RwTextureDestroy(again);
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, "STONE"), first);
    RwTexDictionaryDestroy(dict);
}

TEST_F(Textures, NamesCompareOnlyLettersWithoutCase)
{
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexture *const texture = Named("Wall_[1]", dict);
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, "wALL_[1]"), texture);
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, "wall_{1}"), nullptr);  // [ and { differ by case bit only
    // A name that is merely the beginning of another does not match.
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, "wall_[1"), nullptr);
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, nullptr), nullptr);  // no name finds nothing
    RwTexDictionaryDestroy(dict);
}

TEST_F(Textures, CurrentDictionaryScopesTheFind)
{
    RwTexDictionary *const a = RwTexDictionaryCreate();
    RwTexDictionary *const b = RwTexDictionaryCreate();
    Named("moss", a);
    // With b current, the texture of the same name in a is out of reach, so the callback has to
    // make a new one.
    RwTexDictionarySetCurrent(b);
    RwTexture *const read = RwTextureRead("moss", nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->dict, b);
    EXPECT_EQ(reads.size(), 1u);
    RwTexDictionaryDestroy(a);
    RwTexDictionaryDestroy(b);
}

TEST_F(Textures, WithoutCurrentDictionaryNewestHolderWinsAndReadsStayLoose)
{
    // Without a current dictionary, the find goes through the existing ones, and a texture that
    // had to be read has none to go into.
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionary *const older = RwTexDictionaryCreate();
    RwTexDictionary *const newer = RwTexDictionaryCreate();
    Named("sand", older);
    RwTexture *const inNewer = Named("sand", newer);
    EXPECT_EQ(RwTextureRead("sand", nullptr), inNewer);
    // The read added a reference to the texture found; this returns it and leaves the dictionary's
    // own.
    RwTextureDestroy(inNewer);
    RwTexture *const loose = RwTextureRead("dust", nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->dict, nullptr);
    // No dictionary holds this texture, so the caller has to release it.
    RwTextureDestroy(loose);
    RwTexDictionaryDestroy(older);
    RwTexDictionaryDestroy(newer);
}

TEST_F(Textures, ReadThatFindsNothingPostsNotFound)
{
    EXPECT_EQ(RwTextureRead("missing", "mask"), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORTEXTURENOTFOUND);
}

// A read without a name is refused before the find and read functions see it, with a mask or
// without.
TEST_F(Textures, ReadWithoutANameIsRefused)
{
    // The cast gives both elements the same type; a bare nullptr next to a string would leave the
    // type of the list undecided.
    for (const RwChar *mask : {static_cast<const RwChar *>(nullptr), "mask"}) {
        SCOPED_TRACE(mask ? mask : "no mask");
        EXPECT_EQ(RwTextureRead(nullptr, mask), nullptr);
        EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    }
}

TEST_F(Textures, DestroyingDictionaryDetachesTexturesHeldElsewhere)
{
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    RwTexture *const kept = Named("kept", dict);
    // The second reference is what carries this texture through the end of its dictionary: its
    // count goes from 2 to 1, while the other texture goes from 1 to 0.
    RwTextureAddRef(kept);
    Named("dropped", dict);
    // Made current so that destroying it also has to clear the current dictionary, which would
    // otherwise point to freed memory.
    RwTexDictionarySetCurrent(dict);
    RwTexDictionaryDestroy(dict);
    EXPECT_EQ(RwTexDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(kept->refCount, 1);
    EXPECT_EQ(kept->dict, nullptr);
    // Moving it into another dictionary must not touch the freed one.
    RwTexDictionary *const other = RwTexDictionaryCreate();
    // Hands the remaining reference to the other dictionary, which releases the texture when it is
    // destroyed.
    RwTexDictionaryAddTexture(other, kept);
    EXPECT_EQ(RwTexDictionaryCountTextures(other), 1);
    RwTexDictionaryDestroy(other);
}

TEST_F(Textures, WalksMeetNewestFirstAndMayDestroy)
{
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    Named("one", dict);
    Named("two", dict);
    Named("three", dict);
    std::vector<std::string> names;
    RwTexDictionaryForAllTextures(
        dict,
        [](RwTexture *texture, void *data) -> RwTexture * {
            static_cast<std::vector<std::string> *>(data)->push_back(texture->name);
            // The texture is gone once the callback returns, so the walk must have fetched its
            // successor beforehand.
            RwTextureDestroy(texture);
            // This pointer no longer leads to a texture: the walk may compare it with null but
            // must not follow it.
            return texture;
        },
        &names);
    EXPECT_EQ(names, (std::vector<std::string>{"three", "two", "one"}));
    EXPECT_EQ(RwTexDictionaryCountTextures(dict), 0);
    RwTexDictionaryDestroy(dict);
}

TEST_F(Textures, DefaultMipmapNames)
{
    struct Case {
        RwUInt8 level;
        const char *name;
        const char *mask;
    };
    // The level is added as an m and one lower-case hex digit, so 11 becomes mb and 15 becomes mf.
    // Level 0 keeps the plain name, and so does 16, which one digit cannot express; the call
    // succeeds all the same.
    const Case cases[] = {{0, "stone", "stonea"},
                          {2, "stonem2", "stoneam2"},
                          {11, "stonemb", "stoneamb"},
                          {15, "stonemf", "stoneamf"},
                          {16, "stone", "stonea"}};
    for (const Case &c : cases) {
        // The suffix is written into the buffers themselves, so they need spare room and have to
        // be filled afresh for the next case.
        RwChar name[64] = "stone";
        RwChar mask[64] = "stonea";
        EXPECT_TRUE(RwTextureGenerateMipmapName(name, mask, c.level, rwRASTERTYPETEXTURE));
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(mask, c.mask);
    }
    RwChar name[64] = "grass";
    // An empty mask means there is none and must not turn into a bare suffix.
    RwChar mask[64] = "";
    RwTextureGenerateMipmapName(name, mask, 3, 0);
    EXPECT_STREQ(name, "grassm3");
    EXPECT_STREQ(mask, "");
}

// Texture chunks through a memory stream.
class TextureChunks : public Textures {
protected:
    // Gives the whole chunk, its own 12-byte header included.
    static std::vector<RwUInt8> Write(const RwTexture *texture)
    {
        return WrittenBytes([&](RwStream *out) { EXPECT_NE(RwTextureStreamWrite(texture, out), nullptr); });
    }
    // Takes a copy of the bytes because the memory description wants a pointer to writable data.
    // The copy lasts until the function returns, which is after the stream is closed.
    static RwTexture *Read(std::vector<RwUInt8> bytes)
    {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwTexture *texture = nullptr;
        // The find consumes the texture chunk's header, and the read goes on from what follows it.
        // Null comes back both when there is no such chunk and when the read refuses it.
        if (RwStreamFindChunk(in, rwID_TEXTURE, nullptr, nullptr)) {
            texture = RwTextureStreamRead(in);
        }
        RwStreamClose(in, nullptr);
        return texture;
    }
    // Overwrites one word of a finished chunk. The offsets used below are 4 for the size of the
    // texture chunk, 20 for the library stamp of the struct chunk and 24 for the settings word.
    static void PutUInt32(std::vector<RwUInt8> &bytes, size_t offset, RwUInt32 value)
    {
        std::memcpy(bytes.data() + offset, &value, 4);
    }
};

TEST_F(TextureChunks, LayoutAndSize)
{
    RwTexture *const texture = RwTextureCreate(nullptr);
    RwTextureSetName(texture, "rock");
    RwTextureSetMaskName(texture, "");
    texture->filterAddressing = 0x3204;
    const std::vector<RwUInt8> bytes = Write(texture);
    // 52 + name (8) + empty mask (4) + no plug-in data.
    EXPECT_EQ(RwTextureStreamGetSize(texture), 64u);
    // The size leaves out the texture chunk's own header, hence the extra 12. The 52 are four more
    // headers, for the struct, the two strings and the extension, plus the settings word: 4 * 12 +
    // 4.
    ASSERT_EQ(bytes.size(), 12u + 64u);
    RwUInt32 word;
    // Two headers of 12 bytes come before the settings word.
    std::memcpy(&word, bytes.data() + 24, 4);
    EXPECT_EQ(word, 0x3204u);  // no raster: bit 16 clear
    RwTextureDestroy(texture);
}

// The chunk of a texture without raster named "rock" with the mask "rockm", put together
// from the layout: little-endian words, each string zero-padded to a multiple of 4 bytes
// with room for its terminator.
std::vector<RwUInt8> RockChunk(RwUInt32 word)
{
    std::vector<RwUInt8> bytes;
    auto u32 = [&bytes](RwUInt32 v) {
        // Emits the lowest byte first whatever the byte order of the machine.
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<RwUInt8>(v >> shift));
        }
    };
    auto string = [&](const char *text, RwUInt32 padded) {
        u32(rwID_STRING);
        u32(padded);
        u32(0x1C020037);
        const size_t length = std::strlen(text);
        bytes.insert(bytes.end(), text, text + length);
        // The padding contains the terminator: four zeros after rock, three after rockm.
        bytes.insert(bytes.end(), padded - length, 0);
    };
    u32(rwID_TEXTURE);
    // The contents in order: struct header and word, name header and text, mask header and text,
    // extension header. That makes 68 bytes, 80 with this chunk's own header.
    u32(12 + 4 + 12 + 8 + 12 + 8 + 12);
    u32(0x1C020037);  // library version 0x37002, build 55
    u32(rwID_STRUCT);
    u32(4);
    u32(0x1C020037);
    u32(word);
    string("rock", 8);   // four characters and the terminator: 8 bytes
    string("rockm", 8);  // five and the terminator: 8 bytes
    u32(rwID_EXTENSION);
    u32(0);  // no plug-in data
    u32(0x1C020037);
    return bytes;
}

TEST_F(TextureChunks, ChunkLayoutIsPinnedByteByByte)
{
    const std::vector<RwUInt8> expected = RockChunk(0x3204);
    RwTexture *const texture = RwTextureCreate(nullptr);
    RwTextureSetName(texture, "rock");
    RwTextureSetMaskName(texture, "rockm");
    texture->filterAddressing = 0x3204;
    const std::vector<RwUInt8> written = Write(texture);
    RwTextureDestroy(texture);
    // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
    // expected size.
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(written[i], expected[i]) << "byte " << i;
    }

    // The reader takes the hand-made bytes, not only what the writer made.
    RwTexture *const read = Read(expected);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(reads, std::vector<std::string>{"rock|rockm"});
    EXPECT_STREQ(read->name, "rock");
    EXPECT_STREQ(read->mask, "rockm");
    EXPECT_EQ(read->filterAddressing, 0x3204u);
}

TEST_F(TextureChunks, NewTextureTakesStoredSettingsAndVFollowsU)
{
    RwTexture *const texture = RwTextureCreate(nullptr);
    RwTextureSetName(texture, "gravel");
    // V addressing 0 stands for the same as U. It is stored as it is, and the reader fills in U's
    // 3, which turns 0x0302 into 0x3302.
    texture->filterAddressing = 0x0302;  // V addressing 0
    const std::vector<RwUInt8> bytes = Write(texture);
    RwTextureDestroy(texture);
    RwTexture *const read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "gravel");
    EXPECT_EQ(read->filterAddressing, 0x3302u);
}

// Each filter mode goes into the chunk's low byte under the number stored files carry, and a
// chunk with that byte reads back as the mode.
TEST_F(TextureChunks, TheFilterModesKeepTheirStoredNumbers)
{
    const struct {
        RwTextureFilterMode mode;
        RwUInt8 stored;
    } cases[] = {
        {rwTEXTUREFILTERNEAREST, 1},          {rwTEXTUREFILTERLINEAR, 2},
        {rwTEXTUREFILTERMIPNEAREST, 3},       {rwTEXTUREFILTERMIPLINEAR, 4},
        {rwTEXTUREFILTERLINEARMIPNEAREST, 5}, {rwTEXTUREFILTERLINEARMIPLINEAR, 6},
    };
    int n = 0;
    for (const auto &c : cases) {
        RwTexture *const texture = RwTextureCreate(nullptr);
        // A fresh name per mode: the texture read before is still in the current dictionary, and
        // one found there would keep its old settings.
        const std::string name = "f" + std::to_string(n++);
        RwTextureSetName(texture, name.c_str());
        RwTextureSetFilterMode(texture, c.mode);
        const std::vector<RwUInt8> bytes = Write(texture);
        RwTextureDestroy(texture);
        // The settings word is stored little-endian, so its first byte is the low one with the
        // filter.
        EXPECT_EQ(bytes.at(24), c.stored) << name;
        RwTexture *const read = Read(bytes);
        ASSERT_NE(read, nullptr) << name;
        EXPECT_EQ(RwTextureGetFilterMode(read), c.mode) << name;
    }
}

TEST_F(TextureChunks, ExistingTextureKeepsItsSettings)
{
    // Puts the texture into the current dictionary, where the chunk's name will find it.
    RwTexture *const texture = RwTextureRead("glass", nullptr);
    texture->filterAddressing = 0x2206;
    RwTexture *const copy = RwTextureCreate(nullptr);
    RwTextureSetName(copy, "glass");
    copy->filterAddressing = 0x1101;
    const std::vector<RwUInt8> bytes = Write(copy);
    RwTextureDestroy(copy);
    // The read returns the texture already there with one more reference, and the chunk's 0x1101
    // must not overwrite the 0x2206 in use.
    EXPECT_EQ(Read(bytes), texture);
    EXPECT_EQ(texture->refCount, 2);
    EXPECT_EQ(texture->filterAddressing, 0x2206u);
}

// Neither 0 nor 1, so a probe that did not run cannot pass for a right answer.
RwBool probedMipmapping = -1;
RwBool probedAuto = -1;

// Read callback that notes the two mipmapping flags as they stand in the middle of a read.
RwTexture *ProbeRead(const RwChar *name, const RwChar *)
{
    probedMipmapping = RwTextureGetMipmapping();
    probedAuto = RwTextureGetAutoMipmapping();
    RwTexture *const texture = RwTextureCreate(nullptr);
    RwTextureSetName(texture, name);
    return texture;
}

TEST_F(TextureChunks, MipmappingFlagsFollowTheFilterDuringTheReadOnly)
{
    RwTextureSetReadCallback(ProbeRead);
    // The state outside the read. The cases ask for other values inside it, so a missing change or
    // a missing restore shows.
    RwTextureSetMipmapping(1);
    RwTextureSetAutoMipmapping(0);
    struct Case {
        RwUInt32 word;
        RwBool mipmapping, automatic;
    };
    // Filter 4 uses mip levels and turns mipmapping on; 1 and 2 do not. Bit 16 says that the
    // levels are not to be generated: 0x1104 gives 1 and 1, 0x11104 gives 1 and 0.
    const Case cases[] = {{0x11002, 0, 0}, {0x1104, 1, 1}, {0x11104, 1, 0}, {0x1101, 0, 0}};
    int n = 0;
    for (const Case &c : cases) {
        RwTexture *const texture = RwTextureCreate(nullptr);
        // New names again, as a texture found in the dictionary would bypass the probe.
        const std::string name = "t" + std::to_string(n++);
        RwTextureSetName(texture, name.c_str());
        std::vector<RwUInt8> bytes = Write(texture);
        RwTextureDestroy(texture);
        // Patched in afterwards because writing a texture without raster leaves bit 16 clear.
        PutUInt32(bytes, 24, c.word);
        ASSERT_NE(Read(bytes), nullptr);
        EXPECT_EQ(probedMipmapping, c.mipmapping) << std::hex << c.word;
        EXPECT_EQ(probedAuto, c.automatic) << std::hex << c.word;
        // The flags are back to what was set before the loop.
        EXPECT_TRUE(RwTextureGetMipmapping());
        EXPECT_FALSE(RwTextureGetAutoMipmapping());
    }
}

TEST_F(TextureChunks, BadChunksAreRefused)
{
    RwTexture *const texture = RwTextureCreate(nullptr);
    RwTextureSetName(texture, "bad");
    const std::vector<RwUInt8> good = Write(texture);
    RwTextureDestroy(texture);

    std::vector<RwUInt8> oldVersion = good;
    // Offset 20 is the stamp in the struct chunk's header; the texture chunk's own stamp stays
    // good.
    PutUInt32(oldVersion, 20, RwChunkLibraryStamp(0x34000, 1));
    EXPECT_EQ(Read(oldVersion), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);

    std::vector<RwUInt8> longName = good;
    const std::string name(200, 'n');
    // A name chunk longer than the 128-byte read buffer.
    std::vector<RwUInt8> chunk(good.begin(), good.begin() + 28);
    const RwUInt32 header[3] = {rwID_STRING, 200, RwChunkLibraryStamp(rwLIBRARYVERSION, rwLIBRARYBUILD)};
    chunk.insert(chunk.end(), reinterpret_cast<const RwUInt8 *>(header),
                 reinterpret_cast<const RwUInt8 *>(header) + 12);
    chunk.insert(chunk.end(), name.begin(), name.end());
    // Leaves out the old name chunk, a 12-byte header and the 4 bytes of bad with its terminator,
    // and takes over the rest.
    chunk.insert(chunk.end(), good.begin() + 28 + 12 + 4, good.end());
    // The longer name changes the size of the contents, so the texture header has to be brought
    // into line, or the chunk would be wrong in a second way.
    PutUInt32(chunk, 4, static_cast<RwUInt32>(chunk.size() - 12));
    EXPECT_EQ(Read(chunk), nullptr);
    // The refusal comes before any lookup by name: the callback was not asked.
    EXPECT_TRUE(reads.empty());

    // 26 bytes end in the middle of the settings word, which occupies bytes 24 to 27.
    std::vector<RwUInt8> truncated(good.begin(), good.begin() + 26);
    EXPECT_EQ(Read(truncated), nullptr);
}

TEST_F(TextureChunks, ChunkInfoReportsFieldsAndSize)
{
    RwTexture *const texture = RwTextureCreate(nullptr);
    texture->filterAddressing = 0x4306;
    std::vector<RwUInt8> bytes = Write(texture);
    RwTextureDestroy(texture);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_TRUE(RwStreamFindChunk(in, rwID_TEXTURE, nullptr, nullptr));
    RwTextureChunkInfo info = {};
    RwInt32 size = 0;
    ASSERT_NE(RwTextureChunkInfoRead(in, &info, &size), nullptr);
    // 0x4306 splits into filter 6, U addressing 3 and V addressing 4.
    EXPECT_EQ(info.filtering, 6);
    EXPECT_EQ(info.addressingU, 3);
    EXPECT_EQ(info.addressingV, 4);
    // The struct chunk alone: 12 bytes of header and the 4-byte word.
    EXPECT_EQ(size, 16);
    RwStreamClose(in, nullptr);
}

}  // namespace
