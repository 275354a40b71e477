// The all-in-one nodes of the default atomic and world-sector pipelines: each makes sure its
// object has current instance data, then calls its lighting and render callbacks. The
// fixed-function lighting callbacks collect device lights; the default render callback draws
// every mesh with its material, texture stage modes and vertex alpha.
#pragma once

#include "engine/core/pipeline.h"
#include "engine/core/types.h"
#include "engine/world/instance.h"

struct RwResourceEntry;
struct RpWorldSector;

typedef void (*RpD3D9AllInOneLightingCallBack)(void *object);
typedef void (*RpD3D9AllInOneRenderCallBack)(RwResourceEntry *entry, void *object, RwUInt8 type, RwUInt32 flags);

// The node's private data.
struct RpD3D9AllInOneNodeData {
    RpD3D9AllInOneInstanceCallBack instanceCallback;
    RpD3D9AllInOneReinstanceCallBack reinstanceCallback;
    RpD3D9AllInOneLightingCallBack lightingCallback;
    RpD3D9AllInOneRenderCallBack renderCallback;
};

// Object types the render callback is told.
constexpr RwUInt8 rpD3D9RENDERATOMIC = 1;
constexpr RwUInt8 rpD3D9RENDERWORLDSECTOR = 255;

RxNodeDefinition *RxNodeDefinitionGetD3D9AtomicAllInOne();
RxNodeDefinition *RxNodeDefinitionGetD3D9WorldSectorAllInOne();
RwBool RpD3D9AtomicAllInOneNodeInit(RxPipelineNode *node);
RwBool RpD3D9WorldSectorAllInOneNodeInit(RxPipelineNode *node);
RwBool RpD3D9AtomicAllInOneNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params);
RwBool RpD3D9WorldSectorAllInOneNodeBody(RxPipelineNode *node, const RxPipelineNodeParam *params);

void RpD3D9AtomicLightingCallback(void *object);
void RpD3D9WorldSectorLightingCallback(void *object);
void RpD3D9DefaultRenderCallback(RwResourceEntry *entry, void *object, RwUInt8 type, RwUInt32 flags);
// Clipping off for an object wholly inside the current camera's frustum, on otherwise.
void RpD3D9ObjectSetClipping(void *object, RwUInt8 type);

// The callbacks of a pipeline node.
void RpD3D9AllInOneSetInstanceCallBack(RxPipelineNode *node, RpD3D9AllInOneInstanceCallBack callback);
RpD3D9AllInOneInstanceCallBack RpD3D9AllInOneGetInstanceCallBack(RxPipelineNode *node);
void RpD3D9AllInOneSetReinstanceCallBack(RxPipelineNode *node, RpD3D9AllInOneReinstanceCallBack callback);
RpD3D9AllInOneReinstanceCallBack RpD3D9AllInOneGetReinstanceCallBack(RxPipelineNode *node);
void RpD3D9AllInOneSetLightingCallBack(RxPipelineNode *node, RpD3D9AllInOneLightingCallBack callback);
RpD3D9AllInOneLightingCallBack RpD3D9AllInOneGetLightingCallBack(RxPipelineNode *node);
void RpD3D9AllInOneSetRenderCallBack(RxPipelineNode *node, RpD3D9AllInOneRenderCallBack callback);
RpD3D9AllInOneRenderCallBack RpD3D9AllInOneGetRenderCallBack(RxPipelineNode *node);

// Renders a sector through the current world's sector render callback.
RpWorldSector *RpWorldSectorRender(RpWorldSector *sector);
RwInt32 RpD3D9RealToInt(RwReal value);
