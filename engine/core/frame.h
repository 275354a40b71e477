// Frames: nodes of a transform hierarchy, each with a modelling matrix (relative to its
// parent) and a world matrix brought up to date lazily, and the engine objects placed on it.
// A change queues the hierarchy's root on the engine's dirty-frame list; RwFrameSyncDirty
// updates every queued hierarchy and calls its objects' synchronisation callbacks.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/plugin.h"
#include "engine/core/types.h"

// The header that begins every engine object.
struct RwObjectHeader {
    RwUInt8 type;  // 0 for frames
    RwUInt8 subType;
    RwUInt8 flags;
    RwUInt8 privateFlags;  // owner-defined; for frames rwFRAMEPRIVATE*
    void *parent;          // a frame's parent frame; a placed object's frame
};

constexpr RwUInt8 rwFRAMETYPE = 0;

struct RwObjectFrameLink;
typedef RwObjectFrameLink *(*RwObjectFrameLinkSyncCallBack)(RwObjectFrameLink *object);

// The beginning of every object that can be placed on a frame (cameras, lights, atomics).
struct RwObjectFrameLink {
    RwObjectHeader object;
    RwLLLink inFrameListLink;
    RwObjectFrameLinkSyncCallBack sync;  // called when the frame's hierarchy synchronises
};

struct RwFrame {
    RwObjectHeader object;
    RwLLLink inDirtyListLink;  // while a root is queued on the dirty-frame list
    RwMatrix modelling;
    RwMatrix ltm;           // world matrix
    RwLinkList objectList;  // RwObjectFrameLink links, most recently placed first
    RwFrame *child;
    RwFrame *next;  // sibling
    RwFrame *root;
    // frame plug-in data follows
};

// Private flags. A root is on the dirty-frame list exactly while it has 0x01 or 0x02.
constexpr RwUInt8 rwFRAMEPRIVATEHIERARCHYSYNCLTM = 0x01;  // root: a world matrix is stale
constexpr RwUInt8 rwFRAMEPRIVATEHIERARCHYSYNCOBJ = 0x02;  // root: an object awaits its callback
constexpr RwUInt8 rwFRAMEPRIVATESUBTREESYNCLTM = 0x04;    // this frame's modelling matrix changed
constexpr RwUInt8 rwFRAMEPRIVATESUBTREESYNCOBJ = 0x08;    // this frame's objects await callbacks
constexpr RwUInt8 rwFRAMEPRIVATEHIERARCHYSYNC = 0x03;

typedef RwFrame *(*RwFrameCallBack)(RwFrame *frame, void *data);
typedef RwObjectHeader *(*RwObjectCallBack)(RwObjectHeader *object, void *data);

// Life.
RwFrame *RwFrameCreate();                        // null when the freelist cannot grow
RwBool RwFrameDestroy(RwFrame *frame);           // children keep their stale root pointers
RwBool RwFrameDestroyHierarchy(RwFrame *frame);  // for roots: frees the whole subtree
RwFrame *RwFrameCloneHierarchy(RwFrame *root);   // source frames' roots point at their clones
// Before RwEngineStart: entries per block (50) and blocks preallocated (1).
void RwFrameSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Hierarchy. AddChild prepends; it refuses (null) to make a frame its own ancestor.
RwFrame *RwFrameAddChild(RwFrame *parent, RwFrame *child);
RwFrame *RwFrameRemoveChild(RwFrame *child);
RwFrame *RwFrameGetRoot(const RwFrame *frame);
RwFrame *RwFrameUpdateHierarchyRoot(RwFrame *frame);
RwInt32 RwFrameCount(RwFrame *frame);  // the subtree, the frame included
RwFrame *RwFrameForAllChildren(RwFrame *frame, RwFrameCallBack callBack, void *data);
RwFrame *RwFrameForAllObjects(RwFrame *frame, RwObjectCallBack callBack, void *data);
inline RwFrame *RwFrameGetParent(const RwFrame *frame) { return static_cast<RwFrame *>(frame->object.parent); }
inline RwFrame *RwFrameGetFirstChild(const RwFrame *frame) { return frame->child; }
inline RwFrame *RwFrameGetNextSibling(const RwFrame *frame) { return frame->next; }

// Transforms: these change the modelling matrix and mark the frame changed.
inline RwMatrix *RwFrameGetMatrix(RwFrame *frame) { return &frame->modelling; }
RwMatrix *RwFrameGetWorldMatrix(RwFrame *frame);  // updates a stale hierarchy first
RwFrame *RwFrameTranslate(RwFrame *frame, const RwV3d *v, RwCombineType combine);
RwFrame *RwFrameScale(RwFrame *frame, const RwV3d *v, RwCombineType combine);
RwFrame *RwFrameRotate(RwFrame *frame, const RwV3d *axis, RwReal angle, RwCombineType combine);
RwFrame *RwFrameTransform(RwFrame *frame, const RwMatrix *m, RwCombineType combine);
RwFrame *RwFrameSetIdentity(RwFrame *frame);
// Marks the frame changed after its modelling matrix was written directly.
RwFrame *RwFrameUpdateObjects(RwFrame *frame);

// Synchronisation.
RwUInt32 RwFrameIsDirty(const RwFrame *frame);  // nonzero while the hierarchy is queued
RwBool RwFrameSyncDirty();

// Objects placed on frames. An owner initialises the link before first use.
void rwObjectFrameLinkInitialize(RwObjectFrameLink *object, RwUInt8 type, RwObjectFrameLinkSyncCallBack sync);
void RwObjectSetFrame(RwObjectFrameLink *object, RwFrame *frame);
void RwObjectReleaseFrame(RwObjectFrameLink *object);
inline RwFrame *RwObjectGetFrame(const RwObjectFrameLink *object)
{
    return static_cast<RwFrame *>(object->object.parent);
}

// Frame plug-ins, registered before the engine opens.
RwInt32 RwFrameRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwFrameRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwFrameGetPluginOffset(RwUInt32 pluginID);

// The module's open and close, called by the engine with its record, the module's data offset
// and size: the open sets the module up (null when it cannot), the close undoes it.
void *RwFrameModuleOpen(void *instance, RwInt32 offset, RwInt32 size);
void *RwFrameModuleClose(void *instance, RwInt32 offset, RwInt32 size);

// Engine-internal: the frame module's registration (core module 0x403) and the frame
// registry the frame-list chunk reads and writes extension data through.
RwInt32 rwFrameModuleRegister();
RwPluginRegistry *rwFrameRegistry();
