// Motion blur: the history quad, nothing drawn while off or at alpha 0, a first frame that only
// fills the history, a still scene that stays itself and a moving one that leaves a trail
// weighted 217 / 255.
#include "tests/render/render_fixture_ext.h"

#include "framework/entities/attribute_packet.h"
#include "framework/shell/main_loop.h"
#include "render/effects/motion_blur.h"

#include <memory>

namespace {

// Drives the blur through a real attribute packet and judges it by its quad, its blend and refresh
// counters and the centre pixel of the back buffer. The fixture sets the main camera before a test
// calls Make, which builds the effect and hands it its attributes. Each rendered frame then works
// on the history the frame before it left, so the order and number of DoRender calls decide what a
// test sees.
class MotionBlurTest : public render_test::WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        SetMainCamera(camera);
    }
    void TearDown() override
    {
        // The blur goes first, while the main camera and the render fixture it was built under are
        // still in place.
        blur.reset();
        SetMainCamera(nullptr);
        WbRenderTest::TearDown();
    }
    void Make(uint32_t enabled, uint32_t alpha)
    {
        AttributePacketWriter writer("CMotionBlur");
        writer.InstanceId(RwsGuid{{0x5EED0001u, 0x00410041u, 0x00000001u, 0x00000002u}});
        writer.Section("CMotionBlur")
            .CommandUInt32(CMotionBlur::kCmdEnabled, enabled)
            .CommandUInt32(CMotionBlur::kCmdAlpha, alpha);
        packet = writer.Finish();
        AttributePacket opened;
        // A failed assertion here returns from Make only, so the calling test would run on without
        // a new blur.
        ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), opened));
        blur = std::make_unique<CMotionBlur>(opened);
        blur->HandleAttributes(opened);
    }
    uint32_t Centre() { return Device()->ReadBackBuffer().At(width / 2, height / 2) & 0xFFFFFFu; }

    std::vector<uint8_t> packet;
    std::unique_ptr<CMotionBlur> blur;
};

TEST_F(MotionBlurTest, TheQuadCoversTheScreenWithHalfTexelOffsets)
{
    Make(1, 217);
    ASSERT_NE(blur->GetHistory(), nullptr);
    const RwImmediate2DVertex *const q = blur->GetQuad();
    const float W = float(width), H = float(height);
    // Rows are x, y, u, v, from the top left corner by way of the bottom left. Both ends shift by
    // half a texel: at a width of 640, u would run from 0.5 / 640 to 640.5 / 640.
    const float expected[4][4] = {{0, 0, 0.5f / W, 0.5f / H},
                                  {0, H, 0.5f / W, (H + 0.5f) / H},
                                  {W, H, (W + 0.5f) / W, (H + 0.5f) / H},
                                  {W, 0, (W + 0.5f) / W, 0.5f / H}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(q[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(q[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(q[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(q[i].v, expected[i][3]) << i;
        EXPECT_FLOAT_EQ(q[i].rhw, 1.0f / camera->nearPlane) << i;
    }
}

TEST_F(MotionBlurTest, OffOrAtAlphaZeroNothingIsDrawnOrKept)
{
    for (const auto &[enabled, alpha] : {std::pair<uint32_t, uint32_t>{0, 217}, {1, 0}}) {
        Make(enabled, alpha);
        render->DoRender(camera);
        // A second frame is needed, since even an active blur blends nothing on its first.
        render->DoRender(camera);
        EXPECT_EQ(blur->GetBlends(), 0u);
        EXPECT_EQ(blur->GetRefreshes(), 0u);
    }
}

TEST_F(MotionBlurTest, AStillSceneStaysItselfAndAMovingOneLeavesATrail)
{
    Make(1, 217);
    RpAtomic *const square = Square(opaque, {0, 0, 0}, 1.0f);
    PlaceCamera({0, 0, -10});
    // The first frame only fills the history: no blend of whatever the new texture held.
    render->DoRender(camera);
    EXPECT_EQ(blur->GetBlends(), 0u);
    EXPECT_EQ(blur->GetRefreshes(), 1u);
    EXPECT_EQ(Centre(), 0xFFFFFFu);
    render->DoRender(camera);
    EXPECT_EQ(blur->GetBlends(), 1u);
    EXPECT_EQ(Centre(), 0xFFFFFFu);
    // The square leaves: its place keeps 217 / 255 of it, then that much again.
    RwFrame *const frame = RpAtomicGetFrame(square);
    const RwV3d away = {30, 0, 0};
    RwFrameTranslate(frame, &away, rwCOMBINEPOSTCONCAT);
    render->DoRender(camera);
    EXPECT_NEAR(int(Centre() & 0xFF), 217, 2);
    render->DoRender(camera);
    // The history now holds the blurred frame, not the square: 217 * 217 / 255 is about 184, with
    // a wider tolerance because rounding happens twice.
    EXPECT_NEAR(int(Centre() & 0xFF), 217 * 217 / 255, 3);
}

}  // namespace
