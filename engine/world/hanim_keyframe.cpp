// The standard keyframe scheme of hierarchical animation (type 1): a rotation quaternion and a
// translation per keyframe, interpolated by spherical and linear interpolation, and their
// 36-byte stream records.
#include <cmath>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/hanim.h"

namespace {

constexpr RwInt32 recordSize = 36;  // one keyframe on file, also the unit of its link offsets
// Below this dot product the two rotations are close enough to interpolate linearly.
constexpr RwReal slerpThreshold = 0.999f;

// a ⊗ b, the Hamilton product.
RtQuat Multiply(const RtQuat &a, const RtQuat &b)
{
    RtQuat out;
    out.real = a.real * b.real - RwV3dDotProduct(&a.imag, &b.imag);
    RwV3d cross;
    RwV3dCrossProduct(&cross, &a.imag, &b.imag);
    out.imag.x = a.real * b.imag.x + b.real * a.imag.x + cross.x;
    out.imag.y = a.real * b.imag.y + b.real * a.imag.y + cross.y;
    out.imag.z = a.real * b.imag.z + b.real * a.imag.z + cross.z;
    return out;
}

}  // namespace

void rpHAnimQuatSlerp(RtQuat *out, const RtQuat *q1, RtQuat *q2, RwReal t)
{
    RwReal d = RwV3dDotProduct(&q1->imag, &q2->imag) + q1->real * q2->real;
    if (d < 0.0f) {
        // The short way round: q and -q are the same rotation.
        RwV3dNegate(&q2->imag, &q2->imag);
        q2->real = -q2->real;
        d = -d;
    }
    RwReal w1 = 1.0f - t;
    RwReal w2 = t;
    if (d < slerpThreshold) {
        const RwReal theta = std::acos(d);
        const RwReal s = std::sin(theta);
        w1 = std::sin((1.0f - t) * theta) / s;
        w2 = std::sin(t * theta) / s;
    }
    const RtQuat a = *q1;
    const RtQuat b = *q2;
    out->imag.x = a.imag.x * w1 + b.imag.x * w2;
    out->imag.y = a.imag.y * w1 + b.imag.y * w2;
    out->imag.z = a.imag.z * w1 + b.imag.z * w2;
    out->real = a.real * w1 + b.real * w2;
}

// Links are stored as byte offsets in the 36- or 24-byte records of the 32-bit layout; each must
// name a whole keyframe before the one that holds it.
void *rpHAnimKeyFrameFromOffset(const RtAnimAnimation *animation, RwInt32 index, RwInt32 offset, RwInt32 strideOnFile)
{
    if (offset < 0 || offset % strideOnFile != 0) {
        return nullptr;
    }
    const RwInt32 target = offset / strideOnFile;
    if (target >= index || target >= animation->numFrames) {
        return nullptr;
    }
    return rtANIMGETKEYFRAME(animation, target);
}

RwInt32 rpHAnimKeyFrameToOffset(const RtAnimAnimation *animation, const void *prevFrame, RwInt32 strideOnFile)
{
    // A missing link is written as -1, which no reader takes for a keyframe.
    if (!prevFrame) {
        return -1;
    }
    const auto distance = static_cast<const char *>(prevFrame) - static_cast<const char *>(animation->pFrames);
    return static_cast<RwInt32>(distance / animation->interpInfo->animKeyFrameSize) * strideOnFile;
}

RwInt32 rpHAnimStreamInterpSize(RwInt32 memorySize)
{
    // The two keyframe pointers that begin an interpolated keyframe take 8 bytes more here, and
    // the standard keyframe 4 more to align it.
    return memorySize - (rpHANIMSTDKEYFRAMESIZE - recordSize);
}

RwInt32 rpHAnimMemoryInterpSize(RwInt32 streamSize) { return streamSize + (rpHANIMSTDKEYFRAMESIZE - recordSize); }

void RpHAnimKeyFrameApply(void *matrix, void *interpFrame)
{
    auto *const m = static_cast<RwMatrix *>(matrix);
    const auto *const frame = static_cast<const RpHAnimInterpFrame *>(interpFrame);
    const RwReal x = frame->q.imag.x;
    const RwReal y = frame->q.imag.y;
    const RwReal z = frame->q.imag.z;
    const RwReal w = frame->q.real;
    m->right = RwV3d{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w)};
    m->up = RwV3d{2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w)};
    m->at = RwV3d{2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y)};
    m->pos = frame->t;
    m->flags = rwMATRIXTYPEORTHONORMAL;
    m->pad1 = m->pad2 = m->pad3 = 0;
}

void RpHAnimKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *)
{
    auto *const o = static_cast<RpHAnimInterpFrame *>(out);
    auto *const k1 = static_cast<RpHAnimKeyFrame *>(keyFrame1);
    auto *const k2 = static_cast<RpHAnimKeyFrame *>(keyFrame2);
    const RwReal t = (time - k1->time) / (k2->time - k1->time);
    o->t.x = k1->t.x + (k2->t.x - k1->t.x) * t;
    o->t.y = k1->t.y + (k2->t.y - k1->t.y) * t;
    o->t.z = k1->t.z + (k2->t.z - k1->t.z) * t;
    rpHAnimQuatSlerp(&o->q, &k1->q, &k2->q, t);
}

void RpHAnimKeyFrameBlend(void *out, void *in1, void *in2, RwReal weight)
{
    auto *const o = static_cast<RpHAnimInterpFrame *>(out);
    auto *const a = static_cast<RpHAnimInterpFrame *>(in1);
    auto *const b = static_cast<RpHAnimInterpFrame *>(in2);
    const RwV3d ta = a->t;
    const RwV3d tb = b->t;
    rpHAnimQuatSlerp(&o->q, &a->q, &b->q, weight);
    o->t.x = ta.x + (tb.x - ta.x) * weight;
    o->t.y = ta.y + (tb.y - ta.y) * weight;
    o->t.z = ta.z + (tb.z - ta.z) * weight;
}

void RpHAnimKeyFrameAdd(void *out, void *in1, void *in2)
{
    auto *const o = static_cast<RpHAnimInterpFrame *>(out);
    const auto *const a = static_cast<const RpHAnimInterpFrame *>(in1);
    const auto *const b = static_cast<const RpHAnimInterpFrame *>(in2);
    const RtQuat q = Multiply(a->q, b->q);
    const RwV3d t = {a->t.x + b->t.x, a->t.y + b->t.y, a->t.z + b->t.z};
    o->q = q;
    o->t = t;
}

void RpHAnimKeyFrameMulRecip(void *keyFrame, void *pose)
{
    auto *const k = static_cast<RpHAnimKeyFrame *>(keyFrame);
    const auto *const p = static_cast<const RpHAnimInterpFrame *>(pose);
    const RwReal lengthSquared = RwV3dDotProduct(&p->q.imag, &p->q.imag) + p->q.real * p->q.real;
    // A zero pose rotation has no inverse: the keyframe's rotation is left as it is, as if the
    // pose did not rotate.
    if (lengthSquared > 0.0f) {
        const RwReal scale = 1.0f / lengthSquared;
        const RtQuat inverse = {{-p->q.imag.x * scale, -p->q.imag.y * scale, -p->q.imag.z * scale}, p->q.real * scale};
        k->q = Multiply(inverse, k->q);
    }
    RwV3dSub(&k->t, &k->t, &p->t);
}

RwInt32 RpHAnimKeyFrameStreamGetSize(const RtAnimAnimation *animation) { return animation->numFrames * recordSize; }

RwBool RpHAnimKeyFrameStreamWrite(const RtAnimAnimation *animation, RwStream *stream)
{
    RwUInt8 record[recordSize];
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        const auto *const k = static_cast<const RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        rwRecordPutReal(record, k->time);
        rwRecordPutV3d(record + 4, k->q.imag);
        rwRecordPutReal(record + 16, k->q.real);
        rwRecordPutV3d(record + 20, k->t);
        rwRecordPutUInt32(record + 32,
                          static_cast<RwUInt32>(rpHAnimKeyFrameToOffset(animation, k->prevFrame, recordSize)));
        if (!RwStreamWrite(stream, record, recordSize)) {
            return 0;
        }
    }
    return 1;
}

RtAnimAnimation *RpHAnimKeyFrameStreamRead(RwStream *stream, RtAnimAnimation *animation)
{
    if (static_cast<RwUInt64>(animation->numFrames) * recordSize > RwStreamBytesRemaining(stream)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, animation->numFrames));
        return nullptr;
    }
    RwUInt8 record[recordSize];
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        if (RwStreamRead(stream, record, recordSize) != recordSize) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, recordSize));
            return nullptr;
        }
        auto *const k = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        k->time = rwRecordGetReal(record);
        k->q.imag = rwRecordGetV3d(record + 4);
        k->q.real = rwRecordGetReal(record + 16);
        k->t = rwRecordGetV3d(record + 20);
        k->prevFrame = static_cast<RpHAnimKeyFrame *>(
            rpHAnimKeyFrameFromOffset(animation, i, static_cast<RwInt32>(rwRecordGetUInt32(record + 32)), recordSize));
    }
    return animation;
}
