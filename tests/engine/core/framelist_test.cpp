/*
 * Checks how frame lists and single matrices travel through engine streams as binary chunks,
 * comparing byte offsets, rebuilt hierarchies and refused input. The helpers at the top build
 * chunk bytes by hand, so the readers can also be given malformed bodies. A frame plug-in
 * registered by FrameListTest stores a tag in frames and counts them, and teardown fails a test
 * that leaves one alive. Round-trip tests write an object, drop its 12-byte outer header and read
 * the rest, because the readers expect that header to be consumed already.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/framelist.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

using Bytes = std::vector<RwUInt8>;

// Stores the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
void AppendUInt32(Bytes &bytes, RwUInt32 value)
{
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<RwUInt8>(value >> (8 * i)));
    }
}

void PutReal(Bytes &bytes, float value) { AppendUInt32(bytes, std::bit_cast<RwUInt32>(value)); }

RwUInt32 GetUInt32(const Bytes &bytes, size_t at)
{
    // The top byte is cast before shifting because 0xFF << 24 does not fit in a signed int, and
    // the tests do read 0xFFFFFFFF, as the parent of a root. The indexing is unchecked, so at + 4
    // must not pass the end.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<RwUInt32>(bytes[at + 3]) << 24;
}

// A header takes 12 bytes, and length counts only the payload behind it.
void PutHeader(Bytes &bytes, RwUInt32 type, RwUInt32 length, RwUInt32 version = rwLIBRARYVERSION)
{
    AppendUInt32(bytes, type);
    AppendUInt32(bytes, length);
    AppendUInt32(bytes, RwChunkLibraryStamp(version, rwLIBRARYBUILD));
}

// One record takes 56 bytes in the stream: four vectors of 12 bytes, then parent and flags. parent
// is an index into the same list, with -1 for a root.
struct FrameRecord {
    RwV3d right, up, at, pos;
    RwInt32 parent;
    RwUInt32 flags;
};

FrameRecord Identity(RwInt32 parent) { return FrameRecord{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, parent, 0}; }

// A frame-list chunk body (after its own header) with empty extension chunks.
Bytes FrameListBody(const std::vector<FrameRecord> &records, RwInt32 count, RwUInt32 version = rwLIBRARYVERSION)
{
    Bytes bytes;
    // The length follows the records really present, not count: three records give 4 + 56 * 3 =
    // 172 even when four are claimed. The version goes into this header alone; the extension
    // headers keep the default.
    PutHeader(bytes, rwID_STRUCT, 4 + 56 * static_cast<RwUInt32>(records.size()), version);
    AppendUInt32(bytes, static_cast<RwUInt32>(count));
    for (const FrameRecord &r : records) {
        for (const RwV3d *v : {&r.right, &r.up, &r.at, &r.pos}) {
            PutReal(bytes, v->x);
            PutReal(bytes, v->y);
            PutReal(bytes, v->z);
        }
        AppendUInt32(bytes, static_cast<RwUInt32>(r.parent));
        AppendUInt32(bytes, r.flags);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        PutHeader(bytes, rwID_EXTENSION, 0);
    }
    return bytes;
}

// Frame plug-in data: a tag that travels in the extension chunk when it is not 0; a tag of
// 0xBAD refuses to be read. Constructors and destructors count the frames alive.
int liveFrames = 0;
// Byte offset of the tag inside a frame. It is -1 until RegisterPlugins has run, and Tag must not
// be used before that.
RwInt32 tagOffset = -1;

int &Tag(const void *frame)
{
    return *reinterpret_cast<int *>(const_cast<char *>(static_cast<const char *>(frame)) + tagOffset);
}

// Insists on exactly four bytes and checks the length before it touches the stream. A null result
// reports failure, and the whole frame-list read is then expected to fail.
RwStream *ReadTag(RwStream *stream, RwInt32 length, void *frame, RwInt32, RwInt32)
{
    RwUInt8 value[4];
    if (length != 4 || RwStreamRead(stream, value, 4) != 4) {
        return nullptr;
    }
    Tag(frame) = static_cast<int>(value[0] | value[1] << 8 | value[2] << 16 | value[3] << 24);
    return Tag(frame) == 0xBAD ? nullptr : stream;
}

// Writes exactly the four bytes that SizeOfTag announces and ReadTag demands; the three have to
// change together.
RwStream *WriteTag(RwStream *stream, RwInt32, const void *frame, RwInt32, RwInt32)
{
    Bytes value;
    AppendUInt32(value, static_cast<RwUInt32>(Tag(frame)));
    return RwStreamWrite(stream, value.data(), 4);
}

RwInt32 SizeOfTag(const void *frame, RwInt32, RwInt32) { return Tag(frame) ? 4 : 0; }

class FrameListTest : public EngineTest {
protected:
    void RegisterPlugins() override
    {
        // The counter is global and outlives the fixture object, so a leak in one test must not
        // carry over into the next.
        liveFrames = 0;
        // The callbacks capture nothing and reach the tag through the global tagOffset, which is
        // assigned only when this call returns, so no frame may be created before then.
        tagOffset = RwFrameRegisterPlugin(
            sizeof(int), 0xF1,
            [](void *f, RwInt32, RwInt32) -> void * {
                ++liveFrames;
                Tag(f) = 0;
                return f;
            },
            [](void *f, RwInt32, RwInt32) -> void * {
                --liveFrames;
                return f;
            },
            nullptr);
        ASSERT_GE(tagOffset, 0);
        ASSERT_GE(RwFrameRegisterPluginStream(0xF1, ReadTag, WriteTag, SizeOfTag), 0);
    }

    void TearDown() override
    {
        EXPECT_EQ(liveFrames, 0) << "frames left alive";
        EngineTest::TearDown();
    }

    Bytes Write(const RwFrameList *list)
    {
        return WrittenBytes([&](RwStream *w) { EXPECT_EQ(RwFrameListStreamWrite(list, w), list); });
    }

    // Reads a frame-list chunk body (its own header already consumed).
    RwFrameList *ReadBody(const Bytes &body, RwFrameList *list)
    {
        Bytes copy = body;
        RwMemory memory = {copy.data(), static_cast<RwUInt32>(copy.size())};
        RwStream *const r = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwFrameList *const result = RwFrameListStreamRead(r, list);
        RwStreamClose(r, nullptr);
        return result;
    }

    RwFrame *Frame(int tag = 0)
    {
        RwFrame *const f = RwFrameCreate();
        Tag(f) = tag;
        return f;
    }

    // Destroys the frames first, as they are found through the list's array. Only the tree under
    // frames[0] goes; a list with further roots needs those destroyed before this call.
    void DestroyList(RwFrameList *list)
    {
        RwFrameDestroyHierarchy(list->frames[0]);
        RwFrameListDeinitialize(list);
    }
};

// The 84 bytes are a 12-byte struct header, a 4-byte count, one 56-byte record and an empty
// 12-byte extension header; the outer header is not counted. The record starts at 28, with the
// position 36 bytes into it, the parent at 48 and the flags at 52.
TEST_F(FrameListTest, SingleFrameWritesOneRecordWithoutParent)
{
    RwFrame *const f = Frame();
    const RwV3d move = {1, 2, 3};
    RwFrameTranslate(f, &move, rwCOMBINEREPLACE);
    RwFrameList list;
    ASSERT_EQ(RwFrameListInitialize(&list, f), &list);
    EXPECT_EQ(list.numFrames, 1);
    EXPECT_EQ(RwFrameListStreamGetSize(&list), 84u);

    const Bytes bytes = Write(&list);
    ASSERT_EQ(bytes.size(), 12u + 84u);
    EXPECT_EQ(GetUInt32(bytes, 0), rwID_FRAMELIST);
    EXPECT_EQ(GetUInt32(bytes, 4), 84u);
    EXPECT_EQ(GetUInt32(bytes, 8), RwChunkLibraryStamp(0x37002, 55));
    EXPECT_EQ(GetUInt32(bytes, 12), rwID_STRUCT);
    EXPECT_EQ(GetUInt32(bytes, 16), 60u);
    EXPECT_EQ(GetUInt32(bytes, 24), 1u);                                  // N
    EXPECT_EQ(GetUInt32(bytes, 28 + 36), std::bit_cast<RwUInt32>(1.0f));  // pos.x
    EXPECT_EQ(GetUInt32(bytes, 28 + 48), 0xFFFFFFFFu);                    // parent -1
    EXPECT_EQ(GetUInt32(bytes, 28 + 52), rwMATRIXTYPEORTHONORMAL);        // the flag word as it was
    EXPECT_EQ(GetUInt32(bytes, 84), rwID_EXTENSION);
    EXPECT_EQ(GetUInt32(bytes, 88), 0u);
    RwFrameListDeinitialize(&list);
    RwFrameDestroy(f);
}

// R(A(A1, A2), B(B1), C), child lists in that order.
struct Tree {
    RwFrame *r, *a, *b, *c, *a1, *a2, *b1;
};

class FrameListTreeTest : public FrameListTest {
protected:
    Tree Build()
    {
        Tree t = {Frame(1), Frame(2), Frame(3), Frame(4), Frame(5), Frame(6), Frame(7)};
        RwFrameAddChild(t.r, t.c);  // children are prepended
        RwFrameAddChild(t.r, t.b);
        RwFrameAddChild(t.r, t.a);
        RwFrameAddChild(t.a, t.a2);
        RwFrameAddChild(t.a, t.a1);
        RwFrameAddChild(t.b, t.b1);
        int i = 0;
        for (RwFrame *f : {t.r, t.a, t.b, t.c, t.a1, t.a2, t.b1}) {
            const RwV3d move = {static_cast<RwReal>(++i), 0, 0};
            RwFrameTranslate(f, &move, rwCOMBINEREPLACE);
        }
        return t;
    }
};

// R comes first, then its child list A, B, C as one run. The subtrees follow from the last sibling
// back: C has none, B gives B1 at index 4, and A gives A1 and A2 at 5 and 6. A parent thus stands
// before its children, which the reader requires.
TEST_F(FrameListTreeTest, FlatteningEmitsSiblingListsWholeAndSubtreesInReverse)
{
    const Tree t = Build();
    RwFrameList list;
    ASSERT_EQ(RwFrameListInitialize(&list, t.r), &list);
    ASSERT_EQ(list.numFrames, 7);
    const std::vector<RwFrame *> expected = {t.r, t.a, t.b, t.c, t.b1, t.a1, t.a2};
    EXPECT_EQ(std::vector<RwFrame *>(list.frames, list.frames + 7), expected);
    RwInt32 index = -1;
    EXPECT_TRUE(RwFrameListFindFrame(&list, t.b1, &index));
    EXPECT_EQ(index, 4);
    RwFrame *const stranger = Frame();
    EXPECT_FALSE(RwFrameListFindFrame(&list, stranger, &index));
    RwFrameDestroy(stranger);

    const Bytes bytes = Write(&list);
    std::vector<RwInt32> parents;
    for (int i = 0; i < 7; ++i) {
        // Steps over the 56-byte records to the parent word; for B1, i = 4, that is 28 + 224 + 48
        // = 300, where B's index 2 is stored.
        parents.push_back(static_cast<RwInt32>(GetUInt32(bytes, 28 + 56 * i + 48)));
    }
    EXPECT_EQ(parents, (std::vector<RwInt32>{-1, 0, 0, 0, 2, 1, 1}));
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(t.r);
}

// Indices survive the round trip but sibling order does not. The result is what adding the frames
// in index order gives when each add prepends: R's children 1, 2, 3 end up linked as 3, 2, 1.
TEST_F(FrameListTreeTest, ReadBackKeepsIndicesAndReversesSiblingLists)
{
    const Tree t = Build();
    Tag(t.b1) = 77;  // one frame carries extension data
    RwFrameList list;
    RwFrameListInitialize(&list, t.r);
    const Bytes bytes = Write(&list);
    EXPECT_EQ(RwFrameListStreamGetSize(&list), bytes.size() - 12);
    // every frame's tag travels: an extension chunk of one 4-byte sub-chunk each
    EXPECT_EQ(RwFrameListStreamGetSize(&list), 16u + 56u * 7u + 7u * (12u + 12u + 4u));

    RwFrameList read;
    ASSERT_EQ(ReadBody(Bytes(bytes.begin() + 12, bytes.end()), &read), &read);
    ASSERT_EQ(read.numFrames, 7);
    RwFrame *const *const f = read.frames;
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(f[i]->modelling.pos.x, list.frames[i]->modelling.pos.x) << i;
        EXPECT_EQ(f[i]->modelling.flags, rwMATRIXTYPEORTHONORMAL) << i;
    }
    EXPECT_EQ(Tag(f[4]), 77);
    // R's children C, B, A; A's children A2, A1
    EXPECT_EQ(f[0]->child, f[3]);
    EXPECT_EQ(f[3]->next, f[2]);
    EXPECT_EQ(f[2]->next, f[1]);
    EXPECT_EQ(f[1]->child, f[6]);
    EXPECT_EQ(f[6]->next, f[5]);
    EXPECT_EQ(RwFrameGetRoot(f[5]), f[0]);
    // the root is queued, and world matrices follow
    EXPECT_TRUE(RwFrameIsDirty(f[0]));
    // f[5] is A1, so its own offset of 5 is added to R's 1 and A's 2, giving 8.
    EXPECT_EQ(RwFrameGetWorldMatrix(f[5])->pos.x, 1.0f + 2.0f + 5.0f);

    DestroyList(&read);
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(t.r);
}

TEST_F(FrameListTest, ReaderFlagsOnlyProperRotationsOrthonormal)
{
    FrameRecord reflection = Identity(-1);
    reflection.at = {0, 0, -1};
    reflection.flags = rwMATRIXTYPEORTHONORMAL;
    FrameRecord recordedIdentity = Identity(0);
    recordedIdentity.flags = rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
    FrameRecord sheared = Identity(0);
    sheared.up = {0.5f, 1, 0};
    sheared.flags = rwMATRIXTYPEORTHONORMAL;
    RwFrameList list;
    ASSERT_EQ(ReadBody(FrameListBody({reflection, recordedIdentity, sheared}, 3), &list), &list);
    EXPECT_EQ(list.frames[0]->modelling.flags, 0u);
    EXPECT_EQ(list.frames[1]->modelling.flags, rwMATRIXTYPEORTHONORMAL);  // never the identity bit
    EXPECT_EQ(list.frames[2]->modelling.flags, 0u);
    DestroyList(&list);
}

TEST_F(FrameListTest, SeveralRootsAreAcceptedAndEachQueued)
{
    RwFrameList list;
    ASSERT_EQ(ReadBody(FrameListBody({Identity(-1), Identity(-1), Identity(1)}, 3), &list), &list);
    EXPECT_TRUE(RwFrameIsDirty(list.frames[0]));
    EXPECT_TRUE(RwFrameIsDirty(list.frames[1]));
    EXPECT_EQ(RwFrameGetParent(list.frames[2]), list.frames[1]);
    RwFrameSyncDirty();
    // DestroyList reaches only the hierarchy of frame 0, so frames 1 and 2 go first, while the
    // array that names them still exists.
    RwFrameDestroyHierarchy(list.frames[1]);
    DestroyList(&list);
}

// A parent index must be -1 or lower than the frame's own index, and the first frame must be a
// root. A refused list must leave no frame alive, no array in the caller's structure and nothing
// in the dirty queue.
TEST_F(FrameListTest, BadListsAreRefusedAndTheirFramesDestroyed)
{
    struct Case {
        const char *name;
        Bytes body;
        RwInt32 errorCode;
    };
    const std::vector<FrameRecord> good = {Identity(-1), Identity(0), Identity(1)};
    Bytes extraRecordClaimed = FrameListBody(good, 4);
    Bytes badVersion = FrameListBody(good, 3, 0x34000);
    // A count below 1 is a bad argument, while a positive one that the data cannot fill is a short
    // read. The huge count claims 2147483647 records of 56 bytes, a total far beyond 32 bits, with
    // only one present.
    const Case cases[] = {
        {"parent is the frame itself", FrameListBody({Identity(-1), Identity(1)}, 2), rwERRORBADARGUMENT},
        {"parent comes later", FrameListBody({Identity(-1), Identity(2), Identity(0)}, 3), rwERRORBADARGUMENT},
        {"parent beyond the count", FrameListBody({Identity(-1), Identity(0), Identity(7)}, 3), rwERRORBADARGUMENT},
        {"parent below -1", FrameListBody({Identity(-1), Identity(-2)}, 2), rwERRORBADARGUMENT},
        {"first frame with a parent", FrameListBody({Identity(0)}, 1), rwERRORBADARGUMENT},
        {"no frames", FrameListBody({}, 0), rwERRORBADARGUMENT},
        {"negative count", FrameListBody({Identity(-1)}, -5), rwERRORBADARGUMENT},
        {"count beyond the records", extraRecordClaimed, rwERRORREADSHORT},
        {"huge count", FrameListBody({Identity(-1)}, 0x7FFFFFFF), rwERRORREADSHORT},
        {"unsupported version", badVersion, rwERRORBADVERSION},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RwFrameList list = {nullptr, 0};
        EXPECT_EQ(ReadBody(c.body, &list), nullptr);
        EXPECT_ENGINE_ERROR(0, c.errorCode);
        EXPECT_EQ(liveFrames, 0);
        EXPECT_EQ(list.frames, nullptr);
        RwFrameSyncDirty();  // nothing destroyed may be left queued
    }
}

// Cuts the valid body at every length from 0 to one byte short of its end, so the end falls in
// turn within headers, the count, records and tags. With seven tagged frames that is 16 + 392 +
// 196 = 604 lengths.
TEST_F(FrameListTreeTest, EveryTruncationIsRefusedWithoutLeaks)
{
    const Tree t = Build();
    Tag(t.c) = 5;
    RwFrameList list;
    RwFrameListInitialize(&list, t.r);
    const Bytes bytes = Write(&list);
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(t.r);
    RwFrameSyncDirty();
    ASSERT_EQ(liveFrames, 0);

    const Bytes body(bytes.begin() + 12, bytes.end());
    for (size_t length = 0; length < body.size(); ++length) {
        SCOPED_TRACE(length);
        RwFrameList read = {nullptr, 0};
        EXPECT_EQ(ReadBody(Bytes(body.begin(), body.begin() + static_cast<long>(length)), &read), nullptr);
        EXPECT_EQ(liveFrames, 0);
        RwFrameSyncDirty();
        TakeError();
    }
}

// The tag 0xBAD is written normally, and only ReadTag refuses it. By then the records of both
// frames and the root's extension have gone by, so the refusal comes late in the read.
TEST_F(FrameListTest, AFailingExtensionChunkDestroysEveryFrame)
{
    RwFrame *const root = Frame(1);
    RwFrame *const child = Frame(0xBAD);
    RwFrameAddChild(root, child);
    RwFrameList list;
    RwFrameListInitialize(&list, root);
    const Bytes bytes = Write(&list);
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(root);
    RwFrameSyncDirty();

    RwFrameList read = {nullptr, 0};
    EXPECT_EQ(ReadBody(Bytes(bytes.begin() + 12, bytes.end()), &read), nullptr);
    EXPECT_EQ(liveFrames, 0);
    RwFrameSyncDirty();
}

// The matrix chunk.
class MatrixChunkTest : public EngineTest {
protected:
    Bytes Write(const RwMatrix *m)
    {
        return WrittenBytes([&](RwStream *w) { EXPECT_EQ(RwMatrixStreamWrite(m, w), m); });
    }
    // If trailer is given, the four bytes after the chunk are read as well, to show where the
    // reader left the stream.
    RwMatrix *Read(const Bytes &body, RwMatrix *m, RwUInt32 *trailer = nullptr)
    {
        Bytes copy = body;
        RwMemory memory = {copy.data(), static_cast<RwUInt32>(copy.size())};
        RwStream *const r = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwMatrix *const result = RwMatrixStreamRead(r, m);
        if (trailer) {
            RwUInt8 next[4] = {};
            RwStreamRead(r, next, 4);
            *trailer = next[0] | next[1] << 8 | next[2] << 16 | static_cast<RwUInt32>(next[3]) << 24;
        }
        RwStreamClose(r, nullptr);
        return result;
    }
};

// The 76 bytes are two 12-byte headers and 52 bytes of data: twelve floats and the flag word. The
// data starts at 24, which puts pos.x at 60, pos.y at 64 and the flags at 72.
TEST_F(MatrixChunkTest, IdentityFlaggedMatrixIsStoredOrthonormalAndReadBackSo)
{
    RwMatrix *const m = RwMatrixCreate();
    const RwV3d move = {1, 2, 3};
    RwMatrixTranslate(m, &move, rwCOMBINEPOSTCONCAT);
    // Neither the identity bit nor 0x100 may reach the stream; only the orthonormal type is
    // expected there.
    m->flags |= rwMATRIXINTERNALIDENTITY | 0x100;
    const Bytes bytes = Write(m);
    ASSERT_EQ(bytes.size(), 76u);
    EXPECT_EQ(GetUInt32(bytes, 0), rwID_MATRIX);
    EXPECT_EQ(GetUInt32(bytes, 4), 64u);
    EXPECT_EQ(GetUInt32(bytes, 12), rwID_STRUCT);
    EXPECT_EQ(GetUInt32(bytes, 16), 52u);
    EXPECT_EQ(GetUInt32(bytes, 72), rwMATRIXTYPEORTHONORMAL);
    EXPECT_EQ(GetUInt32(bytes, 60 + 4), std::bit_cast<RwUInt32>(2.0f));

    // With null passed in, the reader creates the matrix, and the test has to destroy it.
    RwMatrix *const read = Read(Bytes(bytes.begin() + 12, bytes.end()), nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->flags, rwMATRIXTYPEORTHONORMAL);
    EXPECT_EQ(read->pos.z, 3.0f);
    EXPECT_NEAR(read->right.x, 1.0f, 1e-6f);
    RwMatrixDestroy(read);
    RwMatrixDestroy(m);
}

// Forty bytes hold ten floats, which fill the three axes and pos.x with 1 to 10. pos.y, pos.z and
// the flags are missing from the payload and must come out as 0, not keep the 9s and 0x20003 set
// beforehand.
TEST_F(MatrixChunkTest, ShortPayloadLeavesMissingFieldsZeroAndLongOneIsSkipped)
{
    Bytes body;
    PutHeader(body, rwID_STRUCT, 40);
    for (int i = 0; i < 10; ++i) {
        PutReal(body, 1.0f + static_cast<float>(i));
    }
    RwMatrix m = {};
    m.pos = {9, 9, 9};
    m.flags = 0x20003;
    ASSERT_EQ(Read(body, &m), &m);
    EXPECT_EQ(m.pos.x, 10.0f);
    EXPECT_EQ(m.pos.y, 0.0f);
    EXPECT_EQ(m.pos.z, 0.0f);
    EXPECT_EQ(m.flags, 0u);

    Bytes longer;
    // Sixty bytes are 48 of floats, 4 of flags and 8 of surplus, which the reader must skip so
    // that the next read starts at 0x12345678.
    PutHeader(longer, rwID_STRUCT, 60);
    for (int i = 0; i < 12; ++i) {
        PutReal(longer, 2.0f);
    }
    AppendUInt32(longer, 0);
    AppendUInt32(longer, 0xAAAAAAAA);  // surplus
    AppendUInt32(longer, 0xBBBBBBBB);
    AppendUInt32(longer, 0x12345678);  // what follows the chunk
    RwUInt32 trailer = 0;
    ASSERT_EQ(Read(longer, &m, &trailer), &m);
    EXPECT_EQ(m.pos.z, 2.0f);
    EXPECT_EQ(trailer, 0x12345678u);
}

TEST_F(MatrixChunkTest, ReadFailures)
{
    RwMatrix m = {};
    Bytes noStruct;
    PutHeader(noStruct, rwID_STRING, 4);
    AppendUInt32(noStruct, 0);
    EXPECT_EQ(Read(noStruct, &m), nullptr);
    EXPECT_FALSE(IsNoError(TakeError()));  // the stream's end, or the missing struct

    Bytes oldVersion;
    PutHeader(oldVersion, rwID_STRUCT, 52, 0x34000);
    // The full 52 bytes are present, zero-filled, so that the version is what gets refused and not
    // the length.
    oldVersion.resize(oldVersion.size() + 52);
    EXPECT_EQ(Read(oldVersion, &m), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);

    Bytes truncated;
    PutHeader(truncated, rwID_STRUCT, 52);
    truncated.resize(truncated.size() + 20);
    EXPECT_EQ(Read(truncated, &m), nullptr);
    EXPECT_FALSE(IsNoError(TakeError()));
}

// Reports failure for every write without looking at the data, so the first write of a chunk
// already fails.
RwBool RefuseWrites(void *, const void *, RwUInt32) { return 0; }

TEST_F(MatrixChunkTest, WriteFailurePostsTheWriteError)
{
    RwStreamCustom custom = {nullptr, nullptr, RefuseWrites, nullptr, nullptr};
    RwStream *const stream = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMWRITE, &custom);
    ASSERT_NE(stream, nullptr);
    RwMatrix *const m = RwMatrixCreate();
    EXPECT_EQ(RwMatrixStreamWrite(m, stream), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORWRITE);
    RwStreamClose(stream, nullptr);
    RwMatrixDestroy(m);
}

}  // namespace
