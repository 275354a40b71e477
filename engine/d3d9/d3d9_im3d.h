// Immediate-mode 3-D on Direct3D 9: the two pipeline nodes (the transform node remembers the
// batch, the submit node repacks its vertices into a dynamic buffer and draws them unlit), the
// device objects they need, and the default pipelines built from them.
#pragma once

#include "engine/core/pipeline.h"
#include "engine/core/types.h"

// Device objects: the index buffer and the three declarations. Open at pipeline creation and
// after a device reset; closed at pipeline destruction and before a reset.
RwBool RwD3D9Immediate3DOpen();
void RwD3D9Immediate3DClose();
// Around a device reset: closes the objects when open, and opens them again if they were.
void rwD3D9Immediate3DRelease();
RwBool rwD3D9Immediate3DRestore();

RxNodeDefinition *RxNodeDefinitionGetImmInstance();
RxNodeDefinition *RxNodeDefinitionGetD3D9SubmitNoLight();

// The node bodies.
RwBool RwD3D9Immediate3DInstance(RxPipelineNode *node, const RxPipelineNodeParam *params);
RwBool RwD3D9Immediate3DSubmit(RxPipelineNode *node, const RxPipelineNodeParam *params);

// The default pipelines of the immediate-mode module (plugin id 1).
RwBool RwD3D9Immediate3DTransformPipelineCreate(RxPipeline **outPipeline);
void RwD3D9Immediate3DTransformPipelineDestroy(RxPipeline **pipelineSlot);
RwBool RwD3D9Immediate3DRenderPipelinesCreate(RxPipeline **slots);
void RwD3D9Immediate3DRenderPipelinesDestroy(RxPipeline **slots);

// Installs the pipeline functions above as the immediate-mode module's (at driver attach).
void rwD3D9Immediate3DAttach();

// Inspection for tests: the index buffer's fill position in indices.
RwUInt32 rwD3D9Immediate3DIndexFill();
