// Clumps: models made of a frame hierarchy with the atomics, lights and cameras hanging on
// it; the clump module (engine plug-in 0x504) and the clump chunk (0x10) with its geometry
// list (0x1A).
#pragma once

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/plugin.h"
#include "engine/core/types.h"
#include "engine/world/atomic.h"
#include "engine/world/light.h"

struct RwStream;

typedef RpClump *(*RpClumpCallBack)(RpClump *clump, void *data);
typedef RwCamera *(*RwCameraCallBack)(RwCamera *camera, void *data);

struct RpClump {
    RwObjectHeader object;  // type 2; parent is the root frame
    RwLinkList atomicList;  // newest first
    RwLinkList lightList;
    RwLinkList cameraList;
    RwLLLink inWorldLink;
    RpClumpCallBack callback;
    // clump plug-in data follows
};

constexpr RwUInt8 rpCLUMP = 2;
constexpr RwUInt32 rwID_CLUMPMODULE = 0x504;
// The extension on lights and cameras that records the clump they belong to.
constexpr RwUInt32 rwID_CLUMPEXTENSION = 0x10;

// The 12-byte clump struct.
struct RpClumpChunkInfo {
    RwInt32 numAtomics;
    RwInt32 numLights;
    RwInt32 numCameras;
};

// Life.
RpClump *RpClumpCreate();
RwBool RpClumpDestroy(RpClump *clump);
RpClump *RpClumpClone(RpClump *clump);
RpClump *RpClumpCreateSpace(const RwV3d *position, RwReal radius);
// Before the engine starts: entries per block (128) and blocks preallocated (1).
void RpClumpSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

inline RwFrame *RpClumpGetFrame(const RpClump *clump) { return static_cast<RwFrame *>(clump->object.parent); }
inline RpClump *RpClumpSetFrame(RpClump *clump, RwFrame *frame)
{
    clump->object.parent = frame;
    return clump;
}

// Membership.
RpClump *RpClumpAddAtomic(RpClump *clump, RpAtomic *atomic);
RpClump *RpClumpRemoveAtomic(RpClump *clump, RpAtomic *atomic);
RpClump *RpClumpAddLight(RpClump *clump, RpLight *light);
RpClump *RpClumpRemoveLight(RpClump *clump, RpLight *light);
RpClump *RpClumpAddCamera(RpClump *clump, RwCamera *camera);
RpClump *RpClumpRemoveCamera(RpClump *clump, RwCamera *camera);
RpClump *RpLightGetClump(const RpLight *light);
RpClump *RwCameraGetClump(const RwCamera *camera);

// Walks: the next element is read before each call, so the callback may remove or destroy
// the current one; a null result stops the walk.
RpClump *RpClumpForAllAtomics(RpClump *clump, RpAtomicCallBack callback, void *data);
RpClump *RpClumpForAllLights(RpClump *clump, RpLightCallBack callback, void *data);
RpClump *RpClumpForAllCameras(RpClump *clump, RwCameraCallBack callback, void *data);
RwInt32 RpClumpGetNumAtomics(RpClump *clump);
RwInt32 RpClumpGetNumLights(RpClump *clump);
RwInt32 RpClumpGetNumCameras(RpClump *clump);

// Renders every atomic with rpATOMICRENDER; null when any render callback failed.
RpClump *RpClumpRender(RpClump *clump);
RpClump *RpClumpSetCallBack(RpClump *clump, RpClumpCallBack callback);
RpClumpCallBack RpClumpGetCallBack(const RpClump *clump);

// Plug-ins.
RwInt32 RpClumpRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RpClumpRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RpClumpSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RpClumpGetPluginOffset(RwUInt32 pluginID);
RwBool RpClumpValidatePlugins(const RpClump *clump);

// The clump chunk. The reader is called just past the chunk's header.
RwUInt32 RpClumpStreamGetSize(RpClump *clump);
RpClump *RpClumpStreamWrite(RpClump *clump, RwStream *stream);
RpClump *RpClumpStreamRead(RwStream *stream);
RpClumpChunkInfo *RpClumpStreamReadHeader(RwStream *stream, RpClumpChunkInfo *info, RwInt32 *size);

// Engine-internal: the clump module's registration (engine plug-in 0x504), the clump
// extensions of cameras and lights (cameras first), and the registry.
RwInt32 rpClumpModuleRegister();
RwInt32 rpClumpExtensionsRegister();
RwPluginRegistry *rpClumpRegistry();
