// Pixel formats: sizes, pitches, and conversion of pixels to and from 0xAARRGGBB colours.
#pragma once

#include "host/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>

namespace gfx {

struct FormatInfo {
    uint32_t bitsPerPixel = 0;   // 0: unknown format; for block formats the bits per texel
    uint32_t blockBytes = 0;     // non-zero for 4x4 block-compressed formats
    bool depth = false;          // depth-stencil format
    bool stencil = false;        // has stencil bits
    bool alpha = false;          // colour format carrying alpha
    bool lockableDepth = false;  // depth format the processor may lock
    bool decodable = false;      // DecodeRow understands it
    bool encodable = false;      // EncodePixel understands it
};

FormatInfo GetFormatInfo(uint32_t format);
bool IsKnownFormat(uint32_t format);
bool IsCompressedFormat(uint32_t format);
bool IsDepthFormat(uint32_t format);

// Bytes in one row of blocks or pixels, rows aligned to 4 bytes; and the row count.
uint32_t RowPitch(uint32_t format, uint32_t width);
uint32_t RowCount(uint32_t format, uint32_t height);
size_t SurfaceBytes(uint32_t format, uint32_t width, uint32_t height);

// Converts one row of pixels (width pixels, starting at pixel x0 of the row) into 0xAARRGGBB.
// Block formats are decoded through DecodeBlockRow. Palettised formats need the palette.
bool DecodeRow(uint32_t format, const uint8_t *row, uint32_t x0, uint32_t width, uint32_t *out,
               const PaletteEntry *palette);

// Decodes 4 rows of blocks (blocks of the row start at `blocks`) into a 4-row ARGB strip.
bool DecodeBlockRow(uint32_t format, const uint8_t *blocks, uint32_t width, uint32_t *out, size_t outPitchPixels,
                    uint32_t rows);

// Converts a colour to the format's pixel value (up to 32 bits) and writes/reads it.
uint32_t EncodePixel(uint32_t format, uint32_t argb);
uint32_t DecodePixel(uint32_t format, uint32_t value);
void StorePixel(uint8_t *p, uint32_t bytes, uint32_t value);
uint32_t LoadPixel(const uint8_t *p, uint32_t bytes);
// Rows of 32-bit pixels (clears): every word set to `value`; every word made (old & keep) | fresh.
void FillWords(uint8_t *p, size_t count, uint32_t value);
void ReplaceWordBits(uint8_t *p, size_t count, uint32_t keep, uint32_t fresh);

// Depth formats: maximum depth value and packing of (depth, stencil) in one pixel.
uint32_t DepthMax(uint32_t format);
uint32_t StencilMax(uint32_t format);
uint32_t PackDepthStencil(uint32_t format, uint32_t depth, uint32_t stencil, uint32_t old);
uint32_t UnpackDepth(uint32_t format, uint32_t value);
uint32_t UnpackStencil(uint32_t format, uint32_t value);

}  // namespace gfx
