// Atomics: one renderable instance of a geometry, placed by a frame, with its bounding spheres,
// morph-target interpolator, render callback and optional pipeline; the atomic chunk (0x14).
#pragma once

#include "engine/core/bbox.h"
#include "engine/core/frame.h"
#include "engine/core/plugin.h"
#include "engine/core/types.h"

struct RpAtomic;
struct RpClump;
struct RpGeometry;
struct RwFrameList;
struct RwResourceEntry;
struct RwStream;
struct RxPipeline;

typedef RpAtomic *(*RpAtomicCallBackRender)(RpAtomic *atomic);
typedef RpAtomic *(*RpAtomicCallBack)(RpAtomic *atomic, void *data);

enum RpInterpolatorFlag : RwInt32 {
    rpINTERPOLATORDIRTYINSTANCE = 0x01,
    rpINTERPOLATORDIRTYSPHERE = 0x02,
};

struct RpInterpolator {
    RwInt32 flags;
    RwInt16 startMorphTarget;
    RwInt16 endMorphTarget;
    RwReal time;
    RwReal recipTime;
    RwReal position;  // the blend factor is position * recipTime
};

enum RpAtomicFlag : RwUInt8 {
    rpATOMICCOLLISIONTEST = 0x01,
    rpATOMICRENDER = 0x04,
};

// Private flag: the world bounding sphere must be recomputed.
constexpr RwUInt8 rpATOMICPRIVATEWORLDBOUNDDIRTY = 0x01;

struct RpAtomic {
    RwObjectFrameLink object;  // type 1; parent is the frame
    RwResourceEntry *repEntry;
    RpGeometry *geometry;  // holds one reference
    RwSphere boundingSphere;
    RwSphere worldBoundingSphere;
    RpClump *clump;
    RwLLLink inClumpLink;
    RpAtomicCallBackRender renderCallBack;
    RpInterpolator interpolator;
    RwUInt16 renderFrame;
    RwUInt16 pad;
    RwLinkList llWorldSectorsInAtomic;
    RxPipeline *pipeline;  // null: the default atomic pipeline
    // atomic plug-in data follows
};

constexpr RwUInt8 rpATOMIC = 1;

// The geometry list a clump's atomics index while the clump is streamed.
struct rpGeometryList {
    RpGeometry **geometries;
    RwInt32 numGeoms;
};

// Life.
RpAtomic *RpAtomicCreate();
// Also takes the atomic out of its clump's list when it is still in one.
RwBool RpAtomicDestroy(RpAtomic *atomic);
RpAtomic *RpAtomicClone(RpAtomic *atomic);
// Before the engine starts: entries per block (128) and blocks preallocated (1).
void RpAtomicSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Geometry and frame. Flags bit 0 keeps the bounding sphere.
RpAtomic *RpAtomicSetGeometry(RpAtomic *atomic, RpGeometry *geometry, RwUInt32 flags);
inline RpGeometry *RpAtomicGetGeometry(const RpAtomic *atomic) { return atomic->geometry; }
RpAtomic *RpAtomicSetFrame(RpAtomic *atomic, RwFrame *frame);
inline RwFrame *RpAtomicGetFrame(const RpAtomic *atomic) { return RwObjectGetFrame(&atomic->object); }
inline RwUInt32 RpAtomicGetFlags(const RpAtomic *atomic) { return atomic->object.object.flags; }
inline RpAtomic *RpAtomicSetFlags(RpAtomic *atomic, RwUInt32 flags)
{
    atomic->object.object.flags = static_cast<RwUInt8>(flags);
    return atomic;
}
inline RpClump *RpAtomicGetClump(const RpAtomic *atomic) { return atomic->clump; }

// Bounding spheres. An atomic without a frame has its world sphere equal to its own.
const RwSphere *RpAtomicGetWorldBoundingSphere(RpAtomic *atomic);
RpAtomic *RpAtomicResyncInterpolatedSphere(RpAtomic *atomic);
RwObjectFrameLink *RpAtomicSyncCallBack(RwObjectFrameLink *object);

// Rendering: the atomic's pipeline or the default atomic pipeline.
RpAtomic *RpAtomicDefaultRenderCallBack(RpAtomic *atomic);
inline RpAtomic *RpAtomicRender(RpAtomic *atomic) { return atomic->renderCallBack(atomic); }
// Builds the device instance through the render callback; false (the geometry unchanged)
// unless the geometry has one morph target and the callback succeeds.
RwBool RpAtomicInstance(RpAtomic *atomic);
// Null restores the pipeline the world device module made; returns the one now in force.
RxPipeline *RpAtomicSetDefaultPipeline(RxPipeline *pipeline);
inline RpAtomic *RpAtomicSetPipeline(RpAtomic *atomic, RxPipeline *pipeline)
{
    atomic->pipeline = pipeline;
    return atomic;
}

// Plug-ins.
RwInt32 RpAtomicRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RpAtomicRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB,
                                     RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RpAtomicSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RpAtomicSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB);
RwInt32 RpAtomicGetPluginOffset(RwUInt32 pluginID);
RwBool RpAtomicValidatePlugins(const RpAtomic *atomic);

// The lone atomic chunk (with its own geometry chunk); the reader is called just past the
// chunk's header and attaches no frame.
RwUInt32 RpAtomicStreamGetSize(RpAtomic *atomic);
RpAtomic *RpAtomicStreamWrite(RpAtomic *atomic, RwStream *stream);
RpAtomic *RpAtomicStreamRead(RwStream *stream);

// Engine-internal: the atomic chunk within a clump (frame and geometry named by index into the
// clump's lists, checked against them), the registry, and the pipeline-claim registration.
RwUInt32 rpAtomicStreamGetSizeInClump(RpAtomic *atomic);
RpAtomic *rpAtomicStreamWriteInClump(RpAtomic *atomic, const RwFrameList *frameList, const rpGeometryList *geometryList,
                                     RwStream *stream);
RpAtomic *rpAtomicStreamReadInClump(RwStream *stream, const RwFrameList *frameList, const rpGeometryList *geometryList);
RwPluginRegistry *rpAtomicRegistry();
RwInt32 rpAtomicPipelineClaimRegister();
// The atomic freelist, kept by the clump module while it is open (null otherwise).
struct RwFreeList *rpAtomicFreeList();
