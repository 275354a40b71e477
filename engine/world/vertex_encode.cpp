/*
 * Packs vertex data into Direct3D 9 declaration types, unpacks it again and picks a compact type
 * for given data. The writers place element i at i times the stride; vectors, normals and texture
 * coordinates pass through EncodeVector, while weights, indices and colours have packings of their
 * own. The readers go through Decode, which mirrors EncodeVector's layouts. The type finders take
 * the bounds of the data and the types the device supports, or an override that is the one piece
 * of shared state here. Apart from the colour writer, the writers return the size of one element,
 * not of all they wrote.
 */
#include "engine/world/vertex_encode.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/d3d9/d3d9_device.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"

namespace {

// All bits set means that no override is in force, so that one mask cannot itself be forced.
RwUInt32 supportedOverride = 0xFFFFFFFFu;

// The nearest integer, halves to even (the processor's default rounding). Values beyond the
// 32-bit range (from a hostile file) saturate, and not-a-number counts as 0: converting them
// as they are is undefined.
RwInt32 N(RwReal v)
{
    // Rounds 2.5 to 2 and 3.5 to 4. Double precision holds each float and both 32-bit limits
    // exactly, so the comparisons below are exact too.
    const double r = std::nearbyint(static_cast<double>(v));
    if (!(r == r)) {
        return 0;
    }
    if (r >= 2147483647.0) {
        return INT32_MAX;
    }
    if (r <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<RwInt32>(r);
}

// The index is widened before the multiplication, so a large buffer's offset does not overflow 32
// bits.
RwUInt8 *At(void *destination, RwInt32 i, RwUInt32 stride)
{
    return static_cast<RwUInt8 *>(destination) + static_cast<size_t>(i) * stride;
}

// Copied byte by byte, as a stride or offset need not leave the element aligned.
void PutFloat(RwUInt8 *p, RwReal v) { std::memcpy(p, &v, 4); }
void PutU32(RwUInt8 *p, RwUInt32 v) { std::memcpy(p, &v, 4); }
// Keeps the low 16 bits, which lets the unsigned types share it: 65535 is stored as 0xFFFF.
void PutS16(RwUInt8 *p, RwInt32 v)
{
    const auto s = static_cast<RwInt16>(v);
    std::memcpy(p, &s, 2);
}
// Packs alpha, red, green and blue from the top byte down, so in little-endian memory blue comes
// first. Each value is cut to eight bits and not clamped: 256 would become 0.
RwUInt32 Colour(RwInt32 r, RwInt32 g, RwInt32 b, RwInt32 a)
{
    return (static_cast<RwUInt32>(a & 0xFF) << 24) | (static_cast<RwUInt32>(r & 0xFF) << 16) |
           (static_cast<RwUInt32>(g & 0xFF) << 8) | static_cast<RwUInt32>(b & 0xFF);
}
// Three 10-bit fields with x lowest and the top two bits 0. Masking keeps negative values in two's
// complement, so -511 is stored as 0x201.
RwUInt32 Fields(RwInt32 x, RwInt32 y, RwInt32 z)
{
    return (static_cast<RwUInt32>(x) & 0x3FF) | ((static_cast<RwUInt32>(y) & 0x3FF) << 10) |
           ((static_cast<RwUInt32>(z) & 0x3FF) << 20);
}

// One vector in a declaration type; w is the fourth component the source lacks.
void EncodeVector(RwUInt32 type, RwUInt8 *p, RwReal x, RwReal y, RwReal z)
{
    // Nothing is clamped to the field, so callers must choose a type that fits the data. For
    // example, 1.5 as a colour scales to 382.5, rounds to 382 and is cut to 126.
    switch (type) {
    case gfx::DECLTYPE_FLOAT4:
        // The float types run from the last component down, each case falling into the next
        // shorter one, so one chain serves all four sizes.
        PutFloat(p + 12, 1.0f);
        [[fallthrough]];
    case gfx::DECLTYPE_FLOAT3:
        PutFloat(p + 8, z);
        [[fallthrough]];
    case gfx::DECLTYPE_FLOAT2:
        PutFloat(p + 4, y);
        [[fallthrough]];
    case gfx::DECLTYPE_FLOAT1:
        PutFloat(p, x);
        break;
    case gfx::DECLTYPE_D3DCOLOR:
        PutU32(p, Colour(N(255.0f * x), N(255.0f * y), N(255.0f * z), 255));
        break;
    case gfx::DECLTYPE_UBYTE4:
        p[0] = static_cast<RwUInt8>(N(x));
        p[1] = static_cast<RwUInt8>(N(y));
        p[2] = static_cast<RwUInt8>(N(z));
        // The plain integer types store w as the number 1, whereas the normalised ones store their
        // full value, which reads back as 1.0.
        p[3] = 1;
        break;
    case gfx::DECLTYPE_SHORT2:
        PutS16(p, N(x));
        PutS16(p + 2, N(y));
        break;
    case gfx::DECLTYPE_SHORT4:
        PutS16(p, N(x));
        PutS16(p + 2, N(y));
        PutS16(p + 4, N(z));
        PutS16(p + 6, 1);
        break;
    case gfx::DECLTYPE_UBYTE4N:
        p[0] = static_cast<RwUInt8>(N(255.0f * x));
        p[1] = static_cast<RwUInt8>(N(255.0f * y));
        p[2] = static_cast<RwUInt8>(N(255.0f * z));
        p[3] = 255;
        break;
    case gfx::DECLTYPE_SHORT2N:
        // Maps -1 to -32767 and 1 to 32767; 0.5 gives 16383.5, which rounds to the even 16384.
        PutS16(p, N(32767.0f * x));
        PutS16(p + 2, N(32767.0f * y));
        break;
    case gfx::DECLTYPE_SHORT4N:
        PutS16(p, N(32767.0f * x));
        PutS16(p + 2, N(32767.0f * y));
        PutS16(p + 4, N(32767.0f * z));
        PutS16(p + 6, 32767);
        break;
    case gfx::DECLTYPE_USHORT2N:
        PutS16(p, N(65535.0f * x));
        PutS16(p + 2, N(65535.0f * y));
        break;
    case gfx::DECLTYPE_USHORT4N:
        PutS16(p, N(65535.0f * x));
        PutS16(p + 2, N(65535.0f * y));
        PutS16(p + 4, N(65535.0f * z));
        PutS16(p + 6, 65535);
        break;
    case gfx::DECLTYPE_UDEC3:
        // Not scaled: this type holds whole numbers from 0 to 1023.
        PutU32(p, Fields(N(x), N(y), N(z)));
        break;
    case gfx::DECLTYPE_DEC3N:
        PutU32(p, Fields(N(511.0f * x), N(511.0f * y), N(511.0f * z)));
        break;
    default:
        break;  // half floats are never written
    }
}

// The scale a normalised type applies before rounding; 1 for the others.
RwReal NormalisedScale(RwUInt32 type)
{
    // These factors must match the ones in EncodeVector, because RpD3D9WriteInterpolatedVectors
    // divides by this scale and relies on EncodeVector to multiply it back in.
    switch (type) {
    case gfx::DECLTYPE_D3DCOLOR:
    case gfx::DECLTYPE_UBYTE4N:
        return 255.0f;
    case gfx::DECLTYPE_SHORT2N:
    case gfx::DECLTYPE_SHORT4N:
        return 32767.0f;
    case gfx::DECLTYPE_USHORT2N:
    case gfx::DECLTYPE_USHORT4N:
        return 65535.0f;
    case gfx::DECLTYPE_DEC3N:
        return 511.0f;
    default:
        return 1.0f;
    }
}

// The override wins over the device. Without either the answer is 0, so the type finders fall back
// to types they do not test for.
RwUInt32 Supported()
{
    if (supportedOverride != 0xFFFFFFFFu) {
        return supportedOverride;
    }
    const gfx::Caps *const caps = RwD3D9GetCaps();
    return caps ? caps->declTypes : 0;
}

// The index counts 16-bit values, not bytes, and the sign is kept; U16 below reads the same bytes
// as 0 to 65535.
RwInt32 S16(const RwUInt8 *p, int i)
{
    RwInt16 v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

RwInt32 U16(const RwUInt8 *p, int i)
{
    RwUInt16 v;
    std::memcpy(&v, p + 2 * i, 2);
    return v;
}

RwReal F32(const RwUInt8 *p, int i)
{
    RwReal v;
    std::memcpy(&v, p + 4 * i, 4);
    return v;
}

// Decodes an element into up to three components (missing ones 0).
void Decode(RwUInt32 type, const void *element, RwReal out[3])
{
    const auto *const p = static_cast<const RwUInt8 *>(element);
    // Cleared first, so a short type leaves its missing components at 0 and an unknown type gives
    // a zero vector. A fourth component is not returned.
    out[0] = out[1] = out[2] = 0.0f;
    RwUInt32 word = 0;
    switch (type) {
    case gfx::DECLTYPE_FLOAT3:
    case gfx::DECLTYPE_FLOAT4:
        out[2] = F32(p, 2);
        [[fallthrough]];
    case gfx::DECLTYPE_FLOAT2:
        out[1] = F32(p, 1);
        [[fallthrough]];
    case gfx::DECLTYPE_FLOAT1:
        out[0] = F32(p, 0);
        break;
    case gfx::DECLTYPE_D3DCOLOR:
        // Red is the third byte in memory, the reverse of the order in DECLTYPE_UBYTE4N, which
        // matches how Colour packs the word.
        out[0] = p[2] / 255.0f;
        out[1] = p[1] / 255.0f;
        out[2] = p[0] / 255.0f;
        break;
    case gfx::DECLTYPE_UBYTE4:
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        break;
    case gfx::DECLTYPE_UBYTE4N:
        out[0] = p[0] / 255.0f;
        out[1] = p[1] / 255.0f;
        out[2] = p[2] / 255.0f;
        break;
    case gfx::DECLTYPE_SHORT4:
        out[2] = static_cast<RwReal>(S16(p, 2));
        [[fallthrough]];
    case gfx::DECLTYPE_SHORT2:
        out[0] = static_cast<RwReal>(S16(p, 0));
        out[1] = static_cast<RwReal>(S16(p, 1));
        break;
    case gfx::DECLTYPE_SHORT4N:
        // The four-component case reads its third value and falls through for the first two, which
        // lie at the same place in both types.
        out[2] = S16(p, 2) * (1.0f / 32767.0f);
        [[fallthrough]];
    case gfx::DECLTYPE_SHORT2N:
        out[0] = S16(p, 0) * (1.0f / 32767.0f);
        out[1] = S16(p, 1) * (1.0f / 32767.0f);
        break;
    case gfx::DECLTYPE_USHORT4N:
        out[2] = U16(p, 2) * (1.0f / 65535.0f);
        [[fallthrough]];
    case gfx::DECLTYPE_USHORT2N:
        out[0] = U16(p, 0) * (1.0f / 65535.0f);
        out[1] = U16(p, 1) * (1.0f / 65535.0f);
        break;
    case gfx::DECLTYPE_UDEC3:
        std::memcpy(&word, p, 4);
        out[0] = static_cast<RwReal>(word & 0x3FF);
        out[1] = static_cast<RwReal>((word >> 10) & 0x3FF);
        out[2] = static_cast<RwReal>((word >> 20) & 0x3FF);
        break;
    case gfx::DECLTYPE_DEC3N:
        std::memcpy(&word, p, 4);
        for (int i = 0; i < 3; ++i) {
            RwInt32 field = static_cast<RwInt32>((word >> (10 * i)) & 0x3FF);
            // Extends the sign of a 10-bit field: 0x201 is 513, minus 1024 is -511, which scales
            // to -1.0.
            if (field & 0x200) {
                field -= 0x400;
            }
            out[i] = field * (1.0f / 511.0f);
        }
        break;
    default:
        break;
    }
}

}  // namespace

// The default of 4 bytes covers the one-float, colour, byte, two-short and packed 10-bit types,
// and also any value not known here. Half floats have a size although EncodeVector does not write
// them.
RwUInt32 RpD3D9DeclTypeGetSize(RwUInt32 type)
{
    switch (type) {
    case gfx::DECLTYPE_FLOAT2:
    case gfx::DECLTYPE_SHORT4:
    case gfx::DECLTYPE_SHORT4N:
    case gfx::DECLTYPE_USHORT4N:
    case gfx::DECLTYPE_FLOAT16_4:
        return 8;
    case gfx::DECLTYPE_FLOAT3:
        return 12;
    case gfx::DECLTYPE_FLOAT4:
        return 16;
    case gfx::DECLTYPE_UNUSED:
        return 0;
    default:
        return 4;
    }
}

// Adds up the sizes until the DECLTYPE_UNUSED end mark, which must be there. The elements' own
// offsets and streams are not looked at, so the result holds for one stream packed without gaps:
// FLOAT3, DEC3N and FLOAT2 give 12 + 4 + 8 = 24.
RwUInt32 RpD3D9VertexDeclarationGetStride(const gfx::VertexElement *elements)
{
    RwUInt32 stride = 0;
    for (; elements->type != gfx::DECLTYPE_UNUSED; ++elements) {
        stride += RpD3D9DeclTypeGetSize(elements->type);
    }
    return stride;
}

RwUInt32 RpD3D9WriteVectors(RwUInt32 type, void *destination, const RwV3d *vectors, RwInt32 count, RwUInt32 stride)
{
    // When the vectors lie in the buffer just as they do in memory, one copy does the work. With a
    // wider stride the loop is needed, so that the other elements of each vertex are left alone.
    if (type == gfx::DECLTYPE_FLOAT3 && stride == sizeof(RwV3d)) {
        std::memcpy(destination, vectors, sizeof(RwV3d) * static_cast<size_t>(count));
        return 12;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        EncodeVector(type, At(destination, i, stride), vectors[i].x, vectors[i].y, vectors[i].z);
    }
    return RpD3D9DeclTypeGetSize(type);
}

// Divides by 128, so -128 becomes -1.0 and 127 becomes 0.992, a little short of 1. The result is
// then encoded like any other vector.
RwUInt32 RpD3D9WriteByteNormals(RwUInt32 type, void *destination, const RpVertexNormal *normals, RwInt32 count,
                                RwUInt32 stride)
{
    for (RwInt32 i = 0; i < count; ++i) {
        EncodeVector(type, At(destination, i, stride), normals[i].x / 128.0f, normals[i].y / 128.0f,
                     normals[i].z / 128.0f);
    }
    return RpD3D9DeclTypeGetSize(type);
}

// Blends two sets of vectors, such as two morph targets, straight into the buffer. A t of 0 gives
// start and 1 gives end; t is not clamped, so other values extrapolate and may leave a normalised
// type's range.
RwUInt32 RpD3D9WriteInterpolatedVectors(RwUInt32 type, void *destination, const RwV3d *start, const RwV3d *end,
                                        RwReal t, RwInt32 count, RwUInt32 stride)
{
    const RwReal scale = NormalisedScale(type);
    for (RwInt32 i = 0; i < count; ++i) {
        RwUInt8 *const p = At(destination, i, stride);
        // An exact comparison works here, as the scale is one of a few constants and not a
        // computed value.
        if (scale == 1.0f) {
            EncodeVector(type, p, start[i].x + t * (end[i].x - start[i].x), start[i].y + t * (end[i].y - start[i].y),
                         start[i].z + t * (end[i].z - start[i].z));
        } else {
            // Scaled before blending, as the normalised encodings round the blend of the scaled ends.
            const RwReal u = 1.0f - t;
            // Divided by the scale again because EncodeVector multiplies by it. Between 0 and 1 at
            // t = 0.25 in a byte type, 63.75 / 255 = 0.25 goes in and 64 is stored.
            const RwReal x = (u * scale * start[i].x + t * scale * end[i].x) / scale;
            const RwReal y = (u * scale * start[i].y + t * scale * end[i].y) / scale;
            const RwReal z = (u * scale * start[i].z + t * scale * end[i].z) / scale;
            EncodeVector(type, p, x, y, z);
        }
    }
    return RpD3D9DeclTypeGetSize(type);
}

// Types with three or more components get 0 as the third one, and their usual fill value as the
// fourth.
RwUInt32 RpD3D9WriteTexCoords(RwUInt32 type, void *destination, const RwTexCoords *coords, RwInt32 count,
                              RwUInt32 stride)
{
    if (type == gfx::DECLTYPE_FLOAT2 && stride == sizeof(RwTexCoords)) {
        std::memcpy(destination, coords, sizeof(RwTexCoords) * static_cast<size_t>(count));
        return 8;
    }
    for (RwInt32 i = 0; i < count; ++i) {
        EncodeVector(type, At(destination, i, stride), coords[i].u, coords[i].v, 0.0f);
    }
    return RpD3D9DeclTypeGetSize(type);
}

namespace {

// The types for which RpD3D9WriteWeights works out one weight by subtraction. A type that gains
// such a case there belongs in this list too, or its weights are not clamped first.
bool SumsToFull(RwUInt32 type)
{
    switch (type) {
    case gfx::DECLTYPE_D3DCOLOR:
    case gfx::DECLTYPE_UBYTE4N:
    case gfx::DECLTYPE_SHORT2N:
    case gfx::DECLTYPE_SHORT4N:
    case gfx::DECLTYPE_USHORT2N:
    case gfx::DECLTYPE_USHORT4N:
    case gfx::DECLTYPE_DEC3N:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Takes four reals per vertex whatever the type. Rounding each weight by itself could make the sum
// miss the full value, so the normalised types round some and give one weight what is left. The
// input weights should therefore add up to 1.
RwUInt32 RpD3D9WriteWeights(RwUInt32 type, void *destination, const RwReal *weights, RwInt32 count, RwUInt32 stride)
{
    for (RwInt32 i = 0; i < count; ++i) {
        // Weights come from files. The types whose weights add up to a full value take each within
        // [0, 1] (not-a-number as 0), so that a weight scaled to the full value still fits its
        // field; the plain integer types take them as they are.
        RwReal w[4];
        // Clamped in a copy, so the caller's weights stay as they are.
        std::memcpy(w, weights + 4 * i, sizeof(w));
        if (SumsToFull(type)) {
            for (RwReal &v : w) {
                // Written as a negated test because not-a-number fails any comparison and so ends
                // up as 0 along with the negatives.
                v = !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v);
            }
        }
        RwUInt8 *const p = At(destination, i, stride);
        switch (type) {
        case gfx::DECLTYPE_FLOAT1:
        case gfx::DECLTYPE_FLOAT2:
        case gfx::DECLTYPE_FLOAT3:
        case gfx::DECLTYPE_FLOAT4:
            // Works because FLOAT1 to FLOAT4 are numbered 0 to 3 in Direct3D 9: FLOAT3 copies 4 *
            // 3 = 12 bytes.
            std::memcpy(p, w, 4 * static_cast<size_t>(type + 1));
            break;
        case gfx::DECLTYPE_D3DCOLOR:
        case gfx::DECLTYPE_UBYTE4N: {
            RwInt32 b[4] = {255, 0, 0, 0};
            // A first weight of 1 takes everything and the others are ignored. Otherwise the first
            // weight is the remainder: 0.5, 0.25, 0.25, 0 gives 64, 64 and 0 for the last three,
            // and 255 - 128 = 127 for the first.
            if (w[0] < 1.0f) {
                b[1] = N(255.0f * w[1]);
                b[2] = N(255.0f * w[2]);
                b[3] = N(255.0f * w[3]);
                b[0] = 255 - b[1] - b[2] - b[3];
            }
            if (type == gfx::DECLTYPE_D3DCOLOR) {
                PutU32(p, Colour(b[0], b[1], b[2], b[3]));
            } else {
                for (int k = 0; k < 4; ++k) {
                    p[k] = static_cast<RwUInt8>(b[k]);
                }
            }
            break;
        }
        case gfx::DECLTYPE_UBYTE4:
            for (int k = 0; k < 4; ++k) {
                p[k] = static_cast<RwUInt8>(N(w[k]));
            }
            break;
        case gfx::DECLTYPE_SHORT2:
            PutS16(p, N(w[0]));
            PutS16(p + 2, N(w[1]));
            break;
        case gfx::DECLTYPE_SHORT4:
            for (int k = 0; k < 4; ++k) {
                PutS16(p + 2 * k, N(w[k]));
            }
            break;
        case gfx::DECLTYPE_SHORT2N:
        case gfx::DECLTYPE_USHORT2N: {
            const RwInt32 full = type == gfx::DECLTYPE_SHORT2N ? 32767 : 65535;
            // Just the first weight is read and the second is its complement: 0.3 as a signed
            // short gives 9830 and 32767 - 9830 = 22937.
            const RwInt32 s = N(static_cast<RwReal>(full) * w[0]);
            PutS16(p, s);
            PutS16(p + 2, full - s);
            break;
        }
        case gfx::DECLTYPE_SHORT4N:
        case gfx::DECLTYPE_USHORT4N: {
            const RwInt32 full = type == gfx::DECLTYPE_SHORT4N ? 32767 : 65535;
            const RwInt32 s1 = N(static_cast<RwReal>(full) * w[1]);
            const RwInt32 s2 = N(static_cast<RwReal>(full) * w[2]);
            const RwInt32 s3 = N(static_cast<RwReal>(full) * w[3]);
            // The first weight takes the rounding error: 0.5, 0.25, 0.25, 0 as signed shorts gives
            // 8192 twice and 32767 - 16384 = 16383.
            PutS16(p, full - s1 - s2 - s3);
            PutS16(p + 2, s1);
            PutS16(p + 4, s2);
            PutS16(p + 6, s3);
            break;
        }
        case gfx::DECLTYPE_UDEC3:
            PutU32(p, Fields(N(w[0]), N(w[1]), N(w[2])));
            break;
        case gfx::DECLTYPE_DEC3N:
            // A third weight below this bound scales to less than one step and is dropped. The
            // second then takes the remainder, so 0.6 and 0.4 give 307 and 204. Otherwise the
            // first one does: 0.5, 0.3, 0.2 gives 102 for z, 153 for y and 256 for x. The fourth
            // weight has no field here.
            if (w[2] < 0.0019569471f) {
                const RwInt32 x = N(511.0f * w[0]);
                PutU32(p, Fields(x, 511 - x, 0));
            } else {
                const RwInt32 z = N(511.0f * w[2]);
                const RwInt32 y = N(511.0f * w[1]);
                PutU32(p, Fields(511 - y - z, y, z));
            }
            break;
        default:
            break;
        }
    }
    return RpD3D9DeclTypeGetSize(type);
}

// Takes four index bytes per vertex and stores them as whole numbers without scaling. A type not
// listed writes nothing, yet its size is still returned.
RwUInt32 RpD3D9WriteBlendIndices(RwUInt32 type, void *destination, const RwUInt8 *indices, RwInt32 count,
                                 RwUInt32 stride)
{
    for (RwInt32 i = 0; i < count; ++i) {
        const RwUInt8 *const b = indices + 4 * i;
        RwUInt8 *const p = At(destination, i, stride);
        switch (type) {
        case gfx::DECLTYPE_D3DCOLOR:
            // The first index goes into red, since a shader reads a colour element as red, green,
            // blue, alpha.
            PutU32(p, Colour(b[0], b[1], b[2], b[3]));
            break;
        case gfx::DECLTYPE_UBYTE4:
            std::memcpy(p, b, 4);
            break;
        case gfx::DECLTYPE_SHORT2:
            // Just the first two indices fit this type, so it suits vertices with at most two
            // bones.
            PutS16(p, b[0]);
            PutS16(p + 2, b[1]);
            break;
        case gfx::DECLTYPE_SHORT4:
            for (int k = 0; k < 4; ++k) {
                PutS16(p + 2 * k, b[k]);
            }
            break;
        default:
            break;
        }
    }
    return RpD3D9DeclTypeGetSize(type);
}

// Sends each index through the table before writing it. All four are looked up, even those whose
// weight is 0, so the table must cover every value that occurs in the index data.
RwUInt32 RpD3D9WriteRemappedBlendIndices(RwUInt32 type, void *destination, const RwUInt8 *indices, const RwUInt8 *remap,
                                         RwInt32 count, RwUInt32 stride)
{
    for (RwInt32 i = 0; i < count; ++i) {
        const RwUInt8 mapped[4] = {remap[indices[4 * i]], remap[indices[4 * i + 1]], remap[indices[4 * i + 2]],
                                   remap[indices[4 * i + 3]]};
        // The destination is already advanced to vertex i, so one vertex is written at a time,
        // from its start.
        RpD3D9WriteBlendIndices(type, At(destination, i, stride), mapped, 1, stride);
    }
    return RpD3D9DeclTypeGetSize(type);
}

// Returns whether some colour has an alpha below 255, gathered in the same pass; with a count of 0
// the answer is no.
RwBool RpD3D9WritePrelightColors(void *destination, const RwRGBA *colours, RwInt32 count, RwUInt32 stride)
{
    bool translucent = false;
    for (RwInt32 i = 0; i < count; ++i) {
        const RwRGBA &c = colours[i];
        PutU32(At(destination, i, stride), Colour(c.red, c.green, c.blue, c.alpha));
        translucent = translucent || c.alpha < 255;
    }
    return translucent;
}

// Goes from the packed form back to floats, so a packed vector comes back rounded to the type's
// steps.
void RpD3D9ReadVector(RwUInt32 type, RwV3d *out, const void *element)
{
    RwReal v[3];
    Decode(type, element, v);
    *out = RwV3d{v[0], v[1], v[2]};
}

// Shares the vector decoder and drops the third component, which lets texture coordinates sit in a
// type such as DEC3N.
void RpD3D9ReadTexCoord(RwUInt32 type, RwTexCoords *out, const void *element)
{
    RwReal v[3];
    Decode(type, element, v);
    *out = RwTexCoords{v[0], v[1]};
}

// Needs at least one vector, as the first one seeds both corners before the loop. The minimum and
// maximum are taken per axis, so neither corner has to be a vector of the set.
void RpD3D9VectorsGetBounds(const RwV3d *vectors, RwInt32 count, RwV3d *minimum, RwV3d *maximum)
{
    *minimum = *maximum = vectors[0];
    for (RwInt32 i = 1; i < count; ++i) {
        const RwV3d &v = vectors[i];
        minimum->x = v.x < minimum->x ? v.x : minimum->x;
        minimum->y = v.y < minimum->y ? v.y : minimum->y;
        minimum->z = v.z < minimum->z ? v.z : minimum->z;
        maximum->x = v.x > maximum->x ? v.x : maximum->x;
        maximum->y = v.y > maximum->y ? v.y : maximum->y;
        maximum->z = v.z > maximum->z ? v.z : maximum->z;
    }
}

// The same scheme for u and v, with the same need for at least one entry.
void RpD3D9TexCoordsGetBounds(const RwTexCoords *coords, RwInt32 count, RwTexCoords *minimum, RwTexCoords *maximum)
{
    *minimum = *maximum = coords[0];
    for (RwInt32 i = 1; i < count; ++i) {
        minimum->u = coords[i].u < minimum->u ? coords[i].u : minimum->u;
        minimum->v = coords[i].v < minimum->v ? coords[i].v : minimum->v;
        maximum->u = coords[i].u > maximum->u ? coords[i].u : maximum->u;
        maximum->v = coords[i].v > maximum->v ? coords[i].v : maximum->v;
    }
}

// Picks the smallest supported type whose range holds each component: 4 bytes for DEC3N, then 8
// for the 16-bit types, then 12 for plain floats. Bounds of -0.5 to 0.9 take DEC3N if the device
// has it, else SHORT4N, else FLOAT3.
RwUInt32 RpD3D9FindVectorDeclType(const RwV3d *vectors, RwInt32 count)
{
    RwV3d lo, hi;
    RpD3D9VectorsGetBounds(vectors, count, &lo, &hi);
    const RwUInt32 supported = Supported();
    // One component above 1 is enough to rule out the normalised types for the whole set.
    if (hi.x > 1.0f || hi.y > 1.0f || hi.z > 1.0f) {
        return gfx::DECLTYPE_FLOAT3;
    }
    // Data without negatives can use the unsigned 16-bit type, whose steps are half as wide as
    // those of the signed one.
    if (lo.x >= 0.0f && lo.y >= 0.0f && lo.z >= 0.0f) {
        return (supported & gfx::DTCAPS_DEC3N)      ? gfx::DECLTYPE_DEC3N
               : (supported & gfx::DTCAPS_USHORT4N) ? gfx::DECLTYPE_USHORT4N
                                                    : gfx::DECLTYPE_FLOAT3;
    }
    if (lo.x >= -1.0f && lo.y >= -1.0f && lo.z >= -1.0f) {
        return (supported & gfx::DTCAPS_DEC3N)     ? gfx::DECLTYPE_DEC3N
               : (supported & gfx::DTCAPS_SHORT4N) ? gfx::DECLTYPE_SHORT4N
                                                   : gfx::DECLTYPE_FLOAT3;
    }
    return gfx::DECLTYPE_FLOAT3;
}

RwUInt32 RpD3D9FindTexCoordDeclType(const RwTexCoords *coords, RwInt32 count)
{
    RwTexCoords lo, hi;
    RpD3D9TexCoordsGetBounds(coords, count, &lo, &hi);
    const RwUInt32 supported = Supported();
    if (hi.u > 1.0f || hi.v > 1.0f) {
        return gfx::DECLTYPE_FLOAT2;
    }
    // Here the 16-bit type comes before DEC3N: both take 4 bytes, but 16 bits give finer steps
    // than 10. The last resort is a colour, which has no capability bit to test and holds 0 to 1
    // in 255 steps.
    if (lo.u >= 0.0f && lo.v >= 0.0f) {
        return (supported & gfx::DTCAPS_USHORT2N) ? gfx::DECLTYPE_USHORT2N
               : (supported & gfx::DTCAPS_DEC3N)  ? gfx::DECLTYPE_DEC3N
                                                  : gfx::DECLTYPE_D3DCOLOR;
    }
    // A colour cannot hold negative values, so the fallback for this range is two floats.
    if (lo.u >= -1.0f && lo.v >= -1.0f) {
        return (supported & gfx::DTCAPS_SHORT2N) ? gfx::DECLTYPE_SHORT2N
               : (supported & gfx::DTCAPS_DEC3N) ? gfx::DECLTYPE_DEC3N
                                                 : gfx::DECLTYPE_FLOAT2;
    }
    return gfx::DECLTYPE_FLOAT2;
}

RwUInt32 rpD3D9SupportedDeclTypes() { return Supported(); }
// Replaces the device's answer for the type finders. A mask of 0 makes them use just the types
// they do not test for, and all bits set hands the question back to the device.
void rpD3D9SetSupportedDeclTypes(RwUInt32 declTypes) { supportedOverride = declTypes; }
