// Immediate-mode 3-D through the driver's default pipelines: what reaches the device and what
// lands in the frame.
#include "tests/engine/d3d9/draw_fixture.h"

#include <cmath>
#include <vector>

#include "engine/core/im3d.h"
#include "engine/core/pipeline.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_render_state.h"

using namespace d3d9_test;

namespace {

// Goes through uintptr_t so that the 32-bit value is widened before it becomes a pointer, the form
// in which RwRenderStateSet takes a state value.
void *Value(RwUInt32 value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }

class Im3DTest : public DrawTest {
protected:
    // Positions repeat over a 7 by 5 grid at depth 10: vertex 8 lands at (8 % 7, 8 % 5) = (1, 3).
    // Vertices 0 to 4 lie on one diagonal, so a triangle made of them has no area. That does no
    // harm because the tests that use this helper read the call log or return values, not pixels.
    static std::vector<RwImmediate3DVertex> Vertices(RwUInt32 count)
    {
        std::vector<RwImmediate3DVertex> vertices(count);
        for (RwUInt32 i = 0; i < count; ++i) {
            RwIm3DVertexSetPos(&vertices[i], static_cast<RwReal>(i % 7), static_cast<RwReal>(i % 5), 10.0f);
            RwIm3DVertexSetRGBA(&vertices[i], 255, 255, 255, 255);
            RwIm3DVertexSetUV(&vertices[i], 0.25f, 0.75f);
        }
        return vertices;
    }
    // The draw calls the device saw since the log was last cleared.
    size_t Draws(const char *name) { return Log().Count(name); }
};

TEST_F(Im3DTest, DefaultPipelinesExistAfterStart)
{
    OpenCamera();
    RxPipeline *const transform = RwImmediate3DGetTransformPipeline();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->pluginId, 1u);
    EXPECT_NE(RxPipelineFindNodeByName(transform, "ImmInstance.csl", nullptr, nullptr), nullptr);
    RxPipeline *const render = RwImmediate3DGetRenderPipeline(rwPRIMTYPETRILIST);
    ASSERT_NE(render, nullptr);
    EXPECT_NE(RxPipelineFindNodeByName(render, "nodeD3D9SubmitNoLight.csl", nullptr, nullptr), nullptr);
    // The line, strip and fan types share the very pipeline object of the triangle list, so a
    // change made inside that object would reach all five types.
    for (const RwPrimitiveType type : {rwPRIMTYPELINELIST, rwPRIMTYPEPOLYLINE, rwPRIMTYPETRISTRIP, rwPRIMTYPETRIFAN}) {
        EXPECT_EQ(RwImmediate3DGetRenderPipeline(type), render);
    }
    // A point list is a known type without a default: null comes back and no error is posted. The
    // value 7 below also gives null but posts rwERRORIM3DPRIMTYPE, so null alone does not tell the
    // two apart.
    EXPECT_EQ(RwImmediate3DGetRenderPipeline(rwPRIMTYPEPOINTLIST), nullptr);
    EXPECT_NO_ENGINE_ERROR();
    EXPECT_EQ(RwImmediate3DGetRenderPipeline(static_cast<RwPrimitiveType>(7)), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORIM3DPRIMTYPE);
}

TEST_F(Im3DTest, SettingNullRestoresTheDefaultPipeline)
{
    OpenCamera();
    RxPipeline *const render = RwImmediate3DGetRenderPipeline(rwPRIMTYPETRILIST);
    // A clone has its own address, which lets the pointer comparisons below tell it from the
    // default.
    RxPipeline *const other = RxPipelineClone(render);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(RwImmediate3DSetRenderPipeline(other, rwPRIMTYPETRILIST), other);
    EXPECT_EQ(RwImmediate3DGetRenderPipeline(rwPRIMTYPETRILIST), other);
    // Each primitive type has its own slot: replacing the triangle list's pipeline leaves the fan
    // on the default.
    EXPECT_EQ(RwImmediate3DGetRenderPipeline(rwPRIMTYPETRIFAN), render);
    // The setter returns the pipeline now in force, not its argument, so passing null yields the
    // default.
    EXPECT_EQ(RwImmediate3DSetRenderPipeline(nullptr, rwPRIMTYPETRILIST), render);
    RxPipeline *const transform = RwImmediate3DGetTransformPipeline();
    // A render pipeline is enough for the transform slot here, since only the pointer is compared
    // and nothing is transformed.
    EXPECT_EQ(RwImmediate3DSetTransformPipeline(other), other);
    EXPECT_EQ(RwImmediate3DSetTransformPipeline(nullptr), transform);
    // Both slots are back on their defaults by now. Destroying the clone sooner would leave a slot
    // pointing at a dead pipeline.
    RxPipelineDestroy(other);
}

TEST_F(Im3DTest, BatchLimitsAndOrder)
{
    OpenCamera();
    // The buffer really holds 65536 vertices, so the refusal below is about the count and not
    // about the data. The largest accepted batch is 65535.
    std::vector<RwImmediate3DVertex> vertices = Vertices(65536);
    EXPECT_EQ(RwImmediate3DTransform(vertices.data(), 65536, nullptr, 0), nullptr);
    EXPECT_ENGINE_ERROR(1, rwERRORIM3DTOOMANYVERTICES);
    EXPECT_EQ(RwImmediate3DTransform(vertices.data(), 65535, nullptr, 0), vertices.data());
    const RwImmediate3DTransformBatch *const batch = RwImmediate3DGetTransformBatch();
    EXPECT_EQ(batch->numVerts, 65535u);
    // The batch steps through vertices of 36 bytes. In the device's buffer a vertex takes 16 or 24
    // bytes, as the deindexing tests show.
    EXPECT_EQ(batch->stride, 36u);
    // The caller passed no flags, yet position and colour are set: they belong to a batch
    // regardless, while texture coordinates come in only on request.
    EXPECT_EQ(batch->flags, rwIM3DVERTEXXYZ | rwIM3DVERTEXRGBA);
    EXPECT_TRUE(RwImmediate3DEnd());
    // The first End closed the batch, so a second one finds nothing to close and returns false.
    EXPECT_FALSE(RwImmediate3DEnd());
    EXPECT_FALSE(RwImmediate3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_ENGINE_ERROR(1, rwERRORIM3DNOTACTIVE);
    EXPECT_FALSE(RwImmediate3DRenderTriangle(0, 1, 2));
    EXPECT_ENGINE_ERROR(1, rwERRORIM3DNOTACTIVE);
    // A new batch is opened so that the two refusals that follow come from their arguments and not
    // from a missing batch.
    ASSERT_NE(RwImmediate3DTransform(vertices.data(), 3, nullptr, 0), nullptr);
    EXPECT_FALSE(RwImmediate3DRenderPrimitive(rwPRIMTYPEPOINTLIST));
    EXPECT_ENGINE_ERROR(1, rwERRORIM3DPRIMTYPE);
    // Three vertices allow indices 0 to 2, so 3 is the first value out of range.
    RwUInt16 outside[] = {0, 1, 3};
    EXPECT_FALSE(RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, outside, 3));
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    RwImmediate3DEnd();
}

TEST_F(Im3DTest, ATriangleThroughTheDefaultPipelineCoversItsProjection)
{
    DriverSetup setup;
    OpenCamera(setup);
    // At depth 10 the window shows 10 units to each side and 7.5 up and down, so corners at 3
    // units stay well inside the frame and nothing is clipped.
    const RwV2d window = {1.0f, 0.75f};
    RwCameraSetViewWindow(camera, &window);
    const RwRGBA clear = {0, 0, 64, 255};
    Begin(clear);
    // Mirroring x reverses the winding on screen; with culling off the triangle is drawn whichever
    // way it turns.
    RwRenderStateSet(rwRENDERSTATECULLMODE, Value(gfx::CULL_NONE));
    RwImmediate3DVertex vertices[3] = {};
    const RwReal corners[3][3] = {{-3, -3, 10}, {3, -3, 10}, {0, 3, 10}};
    for (int i = 0; i < 3; ++i) {
        RwIm3DVertexSetPos(&vertices[i], corners[i][0], corners[i][1], corners[i][2]);
        RwIm3DVertexSetRGBA(&vertices[i], 200, 150, 20, 255);
    }
    // The flag fits the data: all three vertices have alpha 255.
    ASSERT_NE(RwImmediate3DTransform(vertices, 3, nullptr, rwIM3DALLOPAQUE), nullptr);
    ASSERT_TRUE(RwImmediate3DRenderPrimitive(rwPRIMTYPETRILIST));
    ASSERT_TRUE(RwImmediate3DEnd());
    const gfx::Image frame = End();

    // The camera looks along +z with x mirrored; the view window scales x and y by 1 / window.
    RwReal sx[3];
    RwReal sy[3];
    for (int i = 0; i < 3; ++i) {
        // Corner 0 at (-3, -3, 10) gives x = 3 / 1 / 10 = 0.3 and y = -3 / 0.75 / 10 = -0.4. In a
        // 640 by 480 frame that is pixel (1.3 * 320, 1.4 * 240) = (416, 336).
        const RwReal ndcX = -corners[i][0] / window.x / corners[i][2];
        const RwReal ndcY = corners[i][1] / window.y / corners[i][2];
        sx[i] = (1.0f + ndcX) * width * 0.5f;
        // Image rows count downwards while y points up, hence the minus sign.
        sy[i] = (1.0f - ndcY) * height * 0.5f;
    }
    // Signed distance in pixels from the line through corners a and b; dividing by the edge's
    // length is what makes the threshold of 1 below mean one pixel. The sign tells the side of the
    // line.
    auto edge = [&](int a, int b, RwReal x, RwReal y) {
        const RwReal dx = sx[b] - sx[a];
        const RwReal dy = sy[b] - sy[a];
        return ((x - sx[a]) * dy - (y - sy[a]) * dx) / std::sqrt(dx * dx + dy * dy);
    };
    const RwUInt32 inside = DrawTest::Argb({200, 150, 20, 255});
    const RwUInt32 outside = DrawTest::Argb(clear);
    int insideCount = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The edges are taken in a cycle, so a point inside gets the same sign from all three.
            // Swapping the corners of one edge would break both tests below.
            const RwReal d[3] = {edge(0, 1, x, y), edge(1, 2, x, y), edge(2, 0, x, y)};
            // Both signs are accepted, which keeps the check independent of the winding.
            const bool allIn = (d[0] > 1 && d[1] > 1 && d[2] > 1) || (d[0] < -1 && d[1] < -1 && d[2] < -1);
            // Two distances of opposite sign prove that the point is outside. Pixels within about
            // one pixel of an edge may satisfy neither condition and are skipped, because there
            // the fill rule decides.
            const bool anyOut = (d[0] * d[1] < 0 && std::fabs(d[0]) > 1 && std::fabs(d[1]) > 1) ||
                                (d[1] * d[2] < 0 && std::fabs(d[1]) > 1 && std::fabs(d[2]) > 1) ||
                                (d[0] * d[2] < 0 && std::fabs(d[0]) > 1 && std::fabs(d[2]) > 1);
            if (allIn) {
                ++insideCount;
                ASSERT_EQ(frame.At(x, y), inside) << x << "," << y;
            } else if (anyOut) {
                ASSERT_EQ(frame.At(x, y), outside) << x << "," << y;
            }
        }
    }
    // Guards against an empty check: without the count, a triangle with hardly any interior would
    // pass the loop. The full area is 192 * 192 / 2 = 18432, and the skipped border takes a little
    // off that.
    EXPECT_GT(insideCount, 15000);  // about half of 192 by 192 pixels
}

TEST_F(Im3DTest, EightIndicesOfATriangleListAreDeindexedIntoTwoTrianglesVertices)
{
    OpenCamera();
    std::vector<RwImmediate3DVertex> vertices = Vertices(10);
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwImmediate3DTransform(vertices.data(), 10, nullptr, 0), nullptr);
    // Eight indices make 8 / 3 = 2 whole triangles; the last two, 5 and 6, are dropped, so six
    // vertices are written.
    RwUInt16 indices[8] = {0, 1, 2, 2, 3, 4, 5, 6};
    // Cleared after the transform, so the log holds just the calls of the render.
    Log().Clear();
    ASSERT_TRUE(RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices, 8));
    const auto draws = Log().Named("DrawPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Arg(0), static_cast<uint64_t>(gfx::PT_TRIANGLELIST));
    EXPECT_EQ(draws[0].Arg(2), 2u);
    EXPECT_EQ(Draws("DrawIndexedPrimitive"), 0u);
    const auto locks = Log().Named("VertexBuffer::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].Arg(2), 6u * 16);  // six 16-byte vertices: no texture coordinates
    RwImmediate3DEnd();
}

TEST_F(Im3DTest, SixIndicesOverFourVerticesAreDeindexedIntoSix)
{
    OpenCamera();
    std::vector<RwImmediate3DVertex> vertices = Vertices(4);
    Begin({0, 0, 0, 255});
    // Asking for texture coordinates adds two 4-byte reals to the 16 bytes of position and colour,
    // which makes 24.
    ASSERT_NE(RwImmediate3DTransform(vertices.data(), 4, nullptr, rwIM3DVERTEXUV), nullptr);
    // Vertices 0 and 2 are shared by the two triangles, so deindexing writes them twice: six
    // vertices where the batch has four.
    RwUInt16 indices[6] = {0, 1, 2, 0, 2, 3};
    Log().Clear();
    ASSERT_TRUE(RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices, 6));
    const auto locks = Log().Named("VertexBuffer::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].Arg(2), 6u * 24);  // six textured vertices
    EXPECT_EQ(Draws("DrawPrimitive"), 1u);
    EXPECT_EQ(Draws("DrawIndexedPrimitive"), 0u);
    RwImmediate3DEnd();
}

TEST_F(Im3DTest, LargeDrawsStayIndexedAndTheIndexBufferWrapsWithADiscard)
{
    OpenCamera();
    std::vector<RwImmediate3DVertex> vertices = Vertices(1000);
    std::vector<RwUInt16> indices(3000);
    for (RwUInt32 i = 0; i < 3000; ++i) {
        // The indices run through all 1000 vertices three times, which makes 1000 triangles a draw
        // and keeps each index inside the batch.
        indices[i] = static_cast<RwUInt16>(i % 1000);
    }
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwImmediate3DTransform(vertices.data(), 1000, nullptr, 0), nullptr);
    Log().Clear();
    // Each draw appends its 3000 indices behind those of the draw before, so 21 draws fill 63000.
    for (int draw = 0; draw < 21; ++draw) {
        ASSERT_TRUE(RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices.data(), 3000));
    }
    EXPECT_EQ(rwD3D9Immediate3DIndexFill(), 63000u);
    const auto draws = Log().Named("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 21u);
    EXPECT_EQ(draws[20].Arg(3), 1000u);   // vertices
    EXPECT_EQ(draws[20].Arg(4), 60000u);  // start index
    EXPECT_EQ(draws[20].Arg(5), 1000u);   // triangles
    EXPECT_EQ(Draws("DrawPrimitive"), 0u);
    Log().Clear();
    // A further 3000 would end at 66000. The buffer starts over instead, so the fill drops to 3000
    // and the draw's start index to 0.
    ASSERT_TRUE(RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices.data(), 3000));
    EXPECT_EQ(rwD3D9Immediate3DIndexFill(), 3000u);
    const auto wrap = Log().Named("DrawIndexedPrimitive");
    ASSERT_EQ(wrap.size(), 1u);
    EXPECT_EQ(wrap[0].Arg(4), 0u);
    const auto indexLocks = Log().Named("IndexBuffer::Lock");
    ASSERT_EQ(indexLocks.size(), 1u);
    // Discarding lets the device supply fresh memory while earlier draws may still read the old
    // indices; overwriting from the start without it could corrupt them. The mask ignores other
    // lock flags.
    EXPECT_EQ(indexLocks[0].Arg(3) & gfx::LOCK_DISCARD, static_cast<uint64_t>(gfx::LOCK_DISCARD));
    RwImmediate3DEnd();
}

TEST_F(Im3DTest, IndexBufferComesBackAfterADeviceReset)
{
    OpenCamera();
    std::vector<RwImmediate3DVertex> vertices = Vertices(100);
    std::vector<RwUInt16> indices(300);
    for (RwUInt32 i = 0; i < 300; ++i) {
        indices[i] = static_cast<RwUInt16>(i % 100);
    }
    // The loss has to come first and the reset has to be allowed before the recovery is tried.
    Device()->InjectLoss();
    Device()->AllowReset();
    ASSERT_TRUE(RwD3D9DeviceRecover());
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwImmediate3DTransform(vertices.data(), 100, nullptr, 0), nullptr);
    Log().Clear();
    ASSERT_TRUE(RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices.data(), 300));
    EXPECT_EQ(Draws("DrawIndexedPrimitive"), 1u);
    // The UP call draws from the caller's memory and needs no index buffer, so its absence shows
    // that the buffer itself is back in use.
    EXPECT_EQ(Draws("DrawIndexedPrimitiveUP"), 0u);
    RwImmediate3DEnd();
}

TEST_F(Im3DTest, RenderTriangleAndLineDrawThroughTheirPipelines)
{
    OpenCamera();
    std::vector<RwImmediate3DVertex> vertices = Vertices(5);
    Begin({0, 0, 0, 255});
    ASSERT_NE(RwImmediate3DTransform(vertices.data(), 5, nullptr, 0), nullptr);
    Log().Clear();
    ASSERT_TRUE(RwImmediate3DRenderTriangle(0, 2, 4));
    ASSERT_TRUE(RwImmediate3DRenderLine(1, 3));
    // Lines take two indices each, so the fifth is left over.
    RwUInt16 lines[5] = {0, 1, 2, 3, 4};
    ASSERT_TRUE(RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPELINELIST, lines, 5));  // two lines
    // Three indices, two indices and five indices are all few enough to go out as plain
    // DrawPrimitive calls, logged in the order of the renders.
    const auto draws = Log().Named("DrawPrimitive");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].Arg(0), static_cast<uint64_t>(gfx::PT_TRIANGLELIST));
    EXPECT_EQ(draws[1].Arg(0), static_cast<uint64_t>(gfx::PT_LINELIST));
    EXPECT_EQ(draws[1].Arg(2), 1u);
    EXPECT_EQ(draws[2].Arg(2), 2u);
    RwImmediate3DEnd();
}

// Returning 0 is how a node reports failure, which makes the whole transform fail.
RwBool RefusingBody(RxPipelineNode *, const RxPipelineNodeParam *) { return 0; }

// A transform that fails leaves no batch behind: nothing renders from the refused vertices and
// the renders say so.
TEST_F(Im3DTest, AFailedTransformLeavesNoBatchToRender)
{
    OpenCamera();
    std::vector<RwImmediate3DVertex> vertices = Vertices(3);
    Begin({0, 0, 0, 255});
    // Zeroed so that the fields not set below are null. The definition is a local and outlives the
    // pipeline built from it, which is destroyed at the end of the test.
    RxNodeDefinition refusing = {};
    refusing.name = "refusing";
    refusing.body = RefusingBody;
    RxPipeline *const failing = RxPipelineCreate();
    ASSERT_NE(failing, nullptr);
    // The fragment is added between lock and unlock; unlocking returns the pipeline itself when it
    // succeeds.
    ASSERT_TRUE(RxPipelineLock(failing));
    ASSERT_TRUE(RxLockedPipeAddFragment(failing, nullptr, &refusing, nullptr));
    ASSERT_EQ(RxPipelineUnlock(failing), failing);
    RwImmediate3DSetTransformPipeline(failing);
    Log().Clear();
    EXPECT_EQ(RwImmediate3DTransform(vertices.data(), 3, nullptr, 0), nullptr);
    // The batch structure can still be read after the failure; its null vertex pointer marks that
    // no batch is open.
    EXPECT_EQ(RwImmediate3DGetTransformBatch()->objVerts, nullptr);
    EXPECT_FALSE(RwImmediate3DRenderPrimitive(rwPRIMTYPETRILIST));
    EXPECT_ENGINE_ERROR(1, rwERRORIM3DNOTACTIVE);
    EXPECT_FALSE(RwImmediate3DRenderTriangle(0, 1, 2));
    EXPECT_ENGINE_ERROR(1, rwERRORIM3DNOTACTIVE);
    EXPECT_FALSE(RwImmediate3DEnd());
    EXPECT_EQ(Draws("DrawPrimitive") + Draws("DrawPrimitiveUP"), 0u);
    // The default goes back in before the failing pipeline is destroyed, so the slot never names a
    // dead one.
    RwImmediate3DSetTransformPipeline(nullptr);
    RxPipelineDestroy(failing);
}

}  // namespace
