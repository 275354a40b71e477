// The camera module (core module 0x405): cameras from a freelist, their plug-in registry,
// view matrix and frustum, the default update callbacks and the camera chunk.
#include "engine/core/camera.h"

#include <cmath>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"

namespace {

// Turns a camera's settings and its frame's world matrix into a view matrix, eight frustum
// corners, six clipping planes and a bounding box. The setters below store a value and mark the
// attached frame as changed; FrustumUpdate rebuilds the derived data when that frame synchronises,
// so it is stale in between. DefaultBeginUpdate forces the sync before handing the camera to the
// device. The depth scale and shift need no frame and are refreshed at once. Cameras live in a
// freelist that exists only between the module's open and close, and plug-in data is built,
// copied, streamed and torn down with them.
constexpr RwUInt32 cameraModuleId = 0x405;
constexpr RwUInt32 cameraFreeListHint = 0x40005;
constexpr RwUInt32 cameraHint = 0x30005;
constexpr RwUInt32 structChunk = 1;
// Seven 4-byte reals and a 4-byte projection: 7 * 4 + 4 = 32. Reader and writer share this layout.
constexpr RwUInt32 cameraRecordSize = 32;
// Records hold pointers: on this 64-bit build they need 8-byte alignment, not 4.
constexpr RwInt32 recordAlignment = alignof(RwCamera) > 4 ? alignof(RwCamera) : 4;

struct CameraModule {
    RwFreeList *freeList;
};

// Stays -1 until RwCameraModuleOpen stores the real offset; Module() must not be used before that.
RwInt32 moduleOffset = -1;
// Starts at the bare struct size; plug-in data is laid out behind the RwCamera fields in the same
// block.
RwPluginRegistry cameraRegistry = RwPluginRegistryInitializer(sizeof(RwCamera));

CameraModule *Module() { return rwEngineModuleData<CameraModule>(moduleOffset); }

// A camera without a frame has nothing to queue: FrustumUpdate could not build a view for it
// anyway. The derived data then waits until a frame is attached and synchronised.
void MarkFrameChanged(RwCamera *camera)
{
    if (RwFrame *const frame = RwCameraGetFrame(camera)) {
        RwFrameUpdateObjects(frame);
    }
}

// Solves scale * a + shift for the line that takes the near plane to lo and the far plane to hi.
// Perspective works on 1/z, parallel on z itself. With a device range of 0 to 1, near 0.05 and far
// 10: a = 20, b = 0.1, scale is about -0.05024 and shift about 1.00492, so a lands on 0.0001 and b
// on 0.9999. Near and far must differ, and in perspective neither may be zero, or a division here
// has a zero divisor.
void UpdateZScaleAndShift(RwCamera *camera)
{
    const RwReal zn = RWSRCGLOBAL(dOpenDevice).zBufferNear;
    const RwReal zf = RWSRCGLOBAL(dOpenDevice).zBufferFar;
    // Pulls both ends in by a ten-thousandth of the range, so depths on the clip planes stay
    // strictly inside the device's limits.
    const RwReal margin = (zf - zn) * 0.0001f;
    const RwReal lo = zn + margin;
    const RwReal hi = zf - margin;
    RwReal a;
    RwReal b;
    if (camera->projectionType == rwPARALLEL) {
        a = camera->nearPlane;
        b = camera->farPlane;
    } else {
        a = 1.0f / camera->nearPlane;
        b = 1.0f / camera->farPlane;
    }
    camera->zScale = (hi - lo) / (b - a);
    camera->zShift = (lo + hi - camera->zScale * (a + b)) / 2.0f;
}

RwV3d Combine(const RwV3d &a, RwReal s, const RwV3d &b, RwReal t)
{
    return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t};
}

RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

RwReal Dot(const RwV3d &a, const RwV3d &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

RwV3d Cross(const RwV3d &a, const RwV3d &b)
{
    RwV3d out;
    RwV3dCrossProduct(&out, &a, &b);
    return out;
}

RwV3d NormalizeTable(const RwV3d &v)
{
    const RwReal scale = RwInvSqrt(Dot(v, v));
    return {v.x * scale, v.y * scale, v.z * scale};
}

void SetPlane(RwFrustumPlane *plane, const RwV3d &normal, RwReal distance)
{
    plane->plane.normal = normal;
    plane->plane.distance = distance;
    plane->closestX = std::signbit(normal.x) ? 0 : 1;
    plane->closestY = std::signbit(normal.y) ? 0 : 1;
    plane->closestZ = std::signbit(normal.z) ? 0 : 1;
}

// Builds a matrix whose output x and y run from 0 to 1 across the view window, after division by z
// in perspective and directly in parallel. The +right and +up edges map to 0, hence the negative e
// and u. With window 1 by 1 and no offset, e = -0.5 and f = 0.5: a point 1 to the right at depth 2
// gives x = -0.5 + 1 = 0.5, and 0.5 / 2 = 0.25.
void BuildViewMatrix(RwCamera *camera, const RwMatrix *world)
{
    const RwV3d &R = world->right;
    const RwV3d &U = world->up;
    const RwV3d &A = world->at;
    const RwV3d &P = world->pos;
    const RwReal e = -0.5f * camera->recipViewWindow.x;
    const RwReal u = -0.5f * camera->recipViewWindow.y;
    RwReal f;
    RwReal v;
    if (camera->projectionType == rwPARALLEL) {
        f = -e * camera->viewOffset.x;
        v = u * camera->viewOffset.y;
    } else {
        // The extra 0.5 is multiplied by depth, so it centres the image once x is divided by z.
        // Parallel has no such division and gets its 0.5 from the translation instead.
        f = 0.5f - e * camera->viewOffset.x;
        v = 0.5f + u * camera->viewOffset.y;
    }
    const RwV3d X = Combine(R, e, A, f);
    const RwV3d Y = Combine(U, u, A, v);
    RwMatrix &m = camera->viewMatrix;
    // Transposed storage: each output component is a dot product with X, Y or A, so their x parts
    // go in right, their y parts in up and their z parts in at.
    m.right = {X.x, Y.x, A.x};
    m.up = {X.y, Y.y, A.y};
    m.at = {X.z, Y.z, A.z};
    // Besides moving the camera position to the origin, 0.5 - f and 0.5 - v cancel the view offset
    // at depth 1. The window at that distance therefore stays put while the offset shears
    // everything nearer or farther.
    m.pos = {0.5f - f - Dot(X, P), 0.5f - v - Dot(Y, P), -Dot(A, P)};
    // Flags left from the previous contents would describe another matrix; they are cleared before
    // RwMatrixOptimize works out new ones.
    m.flags = 0;
    RwMatrixOptimize(&m, nullptr);
}

// Fills the corners first, since the planes and the bounding box are derived from them. Each group
// of four runs (+right, +up), (-right, +up), (-right, -up), (+right, -up); the plane code depends
// on that order. The side normals come from cross products and point outward only while right x up
// equals at.
void BuildCornersAndPlanes(RwCamera *camera, const RwMatrix *world)
{
    const RwV3d &R = world->right;
    const RwV3d &U = world->up;
    const RwV3d &A = world->at;
    const RwV3d &P = world->pos;
    const RwReal sx[4] = {1.0f, -1.0f, -1.0f, 1.0f};
    const RwReal sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    const RwReal wx = camera->viewWindow.x;
    const RwReal wy = camera->viewWindow.y;
    const RwReal ox = camera->viewOffset.x;
    const RwReal oy = camera->viewOffset.y;
    const RwReal n = camera->nearPlane;
    const RwReal fa = camera->farPlane;
    RwV3d *const c = camera->frustumCorners;
    if (camera->projectionType == rwPARALLEL) {
        RwV3d local[8];
        for (int i = 0; i < 4; ++i) {
            // The offset fades out as depth nears 1, matching the shear in BuildViewMatrix. With
            // ox = 2 and depth 0.5 the corner shifts by -1, and at depth 1 by nothing.
            local[i] = {sx[i] * wx - ox * (1.0f - n), sy[i] * wy + oy * (1.0f - n), n};
            local[i + 4] = {sx[i] * wx - ox * (1.0f - fa), sy[i] * wy + oy * (1.0f - fa), fa};
        }
        RwV3dTransformPoints(c, local, 8, world);
    } else {
        // The eye point relative to the frame position. Offset x counts against right while offset
        // y counts along up, the same signs the view matrix uses.
        const RwV3d O = Combine(U, oy, R, -ox);
        for (int i = 0; i < 4; ++i) {
            const RwV3d ci = {A.x + sx[i] * wx * R.x + sy[i] * wy * U.x, A.y + sx[i] * wx * R.y + sy[i] * wy * U.y,
                              A.z + sx[i] * wx * R.z + sy[i] * wy * U.z};
            // The ray from the eye through a window corner at depth 1. It advances one unit along
            // at, so scaling it by the near or far distance lands exactly on that clip plane.
            const RwV3d d = Sub(ci, O);
            c[i] = {P.x + O.x + n * d.x, P.y + O.y + n * d.y, P.z + O.z + n * d.z};
            c[i + 4] = {P.x + O.x + fa * d.x, P.y + O.y + fa * d.y, P.z + O.z + fa * d.z};
        }
    }
    const RwV3d *const nearC = c;
    const RwV3d *const farC = c + 4;
    RwFrustumPlane *const planes = camera->frustumPlanes;
    SetPlane(&planes[0], A, Dot(A, farC[0]));
    const RwV3d negA = {-A.x, -A.y, -A.z};
    SetPlane(&planes[1], negA, -Dot(A, nearC[0]));
    const RwV3d side2 = NormalizeTable(Cross(Sub(nearC[1], farC[1]), Sub(farC[2], farC[1])));
    const RwV3d side3 = NormalizeTable(Cross(Sub(farC[0], farC[1]), Sub(nearC[1], farC[1])));
    // Corner 1 lies on both the left and the top side, so one point fixes both distances; corner 3
    // does the same for right and bottom.
    SetPlane(&planes[2], side2, Dot(side2, nearC[1]));
    SetPlane(&planes[3], side3, Dot(side3, nearC[1]));
    if (camera->projectionType == rwPARALLEL) {
        // Opposite sides of a parallel view volume stay parallel even under an offset, so negated
        // normals do and only the distances differ.
        const RwV3d side4 = {-side2.x, -side2.y, -side2.z};
        const RwV3d side5 = {-side3.x, -side3.y, -side3.z};
        SetPlane(&planes[4], side4, Dot(side4, nearC[3]));
        SetPlane(&planes[5], side5, Dot(side5, nearC[3]));
    } else {
        const RwV3d side4 = NormalizeTable(Cross(Sub(nearC[3], farC[3]), Sub(farC[0], farC[3])));
        const RwV3d side5 = NormalizeTable(Cross(Sub(farC[2], farC[3]), Sub(nearC[3], farC[3])));
        SetPlane(&planes[4], side4, Dot(side4, nearC[3]));
        SetPlane(&planes[5], side5, Dot(side5, nearC[3]));
    }
    RwBBoxCalculate(&camera->frustumBoundBox, c, 8);
}

// Installed as the object's sync callback by RwCameraCreate. The cast relies on the frame link
// being the first member of RwCamera.
RwObjectFrameLink *FrustumUpdate(RwObjectFrameLink *object)
{
    auto *const camera = reinterpret_cast<RwCamera *>(object);
    RwFrame *const frame = RwCameraGetFrame(camera);
    if (!frame) {
        return object;
    }
    const RwMatrix *const world = RwFrameGetWorldMatrix(frame);
    BuildViewMatrix(camera, world);
    BuildCornersAndPlanes(camera, world);
    return object;
}

// Order matters: the dirty frames are synchronised before the device call, so the device sees a
// view matrix that reflects the latest setters and frame moves. The current camera set here is
// also what the charset code reads to find its screen.
RwCamera *DefaultBeginUpdate(RwCamera *camera)
{
    RWSRCGLOBAL(curCamera) = camera;
    RwFrameSyncDirty();
    // The device takes the camera as its second argument here but as its first in the end and
    // clear calls.
    return rwStandardFunctionCall(rwSTANDARDCAMERABEGINUPDATE, nullptr, camera, 0) ? camera : nullptr;
}

// The current camera is dropped only after the device has finished with it; if the device call
// fails it stays current.
RwCamera *DefaultEndUpdate(RwCamera *camera)
{
    if (!rwStandardFunctionCall(rwSTANDARDCAMERAENDUPDATE, camera, nullptr, 0)) {
        return nullptr;
    }
    RWSRCGLOBAL(curCamera) = nullptr;
    return camera;
}

}  // namespace

void *RwCameraModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    // Must come first, because Module() finds its data through this offset.
    moduleOffset = offset;
    // Blocks take the registry's struct size as it stands now, so they have room for the plug-in
    // data registered up to this point.
    Module()->freeList = RwFreeListCreateAndPreallocateSpace(cameraRegistry.sizeOfStruct, 4, recordAlignment, 1,
                                                             nullptr, cameraFreeListHint);
    if (!Module()->freeList) {
        return nullptr;
    }
    return instance;
}

void *RwCameraModuleClose(void *instance, RwInt32, RwInt32)
{
    // The freelist is null when the open failed, so there may be nothing to destroy.
    if (Module()->freeList) {
        RwFreeListDestroy(Module()->freeList);
        Module()->freeList = nullptr;
    }
    return instance;
}

RwInt32 rwCameraModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(CameraModule), cameraModuleId, RwCameraModuleOpen, RwCameraModuleClose);
}

RwCamera *RwCameraCreate()
{
    auto *const camera = static_cast<RwCamera *>(RwEngineFreeListAlloc(Module()->freeList, cameraHint));
    if (!camera) {
        return nullptr;
    }
    // Clears only the RwCamera part; bytes behind it belong to the plug-ins, whose constructors
    // run last and see a camera with its defaults filled in. Frame and rasters start as null.
    std::memset(camera, 0, sizeof(RwCamera));
    rwObjectFrameLinkInitialize(&camera->object, rwCAMERA, FrustumUpdate);
    camera->projectionType = rwPERSPECTIVE;
    camera->beginUpdate = DefaultBeginUpdate;
    camera->endUpdate = DefaultEndUpdate;
    camera->viewWindow = {1.0f, 1.0f};
    camera->recipViewWindow = {1.0f, 1.0f};
    camera->viewOffset = {0.0f, 0.0f};
    camera->nearPlane = 0.05f;
    camera->farPlane = 10.0f;
    camera->fogPlane = 5.0f;
    camera->viewMatrix.flags = 0;
    UpdateZScaleAndShift(camera);
    RwPluginRegistryInitObject(&cameraRegistry, camera);
    return camera;
}

// Plug-ins go first, while the camera and its frame link are still intact. The frame must be
// released before the block returns to the freelist, or the frame would keep a link to freed
// memory. The rasters are not destroyed and remain the caller's.
RwBool RwCameraDestroy(RwCamera *camera)
{
    RwPluginRegistryDeInitObject(&cameraRegistry, camera);
    RwObjectReleaseFrame(&camera->object);
    RwEngineFreeListFree(Module()->freeList, camera);
    return 1;
}

// The clone shares the original's frame and rasters rather than duplicating them. View matrix,
// planes and corners are not copied; the sync callback fills them at the next synchronisation.
RwCamera *RwCameraClone(RwCamera *camera)
{
    RwCamera *const clone = RwCameraCreate();
    if (!clone) {
        return nullptr;
    }
    if (RwFrame *const frame = RwCameraGetFrame(camera)) {
        RwObjectSetFrame(&clone->object, frame);
    }
    clone->beginUpdate = camera->beginUpdate;
    clone->endUpdate = camera->endUpdate;
    clone->object.sync = camera->object.sync;
    clone->viewWindow = camera->viewWindow;
    clone->recipViewWindow = camera->recipViewWindow;
    clone->viewOffset = camera->viewOffset;
    clone->nearPlane = camera->nearPlane;
    clone->farPlane = camera->farPlane;
    clone->fogPlane = camera->fogPlane;
    clone->frameBuffer = camera->frameBuffer;
    clone->zBuffer = camera->zBuffer;
    clone->projectionType = camera->projectionType;
    // Needs the clone's own planes and projection type, so it follows those copies; plug-in
    // copiers run after it and find the settings complete.
    UpdateZScaleAndShift(clone);
    RwPluginRegistryCopyObject(&cameraRegistry, clone, camera);
    return clone;
}

// A rejected value leaves the camera as it was. The depth mapping changes too, since it works on
// 1/z or z depending on the type.
RwCamera *RwCameraSetProjection(RwCamera *camera, RwCameraProjection projection)
{
    if (projection != rwPERSPECTIVE && projection != rwPARALLEL) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, "Invalid projection type specified"));
        return nullptr;
    }
    camera->projectionType = projection;
    MarkFrameChanged(camera);
    UpdateZScaleAndShift(camera);
    return camera;
}

// Keeps the reciprocals in step, because BuildViewMatrix reads those while the corners use the
// window itself. Neither component may be zero.
RwCamera *RwCameraSetViewWindow(RwCamera *camera, const RwV2d *viewWindow)
{
    camera->viewWindow = *viewWindow;
    camera->recipViewWindow = {1.0f / viewWindow->x, 1.0f / viewWindow->y};
    MarkFrameChanged(camera);
    return camera;
}

RwCamera *RwCameraSetViewOffset(RwCamera *camera, const RwV2d *offset)
{
    camera->viewOffset = *offset;
    MarkFrameChanged(camera);
    return camera;
}

RwCamera *RwCameraSetNearClipPlane(RwCamera *camera, RwReal nearClip)
{
    camera->nearPlane = nearClip;
    UpdateZScaleAndShift(camera);
    MarkFrameChanged(camera);
    return camera;
}

RwCamera *RwCameraSetFarClipPlane(RwCamera *camera, RwReal farClip)
{
    camera->farPlane = farClip;
    UpdateZScaleAndShift(camera);
    MarkFrameChanged(camera);
    return camera;
}

// Goes through the camera's own pointer, so a replaced callback takes effect here and is carried
// over by RwCameraClone.
RwCamera *RwCameraBeginUpdate(RwCamera *camera) { return camera->beginUpdate(camera); }

RwCamera *RwCameraEndUpdate(RwCamera *camera) { return camera->endUpdate(camera); }

RwCamera *RwCameraClear(RwCamera *camera, RwRGBA *colour, RwInt32 clearMode)
{
    return rwStandardFunctionCall(rwSTANDARDCAMERACLEAR, camera, colour, clearMode) ? camera : nullptr;
}

RwCamera *RwCameraShowRaster(RwCamera *camera, void *dev, RwUInt32 flags)
{
    return RwRasterShowRaster(camera->frameBuffer, dev, flags) ? camera : nullptr;
}

// Tests against the planes of the last sync. d is the signed distance, positive outside: with
// radius 1, d = 1.5 is outside, 0.5 and -0.5 are boundary, -1 and below are inside. A boundary
// result does not end the loop, as a later plane may still rule the sphere out.
RwFrustumTestResult RwCameraFrustumTestSphere(const RwCamera *camera, const RwSphere *sphere)
{
    RwFrustumTestResult result = rwSPHEREINSIDE;
    for (const RwFrustumPlane &plane : camera->frustumPlanes) {
        const RwReal d = Dot(plane.plane.normal, sphere->center) - plane.plane.distance;
        if (d > sphere->radius) {
            return rwSPHEREOUTSIDE;
        }
        if (d > -sphere->radius) {
            result = rwSPHEREBOUNDARY;
        }
    }
    return result;
}

// Plug-ins that add data to each camera belong before the module opens, because the freelist's
// block size is fixed there.
RwInt32 RwCameraRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&cameraRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwCameraRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&cameraRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwCameraGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&cameraRegistry, pluginID);
}

RwUInt32 RwCameraStreamGetSize(const RwCamera *camera)
{
    // The 32-byte record plus 24 bytes of chunk headers, then whatever the plug-ins write. The
    // camera chunk's own header is not counted.
    return 56 + static_cast<RwUInt32>(RwPluginRegistryGetSize(&cameraRegistry, camera));
}

RwCamera *RwCameraStreamWrite(RwCamera *camera, RwStream *stream)
{
    const RwReal reals[7] = {camera->viewWindow.x, camera->viewWindow.y, camera->viewOffset.x, camera->viewOffset.y,
                             camera->nearPlane,    camera->farPlane,     camera->fogPlane};
    const RwInt32 projection = camera->projectionType;
    // The chain stops at the first failed write, which leaves a partial chunk in the stream. Frame
    // and rasters are not stored.
    if (!RwStreamWriteChunkHeader(stream, rwID_CAMERA, RwCameraStreamGetSize(camera), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, structChunk, cameraRecordSize, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteReal(stream, reals, sizeof reals) ||
        !RwStreamWriteInt32(stream, &projection, sizeof projection) ||
        !RwPluginRegistryWriteDataChunks(&cameraRegistry, stream, camera)) {
        return nullptr;
    }
    return camera;
}

// Expects the camera chunk's header to have been consumed already and looks for the struct chunk
// inside it. The returned camera gets no frame or rasters from the stream.
RwCamera *RwCameraStreamRead(RwStream *stream)
{
    RwUInt32 length = 0;
    RwUInt32 version = 0;
    if (!RwStreamFindChunk(stream, structChunk, &length, &version)) {
        return nullptr;
    }
    if (!RwChunkVersionAccepted(version)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADVERSION));
        return nullptr;
    }
    // A shorter record leaves the missing tail at zero. With length 28 the projection reads as 0,
    // RwCameraSetProjection refuses it, and the perspective default from RwCameraCreate stays.
    RwUInt8 record[cameraRecordSize] = {};
    const RwUInt32 wanted = length < cameraRecordSize ? length : cameraRecordSize;
    if (RwStreamRead(stream, record, wanted) != wanted) {
        return nullptr;
    }
    // Steps over fields beyond the known 32 bytes, so the plug-in reader starts at the next chunk.
    if (length > cameraRecordSize && !RwStreamSkip(stream, length - cameraRecordSize)) {
        return nullptr;
    }
    RwCamera *const camera = RwCameraCreate();
    if (!camera) {
        return nullptr;
    }
    // Plug-in readers run before the settings are applied and so see a camera with default values.
    if (!RwPluginRegistryReadDataChunks(&cameraRegistry, stream, camera)) {
        RwCameraDestroy(camera);
        return nullptr;
    }
    const RwV2d viewWindow = {rwRecordGetReal(record), rwRecordGetReal(record + 4)};
    const RwV2d viewOffset = {rwRecordGetReal(record + 8), rwRecordGetReal(record + 12)};
    // Going through the setters also refreshes the reciprocals and the depth mapping. Values
    // computed midway, such as the new near plane against the default far plane, are replaced by
    // the later calls.
    RwCameraSetViewWindow(camera, &viewWindow);
    RwCameraSetViewOffset(camera, &viewOffset);
    RwCameraSetNearClipPlane(camera, rwRecordGetReal(record + 16));
    RwCameraSetFarClipPlane(camera, rwRecordGetReal(record + 20));
    camera->fogPlane = rwRecordGetReal(record + 24);
    const RwInt32 projection = static_cast<RwInt32>(rwRecordGetUInt32(record + 28));
    RwCameraSetProjection(camera, static_cast<RwCameraProjection>(projection));
    return camera;
}
