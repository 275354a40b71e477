/*
 * Checks the chunk layer: 12-byte headers of type, length and library stamp, the search for a
 * chunk by type, typed reads, string chunks and chunk groups. Most tests write through Writer and
 * then call Reader, which closes the writer and opens its bytes for reading; tests of damaged or
 * foreign data pass their own bytes to ReaderOver. Only one writer and one reader are kept at a
 * time. Refusals show in the return value and mostly also in the engine error, which tells a
 * refusal by the chunk code (0) from one by the stream (rwCOREPLUGINID).
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/chunk_group.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scratch_drive.h"

using namespace engine_test;

namespace {

// Chunk tests write into a memory stream and read the bytes back.
class Chunks : public EngineTest {
protected:
    // Closes whatever the test left open. The reader goes before the bytes it reads from are
    // freed.
    void TearDown() override
    {
        if (writer) {
            RwStreamClose(writer, nullptr);
        }
        if (reader) {
            RwStreamClose(reader, nullptr);
        }
        RwFree(bytes.start);
        EngineTest::TearDown();
    }
    // Opens a memory stream that grows its own buffer. The stream is kept in the member so that
    // Reader or TearDown can close it.
    RwStream *Writer()
    {
        writer = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        return writer;
    }
    // Closes the writer and opens a reader over what it wrote.
    RwStream *Reader()
    {
        RwStreamClose(writer, &bytes);
        // Cleared so that TearDown does not close the writer a second time.
        writer = nullptr;
        reader = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &bytes);
        return reader;
    }
    // A reader over given bytes.
    RwStream *ReaderOver(const std::vector<RwUInt8> &data)
    {
        // The copy lets the bytes outlive a temporary argument while the reader is open. An
        // earlier reader must be closed before the next call, which replaces both its bytes and
        // the pointer to it.
        raw = data;
        RwMemory memory = {raw.data(), static_cast<RwUInt32>(raw.size())};
        reader = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        return reader;
    }
    // Holds something only after Reader has closed the writer and filled bytes.
    std::vector<RwUInt8> Written() const { return std::vector<RwUInt8>(bytes.start, bytes.start + bytes.length); }

    RwStream *writer = nullptr;
    RwStream *reader = nullptr;
    RwMemory bytes = {nullptr, 0};
    std::vector<RwUInt8> raw;
};

// Builds a header by hand, three words with the low byte first. The stamp is stored as given, so a
// test can use one that the library would not write.
std::vector<RwUInt8> Header(RwUInt32 type, RwUInt32 length, RwUInt32 stamp)
{
    std::vector<RwUInt8> out;
    for (const RwUInt32 v : {type, length, stamp}) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<RwUInt8>(v >> (8 * i)));
        }
    }
    return out;
}

TEST_F(Chunks, HeaderStampBytes)
{
    RwStream *const w = Writer();
    ASSERT_EQ(RwStreamWriteChunkHeader(w, 0x10, 0x1234, 0x37002, 55), w);
    Reader();
    const std::vector<RwUInt8> expected = {0x10, 0, 0, 0, 0x34, 0x12, 0, 0, 0x37, 0x00, 0x02, 0x1C};
    EXPECT_EQ(Written(), expected);
    // Build 55 is 0x37 in the low 16 bits. Of version 0x37002, the 0x7000 above 0x30000 moves up
    // 14 bits to 0x1C000000, and the final 2 becomes 0x00020000.
    EXPECT_EQ(RwChunkLibraryStamp(0x37002, 55), 0x1C020037u);
}

struct StampCase {
    RwUInt32 stamp, version, build;
};

TEST_F(Chunks, StampDecoding)
{
    // A stamp with nothing in its upper 16 bits is of the old kind: it is the version shifted down
    // by 8 bits, with no build, so 0x0310 means 0x31000. Other stamps carry both version and
    // build.
    const StampCase cases[] = {{0x0310, 0x31000, 0},
                               {0x1C020037, 0x37002, 55},
                               {0xFFFF, 0xFFFF00, 0},
                               {RwChunkLibraryStamp(0x35000, 1), 0x35000, 1}};
    for (const StampCase &c : cases) {
        RwUInt32 version, build;
        RwChunkDecodeLibraryStamp(c.stamp, &version, &build);
        EXPECT_EQ(version, c.version) << std::hex << c.stamp;
        EXPECT_EQ(build, c.build) << std::hex << c.stamp;
    }
}

struct VersionCase {
    RwUInt32 version;
    bool accepted;
};

TEST_F(Chunks, FindChunkChecksTheVersion)
{
    // Both ends of the accepted range, 0x35000 to 0x37002, and the values just outside them.
    const VersionCase cases[] = {{0x35000, true}, {0x37002, true}, {0x34FFF, false}, {0x37003, false}};
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.version);
        auto data = Header(0x16, 0, RwChunkLibraryStamp(c.version, 0));
        RwStream *const r = ReaderOver(data);
        // Starting at 99 shows that the length of 0 was really written.
        RwUInt32 length = 99, version = 0;
        EXPECT_EQ(RwStreamFindChunk(r, 0x16, &length, &version), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(version, c.version);
            EXPECT_EQ(length, 0u);
        } else {
            EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);
        }
        // Each case needs a reader of its own, so this one is closed before ReaderOver replaces
        // it, and cleared so that TearDown leaves it alone.
        RwStreamClose(reader, nullptr);
        reader = nullptr;
    }
}

TEST_F(Chunks, OldStampIsRefused)
{
    // The old stamp decodes to version 0x31000, below the accepted range.
    RwStream *const r = ReaderOver(Header(0x16, 0, 0x0310));
    EXPECT_FALSE(RwStreamFindChunk(r, 0x16, nullptr, nullptr));
    EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);
}

TEST_F(Chunks, FindChunkSkipsOtherChunks)
{
    RwStream *const w = Writer();
    RwStreamWriteChunkHeader(w, 0x10, 5, 0x37002, 55);
    // The body repeats the byte of the type being searched for and has an odd length, so the
    // search has to skip exactly the 5 bytes the header gives.
    RwStreamWrite(w, "\x16\x16\x16\x16\x16", 5);
    RwStreamWriteChunkHeader(w, 0x16, 4, 0x37002, 55);
    const RwInt32 value = 0x11223344;
    RwStreamWriteInt32(w, &value, 4);
    RwStream *const r = Reader();
    RwUInt32 length = 0;
    // Leaves the stream at the start of the chunk's body, so the value can be read next.
    ASSERT_TRUE(RwStreamFindChunk(r, 0x16, &length, nullptr));
    EXPECT_EQ(length, 4u);
    RwInt32 read = 0;
    ASSERT_EQ(RwStreamReadInt32(r, &read, 4), r);
    EXPECT_EQ(read, value);
}

TEST_F(Chunks, FindChunkRefusesBodyPastTheEnd)
{
    // The type matches, but only 10 of the 100 bytes are there. The search itself refuses the
    // chunk, before a reader could run short.
    auto data = Header(0x16, 100, RwChunkLibraryStamp(0x37002, 55));
    data.resize(data.size() + 10);
    EXPECT_FALSE(RwStreamFindChunk(ReaderOver(data), 0x16, nullptr, nullptr));
    EXPECT_ENGINE_ERROR(0, rwERRORREADSHORT);
}

TEST_F(Chunks, FindChunkFailsOnSkippingPastTheEnd)
{
    // Here the type does not match and skipping 1000 bytes fails in the stream, so the error is
    // the stream's own and not the chunk code's.
    auto data = Header(0x10, 1000, RwChunkLibraryStamp(0x37002, 55));
    EXPECT_FALSE(RwStreamFindChunk(ReaderOver(data), 0x16, nullptr, nullptr));
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORENDOFSTREAM);
}

// A file of chunks read by name that opens and gives nothing is named once on the standard error
// with what it lacks, or with its reader's refusal; the errors of a chunk that cannot be read are
// posted as by RwStreamFindChunk. A file that gives its chunk names nothing.
TEST_F(Chunks, AFileReadByNameThatGivesNothingIsNamedWithWhatItLacks)
{
    ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    const RwUInt32 stamp = RwChunkLibraryStamp(0x37002, 55);
    const auto bytes = [](std::vector<RwUInt8> head, const std::string &body) {
        return std::string(head.begin(), head.end()) + body;
    };
    // The length is given because the text holds zero bytes, which would otherwise end it after
    // the first byte.
    const std::string seven("\x07\0\0\0", 4);
    const struct {
        const char *file;
        std::string bytes;
        std::string reason;  // empty: the value is read
        RwInt32 error;       // posted by the search
    } cases[] = {
        {"whole.bin", bytes(Header(0x10, 2, stamp), "xx") + bytes(Header(0x16, 4, stamp), seven), "", rwERRORNOERROR},
        {"empty.bin", "", "empty", rwERRORNOERROR},
        {"other.bin", bytes(Header(0x10, 4, stamp), seven), "holds no value (chunk 22)", rwERRORNOERROR},
        {"old.bin", bytes(Header(0x16, 4, 0x0310), seven), "its value is of a version the game does not read",
         rwERRORBADVERSION},
        {"short.bin", bytes(Header(0x16, 100, stamp), std::string(10, '\0')),
         "cut short: its value holds 100 bytes, 10 of them there", rwERRORREADSHORT},
        {"refused.bin", bytes(Header(0x16, 4, stamp), std::string("\x08\0\0\0", 4)), "its value cannot be read",
         rwERRORNOERROR},
    };
    for (const auto &c : cases) {
        drive.ReadOrExpectNamed(c.file, c.bytes, c.reason, [&] {
            return RwChunkFileRead((std::string("T:\\") + c.file).c_str(), 0x16, "value", [](RwStream *s) -> void * {
                // Static, because its address is returned and must still be valid after the reader
                // ends. Only a value of 7 is accepted, so the 8 in refused.bin stands for a chunk
                // that is found but refused by its reader.
                static RwInt32 value = 0;
                return RwStreamRead(s, &value, 4) == 4 && value == 7 ? &value : nullptr;
            });
        });
        if (c.error != rwERRORNOERROR) {
            EXPECT_ENGINE_ERROR(0, c.error);
        }
        TakeError();
    }
}

// A clump is marked as holding other chunks, a struct as holding plain data. Both have length 0,
// so the second header follows directly on the first.
TEST_F(Chunks, HeaderInfoMarksComplexTypes)
{
    RwStream *const w = Writer();
    RwStreamWriteChunkHeader(w, rwID_CLUMP, 0, 0x37002, 55);
    RwStreamWriteChunkHeader(w, rwID_STRUCT, 0, 0x37002, 55);
    RwStream *const r = Reader();
    RwChunkHeaderInfo info;
    ASSERT_EQ(RwStreamReadChunkHeaderInfo(r, &info), r);
    EXPECT_EQ(info.type, rwID_CLUMP);
    EXPECT_EQ(info.version, 0x37002u);
    EXPECT_EQ(info.buildNum, 55u);
    EXPECT_TRUE(info.isComplex);
    ASSERT_EQ(RwStreamReadChunkHeaderInfo(r, &info), r);
    EXPECT_FALSE(info.isComplex);
}

TEST_F(Chunks, TruncatedHeaderFails)
{
    // Only 5 of a header's 12 bytes.
    RwStream *const r = ReaderOver({1, 0, 0, 0, 4});
    RwChunkHeaderInfo info;
    EXPECT_EQ(RwStreamReadChunkHeaderInfo(r, &info), nullptr);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORENDOFSTREAM);  // the stream's error came first
}

TEST_F(Chunks, ShortTypedReadFailsWithReadError)
{
    // A custom stream posts nothing itself, so the typed read's own error shows.
    RwStreamCustom custom = {nullptr,
                             [](void *, void *buffer, RwUInt32 length) -> RwUInt32 {
                                 // Fills the whole buffer but reports at most 2 bytes, so each of
                                 // the reads below, of 4 or 8 bytes, comes up short.
                                 std::memset(buffer, 0, length);
                                 return length > 2 ? 2 : length;
                             },
                             nullptr, nullptr, nullptr};
    RwStream *const r = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
    RwInt32 values[2];
    EXPECT_EQ(RwStreamReadInt32(r, values, 8), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORREADSHORT);
    RwReal reals[2];
    EXPECT_EQ(RwStreamReadReal(r, reals, 8), nullptr);
    RwInt16 shorts[2];
    EXPECT_EQ(RwStreamReadInt16(r, shorts, 4), nullptr);
    RwStreamClose(r, nullptr);
}

TEST_F(Chunks, RealsRoundTripInPieces)
{
    std::vector<RwReal> values(100);
    for (size_t i = 0; i < values.size(); ++i) {
        // Multiples of a half are exact in a float, so the values can be compared for equality.
        values[i] = static_cast<RwReal>(i) * 0.5f;
    }
    RwStream *const w = Writer();
    ASSERT_EQ(RwStreamWriteReal(w, values.data(), 400), w);
    RwStream *const r = Reader();
    std::vector<RwReal> back(100);
    ASSERT_EQ(RwStreamReadReal(r, back.data(), 400), r);
    EXPECT_EQ(back, values);
}

struct StringCase {
    const char *text;
    RwUInt32 length;
};

TEST_F(Chunks, StringChunkLengths)
{
    // The length covers the text and its ending zero, rounded up to a multiple of 4, without the
    // header: "abc" needs 4, "abcd" needs 5 and so takes 8. Null counts as an empty string.
    const StringCase cases[] = {{"abc", 4}, {"abcd", 8}, {"", 4}, {nullptr, 4}, {"abcdefg", 8}};
    for (const StringCase &c : cases) {
        EXPECT_EQ(RwStringStreamGetSize(c.text), c.length) << (c.text ? c.text : "(null)");
    }
    RwStream *const w = Writer();
    RwStringStreamWrite("abcd", w);
    RwStringStreamWrite(nullptr, w);
    Reader();
    // The zeros after the text are both its end and the padding. The null string then follows as a
    // full chunk with four zero bytes.
    auto expected = Header(2, 8, 0x1C020037);
    for (const RwUInt8 b : std::initializer_list<RwUInt8>{'a', 'b', 'c', 'd', 0, 0, 0, 0}) {
        expected.push_back(b);
    }
    const auto empty = Header(2, 4, 0x1C020037);
    expected.insert(expected.end(), empty.begin(), empty.end());
    expected.insert(expected.end(), 4, 0);
    EXPECT_EQ(Written(), expected);
}

TEST_F(Chunks, StringRoundTripSkipsOtherChunks)
{
    RwStream *const w = Writer();
    RwStreamWriteChunkHeader(w, rwID_STRUCT, 4, 0x37002, 55);
    RwStreamWrite(w, "....", 4);
    RwStringStreamWrite("texture01", w);
    RwStringStreamWrite("second", w);
    RwStream *const r = Reader();
    char name[32];
    ASSERT_EQ(RwStringStreamRead(name, r, sizeof(name)), name);
    EXPECT_STREQ(name, "texture01");
    // Without a buffer the reader allocates one of the right size, and the caller must release it
    // with RwStringDestroy. The size argument of 0 sets no limit here.
    RwChar *const allocated = RwStringStreamRead(nullptr, r, 0);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, "second");
    RwStringDestroy(allocated);
}

TEST_F(Chunks, WideStringKeepsLowBytes)
{
    auto data = Header(rwID_UNICODESTRING, 6, 0x1C020037);
    // Two-byte characters with the low byte first: 0x0178 is cut to 0x78, an "x". The six bytes
    // hold no ending zero, so the reader has to add it.
    for (const RwUInt8 b : std::initializer_list<RwUInt8>{'x', 1, 'y', 2, 'z', 3}) {
        data.push_back(b);
    }
    char out[8];
    std::memset(out, '#', sizeof(out));
    ASSERT_EQ(RwStringStreamRead(out, ReaderOver(data), sizeof(out)), out);
    EXPECT_STREQ(out, "xyz");
}

TEST_F(Chunks, OverlongStringIsRefusedNotOverflowed)
{
    RwStream *const w = Writer();
    RwStringStreamWrite("a name that is much longer than the buffer", w);
    RwStringStreamWrite("ok", w);
    RwStream *const r = Reader();
    // The reader is told of 16 bytes only. The rest stays filled with '#', so a write past the
    // limit would show at index 16.
    char guarded[24];
    std::memset(guarded, '#', sizeof(guarded));
    EXPECT_EQ(RwStringStreamRead(guarded, r, 16), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNAMETOOLONG);
    EXPECT_EQ(guarded[16], '#');
    // The refused chunk was skipped: the next one reads.
    EXPECT_EQ(RwStringStreamRead(guarded, r, 16), guarded);
    EXPECT_STREQ(guarded, "ok");
}

TEST_F(Chunks, UnterminatedStringIsTerminatedOrRefused)
{
    auto data = Header(rwID_STRING, 4, 0x1C020037);
    for (const RwUInt8 b : {'a', 'b', 'c', 'd'}) {
        data.push_back(b);
    }
    char exact[4];
    // The four letters fill the buffer and leave no room for the ending zero, so the string is
    // refused and not cut. One more byte is enough, as the next read shows.
    EXPECT_EQ(RwStringStreamRead(exact, ReaderOver(data), sizeof(exact)), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNAMETOOLONG);
    RwStreamClose(reader, nullptr);
    char roomy[5];
    ASSERT_EQ(RwStringStreamRead(roomy, ReaderOver(data), sizeof(roomy)), roomy);
    EXPECT_STREQ(roomy, "abcd");
    RwStreamClose(reader, nullptr);
    RwChar *const allocated = RwStringStreamRead(nullptr, ReaderOver(data), 0);
    ASSERT_NE(allocated, nullptr);
    EXPECT_STREQ(allocated, "abcd");
    RwStringDestroy(allocated);
}

TEST_F(Chunks, TruncatedStringBodyFails)
{
    // The header promises 8 bytes and only one follows. Reading into a buffer and reading into
    // allocated memory must both fail.
    auto data = Header(rwID_STRING, 8, 0x1C020037);
    data.push_back('a');
    char out[16];
    EXPECT_EQ(RwStringStreamRead(out, ReaderOver(data), sizeof(out)), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORREADSHORT);
    RwStreamClose(reader, nullptr);
    EXPECT_EQ(RwStringStreamRead(nullptr, ReaderOver(data), 0), nullptr);
}

TEST_F(Chunks, ChunkGroupNames)
{
    RwChunkGroup *const group = RwChunkGroupCreate();
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(RwChunkGroupGetName(group), "");
    // A name may have 31 characters. With 32 the call returns null and the group keeps the name it
    // had, while null is accepted and empties the name.
    const std::string thirtyOne(31, 'n');
    EXPECT_EQ(RwChunkGroupSetName(group, thirtyOne.c_str()), group);
    EXPECT_EQ(RwChunkGroupSetName(group, (thirtyOne + "x").c_str()), nullptr);
    EXPECT_EQ(RwChunkGroupGetName(group), thirtyOne);
    EXPECT_EQ(RwChunkGroupSetName(group, nullptr), group);
    EXPECT_STREQ(RwChunkGroupGetName(group), "");
    RwChunkGroupDestroy(group);
}

TEST_F(Chunks, ChunkGroupRoundTrip)
{
    RwChunkGroup *const group = RwChunkGroupCreate();
    RwChunkGroupSetName(group, "Level1");
    // A 4-byte number and a 12-byte string header make 16, and "Level1" with its zero is padded to
    // 8.
    EXPECT_EQ(RwChunkGroupBeginStreamGetSize(group), 16u + 8u);
    RwStream *const w = Writer();
    ASSERT_EQ(RwChunkGroupBeginStreamWrite(group, w), group);
    ASSERT_EQ(RwChunkGroupEndStreamWrite(group, w), group);
    RwChunkGroupDestroy(group);
    RwStream *const r = Reader();
    // The start header, its 24 bytes and an end header with no body, 48 bytes in all.
    EXPECT_EQ(bytes.length, 12u + 24u + 12u);
    RwChunkHeaderInfo info;
    ASSERT_TRUE(RwStreamReadChunkHeaderInfo(r, &info));
    EXPECT_EQ(info.type, rwID_CHUNKGROUPSTART);
    EXPECT_EQ(info.length, 24u);
    // Starts after the group's header, which has to be read first, and returns a new group that
    // the caller destroys.
    RwChunkGroup *const read = RwChunkGroupBeginStreamRead(r);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(RwChunkGroupGetName(read), "Level1");
    RwChunkGroupDestroy(read);
    ASSERT_TRUE(RwStreamReadChunkHeaderInfo(r, &info));
    EXPECT_EQ(info.type, rwID_CHUNKGROUPEND);
    EXPECT_EQ(info.length, 0u);
}

TEST_F(Chunks, ChunkGroupWithOverlongNameIsRefused)
{
    RwStream *const w = Writer();
    const RwInt32 one = 1;
    // The body is written without a group header, as the reader expects it: a number, then the
    // name, whose 40 characters are more than the 31 allowed.
    RwStreamWriteInt32(w, &one, 4);
    RwStringStreamWrite(std::string(40, 'q').c_str(), w);
    EXPECT_EQ(RwChunkGroupBeginStreamRead(Reader()), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNAMETOOLONG);
}

}  // namespace
