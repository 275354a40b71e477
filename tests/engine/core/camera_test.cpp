/*
 * Checks how a camera turns its view window, clip planes and frame into frustum planes, a view
 * matrix and depth scales, and how it is streamed and cloned. Tests that read the frustum or the
 * matrix give the camera a frame and call RwFrameSyncDirty first, while the depth scales follow
 * the clip planes and the projection without any frame. Cameras, frames and rasters are separate
 * objects, and each test destroys the ones it made.
 */
#include "engine/core/camera.h"

#include <cmath>

#include "engine/core/chunk.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

class CameraTest : public EngineTest {
protected:
    // A default camera on an identity frame, synchronised.
    RwCamera *PlacedCamera()
    {
        RwCamera *const camera = RwCameraCreate();
        frame = RwFrameCreate();
        RwCameraSetFrame(camera, frame);
        // The frustum and the view matrix are worked out here and not when the frame is set, so
        // without this call the tests would read stale values.
        RwFrameSyncDirty();
        return camera;
    }
    // Destroys the camera while its frame still exists, because the frame's object list links to
    // the camera.
    void Destroy(RwCamera *camera)
    {
        RwCameraDestroy(camera);
        if (frame) {
            RwFrameDestroy(frame);
        }
    }
    RwFrame *frame = nullptr;
};

// Compares each component within a tolerance. The sloping side planes pass a wider one than the
// default.
void ExpectV3d(const RwV3d &v, RwReal x, RwReal y, RwReal z, RwReal tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST_F(CameraTest, DefaultFrustumOnAnIdentityFrame)
{
    RwCamera *const camera = PlacedCamera();
    // The default window reaches as far sideways as the depth, so the corners lie at (±z, ±z, z),
    // with z at 0.05 for the near plane and 10 for the far one.
    ExpectV3d(camera->frustumCorners[0], 0.05f, 0.05f, 0.05f);
    ExpectV3d(camera->frustumCorners[2], -0.05f, -0.05f, 0.05f);
    ExpectV3d(camera->frustumCorners[4], 10.0f, 10.0f, 10.0f);
    ExpectV3d(camera->frustumPlanes[rwFRUSTUMPLANEFAR].plane.normal, 0, 0, 1);
    EXPECT_FLOAT_EQ(camera->frustumPlanes[rwFRUSTUMPLANEFAR].plane.distance, 10.0f);
    // A point is inside where its dot product with the normal is below the distance. For the near
    // plane a point at z = 5 gives -5, which is below -0.05.
    ExpectV3d(camera->frustumPlanes[rwFRUSTUMPLANENEAR].plane.normal, 0, 0, -1);
    EXPECT_FLOAT_EQ(camera->frustumPlanes[rwFRUSTUMPLANENEAR].plane.distance, -0.05f);
    // The sides lean out at 45 degrees and point away from the inside.
    const RwReal s = std::sqrt(0.5f);
    // The plane passes through the camera, so its distance is 0: the far left point (-10, 0, 10)
    // gives 10s - 10s = 0, and (0, 0, 5) gives -5s, which is inside.
    ExpectV3d(camera->frustumPlanes[rwFRUSTUMPLANELEFT].plane.normal, -s, 0, -s, 1e-3f);
    ExpectV3d(camera->frustumPlanes[rwFRUSTUMPLANETOP].plane.normal, 0, s, -s, 1e-3f);
    ExpectV3d(camera->frustumPlanes[rwFRUSTUMPLANERIGHT].plane.normal, s, 0, -s, 1e-3f);
    ExpectV3d(camera->frustumPlanes[rwFRUSTUMPLANEBOTTOM].plane.normal, 0, -s, -s, 1e-3f);
    // The flag follows the sign of the normal's x: 0 for the left plane's negative x, 1 for the
    // right plane's positive one.
    EXPECT_EQ(camera->frustumPlanes[rwFRUSTUMPLANELEFT].closestX, 0);
    EXPECT_EQ(camera->frustumPlanes[rwFRUSTUMPLANERIGHT].closestX, 1);
    ExpectV3d(camera->frustumBoundBox.sup, 10, 10, 10);
    ExpectV3d(camera->frustumBoundBox.inf, -10, -10, 0.05f);
    Destroy(camera);
}

TEST_F(CameraTest, SphereTestsInsideCrossingAndOutside)
{
    RwCamera *const camera = PlacedCamera();
    struct Case {
        RwV3d centre;
        RwFrustumTestResult result;
    } cases[] = {
        {{0, 0, 5}, rwSPHEREINSIDE},   {{0, 0, 10}, rwSPHEREBOUNDARY}, {{0, 0, 12}, rwSPHEREOUTSIDE},
        {{20, 0, 5}, rwSPHEREOUTSIDE}, {{0, 0, -2}, rwSPHEREOUTSIDE},
    };
    // With radius 1, the centre at z = 5 is more than 1 inside every plane, the nearest being the
    // sides at about 3.5. At z = 10 it lies on the far plane and so crosses it, and at z = 12 it
    // is 2 beyond. The centre at x = 20 is about 10.6 outside the right plane, and the one at z =
    // -2 is 2.05 outside the near plane.
    for (const Case &c : cases) {
        const RwSphere sphere = {c.centre, 1.0f};
        EXPECT_EQ(RwCameraFrustumTestSphere(camera, &sphere), c.result) << c.centre.x << " " << c.centre.z;
    }
    Destroy(camera);
}

TEST_F(CameraTest, ViewMatrixMapsTheViewWindowOntoTheUnitSquare)
{
    RwCamera *const camera = PlacedCamera();
    const RwV3d corner = camera->frustumCorners[4];  // the +right, +up far corner
    RwV3d mapped;
    // The matrix does not divide by depth, so the test does. The far corner gives 0.5 - 0.5 * 10 /
    // 10 = 0, a point on the axis gives 0.5, and z itself comes through as the plain depth.
    RwV3dTransformPoint(&mapped, &corner, &camera->viewMatrix);
    EXPECT_NEAR(mapped.x / mapped.z, 0.0f, 1e-5f);  // x runs from 1 at -right to 0 at +right
    EXPECT_NEAR(mapped.y / mapped.z, 0.0f, 1e-5f);
    const RwV3d centre = {0, 0, 4};
    RwV3dTransformPoint(&mapped, &centre, &camera->viewMatrix);
    EXPECT_NEAR(mapped.x / mapped.z, 0.5f, 1e-5f);
    EXPECT_NEAR(mapped.z, 4.0f, 1e-5f);
    Destroy(camera);
}

TEST_F(CameraTest, DepthMapsNearAndFarInsideTheDeviceRange)
{
    RwCamera *const camera = RwCameraCreate();
    RwCameraSetNearClipPlane(camera, 1.0f);
    RwCameraSetFarClipPlane(camera, 10.0f);
    // In perspective, depth is linear in 1/z. The scale is 0.9998 / (1/10 - 1/1), about -1.111,
    // and the shift of about 1.111 brings the near plane to 0.0001.
    EXPECT_NEAR(camera->zScale * (1.0f / 1.0f) + camera->zShift, 0.0001f, 1e-6f);
    EXPECT_NEAR(camera->zScale * (1.0f / 10.0f) + camera->zShift, 0.9999f, 1e-6f);
    EXPECT_NEAR(camera->zScale, 0.9998f / (0.1f - 1.0f), 1e-5f);
    // Changing the projection works the scale and shift out again. For parallel they apply to z
    // itself: 0.9998 / (10 - 1) is about 0.111.
    ASSERT_EQ(RwCameraSetProjection(camera, rwPARALLEL), camera);
    EXPECT_NEAR(camera->zScale * 1.0f + camera->zShift, 0.0001f, 1e-6f);
    EXPECT_NEAR(camera->zScale * 10.0f + camera->zShift, 0.9999f, 1e-6f);
    RwCameraDestroy(camera);
}

TEST_F(CameraTest, InvalidProjectionIsRefused)
{
    RwCamera *const camera = RwCameraCreate();
    // The value 3 is no known projection. The call returns null and the camera keeps its
    // perspective projection.
    EXPECT_EQ(RwCameraSetProjection(camera, static_cast<RwCameraProjection>(3)), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(camera->projectionType, rwPERSPECTIVE);
    RwCameraDestroy(camera);
}

TEST_F(CameraTest, ViewWindowWithoutAFrameIsOnlyStored)
{
    RwCamera *const camera = RwCameraCreate();
    const RwV2d window = {0.5f, 0.25f};
    RwCameraSetViewWindow(camera, &window);
    // The reciprocals are worked out at once, as 1 / 0.5 and 1 / 0.25; the frustum has to wait for
    // a frame.
    EXPECT_FLOAT_EQ(camera->recipViewWindow.x, 2.0f);
    EXPECT_FLOAT_EQ(camera->recipViewWindow.y, 4.0f);
    EXPECT_FLOAT_EQ(camera->frustumPlanes[0].plane.distance, 0.0f);  // no frustum yet
    RwFrame *const f = RwFrameCreate();
    RwCameraSetFrame(camera, f);
    RwFrameSyncDirty();
    // At the far plane, depth 10, the stored window gives 0.5 * 10 = 5 and 0.25 * 10 = 2.5.
    ExpectV3d(camera->frustumCorners[4], 5.0f, 2.5f, 10.0f);
    RwCameraDestroy(camera);
    RwFrameDestroy(f);
}

TEST_F(CameraTest, ChunkRoundTrip)
{
    RwCamera *const camera = RwCameraCreate();
    const RwV2d window = {0.75f, 0.5f};
    const RwV2d offset = {0.125f, -0.25f};
    RwCameraSetViewWindow(camera, &window);
    RwCameraSetViewOffset(camera, &offset);
    RwCameraSetNearClipPlane(camera, 0.5f);
    RwCameraSetFarClipPlane(camera, 300.0f);
    RwCameraSetFogDistance(camera, 120.0f);
    RwCameraSetProjection(camera, rwPARALLEL);

    RwMemory memory = {nullptr, 0};
    RwStream *stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(RwCameraStreamWrite(camera, stream), camera);
    // Closing hands the written buffer over in memory, and the test has to release it with RwFree.
    RwStreamClose(stream, &memory);
    // The size leaves out the camera's own 12-byte header. It counts a struct header of 12, 32
    // bytes of values and an extension header of 12, which makes 56.
    ASSERT_EQ(memory.length, 12 + RwCameraStreamGetSize(camera));
    EXPECT_EQ(RwCameraStreamGetSize(camera), 56u);  // with an empty extension chunk

    stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    // RwCameraStreamRead expects the camera's header to have been read already and starts at the
    // struct chunk, so this search must come first.
    ASSERT_TRUE(RwStreamFindChunk(stream, rwID_CAMERA, &length, &version));
    RwCamera *const read = RwCameraStreamRead(stream);
    RwStreamClose(stream, nullptr);
    RwFree(memory.start);
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->viewWindow.x, 0.75f);
    // The reciprocal is not among the eight stored values. Reading works it out again from the
    // window, as 1 / 0.5.
    EXPECT_FLOAT_EQ(read->recipViewWindow.y, 2.0f);
    EXPECT_FLOAT_EQ(read->viewOffset.y, -0.25f);
    EXPECT_FLOAT_EQ(read->nearPlane, 0.5f);
    EXPECT_FLOAT_EQ(read->farPlane, 300.0f);
    EXPECT_FLOAT_EQ(read->fogPlane, 120.0f);
    EXPECT_EQ(read->projectionType, rwPARALLEL);
    RwCameraDestroy(read);
    RwCameraDestroy(camera);
}

TEST_F(CameraTest, ChunkOfAnotherVersionIsRefused)
{
    // A struct chunk stamped with a version before the accepted range.
    RwMemory memory = {nullptr, 0};
    RwStream *stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, &memory);
    // No camera header is written, since the reader starts at the struct. The length of 32 is
    // right, so only the version can be the reason for the refusal.
    RwStreamWriteChunkHeader(stream, rwID_STRUCT, 32, 0x34000, 0);
    const RwReal zeros[8] = {};
    RwStreamWrite(stream, zeros, sizeof zeros);
    RwStreamClose(stream, &memory);
    stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_EQ(RwCameraStreamRead(stream), nullptr);
    RwStreamClose(stream, nullptr);
    RwFree(memory.start);
    EXPECT_ENGINE_ERROR(0, rwERRORBADVERSION);
}

TEST_F(CameraTest, CloneSharesRastersAndJoinsTheFrame)
{
    RwCamera *const camera = PlacedCamera();
    RwRaster *const raster = RwRasterCreate(4, 4, 32, rwRASTERTYPECAMERA);
    RwCameraSetRaster(camera, raster);
    RwCamera *const clone = RwCameraClone(camera);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(RwCameraGetRaster(clone), raster);
    EXPECT_EQ(RwCameraGetFrame(clone), frame);
    // A camera that joins a frame goes to the front of its list, so the clone comes before the
    // camera it was made from.
    RwLLLink *const first = rwLinkListGetFirstLLLink(&frame->objectList);
    EXPECT_EQ(first, &clone->object.inFrameListLink);
    RwCameraDestroy(clone);
    // Both cameras pointed to this one raster, so it is destroyed once, and destroying the clone
    // must not have released it.
    RwRasterDestroy(raster);
    Destroy(camera);
}

}  // namespace
