// Cameras: the objects everything is drawn through. A camera sits on a frame, carries a
// projection, view window, offset, clip distances and the two rasters it draws into, and
// keeps its view matrix and view frustum (corners, planes, bounding box) up to date whenever
// its frame hierarchy synchronises. The camera chunk (type 5) stores its settings.
#pragma once

#include "engine/core/bbox.h"
#include "engine/core/chunk.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/plugin.h"
#include "engine/core/raster.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

struct RwStream;
struct RwCamera;

enum RwCameraProjection : RwInt32 {
    rwNACAMERAPROJECTION = 0,
    rwPERSPECTIVE = 1,
    rwPARALLEL = 2,
};

enum RwCameraClearMode : RwInt32 {
    rwCAMERACLEARIMAGE = 0x1,
    rwCAMERACLEARZ = 0x2,
    rwCAMERACLEARSTENCIL = 0x4,
};

struct RwPlane {
    RwV3d normal;
    RwReal distance;  // a point x is outside when normal.x - distance > 0
};

struct RwFrustumPlane {
    RwPlane plane;
    RwUInt8 closestX;  // 1 when that component of the normal has its sign bit clear
    RwUInt8 closestY;
    RwUInt8 closestZ;
    RwUInt8 pad;
};

enum RwFrustumPlaneIndex : RwInt32 {
    rwFRUSTUMPLANEFAR = 0,
    rwFRUSTUMPLANENEAR = 1,
    rwFRUSTUMPLANELEFT = 2,    // the -right side
    rwFRUSTUMPLANETOP = 3,     // the +up side
    rwFRUSTUMPLANERIGHT = 4,   // the +right side
    rwFRUSTUMPLANEBOTTOM = 5,  // the -up side
};

typedef RwCamera *(*RwCameraBeginUpdateFunc)(RwCamera *camera);
typedef RwCamera *(*RwCameraEndUpdateFunc)(RwCamera *camera);

struct RwCamera {
    RwObjectFrameLink object;  // header type 4
    RwCameraProjection projectionType;
    RwCameraBeginUpdateFunc beginUpdate;
    RwCameraEndUpdateFunc endUpdate;
    RwMatrix viewMatrix;
    RwRaster *frameBuffer;
    RwRaster *zBuffer;
    RwV2d viewWindow;
    RwV2d recipViewWindow;
    RwV2d viewOffset;
    RwReal nearPlane;
    RwReal farPlane;
    RwReal fogPlane;
    RwReal zScale;
    RwReal zShift;
    RwFrustumPlane frustumPlanes[6];
    RwBBox frustumBoundBox;
    RwV3d frustumCorners[8];  // near 0-3, then far 0-3
    // camera plug-in data follows
};

constexpr RwUInt8 rwCAMERA = 4;

enum RwFrustumTestResult : RwInt32 {
    rwSPHEREOUTSIDE = 0,
    rwSPHEREBOUNDARY = 1,
    rwSPHEREINSIDE = 2,
};

// Life.
RwCamera *RwCameraCreate();
RwBool RwCameraDestroy(RwCamera *camera);
RwCamera *RwCameraClone(RwCamera *camera);

// Settings.
RwCamera *RwCameraSetProjection(RwCamera *camera, RwCameraProjection projection);
RwCamera *RwCameraSetViewWindow(RwCamera *camera, const RwV2d *viewWindow);
RwCamera *RwCameraSetViewOffset(RwCamera *camera, const RwV2d *offset);
RwCamera *RwCameraSetNearClipPlane(RwCamera *camera, RwReal nearClip);
RwCamera *RwCameraSetFarClipPlane(RwCamera *camera, RwReal farClip);
inline RwCamera *RwCameraSetFogDistance(RwCamera *camera, RwReal fog)
{
    camera->fogPlane = fog;
    return camera;
}
inline RwCamera *RwCameraSetRaster(RwCamera *camera, RwRaster *raster)
{
    camera->frameBuffer = raster;
    return camera;
}
inline RwCamera *RwCameraSetZRaster(RwCamera *camera, RwRaster *raster)
{
    camera->zBuffer = raster;
    return camera;
}
inline RwRaster *RwCameraGetRaster(const RwCamera *camera) { return camera->frameBuffer; }
inline RwRaster *RwCameraGetZRaster(const RwCamera *camera) { return camera->zBuffer; }
inline RwFrame *RwCameraGetFrame(const RwCamera *camera) { return RwObjectGetFrame(&camera->object); }
inline void RwCameraSetFrame(RwCamera *camera, RwFrame *frame) { RwObjectSetFrame(&camera->object, frame); }
inline RwMatrix *RwCameraGetViewMatrix(RwCamera *camera) { return &camera->viewMatrix; }

// A frame.
RwCamera *RwCameraBeginUpdate(RwCamera *camera);
RwCamera *RwCameraEndUpdate(RwCamera *camera);
RwCamera *RwCameraClear(RwCamera *camera, RwRGBA *colour, RwInt32 clearMode);
RwCamera *RwCameraShowRaster(RwCamera *camera, void *dev, RwUInt32 flags);

// Visibility.
RwFrustumTestResult RwCameraFrustumTestSphere(const RwCamera *camera, const RwSphere *sphere);

// Plug-ins and the camera chunk.
RwInt32 RwCameraRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwCameraRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwCameraGetPluginOffset(RwUInt32 pluginID);
RwUInt32 RwCameraStreamGetSize(const RwCamera *camera);
RwCamera *RwCameraStreamWrite(RwCamera *camera, RwStream *stream);
RwCamera *RwCameraStreamRead(RwStream *stream);

// The module's open and close, called by the engine with its record, the module's data offset
// and size: the open sets the module up (null when it cannot), the close undoes it.
void *RwCameraModuleOpen(void *instance, RwInt32 offset, RwInt32 size);
void *RwCameraModuleClose(void *instance, RwInt32 offset, RwInt32 size);

// Engine-internal: the module's registration (core module 0x405).
RwInt32 rwCameraModuleRegister();
