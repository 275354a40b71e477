// Vertex shaders generated at run time: a 32-bit key describes one combination of vertex
// format, lights, fog, morphing, skinning and material effect; the generator writes the
// assembly text for it, the platform's assembler turns that into tokens, and a cache of 256
// entries sorted by key keeps the shaders. The layout record tells where the generator put
// the constant blocks the caller uploads.
#pragma once

#include "engine/core/types.h"
#include "host/gfx/resource.h"

// Key fields: shift and width.
enum RpD3D9VertexShaderKeyField : RwUInt32 {
    rpVSKEYDIRECTIONAL = 0,  // ND, 4 bits
    rpVSKEYPOINT = 4,        // NP, 4 bits
    rpVSKEYSPOT = 8,         // NS, 4 bits
    rpVSKEYTEXCOORDS = 12,   // NT, 4 bits
    rpVSKEYMORPH = 16,       // 1 bit
    rpVSKEYWEIGHTS = 17,     // NW, 3 bits
    rpVSKEYPRELIT = 20,
    rpVSKEYNORMALS = 21,
    rpVSKEYNORMALIZE = 22,
    rpVSKEYMODULATE = 23,
    rpVSKEYFOG = 24,     // 2 bits
    rpVSKEYEFFECT = 26,  // 6 bits
};

inline RwUInt32 rpD3D9VSKeyGet(RwUInt32 key, RwUInt32 shift, RwUInt32 bits)
{
    return (key >> shift) & ((1u << bits) - 1);
}
inline void rpD3D9VSKeySet(RwUInt32 *key, RwUInt32 shift, RwUInt32 bits, RwUInt32 value)
{
    const RwUInt32 mask = ((1u << bits) - 1) << shift;
    *key = (*key & ~mask) | ((value << shift) & mask);
}

// First register of each constant block, 0xFF when the shader has none.
struct RpD3D9VertexShaderLayout {
    RwUInt8 materialColor;
    RwUInt8 fog;
    RwUInt8 effect;
    RwUInt8 morph;
    RwUInt8 bones;
    RwUInt8 unused[3];
};
constexpr RwUInt8 rpD3D9VSNOREGISTER = 0xFF;

// Capability levels: 0 none, 10 "vs_1_1", 20 "vs_2_0", 25 "vs_2_x".
constexpr RwUInt32 rpD3D9VSLEVELNONE = 0;

void RpD3D9VertexShaderCacheOpen();
void RpD3D9VertexShaderCacheFlush();
gfx::VertexShader *RpD3D9GetVertexShader(const RwUInt32 *key, RpD3D9VertexShaderLayout *layout);
gfx::VertexShader *RpD3D9VertexShaderGetCallback(const RwUInt32 *key, RpD3D9VertexShaderLayout *layout);
gfx::VertexShader *RpD3D9GenerateVertexShader(const RwUInt32 *key, RpD3D9VertexShaderLayout *layout);
RwUInt32 RpD3D9VertexShaderKeyGetConstantCount(const RwUInt32 *key);
// Drops lights from the key (a spot, else a point, else a directional one at a time), then its
// fog, until its constants and `reserved` more fit in `maxConstants` or nothing is left to drop.
// True when anything was dropped.
RwBool RpD3D9VertexShaderKeyFit(RwUInt32 *key, RwUInt32 reserved, RwUInt32 maxConstants);
// Constant registers of a material effect (0 for values without one).
RwUInt32 RpD3D9VertexShaderEffectRegisterCount(RwUInt32 effect);

// The capability level, maximum constant registers and W-fog support in force.
RwUInt32 RpD3D9VertexShaderGetLevel();
RwUInt32 RpD3D9VertexShaderGetMaxConstants();
RwBool RpD3D9VertexShaderGetWFog();

// The text the generator writes for a key at the capability in force; null when the key is
// refused (texture sets beyond 8, or more constant registers than the device has). The text
// lives in the generator's buffer until the next call.
const char *RpD3D9VertexShaderGenerateText(const RwUInt32 *key, RpD3D9VertexShaderLayout *layout, RwUInt32 *length);

// Tests: the capabilities to generate for, without a device.
void rpD3D9VertexShaderSetCapabilities(RwUInt32 level, RwUInt32 maxConstants, RwBool wFog);
// Tests: the cached keys in order, and the entry count.
RwUInt32 rpD3D9VertexShaderCacheCount();
RwUInt32 rpD3D9VertexShaderCacheKey(RwUInt32 index);
