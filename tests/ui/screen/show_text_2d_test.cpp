// The queued-message manager's 2-D toolkit drawing: widths measured at a height of 24, texts
// wrapped into a box, their lines stacked 24 apart in the box's middle and aligned in it, drawn
// through a parallel camera of the manager's own that is built again when the main camera's
// rasters are. The glyph batches are recorded by immediate-mode pipelines of the test's own.
#include "engine/core/frame.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/engine/toolkit2d/toolkit_fixture.h"
#include "tests/ui/screen/screen_fixture.h"
#include "ui/screen/show_text_manager.h"
#include "ui/text/special_character_renderer.h"

#include <string>
#include <vector>

namespace screen_test {
namespace {

using toolkit_test::Batch;
using toolkit_test::Batches;

WideText Text(const std::u16string &codes) { return WideText::FromU16(codes); }

RxPipeline *RecordingPipeline(RxNodeDefinition *definition)
{
    RxPipeline *const pipeline = RxPipelineCreate();
    if (!pipeline || !RxPipelineLock(pipeline) || !RxLockedPipeAddFragment(pipeline, nullptr, definition, nullptr) ||
        !RxPipelineUnlock(pipeline))
        return nullptr;
    return pipeline;
}

class ShowText2dTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        transformDef.name = "RecordTransform";
        transformDef.body = toolkit_test::RecordTransform;
        renderDef.name = "RecordRender";
        renderDef.body = toolkit_test::RecordRender;
        transform = RecordingPipeline(&transformDef);
        render = RecordingPipeline(&renderDef);
        ASSERT_NE(transform, nullptr);
        ASSERT_NE(render, nullptr);
        RwImmediate3DSetTransformPipeline(transform);
        RwImmediate3DSetRenderPipeline(render, rwPRIMTYPETRILIST);
        Batches().clear();
        messages = CShowTextManager::Create();
    }
    void TearDown() override
    {
        CShowTextManager::DestroyInstance();
        RwImmediate3DSetTransformPipeline(nullptr);
        RwImmediate3DSetRenderPipeline(nullptr, rwPRIMTYPETRILIST);
        RxPipelineDestroy(transform);
        RxPipelineDestroy(render);
        ScreenTest::TearDown();
    }
    // Where each drawn batch's first glyph starts (the left end of its baseline: the test font
    // has none below it), in the 640 x 480 screen's pixels, y up from the bottom edge. The
    // manager's camera looks at x 1 to -1 and y -1 to 1 of its view window across the raster.
    static std::vector<std::pair<float, float>> LineStarts()
    {
        std::vector<std::pair<float, float>> starts;
        for (const Batch &batch : Batches()) {
            if (!batch.rendered || batch.vertices.empty())
                continue;
            const RwV3d at = toolkit_test::Placed(batch, batch.vertices[0]);
            starts.emplace_back((1.0f - at.x) * 640.0f * 0.5f, (at.y + 1.0f) * 480.0f * 0.5f);
        }
        return starts;
    }

    RxNodeDefinition transformDef = {};
    RxNodeDefinition renderDef = {};
    RxPipeline *transform = nullptr;
    RxPipeline *render = nullptr;
    CShowTextManager *messages = nullptr;
};

TEST_F(ShowText2dTest, WidthsAreMeasuredAtAHeightOf24WithTheSpecialCharactersBetweenTheRuns)
{
    // The sprite 0xA4 is half of a 64-pixel texture, 32 wide, and advances 0.75 of that.
    RwTexture *const sprites = RwTextureCreate(RwRasterCreate(64, 64, 0, rwRASTERTYPETEXTURE));
    CSpecialCharacterRenderer::GetInstance()->SetTexture(sprites);
    RwTextureDestroy(sprites);
    const WideText text = Text(u"aa\u00A4b");
    struct Case {
        size_t first, count;
        float width;
    } cases[] = {
        {0, 4, 24.0f + 24.0f + 6.0f},  // "aa" 24, the sprite 24, "b" 6
        {1, 2, 12.0f + 24.0f},
        {3, 9, 6.0f},  // a count past the end stops at it
        {9, 1, 0.0f},  // so does a start past it
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(CShowTextManager::GetNormalisedWidth(text, c.first, c.count), c.width) << c.first;
    EXPECT_FLOAT_EQ(CShowTextManager::GetNormalisedWidth(text), 54.0f);
}

TEST_F(ShowText2dTest, LinesAreWrappedToTheBoxStackedInItsMiddleAndAligned)
{
    ASSERT_NE(messages->GetCamera2d(), nullptr);
    ASSERT_NE(messages->GetBrush(), nullptr);
    const RwRGBA green = {35, 215, 0, 255};
    // "aa" is 24 wide, "bb" 12 and a blank 6: in a box 40 wide no two words share a line.
    const Rt2dBBox box = {100.0f, 200.0f, 40.0f, 100.0f};
    struct Case {
        int32_t alignment;
        std::vector<float> xs;
    } cases[] = {
        {CShowTextManager::kCentred, {108.0f, 114.0f, 108.0f}},
        {CShowTextManager::kLeft, {100.0f, 100.0f, 100.0f}},
        {CShowTextManager::kRight, {116.0f, 128.0f, 116.0f}},
    };
    for (const Case &c : cases) {
        Batches().clear();
        messages->DrawText2d(Text(u"aa bb\taa"), camera, box, green, c.alignment);
        const auto starts = LineStarts();
        ASSERT_EQ(starts.size(), 3u) << c.alignment;
        // Three lines 24 apart, the block of 72 centred in the box's 100: the first at
        // 200 + 14 + 48 = 262.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(starts[i].first, c.xs[i], 0.01f) << c.alignment << " " << i;
            EXPECT_NEAR(starts[i].second, 262.0f - 24.0f * float(i), 0.01f) << c.alignment << " " << i;
        }
    }
    // A '|' breaks the line where it stands; the words of a wider box share one.
    Batches().clear();
    messages->DrawText2d(Text(u"aa bb|aa"), camera, Rt2dBBox{0.0f, 0.0f, 200.0f, 48.0f}, green,
                         CShowTextManager::kLeft);
    const auto starts = LineStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[0].second, 24.0f, 0.01f);
    EXPECT_NEAR(starts[1].second, 0.0f, 0.01f);
    EXPECT_EQ(Batches()[0].vertices.size(), 5u * 4u);  // "aa bb" on one line
}

TEST_F(ShowText2dTest, ShowText2dPutsThePrefixCodeBeforeTheText)
{
    const RwRGBA white = {255, 255, 255, 255};
    messages->ShowText2d(1, camera, Rt2dBBox{0.0f, 0.0f, 640.0f, 48.0f}, white, CShowTextManager::kLeft, 'x');
    // "xHello, world", of whose codes the test font has glyphs for 'x' and the blank only.
    ASSERT_FALSE(Batches().empty());
    EXPECT_EQ(Batches()[0].vertices.size(), 2u * 4u);  // 'x' and the blank
}

TEST_F(ShowText2dTest, TheParallelCameraIsBuiltAgainWhenTheMainCamerasRastersAre)
{
    RwCamera *const built = messages->GetCamera2d();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->projectionType, rwPARALLEL);
    EXPECT_FLOAT_EQ(built->viewWindow.x, 1.0f);
    EXPECT_FLOAT_EQ(built->viewWindow.y, 1.0f);
    EXPECT_FLOAT_EQ(built->nearPlane, 0.1f);
    EXPECT_FLOAT_EQ(built->farPlane, 10.0f);
    EXPECT_EQ(RwCameraGetRaster(built), RwCameraGetRaster(camera));
    // A new frame buffer for the main camera, as a window resize makes it.
    RwRaster *const old = RwCameraGetRaster(camera);
    RwCameraSetRaster(camera, RwRasterCreate(800, 600, 0, rwRASTERTYPECAMERA));
    RwRasterDestroy(old);
    ResizeCameraRastersEvent.Raise();
    ASSERT_NE(messages->GetCamera2d(), nullptr);
    EXPECT_EQ(RwCameraGetRaster(messages->GetCamera2d()), RwCameraGetRaster(camera));
    EXPECT_EQ(messages->GetCamera2d()->projectionType, rwPARALLEL);
}

}  // namespace
}  // namespace screen_test
