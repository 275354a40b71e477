// The pipeline-claim extension entry (plug-in id 0x1F, engine-internal): an object whose
// pipeline belongs to a plug-in stores that plug-in's id and the pipeline's data word, so that
// after loading the plug-in can claim the object and attach its pipeline again. Materials and
// atomics (and later worlds and world sectors) register the id on their registries with no
// data of their own; their readers clear the claim before the extension chunk and invoke it
// after.
#pragma once

#include "engine/core/plugin.h"
#include "engine/core/types.h"

struct RwStream;
struct RxPipeline;

constexpr RwUInt32 rwID_PIPELINECLAIM = 0x1F;

// The entry's size for an object with this pipeline: 8, or 0 (no entry) without a pipeline or
// when the pipeline belongs to no plug-in.
RwInt32 rpPipelineClaimSize(const RxPipeline *pipeline);
RwStream *rpPipelineClaimWrite(RwStream *stream, const RxPipeline *pipeline);

// The read callback every carrier registers: keeps the id and data word until the claim.
RwStream *rpPipelineClaimRead(RwStream *stream, RwInt32 binaryLength, void *object, RwInt32 offset, RwInt32 size);

void rpPipelineClaimClear();
// Calls the claim callback of the plug-in whose id was read, if any.
void rpPipelineClaimInvoke(const RwPluginRegistry *registry, void *object);
