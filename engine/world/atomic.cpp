// Atomics: creation, cloning and destruction, geometry and frame, bounding spheres, the render
// callback and instancing. Their records come from the clump module's atomic freelist.
#include "engine/world/atomic.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/resources.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/pipeline_claim.h"
#include "engine/world/world_objects.h"

namespace {

constexpr RwUInt32 atomicHint = 0x30014;

// The bare RpAtomic is the base size, and the data of plug-ins is counted on top of it.
RwPluginRegistry atomicRegistry = RwPluginRegistryInitializer(sizeof(RpAtomic));

// The claim is worked out from the atomic's pipeline pointer; the offset and size arguments go
// unused because the plug-in owns no bytes in the atomic.
RwInt32 ClaimSize(const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimSize(static_cast<const RpAtomic *>(object)->pipeline);
}

RwStream *ClaimWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimWrite(stream, static_cast<const RpAtomic *>(object)->pipeline);
}

}  // namespace

RwPluginRegistry *rpAtomicRegistry() { return &atomicRegistry; }

// Registers the claim with a size of 0, since the pipeline pointer it describes is already a field
// of RpAtomic. The stream callbacks are attached only once the plug-in itself is in the registry;
// a negative offset means that failed and is handed back as the result.
RwInt32 rpAtomicPipelineClaimRegister()
{
    const RwInt32 offset = RpAtomicRegisterPlugin(0, rwID_PIPELINECLAIM, nullptr, nullptr, nullptr);
    if (offset < 0) {
        return offset;
    }
    return RpAtomicRegisterPluginStream(rwID_PIPELINECLAIM, rpPipelineClaimRead, ClaimWrite, ClaimSize);
}

// Builds the atomic's own fields first and runs the plug-in constructors last, so a constructor
// finds a usable atomic. Returns null when there is no freelist, when it yields no record, or when
// a constructor fails; in the last case the record goes back to the freelist.
RpAtomic *RpAtomicCreate()
{
    RwFreeList *const freeList = rpAtomicFreeList();
    auto *const atomic = static_cast<RpAtomic *>(freeList ? RwEngineFreeListAlloc(freeList, atomicHint) : nullptr);
    if (!atomic) {
        return nullptr;
    }
    // Clears only the atomic's own fields; bytes that plug-ins added are left for their
    // constructors to set.
    std::memset(atomic, 0, sizeof(RpAtomic));
    rwObjectFrameLinkInitialize(&atomic->object, rpATOMIC, RpAtomicSyncCallBack);
    atomic->object.object.flags = rpATOMICCOLLISIONTEST | rpATOMICRENDER;
    atomic->object.object.privateFlags = rpATOMICPRIVATEWORLDBOUNDDIRTY;
    rwLLLinkInitialize(&atomic->inClumpLink);
    atomic->renderCallBack = RpAtomicDefaultRenderCallBack;
    // Start and end are both morph target 0, and the dirty sphere flag makes the first bounding
    // sphere query copy that target's sphere once a geometry is set.
    atomic->interpolator =
        RpInterpolator{rpINTERPOLATORDIRTYINSTANCE | rpINTERPOLATORDIRTYSPHERE, 0, 0, 1.0f, 1.0f, 0.0f};
    rwLinkListInitialize(&atomic->llWorldSectorsInAtomic);
    if (!RwPluginRegistryInitObject(&atomicRegistry, atomic)) {
        RwEngineFreeListFree(freeList, atomic);
        return nullptr;
    }
    return atomic;
}

// The order matters: the plug-in destructors run while geometry and frame are still attached, and
// the frame is released only after it may have been marked changed. The geometry loses just this
// atomic's reference, so other atomics can go on using it.
RwBool RpAtomicDestroy(RpAtomic *atomic)
{
    // An atomic still listed by its clump leaves the list, which would otherwise lead to freed
    // memory when the clump is walked or destroyed.
    if (atomic->clump) {
        RpClumpRemoveAtomic(atomic->clump, atomic);
    }
    // Read before the plug-in destructors clear it: the frame of an atomic that leaves a
    // world is marked changed, so the sectors it was tied to are brought up to date.
    const bool inWorld = RpAtomicGetWorld(atomic) != nullptr;
    RwPluginRegistryDeInitObject(&atomicRegistry, atomic);
    if (atomic->repEntry) {
        RwResourcesFreeEntry(atomic->repEntry);
        atomic->repEntry = nullptr;
    }
    if (atomic->geometry) {
        RpGeometryDestroy(atomic->geometry);
        atomic->geometry = nullptr;
        if (inWorld && RpAtomicGetFrame(atomic)) {
            RwFrameUpdateObjects(RpAtomicGetFrame(atomic));
        }
    }
    RwObjectReleaseFrame(&atomic->object);
    RwEngineFreeListFree(rpAtomicFreeList(), atomic);
    return 1;
}

// The clone shares the geometry under a reference of its own and gets neither a frame nor a clump
// here. Plug-in data is copied last, when the clone's own fields are already filled in.
RpAtomic *RpAtomicClone(RpAtomic *atomic)
{
    RpAtomic *const clone = RpAtomicCreate();
    if (!clone) {
        return nullptr;
    }
    clone->object.object.type = atomic->object.object.type;
    clone->object.object.subType = atomic->object.object.subType;
    clone->object.object.flags = atomic->object.object.flags;
    clone->object.object.privateFlags = atomic->object.object.privateFlags | rpATOMICPRIVATEWORLDBOUNDDIRTY;
    // Flag 1 keeps the sphere from being reset to morph target 0, as the source's sphere is copied
    // next. The interpolator copied below brings its dirty flags along, so a stale sphere stays
    // marked stale in the clone.
    RpAtomicSetGeometry(clone, atomic->geometry, 1);
    clone->boundingSphere = atomic->boundingSphere;
    clone->renderCallBack = atomic->renderCallBack;
    clone->pipeline = atomic->pipeline;
    clone->interpolator = atomic->interpolator;
    RwPluginRegistryCopyObject(&atomicRegistry, clone, atomic);
    return clone;
}

// Bit 0 of flags means that the caller looks after the bounding sphere: neither the sphere nor the
// frame is touched. Setting the geometry already held returns at once, with no change to its
// reference count. A null geometry detaches the old one and leaves the last sphere in place.
RpAtomic *RpAtomicSetGeometry(RpAtomic *atomic, RpGeometry *geometry, RwUInt32 flags)
{
    if (geometry == atomic->geometry) {
        return atomic;
    }
    // The new reference is taken before the old one is dropped, so releasing the old geometry
    // cannot take the new one with it.
    if (geometry) {
        RpGeometryAddRef(geometry);
    }
    if (atomic->geometry) {
        RpGeometryDestroy(atomic->geometry);
    }
    atomic->geometry = geometry;
    if (!(flags & 1)) {
        if (geometry) {
            atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
        }
        // The atomic's shape changed: one in a world is tied again at the next synchronisation.
        if (RpAtomicGetWorld(atomic) && RpAtomicGetFrame(atomic)) {
            RwFrameUpdateObjects(RpAtomicGetFrame(atomic));
        }
    }
    return atomic;
}

RpAtomic *RpAtomicSetFrame(RpAtomic *atomic, RwFrame *frame)
{
    RwObjectSetFrame(&atomic->object, frame);
    // The cached world sphere was computed under the previous frame. The new frame may itself be
    // clean, so its own dirty state would not be enough to force a new computation.
    atomic->object.object.privateFlags |= rpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

// Rebuilds the model-space sphere from the two morph targets being blended. Without a geometry it
// returns early and leaves the dirty flag set, so the work is done once there is one.
RpAtomic *RpAtomicResyncInterpolatedSphere(RpAtomic *atomic)
{
    const RpGeometry *const geometry = atomic->geometry;
    if (!geometry) {
        return atomic;
    }
    const RpInterpolator &in = atomic->interpolator;
    const RwInt32 count = geometry->numMorphTargets;
    const bool startValid = in.startMorphTarget >= 0 && in.startMorphTarget < count;
    const bool endValid = in.endMorphTarget >= 0 && in.endMorphTarget < count;
    if (startValid && endValid && in.startMorphTarget != in.endMorphTarget) {
        const RwSphere &a = geometry->morphTarget[in.startMorphTarget].boundingSphere;
        const RwSphere &b = geometry->morphTarget[in.endMorphTarget].boundingSphere;
        // The fraction of the way from start to end: position 0.5 with recipTime 0.5 gives 0.25,
        // so radii of 2 and 4 blend to 2.5.
        const RwReal f = in.position * in.recipTime;
        atomic->boundingSphere.radius = a.radius + f * (b.radius - a.radius);
        atomic->boundingSphere.center.x = a.center.x + f * (b.center.x - a.center.x);
        atomic->boundingSphere.center.y = a.center.y + f * (b.center.y - a.center.y);
        atomic->boundingSphere.center.z = a.center.z + f * (b.center.z - a.center.z);
    } else {
        // Equal targets need no blend and use their common sphere; if either index is out of
        // range, morph target 0 is used.
        const RwInt32 index = startValid && endValid ? in.startMorphTarget : 0;
        atomic->boundingSphere = geometry->morphTarget[index].boundingSphere;
    }
    atomic->interpolator.flags &= ~rpINTERPOLATORDIRTYSPHERE;
    // The world sphere is derived from the one just changed, so it has to be computed again too.
    atomic->object.object.privateFlags |= rpATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

// Evaluates lazily in two steps: first the model-space sphere if the interpolator marks it dirty,
// then its transform into world space. The result points into the atomic, so a later call can
// overwrite what it shows.
const RwSphere *RpAtomicGetWorldBoundingSphere(RpAtomic *atomic)
{
    if (atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE) {
        RpAtomicResyncInterpolatedSphere(atomic);
    }
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    if (!frame) {
        // With no frame, model space counts as world space. The dirty flag is not cleared here, so
        // the transform is still done after a frame is attached.
        atomic->worldBoundingSphere = atomic->boundingSphere;
        return &atomic->worldBoundingSphere;
    }
    if (RwFrameIsDirty(frame) || (atomic->object.object.privateFlags & rpATOMICPRIVATEWORLDBOUNDDIRTY)) {
        const RwMatrix *const ltm = RwFrameGetWorldMatrix(frame);
        RwV3dTransformPoint(&atomic->worldBoundingSphere.center, &atomic->boundingSphere.center, ltm);
        // An orthonormal matrix keeps lengths, so the radius carries over unchanged and the square
        // root is saved.
        if ((ltm->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL) {
            atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius;
        } else {
            // Scaling by the longest axis keeps the sphere large enough when the axes differ in
            // scale. Squared lengths are compared so that one root is enough: axis lengths 1, 3
            // and 2 give 1, 9 and 4, the root of 9 is 3, and a radius of 2 becomes 6.
            RwReal largest = RwV3dDotProduct(&ltm->right, &ltm->right);
            const RwReal up = RwV3dDotProduct(&ltm->up, &ltm->up);
            const RwReal at = RwV3dDotProduct(&ltm->at, &ltm->at);
            largest = up > largest ? up : largest;
            largest = at > largest ? at : largest;
            atomic->worldBoundingSphere.radius = atomic->boundingSphere.radius * RwSqrt(largest);
        }
        atomic->object.object.privateFlags &= ~rpATOMICPRIVATEWORLDBOUNDDIRTY;
    }
    return &atomic->worldBoundingSphere;
}

// Installed on the frame link by RpAtomicCreate. It only marks the world sphere stale; the
// transform waits until RpAtomicGetWorldBoundingSphere is asked for it. The cast relies on the
// frame link being the first member of RpAtomic.
RwObjectFrameLink *RpAtomicSyncCallBack(RwObjectFrameLink *object)
{
    auto *const atomic = reinterpret_cast<RpAtomic *>(object);
    if (atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE) {
        RpAtomicResyncInterpolatedSphere(atomic);
    }
    atomic->object.object.privateFlags |= rpATOMICPRIVATEWORLDBOUNDDIRTY;
    return object;
}

// The atomic's own pipeline takes precedence over the current default. Null reports that nothing
// was executed or that the pipeline failed, which RpAtomicInstance reads as a failed render.
RpAtomic *RpAtomicDefaultRenderCallBack(RpAtomic *atomic)
{
    RxPipeline *const pipeline = atomic->pipeline ? atomic->pipeline : RxPipelineGetGlobals()->currentAtomicPipeline;
    if (!pipeline) {
        return nullptr;  // no default pipeline exists until the world device module makes one
    }
    return RxPipelineExecute(pipeline, atomic, 1) ? atomic : nullptr;
}

// Makes the geometry native by rendering the atomic once and keeping the instance this leaves in
// the geometry's repEntry. It needs exactly one morph target; a geometry that is already native
// succeeds without rendering.
RwBool RpAtomicInstance(RpAtomic *atomic)
{
    RpGeometry *const geometry = atomic->geometry;
    if (!geometry || geometry->numMorphTargets != 1) {
        return 0;
    }
    if (geometry->flags & rpGEOMETRYNATIVE) {
        return 1;
    }
    // An earlier instance is dropped first, so a repEntry found after the render must come from
    // that render.
    if (geometry->repEntry) {
        RwResourcesFreeEntry(geometry->repEntry);
        geometry->repEntry = nullptr;
    }
    // Set only for the duration of this one render and cleared whether or not it succeeds, so
    // later renders are ordinary ones.
    geometry->flags |= rpGEOMETRYNATIVEINSTANCE;
    const RpAtomic *const rendered = atomic->renderCallBack(atomic);
    geometry->flags &= ~rpGEOMETRYNATIVEINSTANCE;
    // Only an instance that was built makes the geometry native: otherwise its data would be
    // given up with nothing holding it. A render can succeed without building one (a geometry
    // without meshes draws nothing).
    if (!rendered || (!geometry->repEntry && geometry->numVertices > 0)) {
        return 0;
    }
    // A geometry with no vertices also gets here without an instance, as it has no vertex data to
    // lose.
    geometry->flags |= rpGEOMETRYNATIVE;
    return 1;
}

// Null goes back to the platform's pipeline. The change reaches every atomic without a pipeline of
// its own at its next default render, since the callback looks the default up each time.
RxPipeline *RpAtomicSetDefaultPipeline(RxPipeline *pipeline)
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    globals->currentAtomicPipeline = pipeline ? pipeline : globals->platformAtomicPipeline;
    return globals->currentAtomicPipeline;
}

// Register before creating atomics: constructors run only in RpAtomicCreate, so an atomic that
// already exists would never have the new plug-in's data set up.
RwInt32 RpAtomicRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                               RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&atomicRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

// The plug-in has to be registered under the same id beforehand, the order
// rpAtomicPipelineClaimRegister follows.
RwInt32 RpAtomicRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                     RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&atomicRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpAtomicSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&atomicRegistry, pluginID, alwaysCB);
}

RwInt32 RpAtomicSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB)
{
    return RwPluginRegistrySetStreamClaimCallback(&atomicRegistry, pluginID, claimCB);
}

RwInt32 RpAtomicGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&atomicRegistry, pluginID);
}

// The atomic is not examined; the answer is 1 for any argument, null included.
RwBool RpAtomicValidatePlugins(const RpAtomic *) { return 1; }
