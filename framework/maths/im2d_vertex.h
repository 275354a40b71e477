// Immediate-mode 2-D vertices as the game's 2-D drawing fills them: at the engine's near screen
// depth, reciprocal z 1.0, with a packed colour.
#pragma once

#include <cstdint>

struct RwImmediate2DVertex;

// Colour = alpha << 24 | red << 16 | green << 8 | blue. Returns the vertex.
RwImmediate2DVertex *SetIm2DVertex(RwImmediate2DVertex *vertex, float x, float y, float u, float v, uint8_t red,
                                   uint8_t green, uint8_t blue, uint8_t alpha);
// The same from a red-green-blue-alpha word (red in the top byte), turned into
// alpha-red-green-blue by rotating it right by 8 bits.
RwImmediate2DVertex *SetIm2DVertexPacked(RwImmediate2DVertex *vertex, float x, float y, float u, float v,
                                         uint32_t rgba);
