/*
 * Checks how the Direct3D 9 driver hands out vertex declarations, vertex buffers and index
 * buffers, largely by what reaches the device. Tests open a device profile, and those that look at
 * device calls clear the log before the calls they count. Pool buffers are shared by vertices of
 * one stride and take their ranges back on destruction, while the rotating buffers serve per-frame
 * writes and move on after a presentation. Sizes that are zero or overflow 32 bits have to fail
 * before any buffer is created. The last test follows the cached stream and index bindings through
 * a draw from user memory.
 */
#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace d3d9_test;

namespace {

class VertexTest : public DriverTest {
protected:
    void OpenProfile(gfx::ProfileKind profile)
    {
        DriverSetup setup;
        setup.profile = profile;
        Open(setup);
    }
    // The vector gives the driver room for 16 entries and is then cut to the count it returns; the
    // tests here expect at most three.
    std::vector<RwD3D9FreeRangeInfo> Ranges(RwUInt32 stride)
    {
        std::vector<RwD3D9FreeRangeInfo> ranges(16);
        ranges.resize(static_cast<size_t>(rwD3D9VertexPoolFreeRanges(stride, ranges.data(), 16)));
        return ranges;
    }
};

// A layout no module of the driver holds on its own (the immediate-mode ones keep theirs).
const gfx::VertexElement positionColour[] = {
    {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
    {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 1},
    gfx::kDeclEnd,
};

TEST_F(VertexTest, DeclarationsAreSharedAndRecreatedAfterTheirLastRelease)
{
    OpenProfile(gfx::ProfileKind::Full);
    gfx::VertexDeclaration *first = nullptr;
    gfx::VertexDeclaration *second = nullptr;
    Log().Clear();
    ASSERT_TRUE(RwD3D9CreateVertexDeclaration(positionColour, &first));
    ASSERT_TRUE(RwD3D9CreateVertexDeclaration(positionColour, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(Log().Count("CreateVertexDeclaration"), 1u);
    // Delete returns the references left. Two creates gave two references, so the answers are 1
    // and then 0, and reaching 0 is what sends the third create to the device again.
    EXPECT_EQ(RwD3D9DeleteVertexDeclaration(first), 1u);
    EXPECT_EQ(RwD3D9DeleteVertexDeclaration(second), 0u);
    gfx::VertexDeclaration *third = nullptr;
    ASSERT_TRUE(RwD3D9CreateVertexDeclaration(positionColour, &third));
    EXPECT_EQ(Log().Count("CreateVertexDeclaration"), 2u);
    gfx::VertexElement other[] = {positionColour[0], gfx::kDeclEnd};
    gfx::VertexDeclaration *fourth = nullptr;
    ASSERT_TRUE(RwD3D9CreateVertexDeclaration(other, &fourth));
    EXPECT_NE(fourth, third);
    RwD3D9DeleteVertexDeclaration(third);
    RwD3D9DeleteVertexDeclaration(fourth);
}

TEST_F(VertexTest, PoolBuffersHoldWholeVerticesAndLargeRequestsGetTheirOwn)
{
    OpenProfile(gfx::ProfileKind::Full);
    gfx::VertexBuffer *buffer = nullptr;
    RwUInt32 offset = 99;
    Log().Clear();
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(12, 12, &buffer, &offset));
    EXPECT_EQ(offset, 0u);
    ASSERT_EQ(Log().Count("CreateVertexBuffer"), 1u);
    // 0x20000 is 131072 bytes, which is 10922 vertices of 12 bytes and part of another. Rounding
    // up gives 10923 vertices, or 131076 bytes.
    EXPECT_EQ(Log().Named("CreateVertexBuffer")[0].Arg(0), 0x20004u);  // 0x20000 rounded up to 12s
    gfx::VertexBuffer *big = nullptr;
    RwUInt32 bigOffset = 0;
    // 0x30000 is more than the pool size, so the buffer is made at exactly that size: 16384 whole
    // vertices with nothing left to list as free.
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(12, 0x30000, &big, &bigOffset));
    EXPECT_NE(big, buffer);
    EXPECT_EQ(Log().Named("CreateVertexBuffer")[1].Arg(0), 0x30000u);
    EXPECT_EQ(Ranges(12).size(), 1u);  // the big buffer is used up whole
    RwD3D9DestroyVertexBuffer(12, 0x30000, big, bigOffset);
    RwD3D9DestroyVertexBuffer(12, 12, buffer, offset);
}

TEST_F(VertexTest, NeighbouringRangesMergeOnlyWithinOneBuffer)
{
    OpenProfile(gfx::ProfileKind::Full);
    // Room for ten 12-byte vertices per buffer. The first three requests take bytes 0 to 48, 48 to
    // 96 and 96 to 120, so the fourth has to start another buffer.
    RwD3D9SetVertexBufferPoolSize(120);
    gfx::VertexBuffer *a = nullptr;
    gfx::VertexBuffer *b = nullptr;
    gfx::VertexBuffer *c = nullptr;
    gfx::VertexBuffer *d = nullptr;
    RwUInt32 oa = 0, ob = 0, oc = 0, od = 0;
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(12, 48, &a, &oa));
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(12, 48, &b, &ob));
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(12, 24, &c, &oc));  // fills the first buffer
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(12, 24, &d, &od));  // a second buffer
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    EXPECT_NE(c, d);
    EXPECT_EQ(ob, 48u);
    RwD3D9DestroyVertexBuffer(12, 48, a, oa);
    RwD3D9DestroyVertexBuffer(12, 24, c, oc);
    // The middle allocation still separates the free ranges 0 to 48 and 96 to 120, so they cannot
    // join yet. The third range is 24 to 120 in the other buffer.
    EXPECT_EQ(Ranges(12).size(), 3u);          // a's, c's and the second buffer's rest
    RwD3D9DestroyVertexBuffer(12, 48, b, ob);  // joins a's and c's ranges
    auto ranges = Ranges(12);
    ASSERT_EQ(ranges.size(), 2u);
    for (const RwD3D9FreeRangeInfo &r : ranges) {
        if (r.vertexBuffer == a) {
            EXPECT_EQ(r.offset, 0u);
            EXPECT_EQ(r.size, 120u);
        } else {
            EXPECT_EQ(r.vertexBuffer, d);
            EXPECT_EQ(r.offset, 24u);
        }
    }
    RwD3D9DestroyVertexBuffer(12, 24, d, od);
    // The last 24 bytes join the rest of their buffer. Emptied buffers stay in the pool, and
    // ranges in different buffers do not count as neighbours, so two ranges remain.
    EXPECT_EQ(Ranges(12).size(), 2u);  // one whole range per buffer
    RwD3D9SetVertexBufferPoolSize(0x20000);
}

// One lock of the rotating buffers, and what the device saw of it.
struct RotatingStep {
    RwUInt32 vertexSize;
    RwUInt32 vertexCount;
    int slot;           // which rotating buffer, numbered in the order they first appear
    RwUInt32 offset;    // of the device lock, in bytes
    RwUInt32 flags;     // of the device lock
    bool presentFirst;  // a presentation comes before the lock
};

// Appending promises the device that data already written is left alone, so it need not wait for
// draws still reading it. Discarding gives up the whole contents, so writing can restart at offset
// 0 while old data is in use.
constexpr RwUInt32 appendFlags = gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK;  // 0x1800
constexpr RwUInt32 discardFlags = gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK;     // 0x2800
constexpr RwUInt32 rotatingBytes = 0x40000;

TEST_F(VertexTest, RotatingBuffersAppendThenMoveOnThenDiscard)
{
    OpenProfile(gfx::ProfileKind::Full);            // hardware transform and lighting: four 256 KiB buffers
    // This is 65436 vertices, or 261744 bytes. That is also 16359 * 16, so the 16-byte vertices
    // that follow start there without a gap.
    const RwUInt32 most = rotatingBytes / 4 - 100;  // 4-byte vertices filling all but 400 bytes
    const RwUInt32 whole = rotatingBytes / 4;
    // Each row depends on what earlier rows left in the buffers, so their order matters. Row one
    // uses 1600 bytes, and the next multiple of 24 is 67 * 24 = 1608. Slot 0 is then filled to
    // 1848, too far for the 261744 bytes of row three. After the presentation slots 0 and 1 can be
    // filled from the start again, but slot 2 already holds row five's 64 bytes, so the third
    // whole-buffer write takes slot 3. The fourth finds no room and wraps from 3 to 0. The last
    // row goes behind the 64 bytes in slot 2.
    const RotatingStep steps[] = {
        {16, 100, 0, 0, discardFlags, false},                 // the frame's first write discards
        {24, 10, 0, 1608, appendFlags, false},                // appended at the next whole 24-byte vertex
        {4, most, 1, 0, discardFlags, false},                 // no room left: the next buffer with room
        {16, 4, 1, rotatingBytes - 400, appendFlags, false},  // appended there
        {16, 4, 2, 0, discardFlags, true},                    // after a presentation: the next buffer
        {4, whole, 0, 0, discardFlags, false},                // the first buffer with room, in order
        {4, whole, 1, 0, discardFlags, false},
        {4, whole, 3, 0, discardFlags, false},
        {4, whole, 0, 0, discardFlags, false},  // none has room: the one after the current
        {8, 2, 2, 64, appendFlags, false},      // appended where there is room
    };
    std::vector<gfx::VertexBuffer *> slots;
    int index = 0;
    for (const RotatingStep &step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        if (step.presentFirst) {
            ASSERT_TRUE(RwD3D9RasterShowRaster(nullptr, nullptr, 0));
        }
        // Cleared after the presentation, so the counts below cover this one lock.
        Log().Clear();
        gfx::VertexBuffer *buffer = nullptr;
        void *data = nullptr;
        RwUInt32 base = 99;
        ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(step.vertexSize, step.vertexCount, &buffer, &data, &base));
        // A slot number equal to the count so far means a buffer not seen before, so it must not
        // be among those recorded. Later rows with that number must return the same pointer.
        if (static_cast<size_t>(step.slot) == slots.size()) {
            EXPECT_EQ(std::count(slots.begin(), slots.end(), buffer), 0);
            slots.push_back(buffer);
        }
        ASSERT_LT(static_cast<size_t>(step.slot), slots.size());
        EXPECT_EQ(buffer, slots[static_cast<size_t>(step.slot)]);
        // The base is counted in vertices and the device offset in bytes: 1608 / 24 = 67.
        EXPECT_EQ(base, step.offset / step.vertexSize);
        EXPECT_EQ(static_cast<const RwUInt8 *>(data), buffer->Data() + step.offset);
        const uint64_t bufferId = reinterpret_cast<uintptr_t>(buffer);
        ASSERT_EQ(Log().Count("VertexBuffer::Lock"), 1u);
        EXPECT_EQ(
            Log().Count("VertexBuffer::Lock", {bufferId, step.offset, step.vertexSize * step.vertexCount, step.flags}),
            1u)
            << Log().Dump();
        EXPECT_EQ(Log().Count("CreateVertexBuffer"), 0u);  // per-frame data never allocates
        EXPECT_TRUE(RwD3D9DynamicVertexBufferUnlock(buffer));
    }
    EXPECT_EQ(slots.size(), 4u);
}

TEST_F(VertexTest, WithoutHardwareTransformEveryLockDiscardsFromTheStart)
{
    OpenProfile(gfx::ProfileKind::Minimal);  // one system-memory buffer to begin with
    gfx::VertexBuffer *buffer = nullptr;
    void *data = nullptr;
    RwUInt32 base = 99;
    Log().Clear();
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(16, 10, &buffer, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(buffer);
    gfx::VertexBuffer *const first = buffer;
    // With the hardware profile this second write would be appended at byte 160. Here it goes back
    // to offset 0 with a discard.
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(16, 10, &buffer, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(buffer);
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(base, 0u);
    EXPECT_EQ(Log().Count("VertexBuffer::Lock", {reinterpret_cast<uintptr_t>(first), 0, 160, discardFlags}), 2u);
    EXPECT_EQ(Log().Count("CreateVertexBuffer"), 0u);

    // The next slot has no buffer yet: it gets one of exactly the size asked, in system memory.
    ASSERT_TRUE(RwD3D9RasterShowRaster(nullptr, nullptr, 0));
    Log().Clear();
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(12, 5, &buffer, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(buffer);
    EXPECT_NE(buffer, first);
    ASSERT_EQ(Log().Count("CreateVertexBuffer"), 1u);
    EXPECT_EQ(
        Log().Count("CreateVertexBuffer", {60, gfx::USAGE_DYNAMIC | gfx::USAGE_WRITEONLY, 0, gfx::POOL_SYSTEMMEM}), 1u)
        << Log().Dump();
    EXPECT_EQ(Log().Count("VertexBuffer::Lock", {reinterpret_cast<uintptr_t>(buffer), 0, 60, discardFlags}), 1u);
    // A larger write replaces it with one of the new size.
    Log().Clear();
    // 72 bytes do not fit the 60-byte buffer. No presentation comes in between, so the driver is
    // still on the same slot and has to replace its buffer.
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(12, 6, &buffer, &data, &base));
    RwD3D9DynamicVertexBufferUnlock(buffer);
    EXPECT_EQ(Log().Count("CreateVertexBuffer", {72}), 1u);
    EXPECT_EQ(Log().Count("VertexBuffer::Lock", {reinterpret_cast<uintptr_t>(buffer), 0, 72, discardFlags}), 1u);
}

TEST_F(VertexTest, RotatingLockRefusesSizesBeyondThirtyTwoBits)
{
    OpenProfile(gfx::ProfileKind::Full);
    gfx::VertexBuffer *buffer = nullptr;
    void *data = nullptr;
    RwUInt32 base = 0;
    Log().Clear();
    // In 32 bits the product would wrap to 256 bytes, which fits easily, and the caller would get
    // far too little memory for its vertex count.
    EXPECT_FALSE(RwD3D9DynamicVertexBufferLock(0x100, 0x01000001, &buffer, &data, &base));  // 2^32 + 256 bytes
    EXPECT_FALSE(RwD3D9DynamicVertexBufferLock(0, 10, &buffer, &data, &base));
    EXPECT_EQ(Log().Count("VertexBuffer::Lock"), 0u);
    EXPECT_EQ(Log().Count("CreateVertexBuffer"), 0u);
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(4, 10, &buffer, &data, &base));  // still usable
    RwD3D9DynamicVertexBufferUnlock(buffer);
}

// A pool buffer of stride 0 (or of no bytes) has no whole vertex to round to: refused.
TEST_F(VertexTest, PoolBuffersOfNoStrideOrNoBytesAreRefused)
{
    OpenProfile(gfx::ProfileKind::Full);
    gfx::VertexBuffer *buffer = nullptr;
    RwUInt32 offset = 77;
    Log().Clear();
    EXPECT_FALSE(RwD3D9CreateVertexBuffer(0, 240, &buffer, &offset));
    EXPECT_FALSE(RwD3D9CreateVertexBuffer(24, 0, &buffer, &offset));
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(offset, 77u);
    EXPECT_EQ(Log().Count("CreateVertexBuffer"), 0u);
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(24, 240, &buffer, &offset));  // still usable
    RwD3D9DestroyVertexBuffer(24, 240, buffer, offset);
}

TEST_F(VertexTest, IndexBuffersWhoseByteSizeWouldWrapAreRefused)
{
    OpenProfile(gfx::ProfileKind::Full);
    gfx::IndexBuffer *indices = nullptr;
    Log().Clear();
    // With 2-byte indices 0x80000001 * 2 wraps to 2, and with 4-byte indices 0x40000001 * 4 wraps
    // to 4. Unchecked, either would create a tiny buffer and report success.
    EXPECT_FALSE(RwD3D9IndexBufferCreate(0x80000001u, &indices));
    EXPECT_FALSE(RwD3D9CreateIndexBuffer32(0x40000001u, &indices));
    EXPECT_EQ(Log().Count("CreateIndexBuffer"), 0u);
    ASSERT_TRUE(RwD3D9CreateIndexBuffer32(6, &indices));
    EXPECT_EQ(Log().Count("CreateIndexBuffer", {24, gfx::USAGE_WRITEONLY, gfx::FMT_INDEX32, gfx::POOL_MANAGED}), 1u);
    indices->Release();
}

TEST_F(VertexTest, DrawsFromUserMemoryUnbindStreamZeroAndIndices)
{
    OpenProfile(gfx::ProfileKind::Full);
    gfx::VertexBuffer *buffer = nullptr;
    RwUInt32 offset = 0;
    ASSERT_TRUE(RwD3D9CreateVertexBuffer(16, 16 * 3, &buffer, &offset));
    gfx::IndexBuffer *indices = nullptr;
    ASSERT_TRUE(RwD3D9IndexBufferCreate(3, &indices));
    RwD3D9SetFVF(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
    RwD3D9SetStreamSource(0, buffer, offset, 16);
    RwD3D9SetIndices(indices);
    Log().Clear();
    RwD3D9SetStreamSource(0, buffer, offset, 16);  // cached
    RwD3D9SetIndices(indices);
    EXPECT_EQ(Log().Size(), 0u);

    const float vertices[3][4] = {{0, 0, 0.5f, 0}, {1, 0, 0.5f, 0}, {0, 1, 0.5f, 0}};
    RwD3D9SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    ASSERT_TRUE(RwD3D9DeviceBeginScene());
    EXPECT_TRUE(RwD3D9DrawPrimitiveUP(gfx::PT_TRIANGLELIST, 1, vertices, 16));
    // The scene is ended on the device itself, so the driver's own flag has to be cleared by hand,
    // or it would still say that a scene is open.
    Device()->EndScene();
    rwD3D9Device.inScene = false;
    EXPECT_EQ(Log().Count("SetStreamSource", {0, 0}), 1u);
    EXPECT_EQ(Log().Count("SetIndices", {0}), 1u);
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_CULLMODE, gfx::CULL_NONE}), 1u);  // flushed first
    Log().Clear();
    // The arguments are the same as before the draw, yet they must reach the device. The draw
    // unbound both, so a cache that still remembered them would skip the calls and leave nothing
    // bound.
    RwD3D9SetStreamSource(0, buffer, offset, 16);  // bound again for the next buffered draw
    RwD3D9SetIndices(indices);
    EXPECT_EQ(Log().Count("SetStreamSource"), 1u);
    EXPECT_EQ(Log().Count("SetIndices"), 1u);
    RwD3D9SetStreamSource(0, nullptr, 0, 0);
    RwD3D9SetIndices(nullptr);
    indices->Release();
    RwD3D9DestroyVertexBuffer(16, 48, buffer, offset);
}

}  // namespace
