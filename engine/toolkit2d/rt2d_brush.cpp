// Brushes, and the fills and strokes that paint paths with them.
#include "engine/toolkit2d/rt2d_brush.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/world/material.h"

namespace {

// Both exist only between Rt2dBrushOpen and Rt2dBrushClose. Brush creation fails without the
// freelist, and fills and strokes draw nothing without the vertex buffer. Each fill or stroke
// overwrites the one buffer from its start, so its contents do not outlive the call that wrote
// them.
RwFreeList *brushFreeList = nullptr;
RwImmediate3DVertex *vertexBuffer = nullptr;

// Version 4 bytes, four groups of a colour (16) and a UV pair (8) making 96, then flags, half
// width and texture marker at 4 each: 4 + 96 + 12 = 112. The offsets in the reader and the writer
// depend on this layout.
constexpr RwUInt32 kBrushStructSize = 112;
constexpr RwInt32 kBrushVersion = 1;
constexpr RwUInt32 kTextureChunk = 6;

// Channels keep their 0..255 range as reals, so differences between corners can be negative and
// fractions survive interpolation.
Rt2dColour ColourOf(const RwRGBA &c)
{
    return Rt2dColour{static_cast<RwReal>(c.red), static_cast<RwReal>(c.green), static_cast<RwReal>(c.blue),
                      static_cast<RwReal>(c.alpha)};
}

Rt2dColour Sub(const Rt2dColour &a, const Rt2dColour &b)
{
    return Rt2dColour{a.red - b.red, a.green - b.green, a.blue - b.blue, a.alpha - b.alpha};
}

// base + t delta, per channel.
Rt2dColour Lerp(const Rt2dColour &base, const Rt2dColour &delta, RwReal t)
{
    return Rt2dColour{base.red + t * delta.red, base.green + t * delta.green, base.blue + t * delta.blue,
                      base.alpha + t * delta.alpha};
}

RwUInt32 Pack(const Rt2dColour &c) { return rt2dPackColour(c.red, c.green, c.blue, c.alpha); }

// Alpha goes in the top byte, then red, green and blue: alpha 255, red 16, green 32, blue 48 gives
// 0xFF102030. The casts come before the shifts because a byte would promote to signed int, which a
// shift by 24 can overflow.
RwUInt32 PackBytes(const RwRGBA &c)
{
    return RwUInt32(c.alpha) << 24 | RwUInt32(c.red) << 16 | RwUInt32(c.green) << 8 | c.blue;
}

bool IsZero(const Rt2dColour &c) { return c.red == 0.0f && c.green == 0.0f && c.blue == 0.0f && c.alpha == 0.0f; }

bool Equal(const Rt2dColour &a, const Rt2dColour &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// A brush is uniform when neither edge changes along its length and both edges start from the same
// colour. Fills and strokes then skip interpolation and use brush->colour for each vertex, so that
// field has to agree with colourABase whenever the flag is clear.
void UpdateColourFlag(Rt2dBrush *brush)
{
    const bool uniform =
        IsZero(brush->colourADelta) && IsZero(brush->colourBDelta) && Equal(brush->colourABase, brush->colourBBase);
    if (uniform) {
        brush->flags &= ~rt2dBRUSHCOLOURVARIES;
    } else {
        brush->flags |= rt2dBRUSHCOLOURVARIES;
    }
}

RwReal ChannelClamp(RwReal value)
{
    // The negated test also sends NaN to 0. Callers cast the result to a byte, and that conversion
    // is undefined for NaN or for values out of range.
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return value > 255.0f ? 255.0f : value;
}

void SetRenderStates(const Rt2dBrush *brush)
{
    if (brush->texture) {
        RwTexture *const texture = brush->texture;
        RwRenderStateSet(rwRENDERSTATETEXTURERASTER, texture->raster);
        RwRenderStateSet(rwRENDERSTATETEXTUREFILTER,
                         reinterpret_cast<void *>(static_cast<uintptr_t>(texture->filterAddressing & 0xFF)));
        // The low byte of filterAddressing is the filter, the next two groups of four bits are the
        // u and v address modes. One render state serves both directions, so it gets the mode only
        // when they agree: 0x1102 gives filter 2 and mode 1, while 0x3102 has modes 1 and 3 and
        // passes 0.
        const RwUInt32 u = (texture->filterAddressing >> 8) & 0xF;
        const RwUInt32 v = (texture->filterAddressing >> 12) & 0xF;
        RwRenderStateSet(rwRENDERSTATETEXTUREADDRESS, reinterpret_cast<void *>(static_cast<uintptr_t>(u == v ? v : 0)));
    } else {
        // The raster is cleared explicitly, since render states persist and an earlier brush's
        // texture would otherwise show on this one.
        RwRenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    }
}

// Draws the first count vertices of the shared buffer as one triangle strip. Fewer than three
// vertices form no triangle, so short paths end here without an error.
void DrawStrip(RwInt32 count, const RwMatrix *matrix, const Rt2dBrush *brush)
{
    if (count < 3) {
        return;
    }
    const RwUInt32 flags = Rt2dDeviceGetTransformFlags() | (brush->texture ? rwIM3DVERTEXUV : 0);
    // The end call belongs inside the branch: it closes a transform that succeeded, and a failed
    // one has nothing to close.
    if (RwImmediate3DTransform(vertexBuffer, static_cast<RwUInt32>(count), matrix, flags)) {
        RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRISTRIP, rt2dStripIndices(), count);
        RwImmediate3DEnd();
    }
}

// The points a fill or stroke works on: the record's own, or its flattened form in the
// scratch path.
const Rt2dPathPoint *PaintPoints(const Rt2dPath *subPath, RwInt32 *count)
{
    if (!subPath->flat) {
        Rt2dPath *const scratch = Rt2dPathGetScratch();
        if (scratch && scratch != subPath && Rt2dSubPathFlatten(subPath, scratch)) {
            return Rt2dSubPathGetPoints(scratch, count);
        }
    }
    return Rt2dSubPathGetPoints(subPath, count);
}

// A reciprocal of an extent; a degenerate extent (all points on one line) maps to 0 so that
// the interpolation stays at the base colour instead of producing NaN.
RwReal Reciprocal(RwReal extent) { return extent > 0.0f ? 1.0f / extent : 0.0f; }

}  // namespace

RwImmediate3DVertex *rt2dVertexBuffer() { return vertexBuffer; }

// Culling is off because the winding of the strips follows the direction of the path and the
// transform, so either side of a triangle may face the viewer.
RwRenderStateScope rt2dDrawStates()
{
    return RwRenderStateScope({{rwRENDERSTATECULLMODE, rwCULLMODECULLNONE}});
}

// Returns true only when both allocations succeeded. After a failure, whichever one was made stays
// until Rt2dBrushClose releases it. A block size that is not positive falls back to 8, and a
// negative preallocation count to 0.
RwBool Rt2dBrushOpen()
{
    vertexBuffer = static_cast<RwImmediate3DVertex *>(
        RwCalloc(rt2dVERTEXBUFFERSIZE, sizeof(RwImmediate3DVertex), rt2dHintGlobal(rt2dID_BRUSH)));
    const rt2dFreeListParams params = rt2dBrushFreeListParams();
    brushFreeList = RwFreeListCreateAndPreallocateSpace(sizeof(Rt2dBrush), params.blockSize > 0 ? params.blockSize : 8,
                                                        alignof(Rt2dBrush), std::max(params.numBlocksToPrealloc, 0),
                                                        nullptr, rt2dHintGlobal(rt2dID_BRUSH));
    return vertexBuffer && brushFreeList;
}

// The pointers are reset to null so that later calls see a closed toolkit through their own null
// tests, and a second close does not destroy the freelist again.
void Rt2dBrushClose()
{
    if (brushFreeList) {
        RwFreeListDestroy(brushFreeList);
        brushFreeList = nullptr;
    }
    RwFree(vertexBuffer);
    vertexBuffer = nullptr;
}

Rt2dBrush *Rt2dBrushCreate()
{
    if (!brushFreeList) {
        return nullptr;
    }
    auto *const brush = static_cast<Rt2dBrush *>(RwFreeListAlloc(brushFreeList, rt2dHintEvent(rt2dID_BRUSH)));
    if (!brush) {
        return nullptr;
    }
    // Freelist memory is not cleared for a new record, so zeroing it gives the null texture, null
    // material and empty flags that the setters and Rt2dBrushDestroy read.
    std::memset(static_cast<void *>(brush), 0, sizeof(Rt2dBrush));
    const RwRGBA white = {255, 255, 255, 255};
    Rt2dBrushSetRGBA(brush, &white, &white, &white, &white);
    // Half of the default stroke width of 1.
    brush->halfWidth = 0.5f;
    brush->refCount = 1;
    return brush;
}

// Drops one reference and returns 1 only when that was the last and the record went back to the
// freelist. A 0 means either a null brush or one that other holders still use.
RwBool Rt2dBrushDestroy(Rt2dBrush *brush)
{
    if (!brush) {
        return 0;
    }
    if (--brush->refCount >= 1) {
        return 0;
    }
    if (brush->texture) {
        RwTextureDestroy(brush->texture);
    }
    // The material made when the brush painted a shape's geometry; the geometry holds its own.
    if (brush->material) {
        RpMaterialDestroy(brush->material);
    }
    RwFreeListFree(brushFreeList, brush);
    return 1;
}

Rt2dBrush *Rt2dBrushAddRef(Rt2dBrush *brush)
{
    if (brush) {
        ++brush->refCount;
    }
    return brush;
}

// The corners form two edges: B runs from c0 to c1 and A from c3 to c2, each kept as a start and a
// difference. With red 255 in c0 and 55 in c1, the B base is 255 and its delta -200, so halfway
// along red is 155. The uniform colour is c3, the start of edge A.
Rt2dBrush *Rt2dBrushSetRGBA(Rt2dBrush *brush, const RwRGBA *c0, const RwRGBA *c1, const RwRGBA *c2, const RwRGBA *c3)
{
    brush->colourBBase = ColourOf(*c0);
    brush->colourBDelta = Sub(ColourOf(*c1), ColourOf(*c0));
    brush->colourABase = ColourOf(*c3);
    brush->colourADelta = Sub(ColourOf(*c2), ColourOf(*c3));
    brush->colour = *c3;
    UpdateColourFlag(brush);
    return brush;
}

// Uses the same corner order as Rt2dBrushSetRGBA. The textured flag set here is also written by
// Rt2dBrushSetTexture, so the later call decides it. Strokes read the flag to choose their
// coordinates, while fills compute coordinates regardless of it.
Rt2dBrush *Rt2dBrushSetUV(Rt2dBrush *brush, const RwV2d *uv0, const RwV2d *uv1, const RwV2d *uv2, const RwV2d *uv3)
{
    brush->uvBBase = *uv0;
    brush->uvBDelta = RwV2d{uv1->x - uv0->x, uv1->y - uv0->y};
    brush->uvABase = *uv3;
    brush->uvADelta = RwV2d{uv2->x - uv3->x, uv2->y - uv3->y};
    const bool varies = brush->uvADelta.x != 0.0f || brush->uvADelta.y != 0.0f || brush->uvBDelta.x != 0.0f ||
                        brush->uvBDelta.y != 0.0f;
    if (varies) {
        brush->flags |= rt2dBRUSHTEXTURED;
    } else {
        brush->flags &= ~rt2dBRUSHTEXTURED;
    }
    return brush;
}

Rt2dBrush *Rt2dBrushSetTexture(Rt2dBrush *brush, RwTexture *texture)
{
    if (texture) {
        brush->flags |= rt2dBRUSHTEXTURED;
        // The new reference is taken before the old one is released. If the same texture is set
        // again, its count therefore cannot reach zero in between.
        RwTextureAddRef(texture);
    } else {
        brush->flags &= ~rt2dBRUSHTEXTURED;
    }
    if (brush->texture) {
        RwTextureDestroy(brush->texture);
    }
    brush->texture = texture;
    return brush;
}

RwTexture *Rt2dBrushGetTexture(const Rt2dBrush *brush) { return brush->texture; }

// Only half the width is stored, because a stroke offsets its two sides from the centre line by
// that amount.
Rt2dBrush *Rt2dBrushSetWidth(Rt2dBrush *brush, RwReal width)
{
    brush->halfWidth = width * 0.5f;
    return brush;
}

RwReal Rt2dBrushGetWidth(const Rt2dBrush *brush) { return brush->halfWidth * 2.0f; }

Rt2dBrush *Rt2dBrushTransformColour(Rt2dBrush *brush, const Rt2dColour *q0, const Rt2dColour *q1, const Rt2dColour *q2,
                                    const Rt2dColour *q3, const Rt2dColour *multiplier, const Rt2dColour *offset)
{
    // Multiplies before adding the offset, then clamps to 0..255: a channel of 200 with multiplier
    // 0.5 and offset 20 gives 120, and with multiplier 2 it stops at 255. The clamp keeps the byte
    // casts for brush->colour in range.
    auto apply = [&](const Rt2dColour &q) {
        return Rt2dColour{ChannelClamp(q.red * multiplier->red + offset->red),
                          ChannelClamp(q.green * multiplier->green + offset->green),
                          ChannelClamp(q.blue * multiplier->blue + offset->blue),
                          ChannelClamp(q.alpha * multiplier->alpha + offset->alpha)};
    };
    brush->colourABase = apply(*q3);
    brush->colourADelta = apply(*q2);
    brush->colourBBase = apply(*q0);
    brush->colourBDelta = apply(*q1);
    brush->colour =
        RwRGBA{static_cast<RwUInt8>(brush->colourABase.red), static_cast<RwUInt8>(brush->colourABase.green),
               static_cast<RwUInt8>(brush->colourABase.blue), static_cast<RwUInt8>(brush->colourABase.alpha)};
    return brush;
}

// Paints the outline as triangle strips, with colour and texture coordinates blended between the
// brush's four corners across the bounding box of the points. The strip runs between the two ends
// of the point list, which covers a convex outline exactly. Null arguments, a closed toolkit or an
// empty sub-path draw nothing.
void Rt2dSubPathFill(const Rt2dPath *subPath, Rt2dBrush *brush)
{
    if (!vertexBuffer || !subPath || !brush) {
        return;
    }
    const RwMatrix *const matrix = Rt2dDeviceGetTransform();
    const RwReal z = Rt2dDeviceGetLayerDepth();
    // Read from the sub-path itself, since the points below may come from the scratch path
    // instead.
    const RwReal inset = subPath->inset;
    RwInt32 t = 0;
    const Rt2dPathPoint *const points = PaintPoints(subPath, &t);
    if (t <= 0 || !points) {
        return;
    }
    // The box is taken from the points before the inset moves them, so a vertex's fractions can
    // differ from exactly 0 or 1 at the border.
    RwReal minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (RwInt32 i = 1; i < t; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    const RwReal kx = Reciprocal(maxX - minX);
    const RwReal ky = Reciprocal(maxY - minY);
    // Held in a local so that its lifetime spans all the strips drawn below.
    const RwRenderStateScope states = rt2dDrawStates();
    SetRenderStates(brush);
    const bool varies = (brush->flags & rt2dBRUSHCOLOURVARIES) != 0;
    const RwUInt32 byteColour = PackBytes(brush->colour);

    auto vertex = [&](RwImmediate3DVertex *out, const Rt2dPathPoint &p) {
        const RwReal x = p.x - inset * p.nx;
        const RwReal y = p.y - inset * p.ny;
        out->x = x;
        out->y = y;
        out->z = z;
        // e runs across the box and f up it. Edge B lies at the lowest y and edge A at the
        // highest. With x from 0 to 10, a vertex at x = 4 has e = 0.4.
        const RwReal e = (x - minX) * kx;
        const RwReal f = (y - minY) * ky;
        if (varies) {
            const Rt2dColour bottom = Lerp(brush->colourBBase, brush->colourBDelta, e);
            const Rt2dColour top = Lerp(brush->colourABase, brush->colourADelta, e);
            // Blends along both edges first, then between them. For red values c0 = 0, c1 = 100,
            // c2 = 200 and c3 = 100 at e = f = 0.5, the bottom is 50, the top is 150 and the
            // result is 100.
            out->color = Pack(Lerp(bottom, Sub(top, bottom), f));
        } else {
            out->color = byteColour;
        }
        const RwReal uB = brush->uvBBase.x + e * brush->uvBDelta.x;
        const RwReal uA = brush->uvABase.x + e * brush->uvADelta.x;
        const RwReal vB = brush->uvBBase.y + e * brush->uvBDelta.y;
        const RwReal vA = brush->uvABase.y + e * brush->uvADelta.y;
        out->u = uB + f * (uA - uB);
        out->v = vB + f * (vA - vB);
    };

    // The strip zig-zags from both ends: P(t-1), P0, P(t-2), P1, ...
    RwInt32 back = t - 1;
    RwInt32 front = 0;
    RwInt32 n = 0;
    RwInt32 lastBack = -1, lastFront = -1;
    // Five points come out as P4, P0, P3, P1, P2, which makes three triangles. The two breaks stop
    // as soon as the indices cross, so each point is emitted once whether the count is odd or
    // even.
    for (RwInt32 step = 0; step < t; ++step) {
        // Each pass adds up to two vertices, so the batch is flushed while there is still room for
        // them.
        if (n >= rt2dVERTEXBUFFERSIZE - 2) {
            DrawStrip(n, matrix, brush);
            // The next batch starts where this one ended, so no triangle is lost between them.
            n = 0;
            vertex(&vertexBuffer[n++], points[lastBack]);
            vertex(&vertexBuffer[n++], points[lastFront]);
        }
        vertex(&vertexBuffer[n++], points[back]);
        lastBack = back;
        --back;
        if (back < front) {
            break;
        }
        vertex(&vertexBuffer[n++], points[front]);
        lastFront = front;
        ++front;
        if (front > back) {
            break;
        }
    }
    DrawStrip(n, matrix, brush);
}

// Paints a band of two vertices per point, one on each side along the point's normal. Colours and
// texture coordinates follow the distance travelled along the path, edge A on the outer side and
// edge B on the inner. Open and closed sub-paths are treated alike.
void Rt2dSubPathStroke(const Rt2dPath *subPath, Rt2dBrush *brush)
{
    if (!vertexBuffer || !subPath || !brush) {
        return;
    }
    const RwMatrix *const matrix = Rt2dDeviceGetTransform();
    const RwReal z = Rt2dDeviceGetLayerDepth();
    const RwReal inset = subPath->inset;
    const RwReal hw = brush->halfWidth;
    RwInt32 count = 0;
    const Rt2dPathPoint *const points = PaintPoints(subPath, &count);
    if (count <= 0 || !points) {
        return;
    }
    // The last point's length serves as the length of the whole path. If it is zero, the scale
    // becomes 0 and each vertex takes the start of its edge instead of dividing by zero.
    const RwReal total = points[count - 1].length;
    const RwReal l = total > 0.0f ? 1.0f / total : 0.0f;
    const RwRenderStateScope states = rt2dDrawStates();
    SetRenderStates(brush);
    const bool varies = (brush->flags & rt2dBRUSHCOLOURVARIES) != 0;
    const bool textured = (brush->flags & rt2dBRUSHTEXTURED) != 0;
    const RwUInt32 byteColour = PackBytes(brush->colour);

    auto pair = [&](RwImmediate3DVertex *out, const Rt2dPathPoint &p) {
        const RwReal t = p.length * l;
        RwImmediate3DVertex &outer = out[0];
        RwImmediate3DVertex &inner = out[1];
        // The inset shifts the whole band against the normal without changing its width: with a
        // half width of 2 and an inset of 1, the sides lie at -3 and +1 along the normal, still 4
        // apart.
        outer.x = p.x - (hw + inset) * p.nx;
        outer.y = p.y - (hw + inset) * p.ny;
        outer.z = z;
        inner.x = p.x + (hw - inset) * p.nx;
        inner.y = p.y + (hw - inset) * p.ny;
        inner.z = z;
        if (varies) {
            outer.color = Pack(Lerp(brush->colourABase, brush->colourADelta, t));
            inner.color = Pack(Lerp(brush->colourBBase, brush->colourBDelta, t));
        } else {
            outer.color = inner.color = byteColour;
        }
        if (textured) {
            outer.u = brush->uvABase.x + t * brush->uvADelta.x;
            outer.v = brush->uvABase.y + t * brush->uvADelta.y;
            inner.u = brush->uvBBase.x + t * brush->uvBDelta.x;
            inner.v = brush->uvBBase.y + t * brush->uvBDelta.y;
        } else {
            // The buffer is reused between draws, so the coordinates are zeroed to keep values
            // from an earlier textured draw out of this one.
            outer.u = outer.v = inner.u = inner.v = 0.0f;
        }
    };

    RwInt32 n = 0;
    for (RwInt32 i = 0; i < count; ++i) {
        // Vertices come in pairs, so room for two is checked before each point. The buffer is
        // empty at the first point, so a flush happens only once a previous point exists to
        // repeat.
        if (n > rt2dVERTEXBUFFERSIZE - 3) {
            DrawStrip(n, matrix, brush);
            // The band goes on from the previous point, so it has no gap.
            n = 0;
            pair(&vertexBuffer[n], points[i - 1]);
            n += 2;
        }
        pair(&vertexBuffer[n], points[i]);
        n += 2;
    }
    DrawStrip(n, matrix, brush);
}

// Only closed sub-paths have an interior to paint, so open ones in the chain are passed over,
// whereas Rt2dPathStroke paints them too. Returns null only for a null path or brush.
Rt2dPath *Rt2dPathFill(Rt2dPath *path, Rt2dBrush *brush)
{
    if (!path || !brush) {
        return nullptr;
    }
    for (const Rt2dPath *record = path; record; record = record->next) {
        if (record->closed) {
            Rt2dSubPathFill(record, brush);
        }
    }
    return path;
}

Rt2dPath *Rt2dPathStroke(Rt2dPath *path, Rt2dBrush *brush)
{
    if (!path || !brush) {
        return nullptr;
    }
    for (const Rt2dPath *record = path; record; record = record->next) {
        Rt2dSubPathStroke(record, brush);
    }
    return path;
}

// The brush chunk.

RwUInt32 Rt2dBrushStreamGetSize(const Rt2dBrush *brush)
{
    // The 112-byte struct follows the brush chunk's header directly. A texture adds the size of
    // its own chunk, which is written after the struct and counted in the brush chunk's length.
    RwUInt32 size = kBrushStructSize + rwCHUNKHEADERSIZE;
    if (brush->texture) {
        size += RwTextureStreamGetSize(brush->texture);
    }
    return size;
}

Rt2dBrush *Rt2dBrushStreamWrite(Rt2dBrush *brush, RwStream *stream)
{
    if (!brush || !stream ||
        // The size counts the chunk's own header; its length field holds only what follows.
        !RwStreamWriteChunkHeader(stream, rt2dID_BRUSH, Rt2dBrushStreamGetSize(brush) - rwCHUNKHEADERSIZE,
                                  rt2dCHUNKVERSION, rt2dCHUNKBUILD)) {
        return nullptr;
    }
    RwUInt8 b[kBrushStructSize] = {};
    rwRecordPutUInt32(b, kBrushVersion);
    auto colour = [&](RwUInt32 at, const Rt2dColour &c) {
        rwRecordPutReal(b + at, c.red);
        rwRecordPutReal(b + at + 4, c.green);
        rwRecordPutReal(b + at + 8, c.blue);
        rwRecordPutReal(b + at + 12, c.alpha);
    };
    auto uv = [&](RwUInt32 at, const RwV2d &v) {
        rwRecordPutReal(b + at, v.x);
        rwRecordPutReal(b + at + 4, v.y);
    };
    // Edge A comes first, then edge B, each as base colour, base UV, colour delta and UV delta.
    // Deltas are stored as they are, so reading needs no subtraction. The uniform colour is not
    // stored, as it can be derived from edge A's base.
    colour(4, brush->colourABase);
    uv(20, brush->uvABase);
    colour(28, brush->colourADelta);
    uv(44, brush->uvADelta);
    colour(52, brush->colourBBase);
    uv(68, brush->uvBBase);
    colour(76, brush->colourBDelta);
    uv(92, brush->uvBDelta);
    rwRecordPutUInt32(b + 100, brush->flags);
    rwRecordPutReal(b + 104, brush->halfWidth);
    // Tells the reader whether to look for a texture chunk after the struct.
    rwRecordPutUInt32(b + 108, brush->texture ? 1 : 0);
    if (!RwStreamWrite(stream, b, kBrushStructSize)) {
        return nullptr;
    }
    if (brush->texture && !RwTextureStreamWrite(brush->texture, stream)) {
        return nullptr;
    }
    return brush;
}

// Expects the stream to stand just after the brush chunk's header. The struct is read in full and
// its version checked before the brush changes, so a short struct or a wrong version leaves it as
// it was. A later texture failure returns null with the new colours, flags and width already in
// place.
Rt2dBrush *Rt2dBrushStreamReadInto(Rt2dBrush *brush, RwStream *stream)
{
    if (!brush || !stream) {
        return nullptr;
    }
    RwUInt8 b[kBrushStructSize];
    if (RwStreamRead(stream, b, kBrushStructSize) != kBrushStructSize) {
        rt2dRefuse(rwERRORREADSHORT, "brush chunk: the stream ends inside its 112-byte struct");
        return nullptr;
    }
    if (static_cast<RwInt32>(rwRecordGetUInt32(b)) != kBrushVersion) {
        rt2dRefuse(rwERRORBADVERSION, "brush chunk: version " + std::to_string(rwRecordGetUInt32(b)) + " is not 1");
        return nullptr;
    }
    auto colour = [&](RwUInt32 at) {
        return Rt2dColour{rwRecordGetReal(b + at), rwRecordGetReal(b + at + 4), rwRecordGetReal(b + at + 8),
                          rwRecordGetReal(b + at + 12)};
    };
    auto uv = [&](RwUInt32 at) { return RwV2d{rwRecordGetReal(b + at), rwRecordGetReal(b + at + 4)}; };
    brush->colourABase = colour(4);
    brush->uvABase = uv(20);
    brush->colourADelta = colour(28);
    brush->uvADelta = uv(44);
    brush->colourBBase = colour(52);
    brush->uvBBase = uv(68);
    brush->colourBDelta = colour(76);
    brush->uvBDelta = uv(92);
    const Rt2dColour &c = brush->colourABase;
    // Rebuilt from edge A's base, matching what Rt2dBrushSetRGBA keeps. The stored reals can hold
    // anything, so they are clamped before the byte casts.
    brush->colour = RwRGBA{static_cast<RwUInt8>(ChannelClamp(c.red)), static_cast<RwUInt8>(ChannelClamp(c.green)),
                           static_cast<RwUInt8>(ChannelClamp(c.blue)), static_cast<RwUInt8>(ChannelClamp(c.alpha))};
    brush->flags = rwRecordGetUInt32(b + 100);
    // The colour flag is worked out again from the colours just read, so a stored bit that
    // disagrees with them has no effect.
    UpdateColourFlag(brush);
    brush->halfWidth = rwRecordGetReal(b + 104);
    if (rwRecordGetUInt32(b + 108) != 0) {
        RwUInt32 length = 0;
        if (!RwStreamFindChunk(stream, kTextureChunk, &length, nullptr)) {
            rt2dRefuse(rwERRORREADSHORT, "brush chunk: a texture is announced but no texture chunk follows");
            return nullptr;
        }
        RwTexture *const texture = RwTextureStreamRead(stream);
        if (!texture) {
            rt2dRefuse(rwERRORREADSHORT, "brush chunk: its texture chunk cannot be read");
            return nullptr;
        }
        const RwRaster *const raster = texture->raster;
        // A power of two shares no bit with the number below it: 256 & 255 is 0, while 100 & 99 is
        // 96. Textures failing this in either dimension are set to clamp, because repeating such
        // sizes is not supported on all graphics hardware.
        auto powerOfTwo = [](RwInt32 v) { return v > 0 && (v & (v - 1)) == 0; };
        if (raster && (!powerOfTwo(raster->width) || !powerOfTwo(raster->height))) {
            RwTextureSetAddressing(texture, rwTEXTUREADDRESSCLAMP);
        }
        // The old texture is released only once the new one has been read. The reference that came
        // with the read passes to the brush, so none is added here.
        if (brush->texture) {
            RwTextureDestroy(brush->texture);
        }
        brush->texture = texture;
        brush->flags |= rt2dBRUSHTEXTURED;
    }
    return brush;
}

// Like Rt2dBrushStreamReadInto, this starts after the chunk header. The caller owns the single
// reference of the returned brush. On failure the partly filled brush is destroyed and null is
// returned.
Rt2dBrush *Rt2dBrushStreamRead(RwStream *stream)
{
    Rt2dBrush *const brush = Rt2dBrushCreate();
    if (!brush) {
        return nullptr;
    }
    if (!Rt2dBrushStreamReadInto(brush, stream)) {
        Rt2dBrushDestroy(brush);
        return nullptr;
    }
    return brush;
}
