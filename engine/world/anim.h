// The animation toolkit (engine plug-in 0x1B7): keyframe schemes registered by type id, keyframe
// animations of one scheme (chunk 0x1B), and interpolators that play an animation for a number
// of nodes, blending and adding their interpolated keyframes. The toolkit knows nothing of what
// a keyframe holds beyond its common header; the schemes supply the rest.
#pragma once

#include "engine/core/types.h"

struct RwStream;
struct RtAnimAnimation;
struct RtAnimInterpolator;

constexpr RwUInt32 rwID_ANIMPLUGIN = 0x1B7;

// Error codes posted under the toolkit's id.
constexpr RwInt32 rtANIMERRORTYPEREGISTERED = 0;  // the type id is already registered
constexpr RwInt32 rtANIMERRORREGISTRYFULL = 1;    // 16 schemes are registered
constexpr RwInt32 rtANIMERRORUNKNOWNTYPE = 2;     // no scheme has the type id
constexpr RwInt32 rtANIMERRORBADANIMATION = 3;    // an animation too short for the interpolator

constexpr RwInt32 rtANIMMAXSCHEMES = 16;
constexpr RwInt32 rtANIMSTREAMVERSION = 0x100;

typedef void (*RtAnimKeyFrameApplyCallBack)(void *result, void *interpFrame);
typedef void (*RtAnimKeyFrameBlendCallBack)(void *out, void *in1, void *in2, RwReal weight);
typedef void (*RtAnimKeyFrameInterpolateCallBack)(void *out, void *keyFrame1, void *keyFrame2, RwReal time,
                                                  void *customData);
typedef void (*RtAnimKeyFrameAddCallBack)(void *out, void *in1, void *in2);
typedef void (*RtAnimKeyFrameMulRecipCallBack)(void *keyFrame, void *interpFrame);
typedef RtAnimAnimation *(*RtAnimKeyFrameStreamReadCallBack)(RwStream *stream, RtAnimAnimation *animation);
typedef RwBool (*RtAnimKeyFrameStreamWriteCallBack)(const RtAnimAnimation *animation, RwStream *stream);
typedef RwInt32 (*RtAnimKeyFrameStreamGetSizeCallBack)(const RtAnimAnimation *animation);

// Called when playback passes the callback time or wraps; a null result clears the callback.
typedef RtAnimInterpolator *(*RtAnimCallBack)(RtAnimInterpolator *interpolator, void *data);

// A keyframe scheme. Sizes are the in-memory sizes of this build.
struct RtAnimInterpolatorInfo {
    RwInt32 typeID;
    RwInt32 interpKeyFrameSize;
    RwInt32 animKeyFrameSize;
    RtAnimKeyFrameApplyCallBack keyFrameApplyCB;
    RtAnimKeyFrameBlendCallBack keyFrameBlendCB;
    RtAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
    RtAnimKeyFrameAddCallBack keyFrameAddCB;
    RtAnimKeyFrameMulRecipCallBack keyFrameMulRecipCB;
    RtAnimKeyFrameStreamReadCallBack keyFrameStreamReadCB;
    RtAnimKeyFrameStreamWriteCallBack keyFrameStreamWriteCB;
    RtAnimKeyFrameStreamGetSizeCallBack keyFrameStreamGetSizeCB;
    RwInt32 customDataSize;
};

// Every stored keyframe begins with this; prevFrame is the same node's previous keyframe (null
// for a node's first keyframe, and for one whose stored link was not valid).
struct RtAnimKeyFrameHeader {
    void *prevFrame;
    RwReal time;
};

// Every interpolated keyframe begins with the pair of keyframes that bracket the current time.
struct RtAnimInterpFrameHeader {
    RtAnimKeyFrameHeader *keyFrame1;
    RtAnimKeyFrameHeader *keyFrame2;
};

// One allocation: this header, the keyframes, then the scheme's custom data.
struct RtAnimAnimation {
    RtAnimInterpolatorInfo *interpInfo;
    RwInt32 numFrames;
    RwInt32 flags;
    RwReal duration;
    void *pFrames;
    void *customData;  // null when the scheme has none
};

// One allocation: this header, then numNodes interpolated keyframes of maxInterpKeyFrameSize
// bytes each, used at the spacing of currentInterpKeyFrameSize.
struct RtAnimInterpolator {
    RtAnimAnimation *pCurrentAnim;
    RwReal currentTime;
    void *pNextFrame;  // null: the brackets are rebuilt at the next advance
    RtAnimCallBack pAnimCallBack;
    void *pAnimCallBackData;
    RwReal animCallBackTime;
    RtAnimCallBack pAnimLoopCallBack;
    void *pAnimLoopCallBackData;
    RwInt32 maxInterpKeyFrameSize;
    RwInt32 currentInterpKeyFrameSize;
    RwInt32 currentAnimKeyFrameSize;
    RwInt32 numNodes;
    RwBool isSubInterpolator;
    RwInt32 offsetInParent;
    RtAnimInterpolator *parentAnimation;
    RtAnimKeyFrameApplyCallBack keyFrameApplyCB;
    RtAnimKeyFrameBlendCallBack keyFrameBlendCB;
    RtAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
    RtAnimKeyFrameAddCallBack keyFrameAddCB;
};

// Keyframe addressing.
inline void *rtANIMGETKEYFRAME(const RtAnimAnimation *animation, RwInt32 index)
{
    return static_cast<char *>(animation->pFrames) +
           static_cast<size_t>(index) * animation->interpInfo->animKeyFrameSize;
}
inline void *rtANIMGETINTERPFRAME(RtAnimInterpolator *interpolator, RwInt32 node)
{
    return reinterpret_cast<char *>(interpolator + 1) +
           static_cast<size_t>(node) * interpolator->currentInterpKeyFrameSize;
}

// The toolkit.
RwBool RtAnimInitialize();
void RtAnimSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
RwBool RtAnimRegisterInterpolationScheme(const RtAnimInterpolatorInfo *info);
RtAnimInterpolatorInfo *RtAnimGetInterpolatorInfo(RwInt32 typeID);

// Animations.
RtAnimAnimation *RtAnimAnimationCreate(RwInt32 typeID, RwInt32 numFrames, RwInt32 flags, RwReal duration);
RwBool RtAnimAnimationDestroy(RtAnimAnimation *animation);
RwInt32 RtAnimAnimationGetNumNodes(const RtAnimAnimation *animation);
RwBool RtAnimAnimationMakeDelta(RtAnimAnimation *animation, RwInt32 numNodes, RwReal time);

// The animation chunk (0x1B). The reader is called just past the chunk's header.
RtAnimAnimation *RtAnimAnimationStreamRead(RwStream *stream);
RwBool RtAnimAnimationStreamWrite(const RtAnimAnimation *animation, RwStream *stream);
RwInt32 RtAnimAnimationStreamGetSize(const RtAnimAnimation *animation);
RtAnimAnimation *RtAnimAnimationRead(const RwChar *filename);
RwBool RtAnimAnimationWrite(const RtAnimAnimation *animation, const RwChar *filename);

// Interpolators.
RtAnimInterpolator *RtAnimInterpolatorCreate(RwInt32 numNodes, RwInt32 maxInterpKeyFrameSize);
void RtAnimInterpolatorDestroy(RtAnimInterpolator *interpolator);
// False (and error 3) when the animation has fewer than two keyframes per node of the
// interpolator or its scheme's interpolated keyframes do not fit the interpolator.
RwBool RtAnimInterpolatorSetCurrentAnim(RtAnimInterpolator *interpolator, RtAnimAnimation *animation);
RwBool RtAnimInterpolatorAddAnimTime(RtAnimInterpolator *interpolator, RwReal time);
RwBool RtAnimInterpolatorSubAnimTime(RtAnimInterpolator *interpolator, RwReal time);
RwBool RtAnimInterpolatorSetCurrentTime(RtAnimInterpolator *interpolator, RwReal time);
RwBool RtAnimInterpolatorSetAnimCallBack(RtAnimInterpolator *interpolator, RtAnimCallBack callBack, RwReal time,
                                         void *data);
RwBool RtAnimInterpolatorSetAnimLoopCallBack(RtAnimInterpolator *interpolator, RtAnimCallBack callBack, void *data);
RwBool RtAnimInterpolatorSetKeyFrameCallBacks(RtAnimInterpolator *interpolator, RwInt32 typeID);
RwBool RtAnimInterpolatorCopy(RtAnimInterpolator *out, RtAnimInterpolator *in);
RwBool RtAnimInterpolatorBlend(RtAnimInterpolator *out, RtAnimInterpolator *in1, RtAnimInterpolator *in2,
                               RwReal weight);
RwBool RtAnimInterpolatorAddTogether(RtAnimInterpolator *out, RtAnimInterpolator *in1, RtAnimInterpolator *in2);
inline RtAnimAnimation *RtAnimInterpolatorGetCurrentAnim(const RtAnimInterpolator *interpolator)
{
    return interpolator->pCurrentAnim;
}
inline RwReal RtAnimInterpolatorGetCurrentTime(const RtAnimInterpolator *interpolator)
{
    return interpolator->currentTime;
}

// Sub-interpolators: a range of a parent's nodes. maxInterpKeyFrameSize -1 takes the parent's.
RtAnimInterpolator *RtAnimInterpolatorCreateSubInterpolator(RtAnimInterpolator *parent, RwInt32 startNode,
                                                            RwInt32 numNodes, RwInt32 maxInterpKeyFrameSize);
RwBool RtAnimInterpolatorBlendSubInterpolator(RtAnimInterpolator *out, RtAnimInterpolator *in1, RtAnimInterpolator *in2,
                                              RwReal weight);
RwBool RtAnimInterpolatorAddSubInterpolator(RtAnimInterpolator *out, RtAnimInterpolator *mainIn,
                                            RtAnimInterpolator *subIn);

// Engine-internal: posts a toolkit error.
void rtAnimErrorPost(RwInt32 code);
