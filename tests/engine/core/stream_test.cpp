/*
 * Exercises RwStream over its kinds of backing: a memory block, the caller's own functions, a
 * named file and a file the caller has already opened. Most tests open a stream, push bytes
 * through write, read and skip, then check the result, the error posted and what closing leaves to
 * the caller. Ownership is the recurring theme: a written buffer can be handed over on close,
 * while a block being read, a record on the stack and an opened file stay with the caller. The
 * free-list tests compare counts taken before and after, so they do not depend on the list being
 * empty at the start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/filesystem.h"
#include "engine/core/freelist.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"

using namespace engine_test;

namespace {

using Streams = EngineTest;

TEST_F(Streams, MemoryWriteGrowsAndHandsOverBuffer)
{
    // Writing needs no description: given null, the stream makes its own buffer.
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(stream, nullptr);
    const char three[3] = {'a', 'b', 'c'};
    ASSERT_EQ(RwStreamWrite(stream, three, 3), stream);
    // Three bytes are in use, but the first allocation is already 512.
    EXPECT_EQ(stream->Type.memory.nSize, 512u);
    std::vector<char> more(600, 'x');
    ASSERT_EQ(RwStreamWrite(stream, more.data(), 600), stream);
    // The second write needs 603 bytes in all and the buffer has 512. It grows by the length of
    // the write, 512 + 600 = 1112, not just to what is needed.
    EXPECT_EQ(stream->Type.memory.nSize, 1112u);
    RwMemory memory = {nullptr, 0};
    // Closing with a memory description passes the buffer to the caller, with the 603 bytes
    // written as its length and not the 1112 allocated. From here the caller has to free it.
    ASSERT_TRUE(RwStreamClose(stream, &memory));
    ASSERT_NE(memory.start, nullptr);
    EXPECT_EQ(memory.length, 603u);
    EXPECT_EQ(std::memcmp(memory.start, "abcx", 4), 0);
    RwFree(memory.start);
}

TEST_F(Streams, MemoryReadPastEndReturnsWhatIsThere)
{
    RwUInt8 bytes[4] = {1, 2, 3, 4};
    RwMemory memory = {bytes, 4};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwUInt8 out[10] = {};
    // A short read still delivers what is left, 4 of the 10 bytes, and posts the end-of-stream
    // error besides.
    EXPECT_EQ(RwStreamRead(stream, out, 10), 4u);
    EXPECT_EQ(out[3], 4);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORENDOFSTREAM);
    // The 77 is a marker: closing a reading stream has no buffer to hand over, so it must leave
    // this description as it was.
    RwMemory untouched = {nullptr, 77};
    ASSERT_TRUE(RwStreamClose(stream, &untouched));
    EXPECT_EQ(untouched.start, nullptr);
    EXPECT_EQ(untouched.length, 77u);
}

TEST_F(Streams, MemorySkipToEndAndPast)
{
    RwUInt8 bytes[8] = {};
    RwMemory memory = {bytes, 8};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    // Landing exactly on the end is allowed, and so is a skip of nothing from there. One byte
    // further fails, and the position stays at 8.
    EXPECT_EQ(RwStreamSkip(stream, 8), stream);
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(RwStreamSkip(stream, 0), stream);
    EXPECT_EQ(RwStreamSkip(stream, 1), nullptr);
    EXPECT_EQ(stream->Type.memory.position, 8u);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORENDOFSTREAM);
    RwStreamClose(stream, nullptr);
}

TEST_F(Streams, MemorySkipWithHugeLengthDoesNotWrap)
{
    RwUInt8 bytes[8] = {};
    RwMemory memory = {bytes, 8};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwStreamSkip(stream, 4);
    // In 32 bits, 4 + 0xFFFFFFFE wraps round to 2, which would pass a plain test against the size
    // of 8. The skip has to fail and stop at the end instead.
    EXPECT_EQ(RwStreamSkip(stream, 0xFFFFFFFEu), nullptr);
    EXPECT_EQ(stream->Type.memory.position, 8u);
    RwStreamClose(stream, nullptr);
}

TEST_F(Streams, MemoryAppendContinuesAtTheEnd)
{
    // The block comes from RwMalloc because the appending stream takes it over and has to make
    // room for a third byte. After the open, use the block returned by the close, since growing
    // may move it.
    auto *const block = static_cast<RwUInt8 *>(RwMalloc(2, 0));
    block[0] = 'h';
    block[1] = 'i';
    RwMemory memory = {block, 2};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMAPPEND, &memory);
    ASSERT_EQ(RwStreamWrite(stream, "!", 1), stream);
    RwMemory result = {};
    RwStreamClose(stream, &result);
    ASSERT_EQ(result.length, 3u);
    EXPECT_EQ(std::memcmp(result.start, "hi!", 3), 0);
    RwFree(result.start);
}

// One refused open: the arguments to pass and the error expected for them.
struct BadOpen {
    RwStreamType type;
    RwStreamAccessType access;
    RwInt32 error;
};

TEST_F(Streams, BadTypeOrAccessIsRefused)
{
    RwUInt8 byte = 0;
    RwMemory memory = {&byte, 1};
    // The first two rows have a good type and a bad access, for a file name and for memory. The
    // last has a good access, so the type alone is at fault.
    const BadOpen cases[] = {
        {rwSTREAMFILENAME, static_cast<RwStreamAccessType>(4), rwERRORSTREAMACCESS},
        {rwSTREAMMEMORY, static_cast<RwStreamAccessType>(4), rwERRORSTREAMACCESS},
        {static_cast<RwStreamType>(9), rwSTREAMREAD, rwERRORSTREAMTYPE},
    };
    for (const BadOpen &c : cases) {
        // The data fits the type where the type is known, so that the refusal cannot come from a
        // missing description.
        EXPECT_EQ(RwStreamOpen(c.type, c.access, c.type == rwSTREAMMEMORY ? static_cast<void *>(&memory) : "x"),
                  nullptr);
        EXPECT_ENGINE_ERROR(rwCOREPLUGINID, c.error);
    }
}

// A custom stream over a string, to see that the caller's functions are used.
struct StringSource {
    std::string data;
    // Reading and skipping move this; writing appends to the data and leaves it alone.
    size_t position = 0;
    bool closed = false;
};

TEST_F(Streams, CustomStreamCallsTheCallersFunctions)
{
    StringSource source{"hello world"};
    // The functions stand in the order close, read, write, skip, followed by the pointer that is
    // passed to them as their first argument. That pointer refers to a local, which has to outlive
    // the stream.
    RwStreamCustom custom = {[](void *d) -> RwBool {
                                 static_cast<StringSource *>(d)->closed = true;
                                 return 1;
                             },
                             [](void *d, void *buffer, RwUInt32 length) -> RwUInt32 {
                                 auto *const s = static_cast<StringSource *>(d);
                                 // After the skip of 6, a read of 16 gets min(16, 11 - 6) = 5
                                 // bytes.
                                 const size_t n = std::min<size_t>(length, s->data.size() - s->position);
                                 std::memcpy(buffer, s->data.data() + s->position, n);
                                 s->position += n;
                                 return static_cast<RwUInt32>(n);
                             },
                             [](void *d, const void *buffer, RwUInt32 length) -> RwBool {
                                 static_cast<StringSource *>(d)->data.append(static_cast<const char *>(buffer), length);
                                 return 1;
                             },
                             [](void *d, RwUInt32 offset) -> RwBool {
                                 auto *const s = static_cast<StringSource *>(d);
                                 s->position += offset;
                                 return s->position <= s->data.size();
                             },
                             &source};
    RwStream *const stream = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(RwStreamSkip(stream, 6), stream);
    // Zeroed, so that the five bytes read end up as a terminated string.
    char out[16] = {};
    EXPECT_EQ(RwStreamRead(stream, out, 16), 5u);
    EXPECT_STREQ(out, "world");
    // The stream was opened for reading, yet the write reaches the caller's function: a custom
    // stream leaves such limits to its functions.
    EXPECT_EQ(RwStreamWrite(stream, "!", 1), stream);
    EXPECT_EQ(source.data, "hello world!");
    EXPECT_TRUE(RwStreamClose(stream, nullptr));
    EXPECT_TRUE(source.closed);
}

// A caller's read function that claims more bytes than it was asked for is believed only up to
// the length asked: no caller counts bytes its buffer never had room for.
TEST_F(Streams, CustomReadCountsNoMoreThanTheLengthAsked)
{
    // 5 is the honest answer; the others exceed it by one, by a lot and by as much as 32 bits can
    // hold.
    for (const RwUInt32 claim : {5u, 6u, 0x10000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claim);
        RwUInt32 claimed = claim;
        RwStreamCustom custom = {nullptr,
                                 [](void *d, void *buffer, RwUInt32 length) -> RwUInt32 {
                                     // Fills just the length asked, so the returned count is the
                                     // one thing that is wrong.
                                     std::memset(buffer, 'r', length);
                                     return *static_cast<RwUInt32 *>(d);
                                 },
                                 nullptr, nullptr, &claimed};
        RwStream *const stream = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
        ASSERT_NE(stream, nullptr);
        char out[5];
        EXPECT_EQ(RwStreamRead(stream, out, sizeof(out)), sizeof(out));
        EXPECT_EQ(std::string(out, sizeof(out)), "rrrrr");
        // There is no close function here, and closing still succeeds.
        EXPECT_TRUE(RwStreamClose(stream, nullptr));
    }
}

// Initialising or closing without a stream, or a memory or custom stream without its
// description, is refused with a null-pointer error; an opened record is given back.
TEST_F(Streams, MissingStreamsAndDescriptionsAreRefused)
{
    RwUInt8 byte = 0;
    RwMemory memory = {&byte, 1};
    RwStream record;
    const struct {
        const char *what;
        RwStream *stream;
        RwStreamType type;
        RwStreamAccessType access;
        const void *data;
    } cases[] = {
        {"no stream", nullptr, rwSTREAMMEMORY, rwSTREAMREAD, &memory},
        {"a memory stream to read without its memory", &record, rwSTREAMMEMORY, rwSTREAMREAD, nullptr},
        {"a memory stream to append to without its memory", &record, rwSTREAMMEMORY, rwSTREAMAPPEND, nullptr},
        {"a custom stream without its functions", &record, rwSTREAMCUSTOM, rwSTREAMREAD, nullptr},
    };
    RwFreeList *const freeList = RwStreamGetFreeList();
    auto count = [](void *, void *data) { ++*static_cast<size_t *>(data); };
    size_t before = 0;
    // Other streams may be open already, so the count is compared with this one and not with zero.
    RwFreeListForAllUsed(freeList, count, &before);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RwStreamInitialize(c.stream, 0, c.type, c.access, c.data), nullptr);
        EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
        // Opening takes its record from the free list, so the row without a stream has no
        // counterpart there: its type, access and memory are valid.
        if (c.stream) {
            EXPECT_EQ(RwStreamOpen(c.type, c.access, c.data), nullptr);
            EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
        }
    }
    size_t after = 0;
    RwFreeListForAllUsed(freeList, count, &after);
    // Had a refused open kept its record, the count would have risen by one for that row.
    EXPECT_EQ(after, before);
    EXPECT_FALSE(RwStreamClose(nullptr, &memory));
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    // A close without a stream must not touch the description it was given either.
    EXPECT_EQ(memory.start, &byte);
}

TEST_F(Streams, InitializeOnCallersRecord)
{
    RwUInt8 bytes[2] = {5, 6};
    RwMemory memory = {bytes, 2};
    RwStream stream;
    ASSERT_EQ(RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory), &stream);
    RwUInt8 out = 0;
    EXPECT_EQ(RwStreamRead(&stream, &out, 1), 1u);
    EXPECT_EQ(out, 5);
    // The record is on the stack, so closing it must not try to return it to the free list.
    EXPECT_TRUE(RwStreamClose(&stream, nullptr));
}

TEST_F(Streams, OpenNeedsTheStreamModule)
{
    // Stopping the engine takes the free list away, so there is nowhere to get a record from.
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADENGINESTATE);
    EXPECT_EQ(RwStreamGetFreeList(), nullptr);
}

TEST_F(Streams, FreeListHoldsTheOpenStreams)
{
    RwFreeList *const freeList = RwStreamGetFreeList();
    ASSERT_NE(freeList, nullptr);
    // An entry may be larger than the record, but a smaller one would let neighbouring streams
    // overlap.
    EXPECT_GE(freeList->entrySize, sizeof(RwStream));
    auto collect = [](void *entry, void *data) { static_cast<std::vector<void *> *>(data)->push_back(entry); };
    std::vector<void *> before;
    RwFreeListForAllUsed(freeList, collect, &before);
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(stream, nullptr);
    std::vector<void *> during;
    RwFreeListForAllUsed(freeList, collect, &during);
    EXPECT_EQ(during.size(), before.size() + 1);
    EXPECT_NE(std::find(during.begin(), during.end(), stream), during.end());
    RwStreamClose(stream, nullptr);
}

// File streams through a Windows file system whose drive T maps to a scratch folder.
class FileStreams : public EngineTest {
protected:
    void SetUp() override
    {
        // The engine has to be up before the drive is mounted; TearDown undoes the two in reverse.
        // If mounting fails, the assertion keeps the test body from running.
        EngineTest::SetUp();
        ASSERT_TRUE(scratch.Mount());
    }
    void TearDown() override
    {
        scratch.Unmount();
        EngineTest::TearDown();
    }
    engine_test::ScratchDrive scratch;
};

TEST_F(FileStreams, WriteThenReadNamedFile)
{
    RwStream *const out = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, "T:\\Data.bin");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(RwStreamWrite(out, "abcdef", 6), out);
    // The file is closed before it is opened again, so that the six bytes have reached it.
    ASSERT_TRUE(RwStreamClose(out, nullptr));

    // Other letter case and a forward slash still have to lead to the file written above.
    RwStream *const in = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, "t:/DATA.BIN");
    ASSERT_NE(in, nullptr);
    char buffer[8] = {};
    ASSERT_EQ(RwStreamSkip(in, 2), in);
    // Six bytes less the two skipped leave 4 of the 8 asked for; the zeroed buffer terminates
    // them.
    EXPECT_EQ(RwStreamRead(in, buffer, 8), 4u);
    EXPECT_STREQ(buffer, "cdef");
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORENDOFSTREAM);
    EXPECT_EQ(RwStreamSkip(in, 1), nullptr);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORENDOFSTREAM);
    EXPECT_TRUE(RwStreamClose(in, nullptr));
}

TEST_F(FileStreams, MissingFileCannotBeOpened)
{
    EXPECT_EQ(RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, "T:\\missing.bin"), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORFILEOPEN);
}

TEST_F(FileStreams, OpenFileStreamUsesTheCallersFile)
{
    // The temporary is destroyed at the end of this statement, which closes the file before it is
    // opened below.
    std::ofstream(scratch / "x.bin", std::ios::binary) << "xyz";
    RtFileSystemFile *const file = RtFileSystemFileOpen("T:\\x.bin", "rb");
    ASSERT_NE(file, nullptr);
    RwStream *const stream = RwStreamOpen(rwSTREAMFILE, rwSTREAMREAD, file);
    ASSERT_NE(stream, nullptr);
    char c = 0;
    EXPECT_EQ(RwStreamRead(stream, &c, 1), 1u);
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(RwStreamClose(stream, nullptr));
    EXPECT_EQ(RtFileSystemFileTell(file), 1);  // still open: the caller closes it
    EXPECT_EQ(RtFileSystemFileClose(file), 0);
}

}  // namespace

namespace {

// A memory stream opened for reading reads the caller's block and never writes it: a write is
// refused and the block and the reading are left as they were.
TEST_F(Streams, ReadingMemoryStreamDoesNotWrite)
{
    RwUInt8 block[4] = {'a', 'b', 'c', 'd'};
    RwMemory memory = {block, sizeof(block)};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(stream, nullptr);
    char first;
    ASSERT_EQ(RwStreamRead(stream, &first, 1), 1u);
    // Eight bytes would not fit into the block of four, so this also shows that the stream does
    // not grow a block it reads.
    EXPECT_EQ(RwStreamWrite(stream, "wxyz0123", 8), nullptr);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORSTREAMACCESS);
    EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
    char rest[3];
    // The refused write did not move the position: reading goes on at the second byte.
    EXPECT_EQ(RwStreamRead(stream, rest, 3), 3u);
    EXPECT_EQ(std::memcmp(rest, "bcd", 3), 0);
    RwStreamClose(stream, nullptr);
}

TEST_F(Streams, WritingMemoryStreamDoesNotRead)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    RwStreamWrite(stream, "abc", 3);
    char out[4];
    // Three bytes are there, but the access decides: nothing is returned, and the error is the one
    // for access, not for end of stream.
    EXPECT_EQ(RwStreamRead(stream, out, 4), 0u);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORSTREAMACCESS);
    RwStreamClose(stream, nullptr);  // nobody takes the buffer: it is freed
}

}  // namespace
