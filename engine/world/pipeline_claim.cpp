/*
 * Carries a pipeline's plug-in id and data word from a stream to the plug-in that claims the
 * loaded object. Reading parks both words in two variables shared by the functions, and the invoke
 * hands them to the registry and clears them. The order is clear, read, invoke; without the clear,
 * a claim left by a failed load could reach the next object.
 */
#include "engine/world/pipeline_claim.h"

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/pipeline.h"
#include "engine/core/stream.h"

namespace {

// Between a reader's clear and its claim; one object is read at a time.
RwInt32 claimedPluginId = 0;
RwInt32 claimedPluginData = 0;

}  // namespace

RwInt32 rpPipelineClaimSize(const RxPipeline *pipeline) { return pipeline && pipeline->pluginId != 0 ? 8 : 0; }

// The pipeline is used without a null check, so call this only when rpPipelineClaimSize is not 0.
RwStream *rpPipelineClaimWrite(RwStream *stream, const RxPipeline *pipeline)
{
    const RwInt32 words[2] = {static_cast<RwInt32>(pipeline->pluginId), static_cast<RwInt32>(pipeline->pluginData)};
    return RwStreamWriteInt32(stream, words, sizeof words);
}

RwStream *rpPipelineClaimRead(RwStream *stream, RwInt32 binaryLength, void *, RwInt32, RwInt32)
{
    RwInt32 words[2] = {0, 0};
    if (binaryLength < 4) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, binaryLength));
        return nullptr;
    }
    // An entry of 8 bytes carries the data word; any other length only the id.
    const RwUInt32 taken = binaryLength == 8 ? 8 : 4;
    if (!RwStreamReadInt32(stream, words, taken)) {
        return nullptr;
    }
    // A length of 12 takes 4 bytes and skips 8.
    if (static_cast<RwUInt32>(binaryLength) > taken && !RwStreamSkip(stream, binaryLength - taken)) {
        return nullptr;
    }
    // Set only after every stream call has succeeded, so a failed entry leaves no half-read claim.
    claimedPluginId = words[0];
    claimedPluginData = words[1];
    return stream;
}

void rpPipelineClaimClear()
{
    claimedPluginId = 0;
    claimedPluginData = 0;
}

void rpPipelineClaimInvoke(const RwPluginRegistry *registry, void *object)
{
    if (claimedPluginId != 0) {
        RwPluginRegistryInvokeClaim(registry, static_cast<RwUInt32>(claimedPluginId), object, claimedPluginData);
    }
    rpPipelineClaimClear();
}
