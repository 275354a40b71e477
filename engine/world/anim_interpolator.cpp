// Interpolators: playback of an animation for a number of nodes. Each node keeps the two
// keyframes that bracket the current time; advancing moves one pointer through the keyframe
// array, which is ordered so that a keyframe is needed exactly when playback passes the time
// of its predecessor.
#include <cmath>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/anim.h"

namespace {

constexpr RwUInt32 interpolatorHint = 0x3001B;
// Wrapping by repeated subtraction keeps the rounding of the usual one or two loops; a step
// of many durations is brought into range at once.
constexpr int wrapSteps = 16;

RtAnimInterpFrameHeader *Node(RtAnimInterpolator *interpolator, RwInt32 node)
{
    return static_cast<RtAnimInterpFrameHeader *>(rtANIMGETINTERPFRAME(interpolator, node));
}

RtAnimKeyFrameHeader *KeyFrame(const RtAnimAnimation *animation, RwInt32 index)
{
    return static_cast<RtAnimKeyFrameHeader *>(rtANIMGETKEYFRAME(animation, index));
}

// Brings a time above the duration back into (0, duration]. True when it wrapped; then
// *firstWrap holds the time after the first subtraction, the largest of the wrapped times.
bool WrapForward(RwReal *time, RwReal duration, RwReal *firstWrap)
{
    if (!(duration > 0.0f) || !(*time > duration)) {
        return false;
    }
    *firstWrap = *time - duration;
    for (int step = 0; step<wrapSteps && * time> duration; ++step) {
        *time -= duration;
    }
    if (*time > duration) {
        *time = std::fmod(*time, duration);
    }
    return true;
}

// Brings a negative time back into [0, duration).
void WrapBackward(RwReal *time, RwReal duration)
{
    if (!(duration > 0.0f)) {
        *time = 0.0f;
        return;
    }
    for (int step = 0; step < wrapSteps && *time < 0.0f; ++step) {
        *time += duration;
    }
    if (*time < 0.0f) {
        *time = std::fmod(*time, duration) + duration;
    }
    if (!(*time >= 0.0f)) {  // infinities and NaN
        *time = 0.0f;
    }
}

void InterpolateAll(RtAnimInterpolator *interpolator)
{
    RtAnimAnimation *const animation = interpolator->pCurrentAnim;
    for (RwInt32 i = 0; i < interpolator->numNodes; ++i) {
        RtAnimInterpFrameHeader *const node = Node(interpolator, i);
        interpolator->keyFrameInterpolateCB(node, node->keyFrame1, node->keyFrame2, interpolator->currentTime,
                                            animation->customData);
    }
}

// Moves the brackets forward to the current time: each keyframe whose predecessor's time has
// come replaces that predecessor as its node's second keyframe.
void CatchUp(RtAnimInterpolator *interpolator)
{
    RtAnimAnimation *const animation = interpolator->pCurrentAnim;
    const RwInt32 numNodes = interpolator->numNodes;
    char *const end = static_cast<char *>(rtANIMGETKEYFRAME(animation, animation->numFrames));
    char *next = static_cast<char *>(interpolator->pNextFrame);
    RwInt32 search = 0;
    while (next < end) {
        auto *const frame = reinterpret_cast<RtAnimKeyFrameHeader *>(next);
        const auto *const previous = static_cast<const RtAnimKeyFrameHeader *>(frame->prevFrame);
        if (previous) {
            if (!(previous->time <= interpolator->currentTime)) {
                break;
            }
            // The node that holds the predecessor is usually the one after the last found; a
            // keyframe whose predecessor no node holds (a broken chain) is passed over.
            for (RwInt32 tried = 0; tried < numNodes; ++tried) {
                RtAnimInterpFrameHeader *const node = Node(interpolator, search);
                if (node->keyFrame2 == previous) {
                    node->keyFrame1 = node->keyFrame2;
                    node->keyFrame2 = frame;
                    break;
                }
                search = search + 1 < numNodes ? search + 1 : 0;
            }
        }
        next += interpolator->currentAnimKeyFrameSize;
    }
    interpolator->pNextFrame = next;
}

// Calls the callbacks that became due; each one that answers null is cleared.
void CallBacks(RtAnimInterpolator *interpolator, bool callBackDue, bool looped)
{
    if (callBackDue && interpolator->pAnimCallBack) {
        if (!interpolator->pAnimCallBack(interpolator, interpolator->pAnimCallBackData)) {
            interpolator->pAnimCallBack = nullptr;
            interpolator->pAnimCallBackData = nullptr;
        }
    }
    if (looped && interpolator->pAnimLoopCallBack) {
        if (!interpolator->pAnimLoopCallBack(interpolator, interpolator->pAnimLoopCallBackData)) {
            interpolator->pAnimLoopCallBack = nullptr;
            interpolator->pAnimLoopCallBackData = nullptr;
        }
    }
}

// Advancing without the callbacks; reports whether the callback became due and whether the
// time wrapped.
void Advance(RtAnimInterpolator *interpolator, RwReal dt, bool *callBackDue, bool *looped)
{
    RtAnimAnimation *const animation = interpolator->pCurrentAnim;
    const RwReal callBackTime = interpolator->animCallBackTime;
    *callBackDue = interpolator->currentTime < callBackTime && interpolator->currentTime + dt >= callBackTime;
    RwReal time = interpolator->currentTime + dt;
    RwReal firstWrap = 0.0f;
    *looped = WrapForward(&time, animation->duration, &firstWrap);
    if (*looped) {
        // Every pass through the start counts: a step over more than one duration passes the
        // callback time on an earlier lap even when it ends below it.
        if (firstWrap >= callBackTime) {
            *callBackDue = true;
        }
        RtAnimInterpolatorSetCurrentAnim(interpolator, animation);
    }
    interpolator->currentTime = time;
    if (!interpolator->pNextFrame) {
        RtAnimInterpolatorSetCurrentAnim(interpolator, animation);
        interpolator->currentTime = time;
    }
    CatchUp(interpolator);
    InterpolateAll(interpolator);
}

}  // namespace

RtAnimInterpolator *RtAnimInterpolatorCreate(RwInt32 numNodes, RwInt32 maxInterpKeyFrameSize)
{
    if (numNodes < 0 || maxInterpKeyFrameSize < static_cast<RwInt32>(sizeof(RtAnimInterpFrameHeader))) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, numNodes));
        return nullptr;
    }
    // Interpolated keyframes hold pointers: keep each on an 8-byte boundary.
    const RwInt32 frameSize = (maxInterpKeyFrameSize + 7) & ~7;
    const size_t total = sizeof(RtAnimInterpolator) + static_cast<size_t>(numNodes) * static_cast<size_t>(frameSize);
    auto *const interpolator = static_cast<RtAnimInterpolator *>(RwMalloc(total, interpolatorHint));
    if (!interpolator) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, total));
        return nullptr;
    }
    std::memset(interpolator, 0, total);
    interpolator->animCallBackTime = -1.0f;
    // The size asked for is kept as it was given (hierarchies store it); the spacing is rounded.
    interpolator->maxInterpKeyFrameSize = maxInterpKeyFrameSize;
    interpolator->currentInterpKeyFrameSize = frameSize;
    interpolator->currentAnimKeyFrameSize = -1;
    interpolator->numNodes = numNodes;
    interpolator->parentAnimation = interpolator;
    return interpolator;
}

void RtAnimInterpolatorDestroy(RtAnimInterpolator *interpolator) { RwFree(interpolator); }

RwBool RtAnimInterpolatorSetCurrentAnim(RtAnimInterpolator *interpolator, RtAnimAnimation *animation)
{
    const RtAnimInterpolatorInfo *const info = animation->interpInfo;
    const RwInt32 numNodes = interpolator->numNodes;
    // Every node needs its first two keyframes, and the scheme's interpolated keyframes must
    // fit the space each node has.
    const RwInt32 room = (interpolator->maxInterpKeyFrameSize + 7) & ~7;
    if (animation->numFrames < 2 * numNodes || info->interpKeyFrameSize > room ||
        info->interpKeyFrameSize < static_cast<RwInt32>(sizeof(RtAnimInterpFrameHeader)) ||
        !info->keyFrameInterpolateCB) {
        rtAnimErrorPost(rtANIMERRORBADANIMATION);
        return 0;
    }
    interpolator->pCurrentAnim = animation;
    interpolator->currentTime = 0.0f;
    interpolator->currentInterpKeyFrameSize = info->interpKeyFrameSize;
    interpolator->currentAnimKeyFrameSize = info->animKeyFrameSize;
    interpolator->keyFrameApplyCB = info->keyFrameApplyCB;
    interpolator->keyFrameBlendCB = info->keyFrameBlendCB;
    interpolator->keyFrameInterpolateCB = info->keyFrameInterpolateCB;
    interpolator->keyFrameAddCB = info->keyFrameAddCB;
    for (RwInt32 i = 0; i < numNodes; ++i) {
        info->keyFrameInterpolateCB(Node(interpolator, i), KeyFrame(animation, i), KeyFrame(animation, i + numNodes),
                                    0.0f, animation->customData);
    }
    for (RwInt32 i = 0; i < numNodes; ++i) {
        Node(interpolator, i)->keyFrame1 = KeyFrame(animation, i);
        Node(interpolator, i)->keyFrame2 = KeyFrame(animation, i + numNodes);
    }
    interpolator->pNextFrame = KeyFrame(animation, 2 * numNodes);
    return 1;
}

RwBool RtAnimInterpolatorAddAnimTime(RtAnimInterpolator *interpolator, RwReal time)
{
    if (!(time > 0.0f) || !interpolator->pCurrentAnim) {
        return 1;
    }
    bool callBackDue = false;
    bool looped = false;
    Advance(interpolator, time, &callBackDue, &looped);
    CallBacks(interpolator, callBackDue, looped);
    return 1;
}

RwBool RtAnimInterpolatorSubAnimTime(RtAnimInterpolator *interpolator, RwReal time)
{
    RtAnimAnimation *const animation = interpolator->pCurrentAnim;
    if (!(time > 0.0f) || !animation) {
        return 1;
    }
    const RwReal callBackTime = interpolator->animCallBackTime;
    bool callBackDue = interpolator->currentTime > callBackTime && callBackTime >= interpolator->currentTime - time;
    bool looped = false;
    RwReal target = interpolator->currentTime - time;
    if (target < 0.0f) {
        WrapBackward(&target, animation->duration);
        RtAnimInterpolatorSetCurrentAnim(interpolator, animation);
        bool dueOnTheWay = false;
        bool wrappedAgain = false;
        if (target > 0.0f) {
            Advance(interpolator, target, &dueOnTheWay, &wrappedAgain);
        }
        if (target < callBackTime) {
            callBackDue = true;
        }
        looped = true;
    } else {
        interpolator->currentTime = target;
        for (RwInt32 i = 0; i < interpolator->numNodes; ++i) {
            RtAnimInterpFrameHeader *const node = Node(interpolator, i);
            while (target < node->keyFrame1->time && node->keyFrame1->prevFrame) {
                node->keyFrame2 = node->keyFrame1;
                node->keyFrame1 = static_cast<RtAnimKeyFrameHeader *>(node->keyFrame1->prevFrame);
            }
        }
        InterpolateAll(interpolator);
        interpolator->pNextFrame = nullptr;
    }
    CallBacks(interpolator, callBackDue, looped);
    return 1;
}

RwBool RtAnimInterpolatorSetCurrentTime(RtAnimInterpolator *interpolator, RwReal time)
{
    const RwReal d = time - interpolator->currentTime;
    if (d < 0.0f) {
        return RtAnimInterpolatorSubAnimTime(interpolator, -d);
    }
    return RtAnimInterpolatorAddAnimTime(interpolator, d);
}

RwBool RtAnimInterpolatorSetAnimCallBack(RtAnimInterpolator *interpolator, RtAnimCallBack callBack, RwReal time,
                                         void *data)
{
    interpolator->pAnimCallBack = callBack;
    interpolator->animCallBackTime = time;
    interpolator->pAnimCallBackData = data;
    return 1;
}

RwBool RtAnimInterpolatorSetAnimLoopCallBack(RtAnimInterpolator *interpolator, RtAnimCallBack callBack, void *data)
{
    interpolator->pAnimLoopCallBack = callBack;
    interpolator->pAnimLoopCallBackData = data;
    return 1;
}

RwBool RtAnimInterpolatorSetKeyFrameCallBacks(RtAnimInterpolator *interpolator, RwInt32 typeID)
{
    const RtAnimInterpolatorInfo *const info = RtAnimGetInterpolatorInfo(typeID);
    if (!info) {
        return 0;
    }
    interpolator->keyFrameApplyCB = info->keyFrameApplyCB;
    interpolator->keyFrameBlendCB = info->keyFrameBlendCB;
    interpolator->keyFrameInterpolateCB = info->keyFrameInterpolateCB;
    interpolator->keyFrameAddCB = info->keyFrameAddCB;
    return 1;
}

RwBool RtAnimInterpolatorCopy(RtAnimInterpolator *out, RtAnimInterpolator *in)
{
    // Only what both hold is copied: the nodes they share, at the smaller spacing.
    const RwInt32 numNodes = out->numNodes < in->numNodes ? out->numNodes : in->numNodes;
    const RwInt32 size = out->currentInterpKeyFrameSize < in->currentInterpKeyFrameSize ? out->currentInterpKeyFrameSize
                                                                                        : in->currentInterpKeyFrameSize;
    for (RwInt32 i = 0; i < numNodes; ++i) {
        std::memcpy(rtANIMGETINTERPFRAME(out, i), rtANIMGETINTERPFRAME(in, i), static_cast<size_t>(size));
    }
    return 1;
}

RwBool RtAnimInterpolatorBlend(RtAnimInterpolator *out, RtAnimInterpolator *in1, RtAnimInterpolator *in2, RwReal weight)
{
    if (!out->keyFrameBlendCB || in1->numNodes < out->numNodes || in2->numNodes < out->numNodes) {
        return 0;
    }
    for (RwInt32 i = 0; i < out->numNodes; ++i) {
        out->keyFrameBlendCB(rtANIMGETINTERPFRAME(out, i), rtANIMGETINTERPFRAME(in1, i), rtANIMGETINTERPFRAME(in2, i),
                             weight);
    }
    return 1;
}

RwBool RtAnimInterpolatorAddTogether(RtAnimInterpolator *out, RtAnimInterpolator *in1, RtAnimInterpolator *in2)
{
    if (!out->keyFrameAddCB || in1->numNodes < out->numNodes || in2->numNodes < out->numNodes) {
        return 0;
    }
    for (RwInt32 i = 0; i < out->numNodes; ++i) {
        out->keyFrameAddCB(rtANIMGETINTERPFRAME(out, i), rtANIMGETINTERPFRAME(in1, i), rtANIMGETINTERPFRAME(in2, i));
    }
    return 1;
}

RtAnimInterpolator *RtAnimInterpolatorCreateSubInterpolator(RtAnimInterpolator *parent, RwInt32 startNode,
                                                            RwInt32 numNodes, RwInt32 maxInterpKeyFrameSize)
{
    if (startNode < 0 || numNodes < 0 || startNode > parent->numNodes || numNodes > parent->numNodes - startNode) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, startNode));
        return nullptr;
    }
    RtAnimInterpolator *const sub = RtAnimInterpolatorCreate(
        numNodes, maxInterpKeyFrameSize == -1 ? parent->maxInterpKeyFrameSize : maxInterpKeyFrameSize);
    if (!sub) {
        return nullptr;
    }
    sub->isSubInterpolator = 1;
    sub->offsetInParent = startNode;
    sub->parentAnimation = parent;
    return sub;
}

RwBool RtAnimInterpolatorBlendSubInterpolator(RtAnimInterpolator *out, RtAnimInterpolator *in1, RtAnimInterpolator *in2,
                                              RwReal weight)
{
    if (!out->keyFrameBlendCB && !in1->keyFrameBlendCB && !in2->keyFrameBlendCB) {
        return 0;
    }
    if (out->isSubInterpolator) {
        // Each of out's nodes blends the nodes of in1 and in2 that stand for the same parent node.
        const RtAnimKeyFrameBlendCallBack blend = out->keyFrameBlendCB ? out->keyFrameBlendCB : in1->keyFrameBlendCB;
        for (RwInt32 i = 0; i < out->numNodes; ++i) {
            const RwInt32 parentNode = out->offsetInParent + i;
            const RwInt32 a = in1->isSubInterpolator ? parentNode - in1->offsetInParent : parentNode;
            const RwInt32 b = in2->isSubInterpolator ? parentNode - in2->offsetInParent : parentNode;
            if (a < 0 || a >= in1->numNodes || b < 0 || b >= in2->numNodes) {
                continue;
            }
            blend(rtANIMGETINTERPFRAME(out, i), rtANIMGETINTERPFRAME(in1, a), rtANIMGETINTERPFRAME(in2, b), weight);
        }
        return 1;
    }
    // One input is the sub-interpolator: out takes the other's nodes outside its range and
    // blends inside it (in1 the sub: weight still goes from in1 to in2).
    const bool firstIsSub = in1->isSubInterpolator != 0;
    RtAnimInterpolator *const sub = firstIsSub ? in1 : in2;
    RtAnimInterpolator *const full = firstIsSub ? in2 : in1;
    const RtAnimKeyFrameBlendCallBack blend = out->keyFrameBlendCB ? out->keyFrameBlendCB : full->keyFrameBlendCB;
    const RwInt32 size = out->currentInterpKeyFrameSize < full->currentInterpKeyFrameSize
                             ? out->currentInterpKeyFrameSize
                             : full->currentInterpKeyFrameSize;
    for (RwInt32 i = 0; i < out->numNodes && i < full->numNodes; ++i) {
        const RwInt32 s = i - sub->offsetInParent;
        if (s >= 0 && s < sub->numNodes && blend) {
            void *const subFrame = rtANIMGETINTERPFRAME(sub, s);
            void *const fullFrame = rtANIMGETINTERPFRAME(full, i);
            if (firstIsSub) {
                blend(rtANIMGETINTERPFRAME(out, i), subFrame, fullFrame, weight);
            } else {
                blend(rtANIMGETINTERPFRAME(out, i), fullFrame, subFrame, weight);
            }
        } else if (out != full) {
            std::memcpy(rtANIMGETINTERPFRAME(out, i), rtANIMGETINTERPFRAME(full, i), static_cast<size_t>(size));
        }
    }
    return 1;
}

RwBool RtAnimInterpolatorAddSubInterpolator(RtAnimInterpolator *out, RtAnimInterpolator *mainIn,
                                            RtAnimInterpolator *subIn)
{
    const RtAnimKeyFrameAddCallBack add = out->keyFrameAddCB ? out->keyFrameAddCB : mainIn->keyFrameAddCB;
    if (!add) {
        return 0;
    }
    const RwInt32 shift = out->isSubInterpolator ? 0 : subIn->offsetInParent;
    for (RwInt32 i = 0; i < subIn->numNodes; ++i) {
        const RwInt32 mainNode = subIn->offsetInParent + i;
        const RwInt32 outNode = i + shift;
        if (mainNode >= mainIn->numNodes || outNode >= out->numNodes) {
            break;
        }
        add(rtANIMGETINTERPFRAME(out, outNode), rtANIMGETINTERPFRAME(mainIn, mainNode), rtANIMGETINTERPFRAME(subIn, i));
    }
    return 1;
}
