// What the toolkit's modules share and nobody else uses: the freelist settings, the shared
// vertex buffer and index tables, and the refusal messages.
#pragma once

#include <string>

#include "engine/core/im3d.h"
#include "engine/core/memory.h"
#include "engine/core/render_state_scope.h"
#include "engine/core/types.h"

struct RwStream;
struct Rt2dBrush;
struct Rt2dColour;

// Memory hints: the lifetime class in the upper half, the record kind's chunk id below.
constexpr RwUInt32 rt2dHintGlobal(RwUInt32 id) { return rwMEMHINTDUR_GLOBAL | id; }
constexpr RwUInt32 rt2dHintEvent(RwUInt32 id) { return rwMEMHINTDUR_EVENT | id; }
constexpr RwUInt32 rt2dHintFunction(RwUInt32 id) { return rwMEMHINTDUR_FUNCTION | id; }

struct rt2dFreeListParams {
    RwInt32 blockSize;
    RwInt32 numBlocksToPrealloc;
};
rt2dFreeListParams rt2dPathFreeListParams();
rt2dFreeListParams rt2dBrushFreeListParams();
rt2dFreeListParams rt2dFontFreeListParams();
rt2dFreeListParams rt2dFontNameFreeListParams();
rt2dFreeListParams rt2dObjectFreeListParams();
rt2dFreeListParams rt2dTriangulatorPolygonFreeListParams();
rt2dFreeListParams rt2dTriangulatorNodeFreeListParams();
// A freelist of the toolkit made with the given settings (a block size of 0 or less takes the
// fallback).
RwFreeList *rt2dCreateFreeList(RwInt32 entrySize, RwInt32 alignment, rt2dFreeListParams params, RwInt32 fallbackBlock,
                               RwUInt32 id);

// The device's scratch of triangle indices, grown to hold at least `count` entries; null when
// it cannot grow. Freed when the toolkit closes.
RwInt32 *rt2dTriangleScratch(RwInt32 count);

// Every batch the toolkit draws goes through this buffer (owned by the brush module).
constexpr RwInt32 rt2dVERTEXBUFFERSIZE = 256;
RwImmediate3DVertex *rt2dVertexBuffer();
// 0..255, for triangle strips.
RwUInt16 *rt2dStripIndices();
// Two triangles per glyph quad (base b = 4k): b, b+2, b+3, b, b+3, b+1; 64 quads.
constexpr RwInt32 rt2dTEXTQUADS = 64;
RwUInt16 *rt2dTextIndices();

// The state every drawing of the toolkit (fills, strokes, bitmap text) holds while it draws, put
// back when it ends: no face culling, since a 2-D shape has no back and its triangles wind either
// way by the path's direction and any mirroring of the transformation. The texture states its
// brushes and glyphs set stay set after it, as does the vertex alpha of the immediate-mode
// pipeline; depth test and write, blending, alpha test and fog stay the caller's: the toolkit
// draws with whatever the pass around it chose.
RwRenderStateScope rt2dDrawStates();

// Posts an error of the toolkit's own module (0x190).
void rt2dErrorPost(RwInt32 code);

// Records why a read was refused (kept for Rt2dGetLastError) and posts an engine error.
void rt2dRefuse(RwInt32 code, const std::string &message);
void rt2dClearError();

// Bytes a stream still holds, or a very large number when the stream cannot tell.
RwUInt64 rt2dStreamRemaining(const RwStream *stream);

// Packs a colour channel quadruple into A8R8G8B8, each channel truncated and clamped to 0..255.
RwUInt32 rt2dPackColour(RwReal r, RwReal g, RwReal b, RwReal a);

// Transforms the brush's four corner colours by a colour multiplier and offset (0..255 units)
// and stores them back as bases and deltas; the caller saves and restores the brush around it.
void rt2dBrushTransformCorners(Rt2dBrush *brush, const Rt2dColour *multiplier, const Rt2dColour *offset);
