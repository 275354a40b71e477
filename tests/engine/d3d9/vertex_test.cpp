#include "tests/engine/d3d9/d3d9_fixture.h"

#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_vertex.h"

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
    std::vector<RwD3D9FreeRangeInfo> Ranges(RwUInt32 stride)
    {
        std::vector<RwD3D9FreeRangeInfo> ranges(16);
        ranges.resize(static_cast<size_t>(rwD3D9VertexPoolFreeRanges(stride, ranges.data(), 16)));
        return ranges;
    }
};

const gfx::VertexElement positionColour[] = {
    {0, 0, gfx::DECLTYPE_FLOAT3, 0, gfx::DECLUSAGE_POSITION, 0},
    {0, 12, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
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
    EXPECT_EQ(Log().Named("CreateVertexBuffer")[0].Arg(0), 0x20004u);  // 0x20000 rounded up to 12s
    gfx::VertexBuffer *big = nullptr;
    RwUInt32 bigOffset = 0;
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
    EXPECT_EQ(Ranges(12).size(), 3u);  // a's, c's and the second buffer's rest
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
    EXPECT_EQ(Ranges(12).size(), 2u);  // one whole range per buffer
    RwD3D9SetVertexBufferPoolSize(0x20000);
}

TEST_F(VertexTest, RotatingBuffersAppendThenMoveOnThenDiscard)
{
    OpenProfile(gfx::ProfileKind::Full);  // hardware transform and lighting
    gfx::VertexBuffer *buffer = nullptr;
    void *data = nullptr;
    RwUInt32 base = 0;
    Log().Clear();
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(16, 100, &buffer, &data, &base));
    EXPECT_EQ(base, 0u);
    RwD3D9DynamicVertexBufferUnlock(buffer);
    gfx::VertexBuffer *const first = buffer;
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(24, 10, &buffer, &data, &base));
    EXPECT_EQ(buffer, first);
    EXPECT_EQ(base, 67u);  // 1600 rounded up to 24s is 1608
    RwD3D9DynamicVertexBufferUnlock(buffer);

    // More than the current buffer has left: another buffer with room takes it.
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(4, 0x10000 - 100, &buffer, &data, &base));
    EXPECT_NE(buffer, first);
    RwD3D9DynamicVertexBufferUnlock(buffer);
    gfx::VertexBuffer *const second = buffer;

    // After a presentation every lock starts again with a discard, in the next buffer.
    RwD3D9DynamicVertexBufferRotate();
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(16, 4, &buffer, &data, &base));
    EXPECT_NE(buffer, second);
    EXPECT_EQ(base, 0u);
    RwD3D9DynamicVertexBufferUnlock(buffer);
    // Nothing fits anywhere: the next buffer is discarded and written from its start.
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(4, 0x10000, &buffer, &data, &base));
    EXPECT_EQ(base, 0u);
    RwD3D9DynamicVertexBufferUnlock(buffer);
    ASSERT_TRUE(RwD3D9DynamicVertexBufferLock(4, 0x10000, &buffer, &data, &base));
    EXPECT_EQ(base, 0u);
    RwD3D9DynamicVertexBufferUnlock(buffer);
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
    Device()->EndScene();
    rwD3D9Device.inScene = false;
    EXPECT_EQ(Log().Count("SetStreamSource", {0, 0}), 1u);
    EXPECT_EQ(Log().Count("SetIndices", {0}), 1u);
    EXPECT_EQ(Log().Count("SetRenderState", {gfx::RS_CULLMODE, gfx::CULL_NONE}), 1u);  // flushed first
    Log().Clear();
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
