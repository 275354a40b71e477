// Skinned atomics on Direct3D 9: the plain and material-effects skin pipelines (one node each),
// the instance layout of a skinned geometry (bind pose with blend weights and register-offset
// blend indices for the vertex-shader path; positions and normals rewritten by the processor
// every frame for the software path), and the node body that draws through a generated vertex
// shader when the device and the bone count allow it and through the fixed-function renderer
// otherwise.
#include <algorithm>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/pipeline.h"
#include "engine/core/resources.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/all_in_one.h"
#include "engine/world/atomic.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/material.h"
#include "engine/world/matfx.h"
#include "engine/world/mesh.h"
#include "engine/world/skin.h"
#include "engine/world/vertex_encode.h"
#include "engine/world/world_device.h"

namespace {

RpSkinD3D9Limits limits = {};
float staging[256][4];
float collected[256][4];

bool HardwareTnL() { return (rwD3D9Device.caps.devCaps & gfx::DEVCAPS_HWTRANSFORMANDLIGHT) != 0; }

void ReadLimits()
{
    const gfx::Caps &caps = rwD3D9Device.caps;
    limits.hardwareTL = HardwareTnL();
    limits.vertexShaders = limits.hardwareTL && (caps.vertexShaderVersion & 0xFFFF) >= 0x0101 &&
                           (caps.pixelShaderVersion & 0xFFFF) >= 0x0101;
    limits.maxConstants = limits.vertexShaders ? caps.maxVertexShaderConst : 0;
    limits.maxBones = limits.vertexShaders && limits.maxConstants >= 12 ? (limits.maxConstants - 12) / 3 : 0;
}

RpSkinD3D9NodeData *DataOf(RxPipelineNode *node) { return static_cast<RpSkinD3D9NodeData *>(node->privateData); }

RwUInt32 BonesNeeded(const RpSkin *skin) { return RpSkinIsSplit(skin) ? skin->split.boneLimit : skin->numBoneIds; }

bool StreamOffsets() { return (rwD3D9Device.caps.devCaps2 & gfx::DEVCAPS2_STREAMOFFSET) != 0; }

// Whether software blending writes into the instance's pooled stream rather than into dynamic
// memory: a skin a vertex shader could take, a device without hardware transform (its dynamic
// buffers live in system memory anyway), or a bump-mapped material (its per-vertex offsets are
// written into the pooled stream).
bool SoftwareTarget(const RpD3D9InstanceHeader *instance, const RpSkin *skin)
{
    if (limits.vertexShaders && BonesNeeded(skin) <= limits.maxBones) {
        return true;
    }
    if (!HardwareTnL()) {
        return true;
    }
    const RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(const_cast<RpD3D9InstanceHeader *>(instance));
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        if (meshes[m].material) {
            const RwUInt32 effect = RpMaterialEffectsGetEffects(meshes[m].material);
            if (effect == rpMATFXEFFECTBUMPMAP || effect == rpMATFXEFFECTBUMPENVMAP) {
                return true;
            }
        }
    }
    return false;
}

// A stream whose buffer is taken from the rotating dynamic buffers each frame: the instance
// neither owns nor releases it.
bool NotOwned(const RpD3D9VertexStream &stream) { return !stream.managed && stream.dynamicLock; }

// A dynamic buffer of the instance's own (lost with the device, refilled through the
// re-instance list).
bool OwnDynamic(const RpD3D9VertexStream &stream)
{
    return stream.vertexBuffer && !stream.managed && !stream.dynamicLock;
}

void ReleaseStreams(RpD3D9InstanceHeader *instance)
{
    for (RpD3D9VertexStream &stream : instance->vertexStream) {
        if (stream.vertexBuffer && stream.managed) {
            RwD3D9DestroyVertexBuffer(stream.stride, stream.stride * instance->totalNumVertex, stream.vertexBuffer,
                                      stream.offset);
        } else if (OwnDynamic(stream)) {
            RwD3D9DynamicVertexBufferDestroy(stream.vertexBuffer);
        }
        stream = RpD3D9VertexStream{};
    }
}

// Whether this atomic's skin can be drawn by a vertex shader: a device that can, a hierarchy
// whose nodes cover every bone the vertices name, and bones that fit the constant registers.
bool WantsVertexShader(const RpAtomic *atomic, const RpSkin *skin)
{
    const RpHAnimHierarchy *const hierarchy = RpSkinAtomicGetHAnimHierarchy(atomic);
    return hierarchy && skin->vertexBoneWeights &&
           skin->numVertices == static_cast<RwUInt32>(atomic->geometry->numVertices) && limits.vertexShaders &&
           BonesNeeded(skin) <= limits.maxBones &&
           rpSkinCheckBones(skin, static_cast<RwUInt32>(std::max(hierarchy->numNodes, 0)));
}

// Whether software blending runs for this atomic: a hierarchy whose nodes cover every bone
// the vertices name. Without it the bind pose is drawn as instanced.
bool BlendRuns(const RpSkin *skin, const RpHAnimHierarchy *hierarchy)
{
    return skin && hierarchy && rpSkinCheckBones(skin, static_cast<RwUInt32>(std::max(hierarchy->numNodes, 0)));
}

RwUInt32 WeightType(RwUInt32 w)
{
    const RwUInt32 d = rwD3D9Device.caps.declTypes;
    if (w == 2 || (w == 3 && (d & gfx::DTCAPS_DEC3N))) {
        if (w == 3) {
            return gfx::DECLTYPE_DEC3N;
        }
        if (d & gfx::DTCAPS_USHORT2N) {
            return gfx::DECLTYPE_USHORT2N;
        }
        if (d & gfx::DTCAPS_SHORT2N) {
            return gfx::DECLTYPE_SHORT2N;
        }
        if (d & gfx::DTCAPS_DEC3N) {
            return gfx::DECLTYPE_DEC3N;
        }
        return (d & gfx::DTCAPS_UBYTE4N) ? gfx::DECLTYPE_UBYTE4N : gfx::DECLTYPE_D3DCOLOR;
    }
    if (d & gfx::DTCAPS_USHORT4N) {
        return gfx::DECLTYPE_USHORT4N;
    }
    if (d & gfx::DTCAPS_SHORT4N) {
        return gfx::DECLTYPE_SHORT4N;
    }
    return (d & gfx::DTCAPS_UBYTE4N) ? gfx::DECLTYPE_UBYTE4N : gfx::DECLTYPE_D3DCOLOR;
}

RwUInt32 IndexType(RwUInt32 w)
{
    if (w < 3) {
        return gfx::DECLTYPE_SHORT2;
    }
    return (rwD3D9Device.caps.declTypes & gfx::DTCAPS_UBYTE4) ? gfx::DECLTYPE_UBYTE4 : gfx::DECLTYPE_SHORT4;
}

struct Place {
    bool present = false;
    RwUInt32 offset = 0, type = 0;
};

Place Find(const gfx::VertexElement *elements, RwUInt32 usage, RwUInt32 index)
{
    Place p;
    for (const gfx::VertexElement *e = elements; e->stream != 0xFF; ++e) {
        if (e->usage == usage && e->usageIndex == index) {
            p.present = true;
            p.offset = e->offset;
            p.type = e->type;
            break;
        }
    }
    return p;
}

// The 256-entry table of register offsets the blend indices are written through.
// A split skin whose first bone's slot is past the hierarchy's nodes has that slot set to 0 in
// the skin itself.
void BuildRemap(RpSkin *skin, const RpHAnimHierarchy *hierarchy, RwUInt8 remap[256])
{
    std::memset(remap, 0, 256);
    const RwUInt32 nodes = hierarchy ? static_cast<RwUInt32>(std::max(hierarchy->numNodes, 0)) : skin->numBones;
    const RwUInt32 bones = std::min<RwUInt32>(nodes, 256);
    if (RpSkinIsSplit(skin)) {
        if (skin->numBones > 0 && skin->split.matrixRemapIndices[0] >= nodes) {
            skin->split.matrixRemapIndices[0] = 0;
        }
        for (RwUInt32 b = 0; b < bones && b < skin->numBones; ++b) {
            const RwUInt8 slot = skin->split.matrixRemapIndices[b];
            if (slot != 0xFF) {
                remap[b] = static_cast<RwUInt8>(3 * slot);
            }
        }
    } else if (limits.maxBones < nodes) {
        for (RwUInt32 k = 0; k < skin->numBoneIds; ++k) {
            remap[skin->boneIds[k]] = static_cast<RwUInt8>(3 * k);
        }
    } else {
        for (RwUInt32 b = 0; b < bones; ++b) {
            remap[b] = static_cast<RwUInt8>(3 * b);
        }
    }
}

// What the skin's instance data adds to the common instancing: the path the skin takes, the
// layout for it and every element written.
RwBool SkinInstanceCallback(void *object, RpD3D9InstanceHeader *instance, RwBool reinstance)
{
    auto *const atomic = static_cast<RpAtomic *>(object);
    RpGeometry *const geometry = atomic->geometry;
    RpSkin *const skin = RpSkinGeometryGetSkin(geometry);
    RpHAnimHierarchy *const hierarchy = RpSkinAtomicGetHAnimHierarchy(atomic);
    if (reinstance) {
        return RpSkinD3D9ReinstanceCallback(atomic, instance, hierarchy, geometry->lockedSinceLastInst);
    }
    instance->totalNumVertex = static_cast<RwUInt32>(geometry->numVertices);
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        if (meshes[m].minVert + meshes[m].numVertices > instance->totalNumVertex) {
            return 0;
        }
    }
    if (skin) {
        skin->bonesNeeded = BonesNeeded(skin);
        skin->useVertexShader = WantsVertexShader(atomic, skin) ? 1 : 0;
    }
    // A first instancing: the streams are still empty.
    instance->vertexStream[0] = RpD3D9VertexStream{};
    instance->vertexStream[1] = RpD3D9VertexStream{};
    instance->vertexDeclaration = nullptr;
    if (!RpSkinD3D9InstanceCallback(atomic, instance, BlendRuns(skin, hierarchy))) {
        return 0;
    }
    return RpSkinD3D9ReinstanceCallback(atomic, instance, hierarchy, rpGEOMETRYLOCKALL);
}

// Blends positions and normals into stream 0: the pooled stream when the skin blends into
// the instance, else a range of the rotating dynamic buffers (or the stream's own dynamic
// buffer) taken for this frame. Lays the instance out again when the target changed.
void BlendInSoftware(RpAtomic *atomic, RpD3D9InstanceHeader *instance, const RpSkin *skin, RpHAnimHierarchy *hierarchy)
{
    RpGeometry *const geometry = atomic->geometry;
    RpD3D9VertexStream &stream = instance->vertexStream[0];
    const RwUInt32 n = instance->totalNumVertex;
    void *data = nullptr;
    gfx::VertexBuffer *locked = nullptr;
    bool rotating = false;
    if (SoftwareTarget(instance, skin)) {
        if (!stream.managed) {
            if (!RpSkinD3D9InstanceCallback(atomic, instance, 1)) {
                return;
            }
            geometry->lockedSinceLastInst = rpGEOMETRYLOCKALL;
        }
        if (!stream.vertexBuffer ||
            gfx::Failed(stream.vertexBuffer->Lock(stream.offset, stream.stride * n, &data, gfx::LOCK_NOSYSLOCK))) {
            return;
        }
        locked = stream.vertexBuffer;
    } else {
        if (stream.managed) {
            if (!RpSkinD3D9InstanceCallback(atomic, instance, 1)) {
                return;
            }
            geometry->lockedSinceLastInst = rpGEOMETRYLOCKALL;
        }
        if (!stream.vertexBuffer || stream.offset != 0 || NotOwned(stream)) {
            RwUInt32 baseIndex = 0;
            gfx::VertexBuffer *buffer = nullptr;
            if (!RwD3D9DynamicVertexBufferLock(stream.stride, n, &buffer, &data, &baseIndex)) {
                return;
            }
            stream.vertexBuffer = buffer;
            stream.offset = stream.stride * baseIndex;
            stream.managed = 0;
            stream.dynamicLock = 1;
            if (!instance->useOffsets) {
                RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
                for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
                    meshes[m].baseIndex = baseIndex + meshes[m].minVert;
                }
            }
            rotating = true;
        } else if (gfx::Failed(stream.vertexBuffer->Lock(0, stream.stride * n, &data,
                                                         gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK))) {
            return;
        }
        locked = stream.vertexBuffer;
        // Whatever else stream 0 holds was discarded with it: written again this frame.
        geometry->lockedSinceLastInst = static_cast<RwUInt16>(geometry->lockedSinceLastInst | stream.geometryFlags);
    }
    gfx::VertexElement elements[gfx::kMaxVertexElements + 1];
    RwUInt32 count = gfx::kMaxVertexElements + 1;
    if (gfx::Succeeded(instance->vertexDeclaration->GetDeclaration(elements, &count)) && count > 0) {
        elements[count - 1] = gfx::kDeclEnd;
        // Only stream 0's elements: the blend writes there.
        for (RwUInt32 i = 0; i + 1 < count; ++i) {
            if (elements[i].stream != 0) {
                elements[i].usage = 0xFF;
            }
        }
        auto *const base = static_cast<RwUInt8 *>(data);
        const Place position = Find(elements, gfx::DECLUSAGE_POSITION, 0);
        const Place normal = Find(elements, gfx::DECLUSAGE_NORMAL, 0);
        if (position.present && position.type == gfx::DECLTYPE_FLOAT3) {
            rpSkinBlend(atomic, skin, hierarchy, base + position.offset,
                        normal.present && normal.type == gfx::DECLTYPE_FLOAT3 ? base + normal.offset : nullptr,
                        stream.stride);
        }
    }
    if (rotating) {
        RwD3D9DynamicVertexBufferUnlock(locked);
    } else {
        locked->Unlock();
    }
}

void DrawFixedFunction(RpSkinD3D9NodeData *data, RpAtomic *atomic, RwResourceEntry *entry)
{
    if (data->lightingCallback) {
        data->lightingCallback(atomic);
    }
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    const RwMatrix *const world = frame ? RwFrameGetWorldMatrix(frame) : nullptr;
    RwD3D9SetTransformWorld(world);
    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(gfx::RS_LIGHTING, &lighting);
    bool normalize = false;
    if (lighting) {
        if (HardwareTnL()) {
            normalize = true;
        } else if (world && !(world->flags & 0x20001)) {
            for (const RwV3d *v : {&world->right, &world->up, &world->at}) {
                const RwReal l = v->x * v->x + v->y * v->y + v->z * v->z;
                if (l <= 0.9f || l > 1.1f) {
                    normalize = true;
                }
            }
        }
    }
    RwD3D9SetRenderState(gfx::RS_NORMALIZENORMALS, normalize ? 1 : 0);
    if (data->renderCallback) {
        data->renderCallback(entry, atomic, rpD3D9RENDERATOMIC, atomic->geometry->flags);
    }
}

void UploadBones(const RpSkin *skin, const RpHAnimHierarchy *hierarchy, RwUInt32 meshIndex, RwUInt32 base,
                 RwUInt32 *rememberedBase)
{
    const float(*palette)[4] = reinterpret_cast<const float(*)[4]>(RpSkinGetMatrixPalette());
    const RwUInt32 nodes = std::min<RwUInt32>(static_cast<RwUInt32>(std::max(hierarchy->numNodes, 0)), 256);
    if (RpSkinIsSplit(skin)) {
        if (meshIndex >= skin->split.numMeshes) {
            return;
        }
        const RwUInt32 first = skin->split.meshRLECount[2 * meshIndex];
        const RwUInt32 runs = skin->split.meshRLECount[2 * meshIndex + 1];
        for (RwUInt32 r = first; r < first + runs && r < skin->split.numRLE; ++r) {
            const RwUInt32 b0 = skin->split.meshRLE[2 * r], nb = skin->split.meshRLE[2 * r + 1];
            for (RwUInt32 b = b0; b < b0 + nb && b < nodes; ++b) {
                const RwUInt8 slot = skin->split.matrixRemapIndices[b];
                if (slot != 0xFF) {
                    RwD3D9SetVertexShaderConstant(base + 3 * slot, palette[3 * b], 3);
                }
            }
        }
        return;
    }
    if (base == *rememberedBase) {
        return;
    }
    *rememberedBase = base;
    if (limits.maxBones < nodes || skin->numBoneIds < nodes) {
        const bool packed = limits.maxBones < nodes;
        for (RwUInt32 k = 0; k < skin->numBoneIds;) {
            RwUInt32 end = k + 1;
            while (end < skin->numBoneIds && skin->boneIds[end] == skin->boneIds[end - 1] + 1) {
                ++end;
            }
            const RwUInt32 first = skin->boneIds[k];
            RwD3D9SetVertexShaderConstant(base + 3 * (packed ? k : first), palette[3 * first], 3 * (end - k));
            k = end;
        }
    } else {
        RwD3D9SetVertexShaderConstant(base, palette[0], 3 * nodes);
    }
}

RwBool NodeInit(RxPipelineNode *node, bool matfx)
{
    RpSkinD3D9NodeData *const data = DataOf(node);
    std::memset(data, 0, sizeof(*data));
    data->renderCallback = matfx ? RpMaterialEffectsD3D9RenderCallback : RpD3D9DefaultRenderCallback;
    data->lightingCallback = RpD3D9AtomicLightingCallback;
    if (limits.vertexShaders) {
        data->keyBuildCallback = RpSkinD3D9VertexShaderKeyBuild;
        data->setLightsCallback = RpD3D9VertexShaderSetLights;
        data->getShaderCallback = matfx ? RpSkinD3D9MatFXGetShader : RpD3D9VertexShaderGetShaderCallback;
        data->meshRenderCallback = matfx ? RpSkinD3D9MatFXMeshRender : RpD3D9VertexShaderMeshRenderCallback;
        data->endCallback = RpD3D9VertexShaderEndCallback;
    }
    return 1;
}

RwBool PlainNodeInit(RxPipelineNode *node) { return NodeInit(node, false); }
RwBool MatFXNodeInit(RxPipelineNode *node) { return NodeInit(node, true); }

RxNodeDefinition MakeDefinition(RwBool (*init)(RxPipelineNode *))
{
    RxNodeDefinition d = {};
    d.name = "nodeD3D9SkinAtomicAllInOne.csl";
    d.body = RpSkinD3D9AtomicNodeBody;
    d.pipelineNodeInit = init;
    d.pipelineNodePrivateDataSize = sizeof(RpSkinD3D9NodeData);
    return d;
}

RxNodeDefinition plainDefinition = MakeDefinition(PlainNodeInit);
RxNodeDefinition matfxDefinition = MakeDefinition(MatFXNodeInit);

RxPipeline *CreatePipeline(RxNodeDefinition *definition)
{
    RxPipeline *const pipeline = RxPipelineCreate();
    if (!pipeline) {
        return nullptr;
    }
    pipeline->pluginId = rwID_SKINPLUGIN;
    if (!RxPipelineLock(pipeline) || !RxLockedPipeAddFragment(pipeline, nullptr, definition, nullptr) ||
        !RxPipelineUnlock(pipeline)) {
        RxPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

}  // namespace

// Lays a skinned geometry out for the path its skin takes; `blends` says whether software
// blending writes stream 0 each frame (a hierarchy that covers the skin's bones). Stream 0 is dynamic (a second, pooled stream holding
// the rest) when the geometry's usage flags ask for elements rewritten at run time on a device
// with hardware transform, or when software blending writes into dynamic memory; otherwise one
// pooled stream holds everything. Leaves the elements unwritten.
RwBool RpSkinD3D9InstanceCallback(RpAtomic *atomic, RpD3D9InstanceHeader *instance, RwBool blends)
{
    RpGeometry *const geometry = atomic->geometry;
    RpSkin *const skin = RpSkinGeometryGetSkin(geometry);
    ReleaseStreams(instance);
    if (instance->vertexDeclaration) {
        RwD3D9DeleteVertexDeclaration(instance->vertexDeclaration);
        instance->vertexDeclaration = nullptr;
    }
    const bool shader = skin && skin->useVertexShader;
    const RwUInt32 usage = RpD3D9GeometryGetUsageFlags(geometry);
    // A skin blended in software follows its blend target alone (a pooled stream 0 blended
    // into, or a dynamic one), so the blend never finds the other layout and lays out again.
    const bool blendsInSoftware = skin && !shader && blends;
    const bool dynamic = blendsInSoftware ? !SoftwareTarget(instance, skin) : ((usage & 0xFFF) && HardwareTnL());
    RwUInt32 numStreams = dynamic ? 2 : 1;
    const RwUInt32 supported = rpD3D9SupportedDeclTypes();
    RpD3D9DeclarationBuilder declaration(instance, numStreams);
    auto add = [&](RwUInt32 type, RwUInt32 usageCode, RwUInt32 index, RwUInt32 bit, bool inDynamic) {
        declaration.Add(type, usageCode, index, bit, inDynamic);
    };
    // Software blending rewrites positions and normals: with a dynamic stream they live there.
    const bool blended = !shader;
    const RwUInt32 normalType = shader && (supported & gfx::DTCAPS_DEC3N) ? gfx::DECLTYPE_DEC3N : gfx::DECLTYPE_FLOAT3;
    add(gfx::DECLTYPE_FLOAT3, gfx::DECLUSAGE_POSITION, 0, rpD3D9USAGEPOSITIONS,
        blended || (usage & rpD3D9USAGEPOSITIONS));
    if (geometry->flags & rpGEOMETRYNORMALS) {
        add(normalType, gfx::DECLUSAGE_NORMAL, 0, rpD3D9USAGENORMALS, blended || (usage & rpD3D9USAGENORMALS));
    }
    if (shader && (usage & rpD3D9USAGETANGENT) && geometry->numTexCoordSets > 0) {
        add(normalType, gfx::DECLUSAGE_TANGENT, 0, 0, (usage & 0xFF2) != 0);
    }
    if (geometry->flags & rpGEOMETRYPRELIT) {
        add(gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_COLOR, 0, rpD3D9USAGEPRELIGHT, (usage & rpD3D9USAGEPRELIGHT) != 0);
    }
    for (RwInt32 set = 0; set < geometry->numTexCoordSets; ++set) {
        const RwUInt32 type = shader ? RpD3D9FindTexCoordDeclType(geometry->texCoords[set], geometry->numVertices)
                                     : static_cast<RwUInt32>(gfx::DECLTYPE_FLOAT2);
        const RwUInt32 bit = 0x10u << set;
        add(type, gfx::DECLUSAGE_TEXCOORD, static_cast<RwUInt32>(set), bit, (usage & bit) != 0);
    }
    if (shader) {
        const RwUInt32 w = skin->maxNumWeightsForVertex;
        if (w > 1) {
            add(WeightType(w), gfx::DECLUSAGE_BLENDWEIGHT, 0, 0, false);
        }
        add(IndexType(w), gfx::DECLUSAGE_BLENDINDICES, 0, 0, false);
    }
    if (!declaration.Finish()) {
        return 0;
    }
    numStreams = declaration.GetNumStreams();
    const RwUInt32 count = instance->totalNumVertex;
    if (count == 0) {
        return 0;
    }
    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    for (RwUInt32 s = 0; s < numStreams; ++s) {
        RpD3D9VertexStream &stream = instance->vertexStream[s];
        const bool pooled = !dynamic || s > 0;
        if (pooled && (!dynamic || StreamOffsets())) {
            if (!RwD3D9CreateVertexBuffer(stream.stride, stream.stride * count, &stream.vertexBuffer, &stream.offset)) {
                return 0;
            }
            stream.managed = 1;
        } else if (blendsInSoftware && (StreamOffsets() || numStreams == 1)) {
            // Filled from the rotating dynamic buffers every frame by the blend (which only
            // runs with a hierarchy that covers the bones: else the bind pose needs a buffer of
            // its own).
            stream.managed = 0;
            stream.dynamicLock = 1;
        } else {
            stream.offset = 0;
            if (!RwD3D9DynamicVertexBufferCreate(stream.stride * count, &stream.vertexBuffer)) {
                return 0;
            }
            stream.managed = 0;
        }
    }
    if (numStreams == 2) {
        instance->useOffsets = StreamOffsets() ? 1 : 0;
        for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
            meshes[m].baseIndex = meshes[m].minVert;
        }
    } else {
        const RpD3D9VertexStream &stream = instance->vertexStream[0];
        instance->useOffsets = 0;
        for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
            meshes[m].baseIndex = stream.offset / stream.stride + meshes[m].minVert;
        }
    }
    if (dynamic) {
        // Dynamic buffers do not survive a lost device: the restore marks the geometry for a
        // full rewrite.
        RpD3D9ReinstanceListAdd(geometry);
    }
    return 1;
}

// Writes the vertex elements the lock flags name (0xFFF: everything) into the streams holding
// them; the hierarchy decides the blend indices' registers. A stream with a dynamic buffer of
// its own is written whole (its lock discards the rest), so every element in it is written; a
// stream with no buffer yet (filled from the rotating buffers each frame) is skipped.
RwBool RpSkinD3D9ReinstanceCallback(RpAtomic *atomic, RpD3D9InstanceHeader *instance, RpHAnimHierarchy *hierarchy,
                                    RwUInt32 mask)
{
    RpGeometry *const geometry = atomic->geometry;
    RpSkin *const skin = RpSkinGeometryGetSkin(geometry);
    gfx::VertexElement all[gfx::kMaxVertexElements + 1];
    RwUInt32 count = gfx::kMaxVertexElements + 1;
    if (!instance->vertexDeclaration || gfx::Failed(instance->vertexDeclaration->GetDeclaration(all, &count)) ||
        count == 0) {
        return 0;
    }
    all[count - 1] = gfx::kDeclEnd;
    const RwInt32 n = static_cast<RwInt32>(instance->totalNumVertex);
    const RpMorphTarget &target = geometry->morphTarget[0];
    bool ok = true;
    for (RwUInt32 s = 0; s < 2; ++s) {
        RpD3D9VertexStream &stream = instance->vertexStream[s];
        if (!stream.vertexBuffer || (mask != rpGEOMETRYLOCKALL && !(stream.geometryFlags & mask))) {
            continue;
        }
        // This stream's elements alone, at their offsets in it.
        gfx::VertexElement elements[gfx::kMaxVertexElements + 1];
        RwUInt32 k = 0;
        for (RwUInt32 i = 0; i + 1 < count; ++i) {
            if (all[i].stream == s) {
                elements[k++] = all[i];
            }
        }
        elements[k] = gfx::kDeclEnd;
        if (k == 0) {
            continue;
        }
        RwUInt32 m = mask;
        void *data = nullptr;
        gfx::Result locked;
        if (OwnDynamic(stream) && stream.offset == 0) {
            locked = stream.vertexBuffer->Lock(0, stream.stride * instance->totalNumVertex, &data,
                                               gfx::LOCK_DISCARD | gfx::LOCK_NOSYSLOCK);
            m |= stream.geometryFlags;
        } else {
            // Pooled space, or a range of a rotating buffer the blend has just filled: the rest
            // of the buffer belongs to others.
            locked = stream.vertexBuffer->Lock(stream.offset, stream.stride * instance->totalNumVertex, &data,
                                               gfx::LOCK_NOSYSLOCK);
        }
        if (gfx::Failed(locked)) {
            ok = false;
            continue;
        }
        auto *const base = static_cast<RwUInt8 *>(data);
        const Place position = Find(elements, gfx::DECLUSAGE_POSITION, 0);
        if ((m & rpGEOMETRYLOCKVERTICES) && position.present && target.verts) {
            RpD3D9WriteVectors(position.type, base + position.offset, target.verts, n, stream.stride);
        }
        const Place normal = Find(elements, gfx::DECLUSAGE_NORMAL, 0);
        if ((m & rpGEOMETRYLOCKNORMALS) && normal.present && target.normals) {
            RpD3D9WriteVectors(normal.type, base + normal.offset, target.normals, n, stream.stride);
        }
        if (skin && skin->useVertexShader && mask == rpGEOMETRYLOCKALL) {
            const RwUInt32 w = skin->maxNumWeightsForVertex;
            const Place weights = Find(elements, gfx::DECLUSAGE_BLENDWEIGHT, 0);
            if (w > 1 && weights.present) {
                // A first weight above one would throw the vertex past its bone: the skin
                // keeps the corrected weights.
                for (RwUInt32 v = 0; v < skin->numVertices; ++v) {
                    RwReal *const wv = &skin->vertexBoneWeights[4 * size_t(v)];
                    if (wv[0] > 1.0f) {
                        wv[0] = 1.0f;
                        wv[1] = wv[2] = wv[3] = 0.0f;
                    }
                }
                RpD3D9WriteWeights(weights.type, base + weights.offset, skin->vertexBoneWeights, n, stream.stride);
            }
            const Place indices = Find(elements, gfx::DECLUSAGE_BLENDINDICES, 0);
            if (indices.present) {
                RwUInt8 remap[256];
                BuildRemap(skin, hierarchy, remap);
                RpD3D9WriteRemappedBlendIndices(indices.type, base + indices.offset,
                                                reinterpret_cast<const RwUInt8 *>(skin->vertexBoneIndices), remap, n,
                                                stream.stride);
            }
        }
        const Place tangent = Find(elements, gfx::DECLUSAGE_TANGENT, 0);
        if (tangent.present && (m & 0xFF2) && geometry->numTexCoordSets > 0) {
            RpD3D9WriteTangents(tangent.type, base + tangent.offset, target.verts, target.normals, nullptr,
                                geometry->texCoords[0], instance, stream.stride);
        }
        for (RwInt32 set = 0; set < geometry->numTexCoordSets; ++set) {
            const Place tex = Find(elements, gfx::DECLUSAGE_TEXCOORD, static_cast<RwUInt32>(set));
            if ((m & (0x10u << set)) && tex.present && geometry->texCoords[set]) {
                RpD3D9WriteTexCoords(tex.type, base + tex.offset, geometry->texCoords[set], n, stream.stride);
            }
        }
        const Place colour = Find(elements, gfx::DECLUSAGE_COLOR, 0);
        if ((m & rpGEOMETRYLOCKPRELIGHT) && colour.present && geometry->preLitLum) {
            RpD3D9WritePrelightColors(base + colour.offset, geometry->preLitLum, n, stream.stride);
            RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
            for (RwUInt32 mi = 0; mi < instance->numMeshes; ++mi) {
                meshes[mi].vertexAlpha = 0;
                for (RwUInt32 v = meshes[mi].minVert; v < meshes[mi].minVert + meshes[mi].numVertices; ++v) {
                    if (geometry->preLitLum[v].alpha != 255) {
                        meshes[mi].vertexAlpha = 1;
                        break;
                    }
                }
            }
        }
        stream.vertexBuffer->Unlock();
    }
    return ok ? 1 : 0;
}

// The vertex-shader path: transform, light, material and bone constants for each mesh, with
// lights taken out of a mesh's key until its bones fit the registers, drawn through the node's
// callbacks.
void RpSkinD3D9VertexShaderRender(RpSkinD3D9NodeData *data, RpAtomic *atomic, RpSkin *skin, RpHAnimHierarchy *hierarchy,
                                  RpD3D9InstanceHeader *instance)
{
    RwUInt32 key = 0;
    if (data->keyBuildCallback) {
        data->keyBuildCallback(atomic, rpD3D9RENDERATOMIC, &key);
    }
    rpD3D9VSKeySet(&key, rpVSKEYWEIGHTS, 3, skin->maxNumWeightsForVertex);
    RwD3D9SetRenderState(gfx::RS_CLIPPING, 1);
    RwFrame *const frame = RpAtomicGetFrame(atomic);
    RpD3D9VertexShaderSetWorldMatrix(frame ? RwFrameGetWorldMatrix(frame) : nullptr);
    RpD3D9VertexShaderGetCombinedTransform(staging);
    RwUInt32 top = 4;
    if (data->setLightsCallback) {
        top = data->setLightsCallback(atomic, rpD3D9RENDERATOMIC, &staging[4], &key);
    }
    top = std::clamp<RwUInt32>(top, 4, 256);
    std::memcpy(collected, staging, sizeof(staging[0]) * top);
    RwD3D9SetVertexShaderConstant(0, staging, top);
    RpSkinD3D9BuildShaderPalette(reinterpret_cast<float(*)[4]>(RpSkinGetMatrixPalette()), atomic, skin);

    RpD3D9InstanceSetStreams(instance);

    RpD3D9MeshInstance *const meshes = rpD3D9InstanceMeshes(instance);
    RwUInt8 rememberedColourRegister = rpD3D9VSNOREGISTER, rememberedFogRegister = rpD3D9VSNOREGISTER;
    RwUInt32 rememberedBones = rpD3D9VSNOREGISTER;
    static const RwRGBA white = {255, 255, 255, 255};
    RwRGBA rememberedColour = meshes[0].material ? meshes[0].material->color : white;
    RwReal rememberedAmbient = 1.0f, rememberedDiffuse = 1.0f;
    RwUInt32 rememberedKey = key;
    for (RwUInt32 m = 0; m < instance->numMeshes; ++m) {
        RpD3D9MeshInstance &mesh = meshes[m];
        RpMaterial *const material = mesh.material;
        const RwRGBA &colour = material ? material->color : white;
        RwD3D9RenderStateVertexAlphaEnable(colour.alpha != 255 || mesh.vertexAlpha ? 1 : 0);
        RpD3D9VertexShaderLayout layout;
        std::memset(&layout, 0xFF, sizeof(layout));
        RwUInt32 meshKey = key;
        mesh.vertexShader = data->getShaderCallback ? data->getShaderCallback(material, &meshKey, &layout) : nullptr;
        if (rpSkinD3D9FitLights(&meshKey, skin->bonesNeeded, limits.maxConstants)) {
            std::memset(&layout, 0xFF, sizeof(layout));
            mesh.vertexShader =
                data->getShaderCallback ? data->getShaderCallback(material, &meshKey, &layout) : nullptr;
        }
        const RwReal ambient = material ? material->surfaceProps.ambient : 1.0f;
        const RwReal diffuse = material ? material->surfaceProps.diffuse : 1.0f;
        // The colours are scaled from those collected, so a mesh whose key lost lights carries
        // the same scale as one whose key kept them.
        if (ambient != rememberedAmbient || diffuse != rememberedDiffuse || meshKey != rememberedKey) {
            std::memcpy(staging[4], collected[4], sizeof(staging[0]) * (top - 4));
            RpD3D9VertexShaderScaleLightColors(&staging[4], &meshKey, ambient, diffuse);
            rememberedAmbient = ambient;
            rememberedDiffuse = diffuse;
            rememberedKey = meshKey;
        }
        if (layout.materialColor != rememberedColourRegister ||
            std::memcmp(&colour, &rememberedColour, sizeof(colour)) != 0) {
            rememberedColourRegister = layout.materialColor;
            rememberedColour = colour;
            RpD3D9VertexShaderSetMaterialColor(&colour, &layout);
        }
        if (layout.fog != rememberedFogRegister) {
            rememberedFogRegister = layout.fog;
            RpD3D9VertexShaderSetFog(&meshKey, &layout);
        }
        // A key the device refuses, or bones that still do not fit beside it, draw nothing:
        // the shader would read bone registers nobody wrote.
        if (!mesh.vertexShader || layout.bones == rpD3D9VSNOREGISTER ||
            layout.bones + 3 * skin->bonesNeeded >
                (layout.effect != rpD3D9VSNOREGISTER ? layout.effect : limits.maxConstants)) {
            mesh.vertexShader = nullptr;
            continue;
        }
        UploadBones(skin, hierarchy, m, layout.bones, &rememberedBones);
        if (data->meshRenderCallback) {
            data->meshRenderCallback(instance, &mesh, &meshKey, &layout);
        }
        mesh.vertexShader = nullptr;
    }
    if (data->endCallback) {
        data->endCallback(atomic, rpD3D9RENDERATOMIC, &key);
    }
}

const RpSkinD3D9Limits *rpSkinD3D9Limits() { return &limits; }

RxPipeline *RpSkinD3D9PipelineCreate()
{
    ReadLimits();
    return CreatePipeline(&plainDefinition);
}

RxPipeline *RpSkinD3D9MatFXPipelineCreate() { return CreatePipeline(&matfxDefinition); }

// Strips stay strips (object type 0 to the common instancing, which converts only atomics' and
// sectors'): the skin's indices go to the device as the mesh header holds them.
RwResourceEntry *RpSkinD3D9InstanceDataCreate(RpAtomic *atomic, void *owner, RwResourceEntry **ownerRef,
                                              RpMeshHeader *meshHeader)
{
    return RpD3D9InstanceDataCreate(atomic, owner, 0, ownerRef, meshHeader, SkinInstanceCallback, 0);
}

RwBool rpSkinD3D9FitLights(RwUInt32 *key, RwUInt32 bonesNeeded, RwUInt32 maxConstants)
{
    return RpD3D9VertexShaderKeyFit(key, 3 * bonesNeeded, maxConstants);
}

RwBool RpSkinD3D9VertexShaderKeyBuild(void *object, RwUInt8, RwUInt32 *key)
{
    const RpGeometry *const geometry = static_cast<RpAtomic *>(object)->geometry;
    *key = 0;
    rpD3D9VSKeySet(key, rpVSKEYTEXCOORDS, 4, static_cast<RwUInt32>(geometry->numTexCoordSets));
    if (geometry->flags & rpGEOMETRYPRELIT) {
        rpD3D9VSKeySet(key, rpVSKEYPRELIT, 1, 1);
    }
    if (geometry->flags & rpGEOMETRYNORMALS) {
        rpD3D9VSKeySet(key, rpVSKEYNORMALS, 1, 1);
        rpD3D9VSKeySet(key, rpVSKEYNORMALIZE, 1, 1);
    }
    if (geometry->flags & rpGEOMETRYMODULATEMATERIALCOLOR) {
        rpD3D9VSKeySet(key, rpVSKEYMODULATE, 1, 1);
    }
    void *fog = nullptr;
    RwRenderStateGet(rwRENDERSTATEFOGENABLE, &fog);
    if (!fog) {
        return 0;
    }
    void *fogType = nullptr;
    RwRenderStateGet(rwRENDERSTATEFOGTYPE, &fogType);
    const auto type = static_cast<RwUInt32>(reinterpret_cast<uintptr_t>(fogType));
    rpD3D9VSKeySet(key, rpVSKEYFOG, 2, type >= 1 && type <= 3 ? type : 0);
    return 1;
}

RwBool RpSkinD3D9AtomicNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params)
{
    auto *const atomic = static_cast<RpAtomic *>(params->dataParam);
    RpSkinD3D9NodeData *const data = DataOf(node);
    RpGeometry *const geometry = atomic->geometry;
    if (!geometry || geometry->numVertices == 0 || !geometry->mesh || geometry->mesh->numMeshes == 0) {
        return 1;
    }
    RpSkin *const skin = RpSkinGeometryGetSkin(geometry);
    RpHAnimHierarchy *const hierarchy = RpSkinAtomicGetHAnimHierarchy(atomic);
    if (geometry->flags & rpGEOMETRYNATIVE) {
        // Native data carries its own instance and no weights to blend: drawn as it stands.
        if (geometry->repEntry) {
            DrawFixedFunction(data, atomic, geometry->repEntry);
        }
        return 1;
    }
    RwResourceEntry **const slot = geometry->numMorphTargets == 1 ? &geometry->repEntry : &atomic->repEntry;
    void *const owner = geometry->numMorphTargets == 1 ? static_cast<void *>(geometry) : atomic;
    RwResourceEntry *entry = *slot;
    // The path is the one decided at instancing: a hierarchy given later is blended in
    // software, one taken later leaves the bind pose. An instance whose stream 0 waits for a
    // blend that no longer runs (the hierarchy was taken, or no longer covers the bones) is
    // rebuilt.
    const bool blends = BlendRuns(skin, hierarchy);
    const bool stale = entry && (rpD3D9InstanceOf(entry)->serialNumber != geometry->mesh->serialNum ||
                                 (!blends && NotOwned(rpD3D9InstanceOf(entry)->vertexStream[0])));
    if (stale) {
        RwResourcesFreeEntry(entry);
        entry = nullptr;
    }
    if (entry) {
        RwResourcesUseEntry(entry);
    } else {
        entry = RpSkinD3D9InstanceDataCreate(atomic, owner, slot, geometry->mesh);
        if (!entry) {
            return 0;
        }
        geometry->lockedSinceLastInst = 0;
    }
    RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(entry);
    if (skin && !skin->useVertexShader && blends) {
        BlendInSoftware(atomic, instance, skin, hierarchy);
        geometry->lockedSinceLastInst &= ~(rpGEOMETRYLOCKVERTICES | rpGEOMETRYLOCKNORMALS);
        instance->posed = 1;
    } else if (instance->posed) {
        // The blend has stopped: the bind pose replaces the last pose blended into stream 0.
        geometry->lockedSinceLastInst =
            static_cast<RwUInt16>(geometry->lockedSinceLastInst | rpGEOMETRYLOCKVERTICES | rpGEOMETRYLOCKNORMALS);
        instance->posed = 0;
    }
    if (geometry->lockedSinceLastInst) {
        RpSkinD3D9ReinstanceCallback(atomic, instance, hierarchy, geometry->lockedSinceLastInst);
        geometry->lockedSinceLastInst = 0;
    }
    atomic->interpolator.flags &= ~rpINTERPOLATORDIRTYINSTANCE;
    // A hierarchy without a node for every bone the vertices name is not drawn through (its
    // palette would be short): the bind pose, as without one.
    if (skin && skin->useVertexShader && blends && data->keyBuildCallback) {
        RpSkinD3D9VertexShaderRender(data, atomic, skin, hierarchy, instance);
    } else {
        DrawFixedFunction(data, atomic, entry);
    }
    return 1;
}

gfx::VertexShader *RpSkinD3D9MatFXGetShader(RpMaterial *material, const RwUInt32 *key, RpD3D9VertexShaderLayout *layout)
{
    // The effect goes into the caller's key (its own copy for this mesh): the constant uploads
    // and renders that follow read it.
    RwUInt32 &k = *const_cast<RwUInt32 *>(key);
    rpD3D9VSKeySet(&k, rpVSKEYEFFECT, 6, 0);
    const RwUInt32 nt = rpD3D9VSKeyGet(k, rpVSKEYTEXCOORDS, 4);
    RwUInt32 effect = 0;
    switch (RpMaterialEffectsGetEffects(material)) {
    case rpMATFXEFFECTBUMPMAP:
        effect = nt > 0 ? 1 : 0;
        break;
    case rpMATFXEFFECTENVMAP:
        if (const RwTexture *const e = RpMaterialEffectsGetEnvMapTexture(material)) {
            effect = RwTextureGetRaster(e) && RwD3D9RasterIsCubeRaster(RwTextureGetRaster(e)) ? 10 : 2;
        }
        break;
    case rpMATFXEFFECTBUMPENVMAP:
        if (const RwTexture *const e = RpMaterialEffectsGetEnvMapTexture(material)) {
            const bool cube = RwTextureGetRaster(e) && RwD3D9RasterIsCubeRaster(RwTextureGetRaster(e));
            effect = cube ? (nt == 0 ? 10 : 11) : (nt == 0 ? 2 : 3);
        } else {
            effect = nt > 0 ? 1 : 0;
        }
        break;
    case rpMATFXEFFECTUVTRANSFORM:
    case rpMATFXEFFECTDUALUVTRANSFORM:
        effect = 6;
        break;
    default:
        break;
    }
    rpD3D9VSKeySet(&k, rpVSKEYEFFECT, 6, effect);
    return RpD3D9GetVertexShader(&k, layout);
}

RwBool RpSkinD3D9MatFXMeshRender(RpD3D9InstanceHeader *instance, RpD3D9MeshInstance *mesh, const RwUInt32 *key,
                                 const RpD3D9VertexShaderLayout *layout)
{
    RpMaterial *const material = mesh->material;
    RwTexture *const base = material->texture;
    const RwUInt32 nt = rpD3D9VSKeyGet(*key, rpVSKEYTEXCOORDS, 4);
    auto bump = [&](RwTexture *env) {
        RwTexture *const bumped = RpMaterialEffectsGetBumpMapBumpedTexture(material);
        if ((bumped || (base && RwD3D9TextureHasAlpha(base))) && nt > 0) {
            const RpMatFXPass *const pass = rpMaterialEffectsFindPass(material, rpMATFXPASSBUMPMAP);
            RpD3D9VertexShaderSetBumpTransform(pass->data.bumpMap.frame,
                                               pass->data.bumpMap.coef * pass->data.bumpMap.invBumpWidth, layout);
            RpMaterialEffectsD3D9RenderBumpMapVS(instance, mesh, base, bumped ? bumped : base, env);
            return true;
        }
        return false;
    };
    auto env = [&]() {
        RwTexture *const e = RpMaterialEffectsGetEnvMapTexture(material);
        if (e && RpMaterialEffectsGetEnvMapCoefficient(material) > 0.0f) {
            RpD3D9VertexShaderSetEnvironmentMap(RpMaterialEffectsGetEnvMapFrame(material), key, layout);
            RpMaterialEffectsD3D9RenderEnvMapVS(instance, mesh, base, e, key);
            return true;
        }
        return false;
    };
    switch (RpMaterialEffectsGetEffects(material)) {
    case rpMATFXEFFECTBUMPMAP:
        if (bump(nullptr)) {
            return 1;
        }
        break;
    case rpMATFXEFFECTENVMAP:
        if (env()) {
            return 1;
        }
        break;
    case rpMATFXEFFECTBUMPENVMAP:
        RpD3D9VertexShaderSetEnvironmentMap(RpMaterialEffectsGetEnvMapFrame(material), key, layout);
        if (bump(RpMaterialEffectsGetEnvMapTexture(material)) || env()) {
            return 1;
        }
        break;
    case rpMATFXEFFECTUVTRANSFORM: {
        RwMatrix *uv = nullptr;
        RpMaterialEffectsGetUVTransformMatrices(material, &uv, nullptr);
        if (uv) {
            const gfx::Matrix g = rpD3D9Matrix4x4(uv);
            RpD3D9VertexShaderSetTextureTransform(&g, layout);
        }
        break;
    }
    case rpMATFXEFFECTDUAL:
    case rpMATFXEFFECTDUALUVTRANSFORM: {
        RwTexture *const x = RpMaterialEffectsGetDualTexture(material);
        if (x && RwTextureGetRaster(x)) {
            RpMaterialEffectsD3D9RenderDualVS(instance, mesh, base, x, key, layout);
            return 1;
        }
        break;
    }
    default:
        break;
    }
    return RpD3D9VertexShaderMeshRenderCallback(instance, mesh, key, layout);
}
