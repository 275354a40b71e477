/*
 * Turns the vertex streams of a draw into positions, colours, a fog value and per-stage texture
 * coordinates, through either the fixed-function pipeline or a vertex shader. Each route has two
 * steps: a setup is built from the device state, then a process call uses it for one vertex index
 * at a time. The setups point back at the device state or the shader program, which must therefore
 * outlive them. Both routes describe a vertex as the same list of input elements, taken from the
 * declaration or, without one, worked out from the FVF code. They also share the decoder and the
 * bounds check that keeps fetches inside a stream. Fixed-function vertices that arrive already
 * transformed usually take a shorter copying route, whose results must match the full one.
 */
#include "host/gfx/vertex.h"

#include "host/gfx/resource.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

// Bytes an element takes in the stream. It sets both the running offsets of an FVF layout and the
// end of the bounds checks before a fetch, so it must not be less than what Decode reads for the
// same type. The default covers the four-byte packed types as well as unknown ones, for which
// Decode reads nothing.
uint32_t ElementSize(uint32_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1:
        return 4;
    case DECLTYPE_FLOAT2:
        return 8;
    case DECLTYPE_FLOAT3:
        return 12;
    case DECLTYPE_FLOAT4:
        return 16;
    case DECLTYPE_SHORT4:
    case DECLTYPE_SHORT4N:
    case DECLTYPE_USHORT4N:
    case DECLTYPE_FLOAT16_4:
        return 8;
    default:
        return 4;
    }
}

// How many components the vertex itself supplies, as opposed to those Decode fills in.
// ProcessVertex uses it to place the implicit 1 before a texture transform. The default of 4
// includes the byte and colour types.
uint32_t ComponentCount(uint32_t type)
{
    switch (type) {
    case DECLTYPE_FLOAT1:
        return 1;
    case DECLTYPE_FLOAT2:
    case DECLTYPE_SHORT2:
    case DECLTYPE_SHORT2N:
    case DECLTYPE_USHORT2N:
    case DECLTYPE_FLOAT16_2:
        return 2;
    case DECLTYPE_FLOAT3:
    case DECLTYPE_UDEC3:
    case DECLTYPE_DEC3N:
        return 3;
    default:
        return 4;
    }
}

// Expands a 16-bit float by scaling its integer mantissa. 0x3C00 has exponent 15 and mantissa 0,
// so it becomes 1024 * 2^(15 - 25) = 1.
float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float v;
    // Exponent 0 holds zero and the subnormals, which have no implied leading bit: the mantissa
    // counts steps of 2^-24. Exponent 31 holds infinity and NaN.
    if (exponent == 0)
        v = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        v = mantissa == 0 ? INFINITY : NAN;
    else
        v = std::ldexp(float(mantissa | 1024), int(exponent) - 25);
    // The sign is applied last, so that a negative zero keeps its sign.
    return sign ? -v : v;
}

// byte / 255 for every byte: the same quotients as dividing, without a division per component.
const std::array<float, 256> kUnitByte = [] {
    std::array<float, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = float(i) / 255.0f;
    return t;
}();

// Decodes one element into four floats with the declared defaults (0, 0, 0, 1).
void Decode(uint32_t type, const uint8_t *p, float out[4])
{
    // Set before the switch because the cases write only the components their type has: a FLOAT2
    // keeps z = 0 and w = 1, and an unknown type yields the defaults whole.
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    // The readers copy through memcpy because an element may sit at an address not aligned for its
    // type.
    auto f32 = [p](int i) {
        float v;
        std::memcpy(&v, p + i * 4, 4);
        return v;
    };
    auto s16 = [p](int i) {
        int16_t v;
        std::memcpy(&v, p + i * 2, 2);
        return v;
    };
    auto u16 = [p](int i) {
        uint16_t v;
        std::memcpy(&v, p + i * 2, 2);
        return v;
    };
    // The float cases run from the widest down, each adding one component and falling through to
    // the next, so their order matters.
    switch (type) {
    case DECLTYPE_FLOAT4:
        out[3] = f32(3);
        [[fallthrough]];
    case DECLTYPE_FLOAT3:
        out[2] = f32(2);
        [[fallthrough]];
    case DECLTYPE_FLOAT2:
        out[1] = f32(1);
        [[fallthrough]];
    case DECLTYPE_FLOAT1:
        out[0] = f32(0);
        break;
    // The colour is a little-endian ARGB word, so its bytes lie in memory as blue, green, red,
    // alpha. Reading 2, 1, 0, 3 gives red first.
    case DECLTYPE_D3DCOLOR:
        out[0] = kUnitByte[p[2]];
        out[1] = kUnitByte[p[1]];
        out[2] = kUnitByte[p[0]];
        out[3] = kUnitByte[p[3]];
        break;
    case DECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i)
            out[i] = float(p[i]);
        break;
    case DECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i)
            out[i] = float(p[i]) / 255.0f;
        break;
    case DECLTYPE_SHORT2:
        out[0] = s16(0);
        out[1] = s16(1);
        break;
    case DECLTYPE_SHORT4:
        for (int i = 0; i < 4; ++i)
            out[i] = s16(i);
        break;
    // The signed range has one more negative value than positive: -32768 / 32767 is just below -1,
    // and the clamp brings it back to -1.
    case DECLTYPE_SHORT2N:
        out[0] = std::max(-1.0f, s16(0) / 32767.0f);
        out[1] = std::max(-1.0f, s16(1) / 32767.0f);
        break;
    case DECLTYPE_SHORT4N:
        for (int i = 0; i < 4; ++i)
            out[i] = std::max(-1.0f, s16(i) / 32767.0f);
        break;
    case DECLTYPE_USHORT2N:
        out[0] = u16(0) / 65535.0f;
        out[1] = u16(1) / 65535.0f;
        break;
    case DECLTYPE_USHORT4N:
        for (int i = 0; i < 4; ++i)
            out[i] = u16(i) / 65535.0f;
        break;
    // Three unsigned ten-bit fields from the lowest bits up, left as whole numbers from 0 to 1023.
    // The top two bits are ignored and w stays 1.
    case DECLTYPE_UDEC3: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        out[0] = float(v & 1023);
        out[1] = float((v >> 10) & 1023);
        out[2] = float((v >> 20) & 1023);
        break;
    }
    case DECLTYPE_DEC3N: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        for (int i = 0; i < 3; ++i) {
            // Bit 9 is the sign of the ten-bit field. 1023 becomes 1023 - 1024 = -1 and decodes to
            // -1/511, while 512 becomes -512 and is clamped to -1.
            int32_t c = int32_t((v >> (10 * i)) & 1023);
            if (c & 512)
                c -= 1024;
            out[i] = std::max(-1.0f, float(c) / 511.0f);
        }
        break;
    }
    case DECLTYPE_FLOAT16_4:
        out[2] = HalfToFloat(u16(2));
        out[3] = HalfToFloat(u16(3));
        [[fallthrough]];
    case DECLTYPE_FLOAT16_2:
        out[0] = HalfToFloat(u16(0));
        out[1] = HalfToFloat(u16(1));
        break;
    default:
        break;
    }
}

// Multiplies a row vector by the matrix, so translation sits in row 3 and is scaled by in[3].
// Products of matrices therefore apply from left to right. The result is written while the input
// is still being read, so in and out must not be the same array.
void Transform(const float in[4], const Matrix &m, float out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
}

// Uses the upper 3x3 part only: directions and normals must not pick up the translation in row 3.
// As with Transform, in and out must be separate arrays.
void TransformDirection(const float in[3], const Matrix &m, float out[3])
{
    for (int j = 0; j < 3; ++j)
        out[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j];
}

// Scales to unit length in place. A zero vector is left as it is, which avoids a division by zero
// and lets a vertex without a normal pass through as zeros.
void Normalize(float v[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= len;
}

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Normals go through the inverse transpose of the world-view matrix's 3x3 part, as the fixed
// function does: a scale of s makes them 1/s as long (NORMALIZENORMALS puts them right), and a
// non-uniform scale keeps them perpendicular to their surfaces. A singular matrix keeps its own.
Matrix NormalMatrixOf(const Matrix &m)
{
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    // The cofactors of the first row serve twice, for the determinant and for the first row of the
    // result. The signs of the odd cofactors are folded into the order of the subtractions, here
    // and below. For a uniform scale of 2, co00 is 4 and the determinant 8, giving 0.5 on the
    // diagonal.
    const float co00 = e * i - f * h, co01 = f * g - d * i, co02 = d * h - e * g;
    const float det = a * co00 + b * co01 + c * co02;
    if (det == 0.0f || !std::isfinite(det))
        return m;
    const float r = 1.0f / det;
    // (M^-1)^T is the cofactor matrix over the determinant.
    Matrix n = IdentityMatrix();
    n.m[0][0] = co00 * r;
    n.m[0][1] = co01 * r;
    n.m[0][2] = co02 * r;
    n.m[1][0] = (c * h - b * i) * r;
    n.m[1][1] = (a * i - c * g) * r;
    n.m[1][2] = (b * g - a * h) * r;
    n.m[2][0] = (b * f - c * e) * r;
    n.m[2][1] = (c * d - a * f) * r;
    n.m[2][2] = (a * e - b * d) * r;
    return n;
}

void ColourOf(const ColorValue &c, float out[4])
{
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

// Fixed-function lighting in camera space.
void LightVertex(const VertexSetup &s, const float position[3], const float normal[3], const float vertexDiffuse[4],
                 const float vertexSpecular[4], bool hasDiffuse, bool hasSpecular, float diffuseOut[4],
                 float specularOut[4])
{
    const DeviceState &st = *s.state;
    const uint32_t *rs = st.renderStates;
    const bool colourVertex = rs[RS_COLORVERTEX] != 0;
    // Picks where a material colour comes from. A vertex colour is used only if colour vertices
    // are enabled, the state names it and the vertex really has that element; otherwise the
    // material's own colour stands in, so a missing colour never lights with the default white or
    // black.
    auto source = [&](uint32_t state, const ColorValue &material, float out[4]) {
        const uint32_t src = rs[state];
        if (colourVertex && src == MCS_COLOR1 && hasDiffuse)
            std::memcpy(out, vertexDiffuse, 16);
        else if (colourVertex && src == MCS_COLOR2 && hasSpecular)
            std::memcpy(out, vertexSpecular, 16);
        else
            ColourOf(material, out);
    };
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    source(RS_DIFFUSEMATERIALSOURCE, st.material.diffuse, matDiffuse);
    source(RS_AMBIENTMATERIALSOURCE, st.material.ambient, matAmbient);
    source(RS_SPECULARMATERIALSOURCE, st.material.specular, matSpecular);
    source(RS_EMISSIVEMATERIALSOURCE, st.material.emissive, matEmissive);

    // The ambient render state is packed with red in bits 16 to 23, green in 8 to 15 and blue in 0
    // to 7. It starts the sum to which each light adds its own ambient part.
    const uint32_t ambient = rs[RS_AMBIENT];
    float ambientSum[3] = {float((ambient >> 16) & 255) / 255.0f, float((ambient >> 8) & 255) / 255.0f,
                           float(ambient & 255) / 255.0f};
    float diffuseSum[3] = {0, 0, 0}, specularSum[3] = {0, 0, 0};
    float n[3] = {normal[0], normal[1], normal[2]};
    if (s.normalize)
        Normalize(n);
    const bool specular = rs[RS_SPECULARENABLE] != 0;
    for (const gfx::Light &l : s.activeLights) {
        float toLight[3];
        float attenuation = 1.0f;
        // Light positions and directions are already in camera space, put there by
        // MakeVertexSetup, so they can be used with the camera-space vertex directly. A
        // directional light has no distance, so its attenuation stays 1 and its range is not
        // tested.
        if (l.type == LIGHT_DIRECTIONAL) {
            toLight[0] = -l.direction.x;
            toLight[1] = -l.direction.y;
            toLight[2] = -l.direction.z;
            Normalize(toLight);
        } else {
            toLight[0] = l.position.x - position[0];
            toLight[1] = l.position.y - position[1];
            toLight[2] = l.position.z - position[2];
            // The distance must be taken before toLight is normalised, since range and attenuation
            // both need the real length. A vertex beyond the range gets nothing from this light,
            // not even its ambient part.
            const float d = std::sqrt(Dot(toLight, toLight));
            if (d > l.range)
                continue;
            const float a = l.attenuation0 + l.attenuation1 * d + l.attenuation2 * d * d;
            // A sum of zero or less, as when the three factors are all zero, counts as no
            // attenuation instead of dividing by zero.
            attenuation = a > 0.0f ? 1.0f / a : 1.0f;
            Normalize(toLight);
            if (l.type == LIGHT_SPOT) {
                float dir[3] = {-l.direction.x, -l.direction.y, -l.direction.z};
                Normalize(dir);
                // The cosine of the angle between the spot's axis and the line to the vertex; a
                // larger value is nearer the axis. Phi and theta are full cone angles, hence the
                // halves.
                const float rho = Dot(toLight, dir);
                const float cosPhi = std::cos(l.phi * 0.5f), cosTheta = std::cos(l.theta * 0.5f);
                // Outside the outer cone the light is skipped altogether, and inside the inner
                // cone it keeps its full strength. Between them it fades: with cosPhi 0.5,
                // cosTheta 0.9, rho 0.7 and falloff 1 the factor is 0.2 / 0.4 = 0.5. Requiring
                // cosTheta > cosPhi keeps the divisor positive.
                if (rho <= cosPhi)
                    continue;
                if (rho < cosTheta && cosTheta > cosPhi)
                    attenuation *= std::pow((rho - cosPhi) / (cosTheta - cosPhi), l.falloff);
            }
        }
        // Added before the facing test below, so a light's ambient part also reaches surfaces
        // turned away from it.
        ambientSum[0] += l.ambient.r * attenuation;
        ambientSum[1] += l.ambient.g * attenuation;
        ambientSum[2] += l.ambient.b * attenuation;
        const float nl = Dot(n, toLight);
        if (nl <= 0.0f)
            continue;
        diffuseSum[0] += l.diffuse.r * nl * attenuation;
        diffuseSum[1] += l.diffuse.g * nl * attenuation;
        diffuseSum[2] += l.diffuse.b * nl * attenuation;
        // With a power of zero, pow would return 1 for every positive nh and spread a highlight
        // over the whole lit side, so such a material gets none.
        if (specular && st.material.power > 0.0f) {
            // The camera is at the origin looking along +z. Without a local viewer the direction
            // to the eye is the constant -z; with one it runs from the vertex back to the origin.
            float eye[3] = {0.0f, 0.0f, -1.0f};
            if (rs[RS_LOCALVIEWER] != 0) {
                eye[0] = -position[0];
                eye[1] = -position[1];
                eye[2] = -position[2];
                Normalize(eye);
            }
            // The half vector between the directions to the light and the eye. If they are exactly
            // opposite, the sum is zero, Normalize leaves it so, and nh is 0: no highlight.
            float h[3] = {toLight[0] + eye[0], toLight[1] + eye[1], toLight[2] + eye[2]};
            Normalize(h);
            const float nh = Dot(n, h);
            if (nh > 0.0f) {
                const float k = std::pow(nh, st.material.power) * attenuation;
                specularSum[0] += l.specular.r * k;
                specularSum[1] += l.specular.g * k;
                specularSum[2] += l.specular.b * k;
            }
        }
    }
    for (int i = 0; i < 3; ++i) {
        diffuseOut[i] =
            std::clamp(matEmissive[i] + matAmbient[i] * ambientSum[i] + matDiffuse[i] * diffuseSum[i], 0.0f, 1.0f);
        specularOut[i] = std::clamp(matSpecular[i] * specularSum[i], 0.0f, 1.0f);
    }
    // Alpha comes from the material source alone; lights do not change it. Without vertex fog the
    // specular alpha matters further on, as ProcessVertex puts it in the fog slot.
    diffuseOut[3] = std::clamp(matDiffuse[3], 0.0f, 1.0f);
    specularOut[3] = std::clamp(matSpecular[3], 0.0f, 1.0f);
}

}  // namespace

// Returns how much of the unfogged colour remains, from 1 for none lost to 0 for full fog. Linear
// fog from 10 to 50 at distance 20 gives (50 - 20) / (50 - 10) = 0.75. Equal start and end would
// divide by zero and give 1 instead.
float FogFactor(uint32_t mode, float distance, float start, float end, float density)
{
    float f;
    switch (mode) {
    case FOG_LINEAR:
        f = end != start ? (end - distance) / (end - start) : 1.0f;
        break;
    case FOG_EXP:
        f = std::exp(-distance * density);
        break;
    case FOG_EXP2:
        f = std::exp(-(distance * density) * (distance * density));
        break;
    default:
        f = 1.0f;
        break;
    }
    // Written so that a NaN, for which each comparison is false, ends up as 0 and does not spread
    // into the vertex.
    return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
}

// Lays out stream 0 in the fixed order of FVF vertices. Each add advances the offset, so the calls
// must stay in this order. A position, normal, diffuse colour and one 2-D coordinate set land at
// offsets 0, 12, 24 and 28.
std::vector<InputElement> ElementsFromFvf(uint32_t fvf)
{
    std::vector<InputElement> e;
    uint32_t offset = 0;
    auto add = [&](uint32_t type, uint32_t usage, uint32_t index) {
        e.push_back({0, offset, type, usage, index});
        offset += ElementSize(type);
    };
    const uint32_t position = fvf & FVF_POSITION_MASK;
    switch (position) {
    case FVF_XYZ:
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0);
        break;
    case FVF_XYZRHW:
        add(DECLTYPE_FLOAT4, DECLUSAGE_POSITIONT, 0);
        break;
    case FVF_XYZW:
        add(DECLTYPE_FLOAT4, DECLUSAGE_POSITION, 0);
        break;
    case FVF_XYZB1:
    case FVF_XYZB2:
    case FVF_XYZB3:
    case FVF_XYZB4:
    case FVF_XYZB5: {
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0);
        uint32_t betas = (position - FVF_XYZ) / 2;
        const bool lastIsIndices = (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) != 0;
        const uint32_t weights = lastIsIndices ? betas - 1 : betas;
        if (weights > 0)
            add(DECLTYPE_FLOAT1 + (weights - 1), DECLUSAGE_BLENDWEIGHT, 0);
        if (lastIsIndices)
            add((fvf & FVF_LASTBETA_UBYTE4) ? DECLTYPE_UBYTE4 : DECLTYPE_D3DCOLOR, DECLUSAGE_BLENDINDICES, 0);
        break;
    }
    default:
        // Without a known position format the whole list is empty, whatever other bits are set.
        return {};
    }
    if (fvf & FVF_NORMAL)
        add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 0);
    if (fvf & FVF_PSIZE)
        add(DECLTYPE_FLOAT1, DECLUSAGE_PSIZE, 0);
    if (fvf & FVF_DIFFUSE)
        add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0);
    if (fvf & FVF_SPECULAR)
        add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 1);
    // The count field can exceed the eight sets that the rest of the code has room for, so it is
    // capped.
    const uint32_t sets = std::min<uint32_t>((fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT, 8);
    for (uint32_t i = 0; i < sets; ++i) {
        // Each set has a two-bit size code from bit 16 upwards, and the codes do not run in size
        // order: 0 means two floats, 1 three, 2 four and 3 one.
        static const uint32_t kType[4] = {DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4, DECLTYPE_FLOAT1};
        add(kType[(fvf >> (16 + i * 2)) & 3], DECLUSAGE_TEXCOORD, i);
    }
    return e;
}

// Gathers what ProcessVertex needs so that state is not looked up or matrices multiplied for each
// vertex. Later changes to the matrices or lights in the device state do not reach this setup, but
// LightVertex still reads the material and render states through the stored pointer.
VertexSetup MakeVertexSetup(const DeviceState &state, uint32_t stageCount)
{
    VertexSetup s;
    s.state = &state;
    if (state.declaration != nullptr) {
        for (const VertexElement &v : state.declaration->Elements())
            s.elements.push_back({v.stream, v.offset, v.type, v.usage, v.usageIndex});
    } else {
        s.elements = ElementsFromFvf(state.fvf);
    }
    for (const InputElement &e : s.elements)
        s.pretransformed |= e.usage == DECLUSAGE_POSITIONT;
    const Matrix &world = state.transforms[TS_WORLD];
    s.worldView = Multiply(world, state.transforms[TS_VIEW]);
    s.worldViewProjection = Multiply(s.worldView, state.transforms[TS_PROJECTION]);
    s.normalMatrix = NormalMatrixOf(s.worldView);
    s.lighting = !s.pretransformed && state.renderStates[RS_LIGHTING] != 0;
    s.normalize = state.renderStates[RS_NORMALIZENORMALS] != 0;
    // Vertex fog applies only when table fog is off and the vertices still need transforming.
    // Otherwise ProcessVertex takes the fog slot from the specular alpha.
    if (state.renderStates[RS_FOGENABLE] != 0 && state.renderStates[RS_FOGTABLEMODE] == FOG_NONE && !s.pretransformed)
        s.fogVertexMode = state.renderStates[RS_FOGVERTEXMODE];
    s.rangeFog = state.renderStates[RS_RANGEFOGENABLE] != 0;
    s.fogStart = StateFloat(state.renderStates[RS_FOGSTART]);
    s.fogEnd = StateFloat(state.renderStates[RS_FOGEND]);
    s.fogDensity = StateFloat(state.renderStates[RS_FOGDENSITY]);
    s.stageCount = stageCount;
    for (uint32_t i = 0; i < stageCount; ++i) {
        s.texCoordIndex[i] = state.stageStates[i][TSS_TEXCOORDINDEX];
        s.transformFlags[i] = state.stageStates[i][TSS_TEXTURETRANSFORMFLAGS];
        s.textureMatrix[i] = state.transforms[TS_TEXTURE0 + i];
    }
    // Pre-transformed: no transform, lighting, vertex fog or texture transform applies, so a
    // vertex is its elements copied, unless a stage generates coordinates from the (absent)
    // camera-space position or normal.
    s.copyOnly = s.pretransformed;
    // The upper 16 bits of the index choose how coordinates are generated, the low three which set
    // is read. One generating stage is enough to send the draw down the full path.
    for (uint32_t i = 0; i < stageCount; ++i)
        if ((s.texCoordIndex[i] & 0xFFFF0000u) != TSS_TCI_PASSTHRU)
            s.copyOnly = false;
    if (s.copyOnly) {
        // Resolves the usages once, so that CopyVertex only walks a list of copies. Fetches keep
        // the order of the elements: if two name the same destination the later one wins, as in
        // ProcessVertex.
        for (const InputElement &e : s.elements) {
            const uint32_t stream = e.stream < kMaxStreams ? e.stream : 0, size = ElementSize(e.type);
            auto fetch = [&](uint32_t dest) { s.fetches.push_back({stream, e.offset, e.type, size, dest}); };
            if ((e.usage == DECLUSAGE_POSITION || e.usage == DECLUSAGE_POSITIONT) && e.usageIndex == 0)
                fetch(VertexSetup::kToPosition);
            else if (e.usage == DECLUSAGE_COLOR && e.usageIndex == 0)
                fetch(ATTR_DIFFUSE);
            else if (e.usage == DECLUSAGE_COLOR && e.usageIndex == 1)
                fetch(ATTR_SPECULAR);
            else if (e.usage == DECLUSAGE_TEXCOORD && e.usageIndex < 8)
                for (uint32_t stage = 0; stage < stageCount; ++stage)
                    if ((s.texCoordIndex[stage] & 7) == e.usageIndex)
                        fetch(ATTR_TEX0 + stage * 4);
        }
    }
    if (s.lighting) {
        const Matrix &view = state.transforms[TS_VIEW];
        for (size_t i = 0; i < state.lights.size(); ++i) {
            if (!state.lightEnabled[i])
                continue;
            // A copy, so the device state keeps the light as the application set it. The position
            // is moved as a point with w = 1, the direction without translation.
            gfx::Light l = state.lights[i];
            const float p[4] = {l.position.x, l.position.y, l.position.z, 1.0f};
            float cp[4];
            Transform(p, view, cp);
            l.position = Vector3{cp[0], cp[1], cp[2]};
            const float d[3] = {l.direction.x, l.direction.y, l.direction.z};
            float cd[3];
            TransformDirection(d, view, cd);
            l.direction = Vector3{cd[0], cd[1], cd[2]};
            s.activeLights.push_back(l);
        }
    }
    return s;
}

namespace {

// ProcessVertex for pre-transformed vertices: the same values, without the passes through
// temporaries (whose element-wise writes read back whole stall on store forwarding). The
// coordinate slots of stages past the draw's stage count, which nothing reads, are left as
// they were.
void CopyVertex(const VertexSetup &s, const DrawCall &call, uint32_t index, ClipVertex *out)
{
    // What a vertex has when no element supplies the value: white diffuse, black specular with
    // zero alpha, coordinates (0, 0, 0, 1). These must stay equal to the initial values in
    // ProcessVertex.
    static constexpr float kPosition[4] = {0, 0, 0, 1}, kDiffuse[4] = {1, 1, 1, 1}, kSpecular[4] = {0, 0, 0, 0},
                           kCoord[4] = {0, 0, 0, 1};
    std::memcpy(out->pos, kPosition, sizeof kPosition);
    std::memcpy(out->attr + ATTR_DIFFUSE, kDiffuse, sizeof kDiffuse);
    std::memcpy(out->attr + ATTR_SPECULAR, kSpecular, sizeof kSpecular);
    for (uint32_t stage = 0; stage < s.stageCount; ++stage)
        std::memcpy(out->attr + ATTR_TEX0 + stage * 4, kCoord, sizeof kCoord);
    for (const VertexSetup::Fetch &f : s.fetches) {
        const VertexSource &src = call.streams[f.stream];
        // Computed in 64 bits so that a large index times the stride cannot wrap round and pass
        // the bounds check below. A stride of 0 gives each vertex the same element.
        const uint64_t at = uint64_t(index) * src.stride + f.offset;
        float *dest = f.dest == VertexSetup::kToPosition ? out->pos : out->attr + f.dest;
        // An element that exists but lies outside its stream reads as zeros in all four
        // components, w and alpha included, which differs from the defaults of an element that is
        // absent.
        if (src.data == nullptr || at + f.size > src.size) {
            std::memcpy(dest, kSpecular, sizeof kSpecular);  // zeros
            continue;
        }
        // The usual types of pre-transformed vertices inline, the rest through Decode.
        const uint8_t *p = src.data + at;
        switch (f.type) {
        case DECLTYPE_FLOAT4:
            std::memcpy(dest, p, 16);
            break;
        case DECLTYPE_FLOAT2:
            std::memcpy(dest, p, 8);
            dest[2] = 0.0f;
            dest[3] = 1.0f;
            break;
        case DECLTYPE_D3DCOLOR:
            dest[0] = kUnitByte[p[2]];
            dest[1] = kUnitByte[p[1]];
            dest[2] = kUnitByte[p[0]];
            dest[3] = kUnitByte[p[3]];
            break;
        default:
            Decode(f.type, p, dest);
            break;
        }
    }
    // Must follow the fetches, since the specular alpha may come from one of them.
    out->attr[ATTR_FOG] = out->attr[ATTR_SPECULAR + 3];
}

}  // namespace

// Runs one vertex through the fixed-function steps: decode, transform, light, fog, then texture
// coordinates. The order counts, because lighting replaces the colours that the fog slot is read
// from, and generated coordinates need the camera-space values.
void ProcessVertex(const VertexSetup &s, const DrawCall &call, uint32_t index, ClipVertex *out)
{
    if (s.copyOnly) {
        CopyVertex(s, call, index, out);
        return;
    }
    float position[4] = {0, 0, 0, 1}, normal[4] = {0, 0, 0, 0};
    float diffuse[4] = {1, 1, 1, 1}, specular[4] = {0, 0, 0, 0};
    float tex[8][4] = {};
    uint32_t texComponents[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    bool hasDiffuse = false, hasSpecular = false;
    for (auto &t : tex)
        t[3] = 1.0f;
    // Elements with a usage or index not handled below are decoded and dropped. The two flags
    // record whether a colour was declared, even if its data lies out of range, because
    // LightVertex chooses its material sources by them.
    for (const InputElement &e : s.elements) {
        const VertexSource &src = call.streams[e.stream < kMaxStreams ? e.stream : 0];
        float v[4] = {0, 0, 0, 1};
        const uint64_t at = uint64_t(index) * src.stride + e.offset;
        if (src.data != nullptr && at + ElementSize(e.type) <= src.size)
            Decode(e.type, src.data + at, v);
        else
            v[0] = v[1] = v[2] = v[3] = 0.0f;
        switch (e.usage) {
        case DECLUSAGE_POSITION:
        case DECLUSAGE_POSITIONT:
            if (e.usageIndex == 0)
                std::memcpy(position, v, sizeof v);
            break;
        case DECLUSAGE_NORMAL:
            if (e.usageIndex == 0)
                std::memcpy(normal, v, sizeof v);
            break;
        case DECLUSAGE_COLOR:
            if (e.usageIndex == 0) {
                std::memcpy(diffuse, v, sizeof v);
                hasDiffuse = true;
            } else if (e.usageIndex == 1) {
                std::memcpy(specular, v, sizeof v);
                hasSpecular = true;
            }
            break;
        case DECLUSAGE_TEXCOORD:
            if (e.usageIndex < 8) {
                std::memcpy(tex[e.usageIndex], v, sizeof v);
                texComponents[e.usageIndex] = ComponentCount(e.type);
            }
            break;
        default:
            break;
        }
    }
    // Slots of stages beyond the stage count stay zero here, whereas CopyVertex leaves them
    // untouched.
    std::fill(out->attr, out->attr + ATTR_COUNT, 0.0f);
    if (s.pretransformed) {
        std::memcpy(out->pos, position, sizeof position);
    } else {
        Transform(position, s.worldViewProjection, out->pos);
    }
    float camera[4] = {0, 0, 0, 1};
    float cameraNormal[3] = {0, 0, 0};
    // Camera space serves lighting, vertex fog and coordinate generation. For pre-transformed
    // vertices it is never computed, so a stage that generates coordinates for them works from a
    // zero position and normal.
    const bool needCamera = s.lighting || s.stageCount > 0 || s.fogVertexMode != FOG_NONE;
    if (needCamera && !s.pretransformed) {
        Transform(position, s.worldView, camera);
        TransformDirection(normal, s.normalMatrix, cameraNormal);
        if (s.normalize)
            Normalize(cameraNormal);
    }
    if (s.lighting) {
        float litDiffuse[4], litSpecular[4];
        LightVertex(s, camera, cameraNormal, diffuse, specular, hasDiffuse, hasSpecular, litDiffuse, litSpecular);
        std::memcpy(diffuse, litDiffuse, sizeof diffuse);
        std::memcpy(specular, litSpecular, sizeof specular);
    }
    std::memcpy(out->attr + ATTR_DIFFUSE, diffuse, sizeof diffuse);
    std::memcpy(out->attr + ATTR_SPECULAR, specular, sizeof specular);
    // Range fog measures the straight distance from the camera, plain fog only the depth. At (3,
    // 0, 4) they give 5 and 4.
    out->attr[ATTR_FOG] =
        s.fogVertexMode == FOG_NONE
            ? specular[3]
            : FogFactor(s.fogVertexMode, s.rangeFog ? std::sqrt(Dot(camera, camera)) : std::fabs(camera[2]), s.fogStart,
                        s.fogEnd, s.fogDensity);

    // Texture coordinates per stage: taken from a set or generated, then transformed.
    for (uint32_t stage = 0; stage < s.stageCount; ++stage) {
        float c[4] = {0, 0, 0, 1};
        const uint32_t tci = s.texCoordIndex[stage];
        switch (tci & 0xFFFF0000u) {
        case TSS_TCI_CAMERASPACENORMAL:
            c[0] = cameraNormal[0];
            c[1] = cameraNormal[1];
            c[2] = cameraNormal[2];
            break;
        case TSS_TCI_CAMERASPACEPOSITION:
            c[0] = camera[0];
            c[1] = camera[1];
            c[2] = camera[2];
            break;
        // Reflects the line from the camera to the vertex about the normal, e - 2(e.n)n. Looking
        // along (0, 0, 1) at a normal of (0, 0, -1), d is -2 and the result (0, 0, -1) points
        // straight back. This holds for unit normals; they are rescaled only if NORMALIZENORMALS
        // is on.
        case TSS_TCI_CAMERASPACEREFLECTIONVECTOR: {
            float eye[3] = {camera[0], camera[1], camera[2]};
            Normalize(eye);
            const float d = 2.0f * Dot(eye, cameraNormal);
            for (int i = 0; i < 3; ++i)
                c[i] = eye[i] - d * cameraNormal[i];
            break;
        }
        case TSS_TCI_SPHEREMAP: {
            float eye[3] = {camera[0], camera[1], camera[2]};
            Normalize(eye);
            const float d = 2.0f * Dot(eye, cameraNormal);
            float r[3];
            for (int i = 0; i < 3; ++i)
                r[i] = eye[i] - d * cameraNormal[i];
            const float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1.0f) * (r[2] + 1.0f));
            c[0] = m > 0.0f ? r[0] / m + 0.5f : 0.5f;
            c[1] = m > 0.0f ? -r[1] / m + 0.5f : 0.5f;
            break;
        }
        default:
            std::memcpy(c, tex[tci & 7], sizeof c);
            break;
        }
        // The low byte is the number of coordinates wanted, and the projected flag lies above it,
        // so it has to be masked off before the comparison.
        const uint32_t count = s.transformFlags[stage] & 0xFF;
        if (count != TTFF_DISABLE && !s.pretransformed) {
            // A coordinate from the vertex gets 1 after its last component and 0 beyond, so a
            // 2-D coordinate is transformed as (u, v, 1, 0); generated ones are (x, y, z, 1).
            float in[4] = {c[0], c[1], c[2], c[3]};
            if ((tci & 0xFFFF0000u) == TSS_TCI_PASSTHRU) {
                // Placing the 1 right after the last component makes that row of the matrix the
                // translation: row 2 for a 2-D coordinate, row 1 for a single one, which goes in
                // as (u, 1, 0, 0).
                const uint32_t n = texComponents[tci & 7];
                for (uint32_t i = n; i < 4; ++i)
                    in[i] = i == n ? 1.0f : 0.0f;
            }
            float t[4];
            Transform(in, s.textureMatrix[stage], t);
            std::memcpy(c, t, sizeof t);
            // Divides by the last of the counted coordinates: with a count of 3, (2, 4, 2) becomes
            // (1, 2) and the third stays 2. A zero divisor leaves the coordinates undivided.
            if ((s.transformFlags[stage] & TTFF_PROJECTED) != 0 && count >= 2) {
                const float w = t[count - 1];
                if (w != 0.0f)
                    for (uint32_t i = 0; i + 1 < count; ++i)
                        c[i] = t[i] / w;
            }
        }
        std::memcpy(out->attr + ATTR_TEX0 + stage * 4, c, sizeof c);
    }
}

// Prepares a draw with a vertex shader: matches the shader's declared inputs to vertex elements
// and readies its constants once, so that each vertex only decodes and runs.
ShaderVertexSetup MakeShaderVertexSetup(const DeviceState &state, const ShaderProgram &program, bool pixelShader)
{
    ShaderVertexSetup s;
    s.program = &program;
    if (state.declaration != nullptr) {
        for (const VertexElement &v : state.declaration->Elements())
            s.elements.push_back({v.stream, v.offset, v.type, v.usage, v.usageIndex});
    } else {
        s.elements = ElementsFromFvf(state.fvf);
    }
    // Inputs are matched by usage and usage index, not by position in the list. The first matching
    // element wins, and a declared input with no match gets no entry, leaving its register at
    // zero.
    for (const ShaderDeclaration &d : program.declarations)
        for (uint32_t e = 0; e < s.elements.size(); ++e)
            if (s.elements[e].usage == d.usage && s.elements[e].usageIndex == d.usageIndex) {
                s.inputs.emplace_back(e, d.registerIndex);
                break;
            }
    s.constants = std::make_unique<VsConstantSet>();
    PrepareVsConstants(program, state, s.constants.get());
    // A pixel shader takes coordinate n from shader output n. Fixed-function stages may instead be
    // pointed at another set, of which only the low three bits count, as generation modes do not
    // apply to shader output.
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        s.coordSet[stage] = pixelShader ? stage : state.stageStates[stage][TSS_TEXCOORDINDEX] & 7;
    return s;
}

// Decodes the matched elements into registers, runs the program and spreads its outputs over the
// same slots that ProcessVertex fills, so later steps need not know which route a vertex took.
void ProcessShaderVertex(const ShaderVertexSetup &s, const DrawCall &call, uint32_t index, ClipVertex *out)
{
    // Registers start as zeros, w included, and stay so if the element is absent or outside its
    // stream. A register that is decoded gets w = 1 when its type has no fourth component.
    float inputs[16][4] = {};
    for (const auto &[element, reg] : s.inputs) {
        const InputElement &e = s.elements[element];
        const VertexSource &src = call.streams[e.stream < kMaxStreams ? e.stream : 0];
        const uint64_t at = uint64_t(index) * src.stride + e.offset;
        if (src.data != nullptr && at + ElementSize(e.type) <= src.size)
            Decode(e.type, src.data + at, inputs[reg]);
    }
    VsOutput o;
    RunVertexShader(*s.program, *s.constants, inputs, &o);
    std::memcpy(out->pos, o.position, sizeof out->pos);
    std::fill(out->attr, out->attr + ATTR_COUNT, 0.0f);
    std::memcpy(out->attr + ATTR_DIFFUSE, o.colour[0], 16);
    std::memcpy(out->attr + ATTR_SPECULAR, o.colour[1], 16);
    // Copies a set for each possible stage, not only those the draw uses. Several stages may name
    // the same shader output.
    for (uint32_t stage = 0; stage < kMaxTextureStages; ++stage)
        std::memcpy(out->attr + ATTR_TEX0 + stage * 4, o.texCoord[s.coordSet[stage]], 16);
    out->attr[ATTR_FOG] = o.fog;
}

}  // namespace gfx
