// The frame module (core module 0x403): the frame freelist, the hierarchy, the dirty-frame
// list in the engine record and synchronisation.
//
// Every walk over a hierarchy follows the child, sibling and parent links without a stack
// or recursion, so a hierarchy of any depth (a chain read from a file, say) is safe.
#include "engine/core/frame.h"

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"

namespace {

constexpr RwUInt32 frameModuleId = 0x403;
constexpr RwUInt32 frameObjectId = 0x0E;
constexpr RwUInt8 subtreeSync = rwFRAMEPRIVATESUBTREESYNCLTM | rwFRAMEPRIVATESUBTREESYNCOBJ;
constexpr RwUInt8 allSync = rwFRAMEPRIVATEHIERARCHYSYNC | subtreeSync;

struct FrameModuleData {
    RwFreeList *freeList;
};

struct FrameModuleStatic {
    RwInt32 offset = -1;
    RwInt32 openCount = 0;
    RwInt32 entriesPerBlock = 50;
    RwInt32 blocksToPreallocate = 1;
    RwFreeList freeListSpace;
};

FrameModuleStatic frameModule;
RwPluginRegistry frameRegistry = RwPluginRegistryInitializer(sizeof(RwFrame));

FrameModuleData *Data() { return rwEngineModuleData<FrameModuleData>(frameModule.offset); }

RwLinkList *DirtyList() { return &RWSRCGLOBAL(dirtyFrameList); }

void SetIdentity(RwMatrix *m)
{
    m->right = RwV3d{1.0f, 0.0f, 0.0f};
    m->up = RwV3d{0.0f, 1.0f, 0.0f};
    m->at = RwV3d{0.0f, 0.0f, 1.0f};
    m->pos = RwV3d{0.0f, 0.0f, 0.0f};
    m->flags = rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;
    m->pad1 = m->pad2 = m->pad3 = 0;
}

// A frame from the freelist with its base record set up; plug-in data untouched.
RwFrame *AllocateFrame()
{
    if (frameModule.openCount <= 0) {
        return nullptr;
    }
    auto *const frame =
        static_cast<RwFrame *>(RwEngineFreeListAlloc(Data()->freeList, rwMEMHINTDUR_EVENT | frameObjectId));
    if (!frame) {
        return nullptr;
    }
    frame->object = RwObjectHeader{rwFRAMETYPE, 0, 0, 0, nullptr};
    rwLLLinkInitialize(&frame->inDirtyListLink);
    SetIdentity(&frame->modelling);
    SetIdentity(&frame->ltm);
    rwLinkListInitialize(&frame->objectList);
    frame->child = nullptr;
    frame->next = nullptr;
    frame->root = frame;
    return frame;
}

// Gives a frame back; a queued root leaves the dirty-frame list first.
void FreeFrame(RwFrame *frame, bool runDestructors)
{
    if (runDestructors) {
        RwPluginRegistryDeInitObject(&frameRegistry, frame);
    }
    if (frame->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC) {
        rwLLLinkRemove(&frame->inDirtyListLink);
        frame->object.privateFlags &= ~rwFRAMEPRIVATEHIERARCHYSYNC;
    }
    RwEngineFreeListFree(Data()->freeList, frame);
}

// The frame after f in a depth-first walk of top's subtree (a frame's children before its
// later siblings; top's own siblings excluded), or null after the last.
RwFrame *NextInSubtree(const RwFrame *top, RwFrame *f)
{
    if (f->child) {
        return f->child;
    }
    while (f != top) {
        if (f->next) {
            return f->next;
        }
        f = RwFrameGetParent(f);
    }
    return nullptr;
}

void SetSubtreeRoot(RwFrame *top, RwFrame *root)
{
    for (RwFrame *f = top; f; f = NextInSubtree(top, f)) {
        f->root = root;
    }
}

// Frees top's subtree, children before their parent and siblings in list order.
void FreeSubtree(RwFrame *top, bool runDestructors)
{
    RwFrame *f = top;
    for (;;) {
        while (f->child) {
            f = f->child;
        }
        RwFrame *const parent = f == top ? nullptr : RwFrameGetParent(f);
        RwFrame *const sibling = f->next;
        FreeFrame(f, runDestructors);
        if (!parent) {
            return;
        }
        parent->child = sibling;  // f was its first child
        f = parent;
    }
}

// Visits the descendants of root depth first, telling each whether its world matrix is
// stale: its own modelling matrix changed, or that of an ancestor below the root (or the
// root's, when rootChanged). Instead of a stack of inherited flags the walk keeps the depth
// of the shallowest changed frame on the current path.
template <typename Visit>
void WalkDescendants(RwFrame *root, bool rootChanged, Visit visit)
{
    RwFrame *f = root->child;
    RwInt32 depth = 1;
    RwInt32 changedFrom = rootChanged ? 0 : -1;
    while (f) {
        if (changedFrom >= depth) {
            changedFrom = -1;
        }
        if (changedFrom < 0 && (f->object.privateFlags & rwFRAMEPRIVATESUBTREESYNCLTM)) {
            changedFrom = depth;
        }
        visit(f, changedFrom >= 0);
        if (f->child) {
            f = f->child;
            ++depth;
            continue;
        }
        while (!f->next) {
            f = RwFrameGetParent(f);
            --depth;
            if (f == root) {
                return;
            }
        }
        f = f->next;
    }
}

void UpdateWorldMatrix(RwFrame *frame)
{
    RwMatrixMultiply(&frame->ltm, &frame->modelling, &RwFrameGetParent(frame)->ltm);
}

// World matrices of a stale hierarchy, without callbacks; the root stays queued.
void UpdateHierarchyMatrices(RwFrame *root)
{
    const RwUInt8 rootFlags = root->object.privateFlags;
    const bool rootChanged = (rootFlags & rwFRAMEPRIVATESUBTREESYNCLTM) != 0;
    if (rootChanged) {
        root->ltm = root->modelling;
    }
    WalkDescendants(root, rootChanged, [](RwFrame *f, bool changed) {
        if (changed) {
            UpdateWorldMatrix(f);
            f->object.privateFlags &= ~rwFRAMEPRIVATESUBTREESYNCLTM;
        }
    });
    root->object.privateFlags &= ~(rwFRAMEPRIVATEHIERARCHYSYNCLTM | rwFRAMEPRIVATESUBTREESYNCLTM);
}

void CallObjectCallbacks(RwFrame *frame)
{
    RwLLLink *const end = rwLinkListGetTerminator(&frame->objectList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&frame->objectList); link != end;) {
        RwObjectFrameLink *const object = rwLLLinkGetData(link, RwObjectFrameLink, inFrameListLink);
        if (object->sync) {
            object->sync(object);
        }
        link = link->next;
    }
}

// Brings one dequeued root's hierarchy up to date and calls its objects' callbacks. The
// marks are cleared before the callbacks run, so a callback that moves a frame queues its
// hierarchy afresh for the next synchronisation instead of losing the change.
void SyncHierarchy(RwFrame *root)
{
    const RwUInt8 rootFlags = root->object.privateFlags;
    root->object.privateFlags &= ~allSync;
    if (rootFlags & rwFRAMEPRIVATEHIERARCHYSYNCLTM) {
        const bool rootChanged = (rootFlags & rwFRAMEPRIVATESUBTREESYNCLTM) != 0;
        if (rootChanged) {
            root->ltm = root->modelling;
        }
        CallObjectCallbacks(root);
        WalkDescendants(root, rootChanged, [](RwFrame *f, bool changed) {
            if (changed) {
                UpdateWorldMatrix(f);
            }
            f->object.privateFlags &= ~subtreeSync;
            CallObjectCallbacks(f);
        });
    } else {
        CallObjectCallbacks(root);
        WalkDescendants(root, false, [](RwFrame *f, bool) {
            f->object.privateFlags &= ~rwFRAMEPRIVATESUBTREESYNCOBJ;
            CallObjectCallbacks(f);
        });
    }
}

// A frame without children can only be its own ancestor, which keeps attaching new
// leaves (building a hierarchy, reading one) free of the walk up.
bool IsAncestorOrSelf(const RwFrame *candidate, const RwFrame *frame)
{
    if (!candidate->child) {
        return candidate == frame;
    }
    for (const RwFrame *f = frame; f; f = RwFrameGetParent(f)) {
        if (f == candidate) {
            return true;
        }
    }
    return false;
}

}  // namespace

void *RwFrameModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    frameModule.offset = offset;
    FrameModuleData *const data = Data();
    data->freeList = RwFreeListCreateAndPreallocateSpace(
        frameRegistry.sizeOfStruct, frameModule.entriesPerBlock, alignof(RwFrame), frameModule.blocksToPreallocate,
        &frameModule.freeListSpace, rwMEMHINTDUR_GLOBAL | frameObjectId);
    if (!data->freeList) {
        return nullptr;
    }
    rwLinkListInitialize(DirtyList());
    ++frameModule.openCount;
    return instance;
}

void *RwFrameModuleClose(void *instance, RwInt32, RwInt32)
{
    FrameModuleData *const data = Data();
    if (data->freeList) {
        RwFreeListDestroy(data->freeList);
        data->freeList = nullptr;
    }
    --frameModule.openCount;
    return instance;
}

RwFrame *RwFrameCreate()
{
    RwFrame *const frame = AllocateFrame();
    if (frame) {
        RwPluginRegistryInitObject(&frameRegistry, frame);
    }
    return frame;
}

RwBool RwFrameDestroy(RwFrame *frame)
{
    RwPluginRegistryDeInitObject(&frameRegistry, frame);
    if (RwFrameGetParent(frame)) {
        RwFrameRemoveChild(frame);
    }
    for (RwFrame *child = frame->child; child; child = child->next) {
        child->object.parent = nullptr;
    }
    FreeFrame(frame, false);
    return 1;
}

RwBool RwFrameDestroyHierarchy(RwFrame *frame)
{
    FreeSubtree(frame, true);
    return 1;
}

RwFrame *RwFrameCloneHierarchy(RwFrame *root)
{
    // First every clone is made and linked (each source frame's root pointer leads to its
    // clone), then the plug-in data is constructed and copied, children before parents: a
    // clone that runs out of memory gives its frames back before any plug-in saw them.
    RwFrame *topClone = nullptr;
    for (RwFrame *source = root; source; source = NextInSubtree(root, source)) {
        RwFrame *const clone = AllocateFrame();
        if (!clone) {
            if (topClone) {
                FreeSubtree(topClone, false);
            }
            RwFrameUpdateHierarchyRoot(root);
            return nullptr;
        }
        clone->object = source->object;
        clone->object.parent = nullptr;
        clone->object.privateFlags &= ~rwFRAMEPRIVATEHIERARCHYSYNC;
        clone->modelling = source->modelling;
        if (source == root) {
            topClone = clone;
        } else {
            RwFrame *const parentClone = RwFrameGetParent(source)->root;
            clone->object.parent = parentClone;
            clone->next = parentClone->child;
            parentClone->child = clone;
        }
        clone->root = topClone;
        source->root = clone;
    }

    RwFrame *source = root;
    while (source->child) {
        source = source->child;
    }
    for (;;) {
        RwPluginRegistryInitObject(&frameRegistry, source->root);
        RwPluginRegistryCopyObject(&frameRegistry, source->root, source);
        if (source == root) {
            break;
        }
        if (source->next) {
            source = source->next;
            while (source->child) {
                source = source->child;
            }
        } else {
            source = RwFrameGetParent(source);
        }
    }
    RwFrameUpdateObjects(topClone);
    return topClone;
}

void RwFrameSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    frameModule.entriesPerBlock = blockSize;
    frameModule.blocksToPreallocate = numBlocksToPrealloc;
}

RwFrame *RwFrameAddChild(RwFrame *parent, RwFrame *child)
{
    if (IsAncestorOrSelf(child, parent)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
        return nullptr;
    }
    if (RwFrameGetParent(child)) {
        RwFrameRemoveChild(child);
    }
    child->next = parent->child;
    parent->child = child;
    child->object.parent = parent;
    SetSubtreeRoot(child, parent->root);
    if (child->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC) {
        rwLLLinkRemove(&child->inDirtyListLink);
        child->object.privateFlags &= ~rwFRAMEPRIVATEHIERARCHYSYNC;
    }
    RwFrameUpdateObjects(child);
    return parent;
}

RwFrame *RwFrameRemoveChild(RwFrame *child)
{
    RwFrame *const parent = RwFrameGetParent(child);
    if (!parent) {
        return child;
    }
    for (RwFrame **link = &parent->child; *link; link = &(*link)->next) {
        if (*link == child) {
            *link = child->next;
            break;
        }
    }
    child->object.parent = nullptr;
    child->next = nullptr;
    SetSubtreeRoot(child, child);
    RwFrameUpdateObjects(child);
    return child;
}

RwFrame *RwFrameGetRoot(const RwFrame *frame) { return frame->root; }

RwFrame *RwFrameUpdateHierarchyRoot(RwFrame *frame)
{
    RwFrame *const parent = RwFrameGetParent(frame);
    SetSubtreeRoot(frame, parent ? parent->root : frame);
    return frame;
}

RwInt32 RwFrameCount(RwFrame *frame)
{
    RwInt32 count = 0;
    for (RwFrame *f = frame; f; f = NextInSubtree(frame, f)) {
        ++count;
    }
    return count;
}

RwFrame *RwFrameForAllChildren(RwFrame *frame, RwFrameCallBack callBack, void *data)
{
    for (RwFrame *child = frame->child; child;) {
        RwFrame *const next = child->next;
        if (!callBack(child, data)) {
            break;
        }
        child = next;
    }
    return frame;
}

RwFrame *RwFrameForAllObjects(RwFrame *frame, RwObjectCallBack callBack, void *data)
{
    RwLLLink *const end = rwLinkListGetTerminator(&frame->objectList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&frame->objectList); link != end;) {
        RwLLLink *const next = link->next;
        RwObjectFrameLink *const object = rwLLLinkGetData(link, RwObjectFrameLink, inFrameListLink);
        if (!callBack(&object->object, data)) {
            break;
        }
        link = next;
    }
    return frame;
}

RwMatrix *RwFrameGetWorldMatrix(RwFrame *frame)
{
    if (frame->root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNCLTM) {
        UpdateHierarchyMatrices(frame->root);
    }
    return &frame->ltm;
}

RwFrame *RwFrameTranslate(RwFrame *frame, const RwV3d *v, RwCombineType combine)
{
    RwMatrixTranslate(&frame->modelling, v, combine);
    return RwFrameUpdateObjects(frame);
}

RwFrame *RwFrameScale(RwFrame *frame, const RwV3d *v, RwCombineType combine)
{
    RwMatrixScale(&frame->modelling, v, combine);
    return RwFrameUpdateObjects(frame);
}

RwFrame *RwFrameRotate(RwFrame *frame, const RwV3d *axis, RwReal angle, RwCombineType combine)
{
    RwMatrixRotate(&frame->modelling, axis, angle, combine);
    return RwFrameUpdateObjects(frame);
}

RwFrame *RwFrameTransform(RwFrame *frame, const RwMatrix *m, RwCombineType combine)
{
    RwMatrixTransform(&frame->modelling, m, combine);
    return RwFrameUpdateObjects(frame);
}

RwFrame *RwFrameSetIdentity(RwFrame *frame)
{
    RwMatrixSetIdentity(&frame->modelling);
    return RwFrameUpdateObjects(frame);
}

RwFrame *RwFrameUpdateObjects(RwFrame *frame)
{
    RwFrame *const root = frame->root;
    if (!(root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC)) {
        rwLinkListAddLLLink(DirtyList(), &root->inDirtyListLink);
    }
    root->object.privateFlags |= rwFRAMEPRIVATEHIERARCHYSYNC;
    frame->object.privateFlags |= subtreeSync;
    return frame;
}

RwUInt32 RwFrameIsDirty(const RwFrame *frame) { return frame->root->object.privateFlags & rwFRAMEPRIVATEHIERARCHYSYNC; }

RwBool RwFrameSyncDirty()
{
    RwLinkList *const dirty = DirtyList();
    if (rwLinkListEmpty(dirty)) {
        return 1;
    }
    // The queued roots move to a list of their own and the engine's list starts empty, so
    // a callback that queues or destroys a root finds consistent lists.
    RwLinkList pending;
    pending.link.next = dirty->link.next;
    pending.link.prev = dirty->link.prev;
    pending.link.next->prev = &pending.link;
    pending.link.prev->next = &pending.link;
    rwLinkListInitialize(dirty);

    while (!rwLinkListEmpty(&pending)) {
        RwLLLink *const link = rwLinkListGetFirstLLLink(&pending);
        rwLLLinkRemove(link);
        SyncHierarchy(rwLLLinkGetData(link, RwFrame, inDirtyListLink));
    }
    return 1;
}

void rwObjectFrameLinkInitialize(RwObjectFrameLink *object, RwUInt8 type, RwObjectFrameLinkSyncCallBack sync)
{
    object->object = RwObjectHeader{type, 0, 0, 0, nullptr};
    rwLLLinkInitialize(&object->inFrameListLink);
    object->sync = sync;
}

void RwObjectSetFrame(RwObjectFrameLink *object, RwFrame *frame)
{
    RwObjectReleaseFrame(object);
    object->object.parent = frame;
    if (frame) {
        rwLinkListAddLLLink(&frame->objectList, &object->inFrameListLink);
        RwFrameUpdateObjects(frame);
    }
}

void RwObjectReleaseFrame(RwObjectFrameLink *object)
{
    if (object->object.parent && rwLLLinkAttached(&object->inFrameListLink)) {
        rwLLLinkRemove(&object->inFrameListLink);
    }
}

RwInt32 RwFrameRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&frameRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwFrameRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&frameRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwFrameGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&frameRegistry, pluginID); }

RwInt32 rwFrameModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(FrameModuleData), frameModuleId, RwFrameModuleOpen, RwFrameModuleClose);
}

RwPluginRegistry *rwFrameRegistry() { return &frameRegistry; }
