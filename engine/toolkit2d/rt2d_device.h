// The 2-D toolkit's device layer: the toolkit's open and close, the output camera, the metric
// laid over the camera's view, the stack of current transformation matrices (CTM) and the
// matrix that carries 2-D coordinates into world space. One device per program, main thread
// only. With an identity CTM and metric, 2-D (0, 0) is the bottom-left corner of the view, y
// grows upward and the shorter side of the view is one unit long.
#pragma once

#include "engine/core/camera.h"
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

struct Rt2dPath;

// Chunk types and memory-hint owners of the toolkit's records.
constexpr RwUInt32 rt2dID_GENERIC = 0x190;
constexpr RwUInt32 rt2dID_FONT = 0x199;
constexpr RwUInt32 rt2dID_PATH = 0x1A1;
constexpr RwUInt32 rt2dID_BRUSH = 0x1A2;
constexpr RwUInt32 rt2dID_OBJECT = 0x1A3;
constexpr RwUInt32 rt2dID_SHAPE = 0x1A4;
constexpr RwUInt32 rt2dID_SCENE = 0x1A5;
constexpr RwUInt32 rt2dID_PICKREGION = 0x1A6;
constexpr RwUInt32 rt2dID_OBJECTSTRING = 0x1A7;
constexpr RwUInt32 rt2dID_ANIM = 0x1A9;
constexpr RwUInt32 rt2dID_KEYFRAMELIST = 0x1B0;
constexpr RwUInt32 rt2dID_MAESTRO = 0x1B1;
// Version and build the toolkit writes into its chunk headers.
constexpr RwUInt32 rt2dCHUNKVERSION = 0x37002;
constexpr RwUInt32 rt2dCHUNKBUILD = 55;

constexpr RwInt32 rt2dCTMSTACKDEPTH = 32;

// Life cycle: opens the triangulator, paths, brushes, fonts and 2-D objects, the CTM stack,
// and sets the camera. The 2-D animation toolkit opens separately (Rt2dAnimOpen).
void Rt2dOpen(RwCamera *camera);
void Rt2dClose();
RwBool Rt2dIsOpen();

// Freelist sizes of the toolkit's records (entries per block, blocks preallocated); read once,
// when the toolkit opens.
void Rt2dPathSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void Rt2dBrushSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void Rt2dFontSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void Rt2dFontNameSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void Rt2dObjectSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void Rt2dTriangulatorSetPolygonFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void Rt2dTriangulatorSetNodeFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// The transformation stack. Every operation works on the top matrix; the operations that
// change its value pre-concatenate (the new transform applies before the existing CTM).
void Rt2dCTMOpen();
void Rt2dCTMClose();
RwBool Rt2dCTMPush();                              // false on a full stack (31 pushes deep)
RwBool Rt2dCTMPushConcat(const RwMatrix *matrix);  // new top := matrix x previous top
RwBool Rt2dCTMPushReplace(const RwMatrix *matrix);
void Rt2dCTMPop();
RwBool Rt2dCTMSetIdentity();
RwBool Rt2dCTMTranslate(RwReal x, RwReal y);
RwBool Rt2dCTMScale(RwReal x, RwReal y);
RwBool Rt2dCTMRotate(RwReal degrees);
RwMatrix *Rt2dCTMRead();
RwV2d *Rt2dCTMInverseTransformPoint(RwV2d *out, const RwV2d *point);
RwInt32 Rt2dCTMGetDepth();  // the index of the top slot

// The device.
RwBool Rt2dDeviceSetCamera(RwCamera *camera);
RwCamera *Rt2dDeviceGetCamera();
RwBool Rt2dDeviceSetMetric(RwReal x, RwReal y, RwReal width, RwReal height);
RwBool Rt2dDeviceGetMetric(RwReal *x, RwReal *y, RwReal *width, RwReal *height);
RwBool Rt2dDeviceSetFlat(RwReal pixels);
RwBool Rt2dDeviceSetLayerDepth(RwReal depth);
RwReal Rt2dDeviceGetLayerDepth();
RwBool Rt2dDeviceSetTransformFlags(RwUInt32 flags);
RwUInt32 Rt2dDeviceGetTransformFlags();
RwInt32 Rt2dDeviceGetSubdivisionDepth();
// The 2-D-to-world matrix every drawing passes to the immediate-mode transform.
RwMatrix *Rt2dDeviceGetTransform();
RwMatrix *Rt2dDeviceGetInverseView();
RwBool Rt2dDeviceIsMirrored();
// One pixel right, one pixel up and the bottom-left corner of the view, in current units.
RwBool Rt2dDeviceGetStep(RwV2d *xStep, RwV2d *yStep, RwV2d *origin);
// The squared flatness (in pixels) measured in current 2-D units.
RwReal Rt2dDeviceGetFlatTolerance();
// Replaces the path's contents by the outline of the whole view.
RwBool Rt2dDeviceGetClippath(Rt2dPath *path);
RwBool Rt2dVisible(RwReal x, RwReal y, RwReal width, RwReal height);

// The end-update function the toolkit installs on its cameras: forwards to the function it
// replaced.
RwCamera *Rt2dCameraEndUpdateHook(RwCamera *camera);

// The reason the last stream or file read of the toolkit was refused ("" when none was).
const char *Rt2dGetLastError();
