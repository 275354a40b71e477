// The 2-D device: the transformation stack, the metric over the camera's view, the step
// vectors, visibility and the clip path.
#include <cmath>

#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/engine/toolkit2d/toolkit_fixture.h"

using namespace toolkit_test;

namespace {

using DeviceTest = ToolkitTest;

// Sets up the 2-D device and checks the numbers it gives back, mostly by sending known points
// through its matrices. The fixture's camera is already on the device when a test starts; its view
// is 1 wide and 0.75 high, with the left edge at x = +0.5. The transformation stack starts at
// depth 0, and its scales apply on top of the metric, so tests that count in pixels set a metric
// first. The test that puts a second camera on the device gives the fixture's back before it
// destroys its own.
TEST_F(DeviceTest, ThirtyOnePushesSucceedAndTheThirtySecondFails)
{
    for (int i = 1; i <= 31; ++i) {
        ASSERT_TRUE(Rt2dCTMPush()) << "push " << i;
        Rt2dCTMTranslate(1.0f, 0.0f);
    }
    EXPECT_EQ(Rt2dCTMGetDepth(), 31);
    EXPECT_FLOAT_EQ(Rt2dCTMRead()->pos.x, 31.0f);
    EXPECT_FALSE(Rt2dCTMPush());
    // With the stack full, this call has to fail as the plain push does, even for a null matrix,
    // and leave depth and matrix as they were.
    EXPECT_FALSE(Rt2dCTMPushConcat(nullptr));
    EXPECT_EQ(Rt2dCTMGetDepth(), 31);
    EXPECT_FLOAT_EQ(Rt2dCTMRead()->pos.x, 31.0f);
    // A push copies the current matrix and each round adds 1 to x, so the level at depth n holds x
    // = n.
    Rt2dCTMPop();
    // Back at the level of the 30th push.
    EXPECT_EQ(Rt2dCTMGetDepth(), 30);
    EXPECT_FLOAT_EQ(Rt2dCTMRead()->pos.x, 30.0f);
    // Thirty levels are left, so the last ten pops find an empty stack and must do nothing: the
    // depth stops at 0 instead of going negative.
    for (int i = 0; i < 40; ++i) {
        Rt2dCTMPop();
    }
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);
    EXPECT_FLOAT_EQ(Rt2dCTMRead()->pos.x, 0.0f);
}

TEST_F(DeviceTest, OperationsPreConcatenate)
{
    // Scale then translate as calls: the translation applies first, so it is scaled too.
    Rt2dCTMScale(2.0f, 3.0f);
    Rt2dCTMTranslate(1.0f, 1.0f);
    // The origin goes to (1, 1) by the translation and then to (2, 3) by the scale. In the other
    // order it would end at (1, 1).
    const RwV3d p = Through(Rt2dCTMRead(), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    const RwV3d shift = {10.0f, 0.0f, 0.0f};
    RwMatrixTranslate(&m, &shift, rwCOMBINEREPLACE);
    ASSERT_TRUE(Rt2dCTMPushConcat(&m));
    const RwV3d q = Through(Rt2dCTMRead(), 0.0f, 0.0f);
    // The pushed matrix applies before what is already there: 0 + 10 + 1 = 11, then times 2 is 22.
    EXPECT_FLOAT_EQ(q.x, 22.0f);
    Rt2dCTMPop();
    RwV2d back;
    const RwV2d point = {2.0f, 3.0f};
    // The pop has removed the shift by 10, so the inverse undoes just the scale and the
    // translation, and (2, 3) returns to the origin.
    Rt2dCTMInverseTransformPoint(&back, &point);
    EXPECT_NEAR(back.x, 0.0f, 1e-6f);
    EXPECT_NEAR(back.y, 0.0f, 1e-6f);
}

TEST_F(DeviceTest, CameraSetsTheMetricNumbersButNotTheMatrix)
{
    RwReal x, y, w, h;
    Rt2dDeviceGetMetric(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_FLOAT_EQ(w, 1.0f / 0.75f);
    EXPECT_FLOAT_EQ(h, 1.0f);
    // Without a metric the shorter side (the height) is one unit: (0, 0) bottom left, (w, 1)
    // top right.
    const RwMatrix *const m = Rt2dDeviceGetTransform();
    const RwV3d bottomLeft = Through(m, 0.0f, 0.0f);
    const RwV3d topRight = Through(m, w, 1.0f);
    // The x axis turns round on the way: metric x grows to the right while the transformed x falls
    // from 0.5 to -0.5.
    EXPECT_NEAR(bottomLeft.x, 0.5f, 1e-5f);
    EXPECT_NEAR(bottomLeft.y, -0.375f, 1e-5f);
    EXPECT_NEAR(topRight.x, -0.5f, 1e-5f);
    EXPECT_NEAR(topRight.y, 0.375f, 1e-5f);
}

TEST_F(DeviceTest, MetricRectanglesMapToTheViewCorners)
{
    struct Case {
        RwReal x, y, w, h;
    };
    // The same two view corners must come out for a unit square, a pixel-sized metric and one with
    // an origin off zero. The last runs from (-2, 5) to (2, 15).
    for (const Case c : {Case{0, 0, 1, 1}, Case{0, 0, 640, 480}, Case{-2, 5, 4, 10}}) {
        ASSERT_TRUE(Rt2dDeviceSetMetric(c.x, c.y, c.w, c.h));
        const RwMatrix *const m = Rt2dDeviceGetTransform();
        const RwV3d bottomLeft = Through(m, c.x, c.y);
        const RwV3d topRight = Through(m, c.x + c.w, c.y + c.h);
        EXPECT_NEAR(bottomLeft.x, 0.5f, 1e-4f) << c.w;
        EXPECT_NEAR(bottomLeft.y, -0.375f, 1e-4f) << c.w;
        EXPECT_NEAR(topRight.x, -0.5f, 1e-4f) << c.w;
        EXPECT_NEAR(topRight.y, 0.375f, 1e-4f) << c.w;
        RwReal x, y, w, h;
        Rt2dDeviceGetMetric(&x, &y, &w, &h);
        // The size is compared exactly, since the device has to return the numbers it was given
        // and not recompute them from the matrix.
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // The metric is kept apart from the transformation stack, so setting it three times leaves
    // nothing pushed.
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);
}

TEST_F(DeviceTest, StepsArePixelsInCurrentUnits)
{
    Rt2dDeviceSetMetric(0, 0, 640, 480);
    RwV2d xStep, yStep, origin;
    ASSERT_TRUE(Rt2dDeviceGetStep(&xStep, &yStep, &origin));
    EXPECT_NEAR(xStep.x, 1.0f, 1e-4f);
    EXPECT_NEAR(xStep.y, 0.0f, 1e-4f);
    EXPECT_NEAR(yStep.y, 1.0f, 1e-4f);
    EXPECT_NEAR(origin.x, 0.0f, 1e-3f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-3f);
    // Flatness 0.5 pixel: the tolerance is its square in current units.
    EXPECT_NEAR(Rt2dDeviceGetFlatTolerance(), 0.25f, 1e-4f);
    // At scale 2 a pixel is half a unit, so half a pixel is 0.25 units and its square 0.0625.
    Rt2dCTMScale(2.0f, 2.0f);
    EXPECT_NEAR(Rt2dDeviceGetFlatTolerance(), 0.0625f, 1e-5f);
}

TEST_F(DeviceTest, RefusedSettingsChangeNothing)
{
    EXPECT_FALSE(Rt2dDeviceSetFlat(0.0f));
    EXPECT_FALSE(Rt2dDeviceSetFlat(-1.0f));
    EXPECT_FALSE(Rt2dDeviceSetLayerDepth(0.0f));
    // A NaN fails every ordered comparison, so a test for "zero or less" alone would let it
    // through.
    EXPECT_FALSE(Rt2dDeviceSetLayerDepth(std::nanf("")));
    EXPECT_FLOAT_EQ(Rt2dDeviceGetLayerDepth(), 1.0f);
    EXPECT_TRUE(Rt2dDeviceSetLayerDepth(2.0f));
    EXPECT_FLOAT_EQ(Rt2dDeviceGetLayerDepth(), 2.0f);
    // A null camera returns false but still takes effect: the device has no camera afterwards.
    // This differs from a camera without a raster, which leaves the current one in place.
    EXPECT_FALSE(Rt2dDeviceSetCamera(nullptr));
    EXPECT_EQ(Rt2dDeviceGetCamera(), nullptr);
}

TEST_F(DeviceTest, CameraWithoutRasterIsRefused)
{
    RwCamera *const bare = RwCameraCreate();
    EXPECT_FALSE(Rt2dDeviceSetCamera(bare));
    EXPECT_EQ(Rt2dDeviceGetCamera(), camera);
    RwCameraDestroy(bare);
}

int endUpdates = 0;
// Serves as the camera's own end-update callback. It returns its argument so that the test can see
// the hook pass the result on.
RwCamera *CountEndUpdate(RwCamera *camera)
{
    ++endUpdates;
    return camera;
}

TEST_F(DeviceTest, SettingTheSameCameraTwiceHooksOnceAndForwards)
{
    RwCamera *const other = RwCameraCreate();
    RwCameraSetRaster(other, raster);
    // The callback has to be in place before the camera goes to the device, because the hook
    // replaces it there and must remember it.
    other->endUpdate = CountEndUpdate;
    ASSERT_TRUE(Rt2dDeviceSetCamera(other));
    EXPECT_EQ(other->endUpdate, Rt2dCameraEndUpdateHook);
    // If the second call saved the hook itself as the callback to forward to, ending an update
    // would call the hook without end.
    ASSERT_TRUE(Rt2dDeviceSetCamera(other));
    EXPECT_EQ(other->endUpdate, Rt2dCameraEndUpdateHook);
    endUpdates = 0;
    EXPECT_EQ(other->endUpdate(other), other);
    EXPECT_EQ(endUpdates, 1);
    // The device lets go of this camera, and the camera of the fixture's raster, before it is
    // destroyed.
    Rt2dDeviceSetCamera(camera);
    RwCameraSetRaster(other, nullptr);
    RwCameraDestroy(other);
}

TEST_F(DeviceTest, VisibilityByOutcodes)
{
    Rt2dDeviceSetMetric(0, 0, 1, 1);
    // The first rectangle lies inside the unit metric. The second spans x from -3 to -2, with its
    // four corners left of the view, while the third reaches x = 0.5 and so has two corners that
    // are not.
    EXPECT_TRUE(Rt2dVisible(0.25f, 0.25f, 0.5f, 0.5f));
    EXPECT_FALSE(Rt2dVisible(-3.0f, 0.0f, 1.0f, 1.0f));  // wholly left
    EXPECT_TRUE(Rt2dVisible(-0.5f, 0.0f, 1.0f, 1.0f));   // straddles the left edge
    EXPECT_FALSE(Rt2dVisible(0.0f, 2.0f, 1.0f, 1.0f));   // wholly above
}

TEST_F(DeviceTest, ClipPathCoversTheView)
{
    Rt2dDeviceSetMetric(0, 0, 640, 480);
    Rt2dPath *const path = Rt2dPathCreate();
    ASSERT_TRUE(Rt2dDeviceGetClippath(path));
    Rt2dBBox box;
    Rt2dPathGetBBox(path, &box);
    EXPECT_NEAR(box.x, 0.0f, 1e-3f);
    EXPECT_NEAR(box.y, 0.0f, 1e-3f);
    EXPECT_NEAR(box.w, 640.0f, 0.05f);
    EXPECT_NEAR(box.h, 480.0f, 0.05f);
    RwInt32 count = 0;
    Rt2dSubPathGetPoints(path, &count);
    // The closed outline holds the four corners and the first one again.
    EXPECT_EQ(count, 5);
    EXPECT_TRUE(path->closed);
    Rt2dPathDestroy(path);
}

TEST_F(DeviceTest, MirroredOnlyWhenTheCTMFlips)
{
    // The view already turns x round, so the test asks for a change from the starting answer and
    // not for a fixed value.
    const bool plain = Rt2dDeviceIsMirrored();
    Rt2dCTMScale(-1.0f, 1.0f);
    EXPECT_NE(Rt2dDeviceIsMirrored(), plain);
}

}  // namespace
