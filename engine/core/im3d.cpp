// The immediate-mode 3-D module (core module 0x40A): one batch at a time, transformed and
// rendered through the current pipelines.
#include "engine/core/im3d.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/pipeline.h"
#include "engine/core/pipeline_heap.h"

namespace {

constexpr RwUInt32 im3DModuleId = 0x40A;
// The batch stores its vertex count in 16 bits and indices are 16 bits wide, so a larger count
// would be cut short.
constexpr RwUInt32 maxVertices = 65535;
constexpr RwInt32 numSlots = 6;

// Slots in the order triangle list, triangle fan, triangle strip, line list, polyline, point
// list: the driver's render pipeline fills the first five.
struct Im3DModule {
    // The current pipelines are the ones that run; the defaults are what the driver built, kept so
    // that setting null can restore them and close can destroy them.
    RxPipeline *currentTransform;
    RxPipeline *currentRender[numSlots];
    RxPipeline *defaultTransform;
    RxPipeline *defaultRender[numSlots];
    RwImmediate3DTransformBatch batch;
};

RwInt32 moduleOffset = -1;
// Kept outside the module data because it is filled before ModuleOpen runs, and ModuleOpen clears
// that data.
RwImmediate3DDriverPipelines driverPipelines = {};

Im3DModule *Module() { return rwEngineModuleData<Im3DModule>(moduleOffset); }

// The slot of a primitive type, or -1.
RwInt32 SlotOf(RwPrimitiveType primType)
{
    switch (primType) {
    case rwPRIMTYPETRILIST:
        return 0;
    case rwPRIMTYPETRIFAN:
        return 1;
    case rwPRIMTYPETRISTRIP:
        return 2;
    case rwPRIMTYPELINELIST:
        return 3;
    case rwPRIMTYPEPOLYLINE:
        return 4;
    case rwPRIMTYPEPOINTLIST:
        return 5;
    default:
        return -1;
    }
}

void *ModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    moduleOffset = offset;
    Im3DModule *const module = Module();
    // Cleared first so that a pipeline the driver does not supply stays null, which ModuleClose
    // tests.
    std::memset(static_cast<void *>(module), 0, sizeof(Im3DModule));
    if (driverPipelines.transformCreate && !driverPipelines.transformCreate(&module->defaultTransform)) {
        return nullptr;
    }
    if (driverPipelines.renderCreate && !driverPipelines.renderCreate(module->defaultRender)) {
        // The transform pipeline may already exist here, so it is undone before the open fails.
        if (driverPipelines.transformDestroy) {
            driverPipelines.transformDestroy(&module->defaultTransform);
        }
        std::memset(static_cast<void *>(module), 0, sizeof(Im3DModule));
        return nullptr;
    }
    module->currentTransform = module->defaultTransform;
    std::memcpy(module->currentRender, module->defaultRender, sizeof module->currentRender);
    return instance;
}

// Destroys only the defaults; a pipeline that a caller set as current remains the caller's to
// destroy.
void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    Im3DModule *const module = Module();
    // The first slot stands for the whole set, which the driver creates and destroys in one call.
    if (driverPipelines.renderDestroy && module->defaultRender[0]) {
        driverPipelines.renderDestroy(module->defaultRender);
    }
    if (driverPipelines.transformDestroy && module->defaultTransform) {
        driverPipelines.transformDestroy(&module->defaultTransform);
    }
    std::memset(static_cast<void *>(module), 0, sizeof(Im3DModule));
    return instance;
}

// Fills the packet inside the open batch and runs the slot's pipeline on it. Each call overwrites
// the previous packet, while the batch stays open for further renders.
RwBool Render(RwPrimitiveType primType, RwUInt16 *indices, RwUInt32 numIndices)
{
    RwImmediate3DTransformBatch &batch = Module()->batch;
    if (!batch.objVerts) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DNOTACTIVE));
        return 0;
    }
    batch.render.primType = primType;
    batch.render.indices = indices;
    batch.render.numIndices = numIndices;
    const RwInt32 slot = SlotOf(primType);
    // Slot 5, the point list, has a place in the module but lies beyond the driver's five, so it
    // ends in the same error as an unknown type.
    batch.render.pipeline = slot >= 0 && slot < rwIM3DNUMRENDERSLOTS ? Module()->currentRender[slot] : nullptr;
    if (slot < 0 || slot >= rwIM3DNUMRENDERSLOTS) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DPRIMTYPE));
        return 0;
    }
    return RxPipelineExecute(batch.render.pipeline, &batch.render, 0) ? 1 : 0;
}

}  // namespace

RwInt32 rwIm3DModuleRegister()
{
    // The old functions are forgotten at registration, so the driver must install its own after
    // this and before the module opens.
    driverPipelines = {};
    return RwEngineRegisterPlugin(sizeof(Im3DModule), im3DModuleId, ModuleOpen, ModuleClose);
}

void RwImmediate3DSetDriverPipelines(const RwImmediate3DDriverPipelines *functions)
{
    driverPipelines = functions ? *functions : RwImmediate3DDriverPipelines{};
}

RwImmediate3DVertex *RwImmediate3DTransform(RwImmediate3DVertex *vertices, RwUInt32 count, const RwMatrix *ltm,
                                            RwUInt32 flags)
{
    // Refused before the batch is touched, so one already open stays as it was.
    if (count > maxVertices) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DTOOMANYVERTICES, count));
        return nullptr;
    }
    RwImmediate3DTransformBatch &batch = Module()->batch;
    batch.numVerts = static_cast<RwUInt16>(count);
    // Pointers are kept, not copies: the vertices and the matrix must stay valid until
    // RwImmediate3DEnd or the next transform. A batch still open is simply replaced.
    batch.objVerts = vertices;
    batch.stride = sizeof(RwImmediate3DVertex);
    batch.ltm = ltm;
    batch.flags = flags | rwIM3DVERTEXXYZ | rwIM3DVERTEXRGBA;
    batch.render = {};
    if (!RxPipelineExecute(Module()->currentTransform, &batch, 1)) {
        // Nothing renders from a batch its transform refused.
        std::memset(static_cast<void *>(&batch), 0, sizeof batch);
        return nullptr;
    }
    return vertices;
}

RwBool RwImmediate3DRenderPrimitive(RwPrimitiveType primType)
{
    // Null indices mark the draw as not indexed, and the index count carries the vertex count
    // instead.
    return Render(primType, nullptr, Module()->batch.numVerts);
}

RwBool RwImmediate3DRenderIndexedPrimitive(RwPrimitiveType primType, RwUInt16 *indices, RwInt32 numIndices)
{
    const RwImmediate3DTransformBatch &batch = Module()->batch;
    if (!batch.objVerts) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DNOTACTIVE));
        return 0;
    }
    if (numIndices < 0 || (numIndices > 0 && !indices)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT));
        return 0;
    }
    // Lists lose an incomplete last primitive: 7 line indices become 6, and 8 triangle indices
    // become 6. Fans, strips and polylines pass unchanged. Only the indices that remain are
    // checked below, against the batch's vertex count, so 4 vertices admit 0 to 3.
    RwUInt32 count = static_cast<RwUInt32>(numIndices);
    if (primType == rwPRIMTYPELINELIST) {
        count &= ~1u;
    } else if (primType == rwPRIMTYPETRILIST) {
        count -= count % 3;
    }
    // The nodes read the caller's vertices through these indices.
    for (RwUInt32 i = 0; i < count; ++i) {
        if (indices[i] >= batch.numVerts) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, i));
            return 0;
        }
    }
    return Render(primType, indices, count);
}

// Goes through the indexed path, which checks the three indices against the batch. The early test
// for an open batch avoids a heap allocation for a call that must fail.
RwBool RwImmediate3DRenderTriangle(RwUInt16 vert1, RwUInt16 vert2, RwUInt16 vert3)
{
    if (!Module()->batch.objVerts) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DNOTACTIVE));
        return 0;
    }
    auto *const indices = static_cast<RwUInt16 *>(RxHeapAlloc(RxHeapGetGlobalHeap(), 3 * sizeof(RwUInt16)));
    if (!indices) {
        return 0;
    }
    indices[0] = vert1;
    indices[1] = vert2;
    indices[2] = vert3;
    const RwBool result = RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, indices, 3);
    RxHeapFree(RxHeapGetGlobalHeap(), indices);
    return result;
}

RwBool RwImmediate3DRenderLine(RwUInt16 vert1, RwUInt16 vert2)
{
    if (!Module()->batch.objVerts) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DNOTACTIVE));
        return 0;
    }
    auto *const indices = static_cast<RwUInt16 *>(RxHeapAlloc(RxHeapGetGlobalHeap(), 2 * sizeof(RwUInt16)));
    if (!indices) {
        return 0;
    }
    indices[0] = vert1;
    indices[1] = vert2;
    const RwBool result = RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPELINELIST, indices, 2);
    RxHeapFree(RxHeapGetGlobalHeap(), indices);
    return result;
}

RwBool RwImmediate3DEnd()
{
    RwImmediate3DTransformBatch &batch = Module()->batch;
    if (!batch.objVerts) {
        return 0;
    }
    // Zeroing the vertex pointer is what closes the batch; the caller's vertices are not freed.
    std::memset(static_cast<void *>(&batch), 0, sizeof batch);
    return 1;
}

// The address is returned even with no batch open, so a reader tests objVerts first.
RwImmediate3DTransformBatch *RwImmediate3DGetTransformBatch() { return &Module()->batch; }

RxPipeline *RwImmediate3DGetTransformPipeline() { return Module()->currentTransform; }

RxPipeline *RwImmediate3DSetTransformPipeline(RxPipeline *pipeline)
{
    Im3DModule *const module = Module();
    // The choice lasts beyond the batch, since RwImmediate3DEnd clears only the batch.
    module->currentTransform = pipeline ? pipeline : module->defaultTransform;
    return module->currentTransform;
}

RxPipeline *RwImmediate3DGetRenderPipeline(RwPrimitiveType primType)
{
    const RwInt32 slot = SlotOf(primType);
    if (slot < 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DPRIMTYPE));
        return nullptr;
    }
    return Module()->currentRender[slot];
}

RxPipeline *RwImmediate3DSetRenderPipeline(RxPipeline *pipeline, RwPrimitiveType primType)
{
    const RwInt32 slot = SlotOf(primType);
    if (slot < 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORIM3DPRIMTYPE));
        return nullptr;
    }
    Im3DModule *const module = Module();
    module->currentRender[slot] = pipeline ? pipeline : module->defaultRender[slot];
    return module->currentRender[slot];
}
