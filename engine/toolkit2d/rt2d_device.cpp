// The device layer: life cycle, CTM stack, metric and view matrices.
#include "engine/toolkit2d/rt2d_device.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <limits>

#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/toolkit2d/rt2d_shape.h"

namespace {

// Holds the toolkit's whole drawing state. The stack's top matrix, the metric and the camera sizes
// are the inputs. The pair view and inverseView and the value flatTolerance are caches derived
// from them, rebuilt on demand when viewValid or toleranceValid is 0. Code that changes an input
// must clear the flags that depend on it, or later drawing uses the old mapping.
struct Device {
    RwMatrix *stack[rt2dCTMSTACKDEPTH];
    RwInt32 top;
    RwCamera *camera;
    RwReal rasterWidth, rasterHeight;
    // Twice the half extents in the camera's viewWindow, so a window of 0.8 by 0.6 is kept as 1.6
    // by 1.2.
    RwReal viewWidth2, viewHeight2;  // twice the view window
    RwReal metricX, metricY, metricWidth, metricHeight;
    RwMatrix metric;
    RwMatrix view, inverseView;
    RwBool viewValid;
    RwMatrix world;
    RwReal flatness;
    RwReal flatTolerance;
    RwBool toleranceValid;
    RwReal layerDepth;
    RwInt32 subdivisionDepth;
    RwUInt32 transformFlags;
    RwUInt16 stripIndices[256];
};

Device device = {};
bool opened = false;
// One saved slot for the whole toolkit: the hook forwards every camera to it.
RwCameraEndUpdateFunc savedEndUpdate = nullptr;
std::string lastError;

// Entries per block, then blocks preallocated. Closing the toolkit leaves these alone, so values
// set once also hold for later opens.
rt2dFreeListParams pathParams = {32, 1};
rt2dFreeListParams brushParams = {8, 1};
rt2dFreeListParams fontParams = {8, 1};
rt2dFreeListParams fontNameParams = {16, 1};
rt2dFreeListParams objectParams = {32, 1};
rt2dFreeListParams polygonParams = {32, 1};
rt2dFreeListParams nodeParams = {32, 1};

// One buffer shared by its users. It only grows until Rt2dCTMClose frees it.
RwInt32 *triangleScratch = nullptr;
RwInt32 triangleScratchSize = 0;

// Adds flag bits to those already there, so a matrix whose flags were never set needs them zeroed
// first, as Rt2dCTMOpen does for the metric.
void Identity(RwMatrix *m)
{
    m->right = {1.0f, 0.0f, 0.0f};
    m->up = {0.0f, 1.0f, 0.0f};
    m->at = {0.0f, 0.0f, 1.0f};
    m->pos = {0.0f, 0.0f, 0.0f};
    m->flags |= rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
}

// Must follow a change to the CTM, the metric or the camera, because both caches are computed
// through all three.
void Stale()
{
    device.viewValid = 0;
    device.toleranceValid = 0;
}

// In perspective the visible rectangle widens in proportion to distance, so sizes taken from the
// view window are multiplied by the layer depth. A parallel view has the same extent at any depth.
RwReal ViewScale() { return device.camera && device.camera->projectionType == rwPARALLEL ? 1.0f : device.layerDepth; }

// Composes the map from current 2-D units to the camera's view: CTM first, then metric, then
// fitting to the view window. For a window of 0.8 by 0.6 at scale 1 with identity CTM and metric,
// (0, 0) goes to (0.8, -0.6) and (1, 1) to (-0.4, 0.6). Without a camera it is just CTM x metric.
void RebuildView()
{
    if (device.viewValid) {
        return;
    }
    RwMatrix v;
    // The local matrix starts uninitialised, so its flags are cleared before the engine works on
    // it.
    v.flags = 0;
    RwMatrixMultiply(&v, device.stack[device.top], &device.metric);
    if (device.camera) {
        const RwReal s = ViewScale();
        const RwV3d scale = {s, s, 1.0f};
        RwMatrixScale(&v, &scale, rwCOMBINEPOSTCONCAT);
        // The shorter side sets the size of one unit on both axes, which keeps shapes undistorted.
        // x is negated because camera-space x grows to the left while 2-D x grows to the right.
        const RwReal b = std::min(device.viewWidth2, device.viewHeight2);
        const RwV3d flip = {-b, b, 1.0f};
        RwMatrixScale(&v, &flip, rwCOMBINEPOSTCONCAT);
        // Applied after the flip, this moves the origin from the view's centre to its bottom-left
        // corner, which has positive x here.
        const RwV3d shift = {device.viewWidth2 * s * 0.5f, -(device.viewHeight2 * s * 0.5f), 0.0f};
        RwMatrixTranslate(&v, &shift, rwCOMBINEPOSTCONCAT);
    }
    device.view = v;
    RwMatrixInvert(&device.inverseView, &device.view);
    device.viewValid = 1;
}

RwV2d Vector2(const RwV3d &v) { return RwV2d{v.x, v.y}; }

}  // namespace

// Module-internal services.

rt2dFreeListParams rt2dPathFreeListParams() { return pathParams; }
rt2dFreeListParams rt2dBrushFreeListParams() { return brushParams; }
rt2dFreeListParams rt2dFontFreeListParams() { return fontParams; }
rt2dFreeListParams rt2dFontNameFreeListParams() { return fontNameParams; }
rt2dFreeListParams rt2dObjectFreeListParams() { return objectParams; }
rt2dFreeListParams rt2dTriangulatorPolygonFreeListParams() { return polygonParams; }
rt2dFreeListParams rt2dTriangulatorNodeFreeListParams() { return nodeParams; }

RwFreeList *rt2dCreateFreeList(RwInt32 entrySize, RwInt32 alignment, rt2dFreeListParams params, RwInt32 fallbackBlock,
                               RwUInt32 id)
{
    // A block size of zero or less selects the caller's fallback, and a negative preallocation
    // count is taken as none.
    return RwFreeListCreateAndPreallocateSpace(entrySize, params.blockSize > 0 ? params.blockSize : fallbackBlock,
                                               alignment, std::max(params.numBlocksToPrealloc, 0), nullptr,
                                               rt2dHintGlobal(id));
}

// Growing may move the block, so pointers from earlier calls must not be kept across a larger
// request. If growth fails, the old block and its size stay valid and null is returned. A count of
// 0 before the first growth also yields null.
RwInt32 *rt2dTriangleScratch(RwInt32 count)
{
    if (count <= triangleScratchSize) {
        return triangleScratch;
    }
    auto *const grown = static_cast<RwInt32 *>(
        RwRealloc(triangleScratch, sizeof(RwInt32) * static_cast<size_t>(count), rt2dHintFunction(rt2dID_GENERIC)));
    if (!grown) {
        return nullptr;
    }
    triangleScratch = grown;
    triangleScratchSize = count;
    return triangleScratch;
}
RwUInt16 *rt2dStripIndices() { return device.stripIndices; }

void rt2dErrorPost(RwInt32 code)
{
    const RwError error = {static_cast<RwInt32>(rt2dID_GENERIC), code};
    RwErrorSet(&error);
}

// The message stays readable through Rt2dGetLastError until the next refusal replaces it or
// rt2dClearError empties it.
void rt2dRefuse(RwInt32 code, const std::string &message)
{
    lastError = message;
    rwErrorPost(code);
}

void rt2dClearError() { lastError.clear(); }

RwUInt64 rt2dStreamRemaining(const RwStream *stream) { return RwStreamBytesRemaining(stream); }

// Takes red, green, blue, alpha but packs alpha into the top byte, then red, green and blue.
// Fractions are cut off, not rounded: (255, 128.9, 0, 255) becomes 0xFFFF8000.
RwUInt32 rt2dPackColour(RwReal r, RwReal g, RwReal b, RwReal a)
{
    auto channel = [](RwReal value) -> RwUInt32 {
        // NaN and out-of-range values would make the conversion undefined.
        if (!(value > 0.0f)) {
            return 0;
        }
        if (value >= 255.0f) {
            return 255;
        }
        return static_cast<RwUInt32>(value);
    };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// Points into the stored string, so the text must be copied if it is needed beyond the next
// refusal or clear.
const char *Rt2dGetLastError() { return lastError.c_str(); }

void Rt2dPathSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    pathParams = {blockSize, numBlocksToPrealloc};
}
void Rt2dBrushSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    brushParams = {blockSize, numBlocksToPrealloc};
}
void Rt2dFontSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    fontParams = {blockSize, numBlocksToPrealloc};
}
void Rt2dFontNameSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    fontNameParams = {blockSize, numBlocksToPrealloc};
}
void Rt2dObjectSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    objectParams = {blockSize, numBlocksToPrealloc};
}
void Rt2dTriangulatorSetPolygonFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    polygonParams = {blockSize, numBlocksToPrealloc};
}
void Rt2dTriangulatorSetNodeFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    nodeParams = {blockSize, numBlocksToPrealloc};
}

// Life cycle.

void Rt2dOpen(RwCamera *camera)
{
    // Opening twice closes the first session, so the modules' freelists and the matrices are not
    // created over live ones.
    if (opened) {
        Rt2dClose();
    }
    device.transformFlags = 0;
    Rt2dTriangulatorOpen();
    Rt2dPathOpen();
    Rt2dBrushOpen();
    Rt2dFontOpen();
    Rt2dObjectOpen();
    Rt2dCTMOpen();
    opened = true;
    // Has to come after Rt2dCTMOpen, which resets the camera to null and the recorded metric to
    // its defaults.
    Rt2dDeviceSetCamera(camera);
}

void Rt2dClose()
{
    // The modules close in the reverse of the order in which Rt2dOpen opened them.
    Rt2dCTMClose();
    Rt2dObjectClose();
    Rt2dFontClose();
    Rt2dBrushClose();
    Rt2dPathClose();
    Rt2dTriangulatorClose();
    device.camera = nullptr;
    opened = false;
}

RwBool Rt2dIsOpen() { return opened; }

void Rt2dCTMOpen()
{
    for (RwMatrix *&slot : device.stack) {
        slot = nullptr;
    }
    device.top = 0;
    device.stack[0] = RwMatrixCreate();
    if (device.stack[0]) {
        Rt2dCTMSetIdentity();
    }
    device.metric.flags = 0;
    Identity(&device.metric);
    device.flatness = 0.5f;
    device.layerDepth = 1.0f;
    device.subdivisionDepth = 7;
    // Index i names vertex i, so a strip uses the vertices in buffer order. The 256 entries cover
    // one full batch of the shared vertex buffer.
    for (RwInt32 i = 0; i < 256; ++i) {
        device.stripIndices[i] = static_cast<RwUInt16>(i);
    }
    device.camera = nullptr;
    device.metricX = 0.0f;
    device.metricY = 0.0f;
    device.metricWidth = 1.0f;
    device.metricHeight = 1.0f;
    Stale();
}

void Rt2dCTMClose()
{
    for (RwMatrix *&slot : device.stack) {
        if (slot) {
            RwMatrixDestroy(slot);
            slot = nullptr;
        }
    }
    device.top = 0;
    // Pointer and size are reset together. A stale size would make rt2dTriangleScratch hand out
    // null as if it were a large enough block.
    RwFree(triangleScratch);
    triangleScratch = nullptr;
    triangleScratchSize = 0;
}

// The transformation stack.

namespace {

// The slot above the top, created on first use; null when the stack is full or no matrix can
// be had.
RwMatrix *NextSlot()
{
    // The last usable index is 31, so from top 0 the 32nd push is refused.
    if (device.top >= rt2dCTMSTACKDEPTH - 1) {
        return nullptr;
    }
    // The reference stores a new matrix in the stack itself. It survives a pop, and later pushes
    // to that depth reuse it without allocating.
    RwMatrix *&slot = device.stack[device.top + 1];
    if (!slot) {
        slot = RwMatrixCreate();
    }
    return slot;
}

}  // namespace

RwBool Rt2dCTMPush()
{
    RwMatrix *const next = NextSlot();
    if (!next || !device.stack[device.top]) {
        return 0;
    }
    *next = *device.stack[device.top];
    // The new top equals the old one, so the cached view is still right and nothing is marked
    // stale.
    ++device.top;
    return 1;
}

RwBool Rt2dCTMPushConcat(const RwMatrix *matrix)
{
    Stale();
    RwMatrix *const next = NextSlot();
    if (!next || !device.stack[device.top]) {
        return 0;
    }
    // A null matrix makes this a plain push. Otherwise the given matrix acts on points before the
    // previous top does.
    if (matrix) {
        RwMatrixMultiply(next, matrix, device.stack[device.top]);
    } else {
        *next = *device.stack[device.top];
    }
    ++device.top;
    return 1;
}

RwBool Rt2dCTMPushReplace(const RwMatrix *matrix)
{
    RwMatrix *const next = NextSlot();
    if (!next || !matrix) {
        return 0;
    }
    *next = *matrix;
    ++device.top;
    Stale();
    return 1;
}

void Rt2dCTMPop()
{
    // The base matrix in slot 0 is never popped, so surplus pops do nothing.
    if (device.top >= 1) {
        --device.top;
        Stale();
    }
}

// Overwrites the top in place. Like the translate, scale and rotate calls it does not test the
// slot, so Rt2dCTMOpen must have created the base matrix.
RwBool Rt2dCTMSetIdentity()
{
    Identity(device.stack[device.top]);
    Stale();
    return 1;
}

// Later calls act on points first: after a translate by (10, 0) and then a scale by 2, the point
// (1, 0) lands on (12, 0), not (22, 0).
RwBool Rt2dCTMTranslate(RwReal x, RwReal y)
{
    const RwV3d t = {x, y, 0.0f};
    RwMatrixTranslate(device.stack[device.top], &t, rwCOMBINEPRECONCAT);
    Stale();
    return 1;
}

RwBool Rt2dCTMScale(RwReal x, RwReal y)
{
    const RwV3d s = {x, y, 1.0f};
    RwMatrixScale(device.stack[device.top], &s, rwCOMBINEPRECONCAT);
    Stale();
    return 1;
}

RwBool Rt2dCTMRotate(RwReal degrees)
{
    const RwV3d axis = {0.0f, 0.0f, 1.0f};
    RwMatrixRotate(device.stack[device.top], &axis, degrees, rwCOMBINEPRECONCAT);
    Stale();
    return 1;
}

// Returns the live top matrix, not a copy. Writing through it does not mark the cached view stale,
// and after a push or pop it may no longer be the top.
RwMatrix *Rt2dCTMRead() { return device.stack[device.top]; }

RwInt32 Rt2dCTMGetDepth() { return device.top; }

// Undoes the top CTM only; metric and camera take no part. After a translate by (10, 0), the point
// (12, 0) gives (2, 0).
RwV2d *Rt2dCTMInverseTransformPoint(RwV2d *out, const RwV2d *point)
{
    RwMatrix inverse;
    RwMatrixInvert(&inverse, device.stack[device.top]);
    const RwV3d in = {point->x, point->y, 0.0f};
    RwV3d result;
    RwV3dTransformPoint(&result, &in, &inverse);
    *out = Vector2(result);
    return out;
}

// The device.

RwCamera *Rt2dCameraEndUpdateHook(RwCamera *camera) { return savedEndUpdate ? savedEndUpdate(camera) : camera; }

RwBool Rt2dDeviceSetCamera(RwCamera *camera)
{
    if (!camera) {
        device.camera = nullptr;
        Stale();
        return 0;
    }
    RwRaster *const raster = RwCameraGetRaster(camera);
    // A camera without a raster is refused before anything is changed, so the previous camera
    // stays in use.
    if (!raster) {
        return 0;
    }
    device.rasterWidth = static_cast<RwReal>(raster->width);
    device.rasterHeight = static_cast<RwReal>(raster->height);
    device.viewWidth2 = camera->viewWindow.x * 2.0f;
    device.viewHeight2 = camera->viewWindow.y * 2.0f;
    // Saving the hook as its own predecessor would make Rt2dCameraEndUpdateHook call itself
    // without end, so a camera that already carries it is not hooked again.
    if (camera->endUpdate != Rt2dCameraEndUpdateHook && camera != device.camera) {
        savedEndUpdate = camera->endUpdate;
        camera->endUpdate = Rt2dCameraEndUpdateHook;
    }
    device.camera = camera;
    Stale();
    device.metricX = 0.0f;
    device.metricY = 0.0f;
    // The recorded extents give the shorter side length 1: doubled window sizes of 1.6 and 1.2 are
    // recorded as 1.333 by 1.
    if (device.viewWidth2 > device.viewHeight2) {
        device.metricWidth = device.viewWidth2 / device.viewHeight2;
        device.metricHeight = 1.0f;
    } else {
        device.metricWidth = 1.0f;
        device.metricHeight = device.viewWidth2 > 0.0f ? device.viewHeight2 / device.viewWidth2 : 1.0f;
    }
    return 1;
}

RwCamera *Rt2dDeviceGetCamera() { return device.camera; }

RwBool Rt2dDeviceGetStep(RwV2d *xStep, RwV2d *yStep, RwV2d *origin)
{
    RebuildView();
    const RwReal s = ViewScale();
    const RwReal pixelX = device.rasterWidth > 0.0f ? device.viewWidth2 / device.rasterWidth : 0.0f;
    const RwReal pixelY = device.rasterHeight > 0.0f ? device.viewHeight2 / device.rasterHeight : 0.0f;
    const RwV3d right = {-pixelX * s, 0.0f, 0.0f};
    const RwV3d up = {0.0f, pixelY * s, 0.0f};
    const RwV3d corner = {device.viewWidth2 * s * 0.5f, -(device.viewHeight2 * s * 0.5f), 0.0f};
    RwV3d out;
    if (xStep) {
        // Steps are directions, so they are transformed without the translation; the corner below
        // is a point and needs it.
        RwV3dTransformVector(&out, &right, &device.inverseView);
        *xStep = Vector2(out);
    }
    if (yStep) {
        RwV3dTransformVector(&out, &up, &device.inverseView);
        *yStep = Vector2(out);
    }
    if (origin) {
        RwV3dTransformPoint(&out, &corner, &device.inverseView);
        *origin = Vector2(out);
    }
    return 1;
}

RwBool Rt2dDeviceSetMetric(RwReal x, RwReal y, RwReal width, RwReal height)
{
    // The pixel steps have to be measured with both metric and CTM at identity, or the earlier
    // transforms would be built into the new metric.
    Identity(&device.metric);
    Stale();
    Rt2dCTMPush();
    Rt2dCTMSetIdentity();
    RwV2d xStep, yStep, origin;
    Rt2dDeviceGetStep(&xStep, &yStep, &origin);
    // The step across the whole raster divided by the metric's width is the size of one metric
    // unit. With a 640 by 480 raster and a metric of the same size, both scales come out as 1/480,
    // so one unit is one pixel.
    const RwV2d across = {xStep.x * device.rasterWidth / width, xStep.y * device.rasterWidth / width};
    const RwV2d upward = {yStep.x * device.rasterHeight / height, yStep.y * device.rasterHeight / height};
    const RwReal sx = RwV2dLength(&across);
    const RwReal sy = RwV2dLength(&upward);
    const RwV3d toOrigin = {origin.x, origin.y, 0.0f};
    // Built from the last step to the first by pre-concatenation: a point is shifted by (-x, -y),
    // then scaled, then moved to the view's corner. So the metric's (x, y) falls on the
    // bottom-left corner.
    RwMatrixTranslate(&device.metric, &toOrigin, rwCOMBINEREPLACE);
    const RwV3d scale = {sx, sy, 1.0f};
    RwMatrixScale(&device.metric, &scale, rwCOMBINEPRECONCAT);
    const RwV3d shift = {-x, -y, 0.0f};
    RwMatrixTranslate(&device.metric, &shift, rwCOMBINEPRECONCAT);
    device.metricX = x;
    device.metricY = y;
    device.metricWidth = width;
    device.metricHeight = height;
    Stale();
    Rt2dCTMPop();
    return 1;
}

RwBool Rt2dDeviceGetMetric(RwReal *x, RwReal *y, RwReal *width, RwReal *height)
{
    *x = device.metricX;
    *y = device.metricY;
    *width = device.metricWidth;
    *height = device.metricHeight;
    return 1;
}

RwBool Rt2dDeviceSetFlat(RwReal pixels)
{
    // Written as a negated test so that NaN is refused along with zero and negative values.
    if (!(pixels > 0.0f)) {
        return 0;
    }
    device.flatness = pixels;
    // Flatness does not enter the view matrix, so only the tolerance is recomputed.
    device.toleranceValid = 0;
    return 1;
}

RwBool Rt2dDeviceSetLayerDepth(RwReal depth)
{
    // A depth of zero would collapse the view to a point and leave it without an inverse.
    if (!(depth > 0.0f)) {
        return 0;
    }
    device.layerDepth = depth;
    device.viewValid = 0;
    device.toleranceValid = 0;
    return 1;
}

RwReal Rt2dDeviceGetLayerDepth() { return device.layerDepth; }

RwBool Rt2dDeviceSetTransformFlags(RwUInt32 flags)
{
    device.transformFlags = flags;
    return 1;
}

RwUInt32 Rt2dDeviceGetTransformFlags() { return device.transformFlags; }

RwInt32 Rt2dDeviceGetSubdivisionDepth() { return device.subdivisionDepth; }

// The view part is cached, but the product with the camera frame is formed on each call because
// the frame may have moved. The result is one shared matrix that the next call overwrites.
RwMatrix *Rt2dDeviceGetTransform()
{
    RebuildView();
    RwFrame *const frame = device.camera ? RwCameraGetFrame(device.camera) : nullptr;
    if (frame) {
        device.world.flags = 0;
        RwMatrixMultiply(&device.world, &device.view, RwFrameGetWorldMatrix(frame));
    } else {
        device.world = device.view;
    }
    return &device.world;
}

RwMatrix *Rt2dDeviceGetInverseView()
{
    RebuildView();
    return &device.inverseView;
}

RwBool Rt2dDeviceIsMirrored()
{
    const RwMatrix *const m = Rt2dDeviceGetTransform();
    // The sign of the determinant of the x-y part tells whether the winding of shapes is reversed.
    // With right (-1.2, 0) and up (0, 1.2) it is -1.44, so the result is true.
    return m->up.y * m->right.x - m->up.x * m->right.y < 0.0f;
}

RwReal Rt2dDeviceGetFlatTolerance()
{
    if (!device.toleranceValid) {
        RebuildView();
        // Without a camera current units are pixels.
        const RwReal pixel = device.rasterWidth > 0.0f ? device.viewWidth2 / device.rasterWidth : 1.0f;
        const RwV3d v = {pixel * device.flatness * device.layerDepth, 0.0f, 0.0f};
        RwV3d out;
        RwV3dTransformVector(&out, &v, &device.inverseView);
        // Kept squared, so it can be compared with squared distances without a root. With 0.0025
        // per pixel, flatness 0.5, depth 1 and a default unit of 1.2, the length is about 0.00104
        // and the stored value about 0.0000011.
        device.flatTolerance = out.x * out.x + out.y * out.y;
        device.toleranceValid = 1;
    }
    return device.flatTolerance;
}

RwBool Rt2dDeviceGetClippath(Rt2dPath *path)
{
    RebuildView();
    const RwReal s = ViewScale();
    const RwReal a = device.viewWidth2 * s;
    const RwReal c = device.viewHeight2 * s;
    // Negative x is the right-hand side of the view, so the outline starts at the bottom right and
    // goes on to top right, top left and bottom left. That is counter-clockwise in default 2-D
    // units.
    const RwV3d corners[4] = {
        {-a / 2, -c / 2, 0.0f}, {-a / 2, c / 2, 0.0f}, {a / 2, c / 2, 0.0f}, {a / 2, -c / 2, 0.0f}};
    RwV3d p[4];
    for (int i = 0; i < 4; ++i) {
        RwV3dTransformPoint(&p[i], &corners[i], &device.inverseView);
    }
    // The corners are computed first; the old contents are dropped only here.
    Rt2dPathEmpty(path);
    Rt2dPathMoveto(path, p[0].x, p[0].y);
    for (int i = 1; i < 4; ++i) {
        Rt2dPathLineto(path, p[i].x, p[i].y);
    }
    Rt2dPathClosepath(path);
    return 1;
}

RwBool Rt2dVisible(RwReal x, RwReal y, RwReal width, RwReal height)
{
    const RwMatrix *const m = Rt2dDeviceGetTransform();
    const RwReal s = ViewScale();
    const RwReal a = device.viewWidth2 * s;
    const RwReal c = device.viewHeight2 * s;
    const RwV3d corners[4] = {{x, y, 0.0f}, {x + width, y, 0.0f}, {x + width, y + height, 0.0f}, {x, y + height, 0.0f}};
    // Each corner gets one bit per edge it lies beyond, and the AND keeps the bits all four share.
    // Codes 2, 2, 10, 10 leave 2, so the rectangle is rejected. The test is conservative: a
    // rectangle outside the view near a corner can share no bit and still count as visible. Points
    // exactly on an edge set no bit.
    RwUInt32 all = ~0u;
    for (const RwV3d &corner : corners) {
        RwV3d p;
        RwV3dTransformPoint(&p, &corner, m);
        RwUInt32 code = 0;
        if (p.x > a / 2) {
            code |= 2;
        }
        if (p.x < -a / 2) {
            code |= 1;
        }
        if (p.y > c / 2) {
            code |= 8;
        }
        if (p.y < -c / 2) {
            code |= 4;
        }
        all &= code;
    }
    return all == 0;
}
