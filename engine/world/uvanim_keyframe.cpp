// The two keyframe schemes of UV animation: linear 2-D transforms and parameterised ones (angle,
// scales, skew, translation) whose angles interpolate the short way round; their shared stream
// layout after the animation header: a reserved word, the name, the node channels and 32 bytes
// per keyframe.
#include <bit>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/uvanim.h"

namespace {

// Four bytes of time, six reals of four bytes each and a four-byte link: 4 + 24 + 4 = 32. The
// writer and the reader use these same offsets, so a change here has to be made in both.
constexpr RwInt32 recordSize = 32;
constexpr RwInt32 headSize = 4 + rpUVANIMNAMELENGTH + 4 * rpUVANIMNUMNODECHANNELS;
constexpr RwReal pi = 3.14159265358979f;
// Radians to degrees as the parameterised scheme has always converted them (one unit in the
// last place below the matrix module's constant).
const RwReal degreesPerRadian = std::bit_cast<RwReal>(0x42652EE0u);

RwReal *Reals(RpUVAnimKeyFrameData &data) { return data.linear.uv; }

// Blends the six values one by one. Both schemes share this loop, because the parameterised one
// differs just in value 0, its angle, which shortAngle marks. One turn at most is added or taken
// off, which is enough when both angles lie within one turn of each other.
void Lerp(RpUVAnimKeyFrameData &out, const RpUVAnimKeyFrameData &a, const RpUVAnimKeyFrameData &b, RwReal t,
          bool shortAngle)
{
    RpUVAnimKeyFrameData result;
    for (int i = 0; i < 6; ++i) {
        RwReal difference = b.linear.uv[i] - a.linear.uv[i];
        if (shortAngle && i == 0) {
            // Going from 3.0 to -3.0 gives a difference of -6.0. Adding a full turn makes it about
            // 0.283, so halfway the angle is 3.14 and not 0. The result is not wrapped back and
            // may leave the range -pi to pi.
            if (difference < -pi) {
                difference += 2.0f * pi;
            } else if (difference > pi) {
                difference -= 2.0f * pi;
            }
        }
        result.linear.uv[i] = a.linear.uv[i] + t * difference;
    }
    // Stored last, so out may be the same frame as a or b.
    out = result;
}

// Turns the time into a fraction of the span between the two keyframes: with keyframes at 1.0 and
// 3.0, a time of 1.5 gives 0.25. The two times must differ, as their difference is the divisor.
// The fraction is not clamped, so a time outside the span extrapolates.
void Interpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, bool shortAngle)
{
    auto *const o = static_cast<RpUVAnimInterpFrame *>(out);
    const auto *const a = static_cast<const RpUVAnimKeyFrame *>(keyFrame1);
    const auto *const b = static_cast<const RpUVAnimKeyFrame *>(keyFrame2);
    Lerp(o->data, a->data, b->data, (time - a->time) / (b->time - a->time), shortAngle);
}

// Blends two frames that are already interpolated, so no keyframe times are involved. A weight of
// 0 gives in1; a weight of 1 gives in2, or for an angle the same direction, possibly a full turn
// away.
void Blend(void *out, void *in1, void *in2, RwReal weight, bool shortAngle)
{
    Lerp(static_cast<RpUVAnimInterpFrame *>(out)->data, static_cast<const RpUVAnimInterpFrame *>(in1)->data,
         static_cast<const RpUVAnimInterpFrame *>(in2)->data, weight, shortAngle);
}

// Fills each row and pad word, so the caller may pass a matrix whose rows were not set. The at row
// is zero because texture coordinates have no third axis.
void SetRows(RwMatrix *m, RwV3d right, RwV3d up, RwV3d pos)
{
    m->right = right;
    m->up = up;
    m->at = RwV3d{0.0f, 0.0f, 0.0f};
    m->pos = pos;
    m->pad1 = m->pad2 = m->pad3 = 0;
    // The rows were written directly, so the matrix has to be told that they changed before other
    // matrix calls work with it.
    RwMatrixUpdate(m);
}

}  // namespace

// The six values are the x and y of right, up and pos, so u' = u * uv[0] + v * uv[2] + uv[4]. The
// values 2, 0, 0, 1, 0.5, 0 take (0.25, 0.5) to (1.0, 0.5).
void RpUVAnimLinearKeyFrameApply(void *matrix, void *interpFrame)
{
    const RwReal *const uv = static_cast<RpUVAnimInterpFrame *>(interpFrame)->data.linear.uv;
    SetRows(static_cast<RwMatrix *>(matrix), RwV3d{uv[0], uv[1], 0.0f}, RwV3d{uv[2], uv[3], 0.0f},
            RwV3d{uv[4], uv[5], 0.0f});
}

// Builds scale, skew and translation first and then turns the whole about (0.5, 0.5). The skew
// adds a share of u to v, since it is the y of the right row.
void RpUVAnimParamKeyFrameApply(void *matrix, void *interpFrame)
{
    auto *const m = static_cast<RwMatrix *>(matrix);
    const RpUVAnimParamKeyFrameData &p = static_cast<RpUVAnimInterpFrame *>(interpFrame)->data.param;
    SetRows(m, RwV3d{p.s0, p.skew, 0.0f}, RwV3d{0.0f, p.s1, 0.0f}, RwV3d{p.x, p.y, 0.0f});
    // The rotation turns the texture about its centre.
    const RwV3d toCentre = {-0.5f, -0.5f, 0.0f};
    const RwV3d back = {0.5f, 0.5f, 0.0f};
    const RwV3d axis = {0.0f, 0.0f, 1.0f};
    // Each post-concatenated step acts after what the matrix already holds, so the order of these
    // three calls matters: centre to origin, turn, and back. The translation p.x, p.y is already
    // inside and is therefore turned as well.
    RwMatrixTranslate(m, &toCentre, rwCOMBINEPOSTCONCAT);
    RwMatrixRotate(m, &axis, p.theta * degreesPerRadian, rwCOMBINEPOSTCONCAT);
    RwMatrixTranslate(m, &back, rwCOMBINEPOSTCONCAT);
}

void RpUVAnimLinearKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *)
{
    Interpolate(out, keyFrame1, keyFrame2, time, false);
}

void RpUVAnimParamKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *)
{
    Interpolate(out, keyFrame1, keyFrame2, time, true);
}

void RpUVAnimLinearKeyFrameBlend(void *out, void *in1, void *in2, RwReal weight)
{
    Blend(out, in1, in2, weight, false);
}

void RpUVAnimParamKeyFrameBlend(void *out, void *in1, void *in2, RwReal weight) { Blend(out, in1, in2, weight, true); }

// Chains two transforms, in1 acting first and in2 second. Just the 2x2 parts are multiplied; the
// translations are summed without passing through in2's scale. With in1 scaling by 2 and shifting
// by 0.1, and in2 shifting by 0.3, the result scales by 2 and shifts by 0.4.
void RpUVAnimLinearKeyFrameAdd(void *out, void *in1, void *in2)
{
    const RwReal *const a = static_cast<RpUVAnimInterpFrame *>(in1)->data.linear.uv;
    const RwReal *const b = static_cast<RpUVAnimInterpFrame *>(in2)->data.linear.uv;
    // B·A with the 2x2 part [[right.x, up.x], [right.y, up.y]].
    const RwReal result[6] = {
        b[0] * a[0] + b[2] * a[1],
        b[1] * a[0] + b[3] * a[1],
        b[0] * a[2] + b[2] * a[3],
        b[1] * a[2] + b[3] * a[3],
        a[4] + b[4],
        a[5] + b[5],
    };
    // The products are gathered in a local array first, so out may be in1 or in2.
    std::memcpy(static_cast<RpUVAnimInterpFrame *>(out)->data.linear.uv, result, sizeof(result));
}

// Parameterised frames have no addition here: the output frame keeps whatever it held before the
// call.
void RpUVAnimParamKeyFrameAdd(void *, void *, void *) {}

// Makes the keyframe relative to the pose, in place. RpUVAnimLinearKeyFrameAdd with the pose as
// in1 and the result as in2 gives the old keyframe back, apart from rounding. A keyframe scale of
// 6 over a pose scale of 2 becomes 3.
void RpUVAnimLinearKeyFrameMulRecip(void *keyFrame, void *pose)
{
    RwReal *const o = Reals(static_cast<RpUVAnimKeyFrame *>(keyFrame)->data);
    const RwReal *const a = static_cast<RpUVAnimInterpFrame *>(pose)->data.linear.uv;
    const RwReal det = a[0] * a[3] - a[2] * a[1];
    // A pose whose 2x2 part cannot be inverted leaves the keyframe's own 2x2 part as it is; the
    // translation is still made relative below.
    if (det != 0.0f) {
        // out · A⁻¹, with A⁻¹ = [[up.y, -up.x], [-right.y, right.x]] / det.
        const RwReal rx = (o[0] * a[3] - o[2] * a[1]) / det;
        const RwReal ry = (o[1] * a[3] - o[3] * a[1]) / det;
        const RwReal ux = (o[2] * a[0] - o[0] * a[2]) / det;
        const RwReal uy = (o[3] * a[0] - o[1] * a[2]) / det;
        // Stored after all four are computed, since each of them needs two of the old values.
        o[0] = rx;
        o[1] = ry;
        o[2] = ux;
        o[3] = uy;
    }
    o[4] -= a[4];
    o[5] -= a[5];
}

void RpUVAnimParamKeyFrameMulRecip(void *, void *) {}

// Must equal the bytes RpUVAnimKeyFrameStreamWrite puts out: one head and one record per keyframe.
RwInt32 RpUVAnimKeyFrameStreamGetSize(const RtAnimAnimation *animation)
{
    return animation->numFrames * recordSize + headSize;
}

// The animation's customData must be an RpUVAnimCustomData. A failed write ends the call at once
// with 0, and what went out before it stays in the stream.
RwBool RpUVAnimKeyFrameStreamWrite(const RtAnimAnimation *animation, RwStream *stream)
{
    const auto *const custom = static_cast<const RpUVAnimCustomData *>(animation->customData);
    // Zeroed as a whole, which is what makes the reserved first word go out as 0.
    RwUInt8 head[headSize] = {};
    std::memcpy(head + 4, custom->name, rpUVANIMNAMELENGTH);
    head[4 + rpUVANIMNAMELENGTH - 1] = 0;
    for (RwInt32 i = 0; i < rpUVANIMNUMNODECHANNELS; ++i) {
        rwRecordPutUInt32(head + 4 + rpUVANIMNAMELENGTH + 4 * i, static_cast<RwUInt32>(custom->nodeToUVChannelMap[i]));
    }
    if (!RwStreamWrite(stream, head, headSize)) {
        return 0;
    }
    // Links are pointers in memory and indices in the stream. The byte distance from the first
    // keyframe divided by the keyframe size gives the index, so a link two keyframes in is written
    // as 2.
    const char *const first = static_cast<const char *>(animation->pFrames);
    RwUInt8 record[recordSize];
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        auto *const k = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        rwRecordPutReal(record, k->time);
        // Both schemes are written through the same six reals; nothing in the record tells which
        // one it belongs to.
        for (int r = 0; r < 6; ++r) {
            rwRecordPutReal(record + 4 + 4 * r, k->data.linear.uv[r]);
        }
        // A missing link is written as -1, which no reader takes for a keyframe.
        const RwInt32 previous = k->prevFrame
                                     ? static_cast<RwInt32>((reinterpret_cast<const char *>(k->prevFrame) - first) /
                                                            static_cast<RwInt32>(sizeof(RpUVAnimKeyFrame)))
                                     : -1;
        rwRecordPutUInt32(record + 28, static_cast<RwUInt32>(previous));
        if (!RwStreamWrite(stream, record, recordSize)) {
            return 0;
        }
    }
    return 1;
}

// Fills an animation whose keyframe array, frame count and custom data already exist. On failure
// it returns null and frees nothing, so the animation, perhaps partly filled, is still the
// caller's to release.
RtAnimAnimation *RpUVAnimKeyFrameStreamRead(RwStream *stream, RtAnimAnimation *animation)
{
    // Asks for the whole size before any read. The product is formed in 64 bits because
    // 100,000,000 keyframes already need 3,200,000,000 bytes, more than a signed 32-bit value
    // holds.
    if (static_cast<RwUInt64>(animation->numFrames) * recordSize + headSize > RwStreamBytesRemaining(stream)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, animation->numFrames));
        return nullptr;
    }
    RwUInt8 head[headSize];
    if (RwStreamRead(stream, head, headSize) != headSize) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, headSize));
        return nullptr;
    }
    auto *const custom = static_cast<RpUVAnimCustomData *>(animation->customData);
    std::memcpy(custom->name, head + 4, rpUVANIMNAMELENGTH);
    custom->name[rpUVANIMNAMELENGTH - 1] = 0;  // a name always ends inside its field
    for (RwInt32 i = 0; i < rpUVANIMNUMNODECHANNELS; ++i) {
        custom->nodeToUVChannelMap[i] = static_cast<RwInt32>(rwRecordGetUInt32(head + 4 + rpUVANIMNAMELENGTH + 4 * i));
    }
    // The animation starts with one reference, which belongs to whoever asked for the read.
    custom->refCount = 1;
    RwUInt8 record[recordSize];
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        if (RwStreamRead(stream, record, recordSize) != recordSize) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, recordSize));
            return nullptr;
        }
        auto *const k = static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        k->time = rwRecordGetReal(record);
        for (int r = 0; r < 6; ++r) {
            k->data.linear.uv[r] = rwRecordGetReal(record + 4 + 4 * r);
        }
        // The link must name an earlier keyframe of the array.
        const auto previous = static_cast<RwInt32>(rwRecordGetUInt32(record + 28));
        // A link of -1, to the keyframe itself or to a later one becomes null: keyframe 3 may name
        // 0, 1 or 2. Following prevFrame therefore moves towards the start and cannot loop.
        k->prevFrame = previous >= 0 && previous < i
                           ? static_cast<RpUVAnimKeyFrame *>(rtANIMGETKEYFRAME(animation, previous))
                           : nullptr;
    }
    return animation;
}
