// Immediate-mode 2-D through the device record's entries: buffers, indexing and the offset of
// the raster being drawn into.
#include "tests/engine/d3d9/draw_fixture.h"

#include <vector>

#include "engine/core/im2d.h"
#include "engine/d3d9/d3d9_im2d.h"

using namespace d3d9_test;

namespace {

class Im2DTest : public DrawTest {
protected:
    // Fixes depth at 0, the fourth value at 1 and the last two at 0, since the tests vary only
    // position and colour. The seven four-byte values make up the 28-byte stride that the buffer
    // tests reckon with.
    static RwImmediate2DVertex Vertex(RwReal x, RwReal y, RwUInt32 colour)
    {
        return {x, y, 0.0f, 1.0f, colour, 0.0f, 0.0f};
    }
};

// The engine reaches these functions through the device record, so the other tests here depend on
// the four entries being in place.
TEST_F(Im2DTest, TheDeviceRecordCarriesTheFourEntries)
{
    OpenCamera();
    const RwDevice &device = RWSRCGLOBAL(dOpenDevice);
    EXPECT_EQ(device.fpIm2DRenderLine, RwD3D9Immediate2DRenderLine);
    EXPECT_EQ(device.fpIm2DRenderTriangle, RwD3D9Immediate2DRenderTriangle);
    EXPECT_EQ(device.fpIm2DRenderPrimitive, RwD3D9Immediate2DRenderPrimitive);
    EXPECT_EQ(device.fpIm2DRenderIndexedPrimitive, RwD3D9Immediate2DRenderIndexedPrimitive);
}

TEST_F(Im2DTest, AnIndexedQuadFillsItsPixels)
{
    OpenCamera();
    const RwUInt32 colour = 0xFF30C060u;
    RwImmediate2DVertex quad[4] = {Vertex(100, 80, colour), Vertex(100, 160, colour), Vertex(200, 160, colour),
                                   Vertex(200, 80, colour)};
    // The two triangles share the diagonal from corner 0 to corner 2. Four vertices serve six
    // indices, which is what makes the driver choose an indexed draw.
    RwUInt16 indices[6] = {0, 1, 2, 0, 2, 3};
    Begin({10, 20, 30, 255});
    Log().Clear();
    ASSERT_TRUE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, quad, 4, indices, 6));
    EXPECT_EQ(Log().Count("DrawIndexedPrimitive"), 1u);  // fewer vertices than indices: indexed
    const gfx::Image frame = End();
    const RwUInt32 clear = DrawTest::Argb({10, 20, 30, 255});
    // Pixel centres stand on whole coordinates: [100, 200) by [80, 160).
    for (int y = 70; y < 170; ++y) {
        // The scan takes in a margin of ten pixels on every side, so a quad that is shifted or one
        // pixel too large fails too. Column 100 must be filled and column 200 must still show the
        // clear colour.
        for (int x = 90; x < 210; ++x) {
            const bool inside = x >= 100 && x < 200 && y >= 80 && y < 160;
            ASSERT_EQ(frame.At(x, y), inside ? colour : clear) << x << "," << y;
        }
    }
}

TEST_F(Im2DTest, AtLeastAsManyVerticesAsIndicesDrawsAPlainList)
{
    OpenCamera();
    // All six vertices coincide, so the triangles cover no area; only the kind of draw call
    // matters here. Six vertices for six indices is the boundary case that already goes without an
    // index buffer.
    std::vector<RwImmediate2DVertex> vertices(6, Vertex(1, 1, 0xFFFFFFFFu));
    RwUInt16 indices[6] = {0, 1, 2, 3, 4, 5};
    Begin({0, 0, 0, 255});
    Log().Clear();
    ASSERT_TRUE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, vertices.data(), 6, indices, 6));
    EXPECT_EQ(Log().Count("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(Log().Count("DrawPrimitive"), 1u);
    // An index past the caller's vertices is refused.
    indices[5] = 6;
    EXPECT_FALSE(RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, vertices.data(), 6, indices, 6));
    EXPECT_FALSE(RwIm2DRenderLine(vertices.data(), 6, 0, 6));
}

TEST_F(Im2DTest, ALineLandsShiftedByTheFrameBufferOffset)
{
    DriverSetup setup;
    OpenCamera(setup);
    // A camera drawing into a sub-raster of the frame buffer at (100, 50).
    RwRaster *const sub = RwRasterCreate(200, 100, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    RwRect rect = {100, 50, 200, 100};
    ASSERT_NE(RwRasterSubRaster(sub, raster, &rect), nullptr);
    RwCameraSetRaster(camera, sub);
    const RwRGBA black = {0, 0, 0, 255};
    ASSERT_NE(RwCameraClear(camera, const_cast<RwRGBA *>(&black), rwCAMERACLEARIMAGE), nullptr);
    ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
    // The line runs from (0, 0) to (10, 0) in the sub-raster, which is (100, 50) to (110, 50) in
    // the frame. The checks look at its middle, its last pixel, the place where it would be
    // without the offset, and the row beneath it.
    RwImmediate2DVertex line[2] = {Vertex(0, 0, 0xFFFFFFFFu), Vertex(10, 0, 0xFFFFFFFFu)};
    Log().Clear();
    ASSERT_TRUE(RwIm2DRenderLine(line, 2, 0, 1));
    const auto locks = Log().Named("VertexBuffer::Lock");
    ASSERT_EQ(locks.size(), 1u);
    RwCameraEndUpdate(camera);
    const gfx::Image frame = Device()->ReadBackBuffer();
    // The camera gets its full raster back before the sub-raster is destroyed, so that it never
    // refers to a destroyed one.
    RwCameraSetRaster(camera, raster);
    RwRasterDestroy(sub);
    EXPECT_EQ(frame.At(105, 50), 0xFFFFFFFFu);
    EXPECT_EQ(frame.At(110, 50), 0xFFFFFFFFu);
    EXPECT_NE(frame.At(5, 0), 0xFFFFFFFFu);  // nothing where the unshifted line would be
    EXPECT_NE(frame.At(105, 51), 0xFFFFFFFFu);
}

// The x and y of the first vertex of the last plain draw, read back from its vertex buffer.
void LastDrawnPosition(gfx::Device *device, gfx::CallLog &log, RwReal *x, RwReal *y)
{
    const auto draws = log.Named("DrawPrimitive");
    ASSERT_FALSE(draws.empty());
    gfx::VertexBuffer *buffer = nullptr;
    RwUInt32 offset = 0;
    RwUInt32 stride = 0;
    ASSERT_TRUE(gfx::Succeeded(device->GetStreamSource(0, &buffer, &offset, &stride)));
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(stride, 28u);
    void *data = nullptr;
    // Argument 1 of the draw is its first vertex. Times the stride it gives the byte to lock: a
    // draw starting at vertex 2 is read from byte 56.
    const RwUInt32 start = static_cast<RwUInt32>(draws.back().Arg(1));
    ASSERT_TRUE(gfx::Succeeded(buffer->Lock(start * stride, stride, &data, gfx::LOCK_READONLY)));
    const auto *const vertex = static_cast<const RwImmediate2DVertex *>(data);
    *x = vertex->x;
    *y = vertex->y;
    buffer->Unlock();
    // GetStreamSource handed out a reference, which has to be given back or the buffer would
    // outlive its owner.
    buffer->Release();
}

// No camera update is open here, only a pushed raster context whose raster lies at (100, 50). The
// same vertex at (3, 4) is stored unchanged by the line function, but as (103, 54) by the
// primitive function.
TEST_F(Im2DTest, OutsideACameraUpdateLinesTakeNoOffsetAndPrimitivesTakeTheContexts)
{
    OpenCamera();
    RwRaster *const sub = RwRasterCreate(200, 100, 0, rwRASTERTYPECAMERA | rwRASTERDONTALLOCATE);
    RwRect rect = {100, 50, 200, 100};
    ASSERT_NE(RwRasterSubRaster(sub, raster, &rect), nullptr);
    ASSERT_NE(RwRasterPushContext(sub), nullptr);
    RwImmediate2DVertex line[2] = {Vertex(3, 4, 0xFFFFFFFFu), Vertex(13, 4, 0xFFFFFFFFu)};
    RwReal x = 0;
    RwReal y = 0;
    RwIm2DRenderLine(line, 2, 0, 1);
    LastDrawnPosition(Device(), Log(), &x, &y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 4.0f);
    RwIm2DRenderPrimitive(rwPRIMTYPELINELIST, line, 2);
    LastDrawnPosition(Device(), Log(), &x, &y);
    EXPECT_EQ(x, 103.0f);
    EXPECT_EQ(y, 54.0f);
    // The context is popped before its raster is destroyed, so the stack never holds a destroyed
    // one.
    RwRasterPopContext();
    RwRasterDestroy(sub);
}

// Follows the write position through three draws: one that fills the buffer, one that no longer
// fits and starts over, and one that carries on behind it.
TEST_F(Im2DTest, TheOwnBufferHoldsAFullDrawAndWrapsWithADiscard)
{
    DriverSetup setup;
    setup.profile = gfx::ProfileKind::Minimal;  // no hardware transform: the driver's own buffer
    OpenCamera(setup);
    ASSERT_TRUE(rwD3D9Immediate2DOwnBuffer());
    // 9362 vertices of 28 bytes take 262136 bytes. They fit in a single draw, but leave no room
    // for the two vertices that follow.
    std::vector<RwImmediate2DVertex> vertices(9362, Vertex(0, 0, 0xFFFFFFFFu));
    Begin({0, 0, 0, 255});
    Log().Clear();
    ASSERT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPELINELIST, vertices.data(), 9362));
    EXPECT_EQ(rwD3D9Immediate2DNextVertex(), 9362u);
    // The position goes back to 0 and then advances by two. The wrap has to discard, because the
    // device may still be reading the earlier vertices; drivers can then supply fresh memory
    // instead of waiting.
    ASSERT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPELINELIST, vertices.data(), 2));
    EXPECT_EQ(rwD3D9Immediate2DNextVertex(), 2u);
    const auto locks = Log().Named("VertexBuffer::Lock");
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(locks[0].Arg(1), 0u);
    EXPECT_EQ(locks[0].Arg(2), 9362u * 28);
    EXPECT_EQ(locks[0].Arg(3), static_cast<uint64_t>(gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK));
    EXPECT_EQ(locks[1].Arg(1), 0u);  // past the end: from the start again
    EXPECT_EQ(locks[1].Arg(3), static_cast<uint64_t>(gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK));
    // This draw begins at vertex 2, byte 56, behind data already written. No-overwrite is right
    // again, since it promises not to touch vertices that earlier draws may still use.
    ASSERT_TRUE(RwIm2DRenderPrimitive(rwPRIMTYPELINELIST, vertices.data(), 2));
    const auto after = Log().Named("VertexBuffer::Lock");
    EXPECT_EQ(after.back().Arg(1), 2u * 28);
    EXPECT_EQ(after.back().Arg(3), static_cast<uint64_t>(gfx::LOCK_NOOVERWRITE | gfx::LOCK_NOSYSLOCK));
}

// Four points are passed in, yet the logged draw carries a primitive count of 0. The call still
// reaches the device with the point list type, and its result is not looked at.
TEST_F(Im2DTest, APointListReachesTheDeviceWithNoPrimitives)
{
    OpenCamera();
    std::vector<RwImmediate2DVertex> vertices(4, Vertex(5, 5, 0xFFFFFFFFu));
    Begin({0, 0, 0, 255});
    Log().Clear();
    RwIm2DRenderPrimitive(rwPRIMTYPEPOINTLIST, vertices.data(), 4);
    const auto draws = Log().Named("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Arg(0), static_cast<uint64_t>(gfx::PT_POINTLIST));
    EXPECT_EQ(draws[0].Arg(2), 0u);
}

}  // namespace
