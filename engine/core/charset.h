// Debug text: a built-in 8 x 14 bitmap font of 91 glyphs (space to "z") drawn into a
// 128 x 128 texture raster in two colours (the charset), and strings drawn as textured quads
// with immediate 2-D indexed triangles, at once or collected in a shared buffer of 1024 glyphs.
#pragma once

#include "engine/core/raster.h"
#include "engine/core/types.h"

typedef RwRaster RtCharset;

struct RtCharsetDesc {
    RwInt32 width;            // glyph width, 8
    RwInt32 height;           // glyph height, 14
    RwInt32 width_internal;   // cell width, 9
    RwInt32 height_internal;  // cell height, 15
    RwInt32 count;            // glyphs, 91
    RwInt32 tilewidth;        // glyphs per raster row, 14
    RwInt32 tileheight;       // rows of glyphs, 7
};

constexpr RwUInt32 rtCHARSETPLUGINID = 0x180;
constexpr RwInt32 rtCHARSETGLYPHWIDTH = 8;
constexpr RwInt32 rtCHARSETGLYPHHEIGHT = 14;
constexpr RwInt32 rtCHARSETCELLWIDTH = 9;
constexpr RwInt32 rtCHARSETCELLHEIGHT = 15;
constexpr RwInt32 rtCHARSETFIRSTCODE = 32;
constexpr RwInt32 rtCHARSETGLYPHCOUNT = 91;
constexpr RwInt32 rtCHARSETBUFFERGLYPHS = 1024;

RwBool RtCharsetOpen();
void RtCharsetClose();
RtCharset *RtCharsetCreate(const RwRGBA *foreground, const RwRGBA *background);
RtCharset *RtCharsetSetColors(RtCharset *charset, const RwRGBA *foreground, const RwRGBA *background);
RwBool RtCharsetDestroy(RtCharset *charset);
RtCharset *RtCharsetGetDesc(RtCharset *charset, RtCharsetDesc *desc);
// Positions are screen pixels of the current camera's frame buffer; characters outside
// 32..122 draw nothing and still take their 8 pixels.
RtCharset *RtCharsetPrint(RtCharset *charset, const RwChar *string, RwInt32 x, RwInt32 y);
RtCharset *RtCharsetBufferPrint(RtCharset *charset, const RwChar *string, RwInt32 x, RwInt32 y, RwBool hideSpaces);
RwBool RtCharsetBufferFlush();

// The font: 15 row bytes of a character's glyph (top row first, bit 0 the leftmost pixel), or
// null for a code without one.
const RwUInt8 *RtCharsetGlyphRows(RwInt32 code);
// Glyphs waiting in the shared buffer.
RwInt32 RtCharsetBufferedGlyphs();
