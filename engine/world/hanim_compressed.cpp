// The compressed keyframe scheme of hierarchical animation (type 2): the quaternion and the
// translation of a keyframe in 16-bit floats (sign, 4-bit exponent, 11-bit mantissa, magnitudes
// below 2), the translation scaled and offset by the animation's custom data; 22-byte stream
// records followed by the 24 bytes of custom data.
#include <bit>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/hanim.h"

namespace {

constexpr RwInt32 recordSize = 22;
constexpr RwInt32 linkUnit = 24;  // the in-memory keyframe of the 32-bit layout, unit of link offsets
constexpr RwInt32 customSize = 24;
constexpr RwUInt32 exponentBias = 0x38000000;  // float exponent 112: the half's exponent 0
constexpr RwUInt32 halfLargest = 0x7FFF;

struct Decoded {
    RtQuat q;
    RwV3d t;
};

Decoded Decode(const RpHAnimCompressedKeyFrame *k)
{
    return Decoded{
        {{RpHAnimHalfToFloat(k->qx), RpHAnimHalfToFloat(k->qy), RpHAnimHalfToFloat(k->qz)}, RpHAnimHalfToFloat(k->qw)},
        {RpHAnimHalfToFloat(k->tx), RpHAnimHalfToFloat(k->ty), RpHAnimHalfToFloat(k->tz)}};
}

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

RwReal RpHAnimHalfToFloat(RwUInt16 value)
{
    const RwUInt32 sign = static_cast<RwUInt32>(value & 0x8000) << 16;
    if ((value & 0x7FFF) == 0) {
        return std::bit_cast<RwReal>(sign);
    }
    return std::bit_cast<RwReal>(sign | ((static_cast<RwUInt32>(value & 0x7FFF) << 12) + exponentBias));
}

RwUInt16 RpHAnimFloatToHalf(RwReal value)
{
    RwUInt32 bits = std::bit_cast<RwUInt32>(value);
    const RwUInt32 sign = bits & 0x80000000u;
    const RwUInt32 exponent = (bits >> 23) & 0xFF;
    // Round half away from zero: when the first dropped bit is set, add half a unit of the
    // kept 11-bit mantissa (a float of the value's sign and exponent - 12), where that exists.
    if ((bits & 0x800) && exponent > 12 && exponent < 0xFF) {
        value += std::bit_cast<RwReal>(sign | ((exponent - 12) << 23));
        bits = std::bit_cast<RwUInt32>(value);
    }
    const RwUInt16 halfSign = static_cast<RwUInt16>(sign >> 16);
    const RwUInt32 magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x40000000u) {  // 2 or more, infinities and NaN
        return static_cast<RwUInt16>(halfSign | halfLargest);
    }
    if (magnitude < exponentBias) {  // below 2^-15
        return halfSign;
    }
    return static_cast<RwUInt16>(halfSign | (((magnitude - exponentBias) >> 12) & halfLargest));
}

void RpHAnimCompressedKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *customData)
{
    auto *const o = static_cast<RpHAnimInterpFrame *>(out);
    const auto *const k1 = static_cast<const RpHAnimCompressedKeyFrame *>(keyFrame1);
    const auto *const k2 = static_cast<const RpHAnimCompressedKeyFrame *>(keyFrame2);
    RpHAnimCompressedAnimData identity = {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
    const auto *const data = customData ? static_cast<const RpHAnimCompressedAnimData *>(customData) : &identity;
    const Decoded a = Decode(k1);
    Decoded b = Decode(k2);
    const RwReal t = (time - k1->time) / (k2->time - k1->time);
    o->t.x = data->offset.x + data->scale.x * (a.t.x + (b.t.x - a.t.x) * t);
    o->t.y = data->offset.y + data->scale.y * (a.t.y + (b.t.y - a.t.y) * t);
    o->t.z = data->offset.z + data->scale.z * (a.t.z + (b.t.z - a.t.z) * t);
    // A negative dot product negates the decoded copy; the stored keyframe stays as it is.
    rpHAnimQuatSlerp(&o->q, &a.q, &b.q, t);
}

void RpHAnimCompressedKeyFrameMulRecip(void *keyFrame, void *pose)
{
    // The pose is the interpolated keyframe of the delta's temporary interpolator, in floats.
    auto *const k = static_cast<RpHAnimCompressedKeyFrame *>(keyFrame);
    const auto *const p = static_cast<const RpHAnimInterpFrame *>(pose);
    Decoded d = Decode(k);
    const RwReal lengthSquared = RwV3dDotProduct(&p->q.imag, &p->q.imag) + p->q.real * p->q.real;
    if (lengthSquared > 0.0f) {
        const RwReal scale = 1.0f / lengthSquared;
        const RtQuat inverse = {{-p->q.imag.x * scale, -p->q.imag.y * scale, -p->q.imag.z * scale}, p->q.real * scale};
        d.q = Multiply(inverse, d.q);
    }
    RwV3dSub(&d.t, &d.t, &p->t);
    k->qx = RpHAnimFloatToHalf(d.q.imag.x);
    k->qy = RpHAnimFloatToHalf(d.q.imag.y);
    k->qz = RpHAnimFloatToHalf(d.q.imag.z);
    k->qw = RpHAnimFloatToHalf(d.q.real);
    k->tx = RpHAnimFloatToHalf(d.t.x);
    k->ty = RpHAnimFloatToHalf(d.t.y);
    k->tz = RpHAnimFloatToHalf(d.t.z);
}

RwInt32 RpHAnimCompressedKeyFrameStreamGetSize(const RtAnimAnimation *animation)
{
    return animation->numFrames * recordSize + customSize;
}

RwBool RpHAnimCompressedKeyFrameStreamWrite(const RtAnimAnimation *animation, RwStream *stream)
{
    RwUInt8 record[recordSize];
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        const auto *const k = static_cast<const RpHAnimCompressedKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        rwRecordPutReal(record, k->time);
        const RwUInt16 values[7] = {k->qx, k->qy, k->qz, k->qw, k->tx, k->ty, k->tz};
        for (int v = 0; v < 7; ++v) {
            rwRecordPutUInt16(record + 4 + 2 * v, values[v]);
        }
        rwRecordPutUInt32(record + 18,
                          static_cast<RwUInt32>(rpHAnimKeyFrameToOffset(animation, k->prevFrame, linkUnit)));
        if (!RwStreamWrite(stream, record, recordSize)) {
            return 0;
        }
    }
    const auto *const data = static_cast<const RpHAnimCompressedAnimData *>(animation->customData);
    RwUInt8 custom[customSize];
    rwRecordPutV3d(custom, data->offset);
    rwRecordPutV3d(custom + 12, data->scale);
    return RwStreamWrite(stream, custom, customSize) != nullptr;
}

RtAnimAnimation *RpHAnimCompressedKeyFrameStreamRead(RwStream *stream, RtAnimAnimation *animation)
{
    if (static_cast<RwUInt64>(animation->numFrames) * recordSize + customSize > RwStreamBytesRemaining(stream)) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, animation->numFrames));
        return nullptr;
    }
    RwUInt8 record[recordSize];
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        if (RwStreamRead(stream, record, recordSize) != recordSize) {
            rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, recordSize));
            return nullptr;
        }
        auto *const k = static_cast<RpHAnimCompressedKeyFrame *>(rtANIMGETKEYFRAME(animation, i));
        k->time = rwRecordGetReal(record);
        RwUInt16 *const values[7] = {&k->qx, &k->qy, &k->qz, &k->qw, &k->tx, &k->ty, &k->tz};
        for (int v = 0; v < 7; ++v) {
            *values[v] = rwRecordGetUInt16(record + 4 + 2 * v);
        }
        // An offset inside a keyframe links that keyframe (rounded down to its start).
        const auto offset = static_cast<RwInt32>(rwRecordGetUInt32(record + 18));
        k->prevFrame = static_cast<RpHAnimCompressedKeyFrame *>(
            rpHAnimKeyFrameFromOffset(animation, i, offset >= 0 ? offset - offset % linkUnit : offset, linkUnit));
    }
    RwUInt8 custom[customSize];
    if (RwStreamRead(stream, custom, customSize) != customSize) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, customSize));
        return nullptr;
    }
    auto *const data = static_cast<RpHAnimCompressedAnimData *>(animation->customData);
    data->offset = rwRecordGetV3d(custom);
    data->scale = rwRecordGetV3d(custom + 12);
    return animation;
}
