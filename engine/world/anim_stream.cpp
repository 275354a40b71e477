// The animation chunk (type 0x1B): a 20-byte header (version, scheme, keyframe count, flags,
// duration) and the scheme's keyframes and custom data.
#include <cstdint>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/world/anim.h"

namespace {

constexpr RwUInt32 headerSize = 20;
// No scheme stores a keyframe in fewer bytes than its time; a count that the bytes left
// could not hold is refused before anything is allocated for it.
constexpr RwUInt64 smallestStoredKeyFrame = 4;

}  // namespace

RwInt32 RtAnimAnimationStreamGetSize(const RtAnimAnimation *animation)
{
    const RtAnimInterpolatorInfo *const info = animation->interpInfo;
    return static_cast<RwInt32>(headerSize) +
           (info->keyFrameStreamGetSizeCB ? info->keyFrameStreamGetSizeCB(animation) : 0);
}

RwBool RtAnimAnimationStreamWrite(const RtAnimAnimation *animation, RwStream *stream)
{
    const RtAnimInterpolatorInfo *const info = animation->interpInfo;
    const RwInt32 fields[4] = {rtANIMSTREAMVERSION, info->typeID, animation->numFrames, animation->flags};
    const RwReal duration = animation->duration;
    if (!RwStreamWriteChunkHeader(stream, rwID_ANIMANIMATION,
                                  static_cast<RwUInt32>(RtAnimAnimationStreamGetSize(animation)), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWriteInt32(stream, fields, sizeof(fields)) ||
        !RwStreamWriteReal(stream, &duration, sizeof(duration))) {
        return 0;
    }
    // The scheme's writer reports its own failures through the stream's errors; a writer that
    // stops early leaves a short chunk, which readers refuse.
    return info->keyFrameStreamWriteCB ? info->keyFrameStreamWriteCB(animation, stream) : 1;
}

RtAnimAnimation *RtAnimAnimationStreamRead(RwStream *stream)
{
    RwInt32 fields[2];
    if (!RwStreamReadInt32(stream, fields, sizeof(fields))) {
        return nullptr;
    }
    if (fields[0] != rtANIMSTREAMVERSION) {
        return nullptr;
    }
    RtAnimInterpolatorInfo *const info = RtAnimGetInterpolatorInfo(fields[1]);
    if (!info) {
        return nullptr;
    }
    RwInt32 counts[2];
    RwReal duration;
    if (!RwStreamReadInt32(stream, counts, sizeof(counts)) || !RwStreamReadReal(stream, &duration, sizeof(duration))) {
        return nullptr;
    }
    const RwInt32 numFrames = counts[0];
    if (numFrames < 0 || static_cast<RwUInt64>(numFrames) * smallestStoredKeyFrame > RwStreamBytesRemaining(stream)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, numFrames));
        return nullptr;
    }
    RtAnimAnimation *const animation = RtAnimAnimationCreate(info->typeID, numFrames, counts[1], duration);
    if (!animation) {
        return nullptr;
    }
    // Unlike a reader that trusts its scheme, a scheme that fails to read its keyframes fails
    // the animation: a half-read keyframe array would hold whatever the failure left in it.
    if (info->keyFrameStreamReadCB && !info->keyFrameStreamReadCB(stream, animation)) {
        RtAnimAnimationDestroy(animation);
        return nullptr;
    }
    return animation;
}

RtAnimAnimation *RtAnimAnimationRead(const RwChar *filename)
{
    return static_cast<RtAnimAnimation *>(
        RwChunkFileRead(filename, rwID_ANIMANIMATION, "animation",
                        [](RwStream *stream) -> void * { return RtAnimAnimationStreamRead(stream); }));
}

RwBool RtAnimAnimationWrite(const RtAnimAnimation *animation, const RwChar *filename)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, filename);
    if (!stream) {
        return 0;
    }
    const RwBool written = RtAnimAnimationStreamWrite(animation, stream);
    RwStreamClose(stream, nullptr);
    return written;
}
