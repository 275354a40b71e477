// Brushes say how paths are painted: four corner colours and texture coordinates interpolated
// over the painted area, an optional texture and the half width of strokes. Filling turns each
// closed sub-path into a zig-zag triangle strip over its points; stroking turns each sub-path
// into a band along them. Both draw through the immediate-mode 3-D interface in batches of the
// shared 256-vertex buffer.
#pragma once

#include "engine/core/texture.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

struct RpMaterial;
struct RwStream;
struct Rt2dPath;

// A colour as four floats 0..255.
struct Rt2dColour {
    RwReal red, green, blue, alpha;
};

// Edge A belongs to the maximum y of the painted area, edge B to the minimum y; each edge is a
// base (at minimum x) plus a delta across the x extent. Corners: 0 (min x, min y), 1 (max x,
// min y), 2 (max x, max y), 3 (min x, max y).
struct alignas(16) Rt2dBrush {
    Rt2dColour colourABase;
    RwV2d uvABase;
    Rt2dColour colourADelta;
    RwV2d uvADelta;
    Rt2dColour colourBBase;
    RwV2d uvBBase;
    Rt2dColour colourBDelta;
    RwV2d uvBDelta;
    RwRGBA colour;  // corner 3, used when the colour does not vary
    RwUInt32 flags;
    RwTexture *texture;    // one reference held
    RpMaterial *material;  // made when a shape's geometry is painted
    RwReal halfWidth;
    RwInt32 refCount;
};

constexpr RwUInt32 rt2dBRUSHCOLOURVARIES = 0x1;
constexpr RwUInt32 rt2dBRUSHTEXTURED = 0x2;

// Called by Rt2dOpen and Rt2dClose: the brush freelist and the shared vertex buffer.
RwBool Rt2dBrushOpen();
void Rt2dBrushClose();

Rt2dBrush *Rt2dBrushCreate();
// Drops one reference; true when the brush was freed.
RwBool Rt2dBrushDestroy(Rt2dBrush *brush);
Rt2dBrush *Rt2dBrushAddRef(Rt2dBrush *brush);
Rt2dBrush *Rt2dBrushSetRGBA(Rt2dBrush *brush, const RwRGBA *c0, const RwRGBA *c1, const RwRGBA *c2, const RwRGBA *c3);
Rt2dBrush *Rt2dBrushSetUV(Rt2dBrush *brush, const RwV2d *uv0, const RwV2d *uv1, const RwV2d *uv2, const RwV2d *uv3);
Rt2dBrush *Rt2dBrushSetTexture(Rt2dBrush *brush, RwTexture *texture);
RwTexture *Rt2dBrushGetTexture(const Rt2dBrush *brush);
Rt2dBrush *Rt2dBrushSetWidth(Rt2dBrush *brush, RwReal width);
RwReal Rt2dBrushGetWidth(const Rt2dBrush *brush);
// Each channel := clamp(q x multiplier + offset, 0, 255); flags are not recomputed.
Rt2dBrush *Rt2dBrushTransformColour(Rt2dBrush *brush, const Rt2dColour *q0, const Rt2dColour *q1, const Rt2dColour *q2,
                                    const Rt2dColour *q3, const Rt2dColour *multiplier, const Rt2dColour *offset);

// Fills every closed sub-path; open sub-paths are skipped.
Rt2dPath *Rt2dPathFill(Rt2dPath *path, Rt2dBrush *brush);
// Strokes every sub-path, open or closed.
Rt2dPath *Rt2dPathStroke(Rt2dPath *path, Rt2dBrush *brush);
void Rt2dSubPathFill(const Rt2dPath *subPath, Rt2dBrush *brush);
void Rt2dSubPathStroke(const Rt2dPath *subPath, Rt2dBrush *brush);

// The brush chunk (type 0x1A2): a 112-byte struct and, when it says so, a texture chunk. Its
// size field counts its own 12-byte header too.
RwUInt32 Rt2dBrushStreamGetSize(const Rt2dBrush *brush);
Rt2dBrush *Rt2dBrushStreamWrite(Rt2dBrush *brush, RwStream *stream);
Rt2dBrush *Rt2dBrushStreamRead(RwStream *stream);
Rt2dBrush *Rt2dBrushStreamReadInto(Rt2dBrush *brush, RwStream *stream);
