// DXT blocks: a colour block is two 5-6-5 endpoints and sixteen 2-bit indices (a row a
// byte, leftmost pixel lowest); DXT3 puts sixteen 4-bit alphas before it, DXT5 two alpha
// endpoints and sixteen 3-bit indices. Endpoint bits are not replicated when expanded.
#include "engine/d3d9/dxt.h"

#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_raster.h"

namespace {

// One expanded palette entry. Its alpha is 255, except for the transparent black entry of
// three-colour blocks, where it is 0.
struct Colour {
    RwUInt8 r, g, b, a;
};

// The value is put together from single bytes, low byte first, so the block needs no alignment and
// the byte order of the host doesn't matter.
RwUInt16 Read16(const RwUInt8 *p) { return static_cast<RwUInt16>(p[0] | (p[1] << 8)); }

// Each field is shifted to the top of its byte and the low bits stay zero, so white, 0xFFFF,
// becomes 248, 252, 248 rather than 255 in each channel.
Colour Expand(RwUInt16 c)
{
    return {static_cast<RwUInt8>((c >> 11) << 3), static_cast<RwUInt8>(((c >> 5) & 0x3F) << 2),
            static_cast<RwUInt8>((c & 0x1F) << 3), 255};
}

// The four colours of a colour block. Only DXT1 blocks have the three-colour mode (endpoint
// 0 not above endpoint 1, the fourth colour transparent black); the colour blocks of the
// alpha formats always interpolate four colours, as the format defines and devices decode.
void BlockColours(const RwUInt8 *block, bool dxt1, Colour out[4], bool *threeColour)
{
    // The mode test needs the raw 16-bit endpoints, so they are kept beside their expanded forms.
    const RwUInt16 c0 = Read16(block);
    const RwUInt16 c1 = Read16(block + 2);
    const Colour a = Expand(c0);
    const Colour b = Expand(c1);
    out[0] = a;
    out[1] = b;
    *threeColour = dxt1 && !(c0 > c1);
    if (!*threeColour) {
        // Integer division truncates: endpoint reds of 248 and 0 give 165 here and 82 for the next
        // entry. In three-colour mode the single midpoint would be 124.
        out[2] = {static_cast<RwUInt8>((2 * a.r + b.r) / 3), static_cast<RwUInt8>((2 * a.g + b.g) / 3),
                  static_cast<RwUInt8>((2 * a.b + b.b) / 3), 255};
        out[3] = {static_cast<RwUInt8>((a.r + 2 * b.r) / 3), static_cast<RwUInt8>((a.g + 2 * b.g) / 3),
                  static_cast<RwUInt8>((a.b + 2 * b.b) / 3), 255};
    } else {
        out[2] = {static_cast<RwUInt8>((a.r + b.r) / 2), static_cast<RwUInt8>((a.g + b.g) / 2),
                  static_cast<RwUInt8>((a.b + b.b) / 2), 255};
        out[3] = {0, 0, 0, 0};
    }
}

// Calls prepare(block) once per block inside width x height, then pixel(px, py, x, y) for
// each of its pixels inside the area.
template <typename Prepare, typename Pixel>
void ForEachBlock(RwInt32 width, RwInt32 height, RwInt32 blockBytes, const RwUInt8 *source, Prepare prepare,
                  Pixel pixel)
{
    // Rounding up counts a partial block as whole: a width of 6 gives two blocks, the second with
    // two columns inside the area.
    const RwInt32 blocksWide = (width + 3) / 4;
    const RwInt32 blocksHigh = (height + 3) / 4;
    for (RwInt32 by = 0; by < blocksHigh; ++by) {
        const RwInt32 rows = height - by * 4 < 4 ? height - by * 4 : 4;
        for (RwInt32 bx = 0; bx < blocksWide; ++bx) {
            const RwInt32 columns = width - bx * 4 < 4 ? width - bx * 4 : 4;
            // Blocks are stored row by row without padding. The 64-bit product keeps the offset of
            // a large image from overflowing 32 bits.
            prepare(source + (RwInt64(by) * blocksWide + bx) * blockBytes);
            for (RwInt32 y = 0; y < rows; ++y) {
                for (RwInt32 x = 0; x < columns; ++x) {
                    pixel(bx * 4 + x, by * 4 + y, x, y);
                }
            }
        }
    }
}

// The two callbacks share the palette and row pointer through captured locals, so each block must
// be prepared before its pixels are visited. colourOffset skips the alpha half of 16-byte blocks.
bool DecodeColours(RwInt32 width, RwInt32 height, RwUInt8 *destination, const RwUInt8 *source, RwInt32 blockBytes,
                   RwInt32 colourOffset, bool dxt1)
{
    bool transparent = false;
    Colour colours[4];
    const RwUInt8 *rows = nullptr;
    ForEachBlock(
        width, height, blockBytes, source,
        [&](const RwUInt8 *block) {
            bool three;
            BlockColours(block + colourOffset, dxt1, colours, &three);
            rows = block + colourOffset + 4;
        },
        [&](RwInt32 px, RwInt32 py, RwInt32 x, RwInt32 y) {
            // The leftmost pixel has the lowest two bits, so a row byte of 0xE4 selects entries 0,
            // 1, 2, 3 from left to right.
            const Colour c = colours[(rows[y] >> (2 * x)) & 3];
            RwUInt8 *const out = destination + (RwInt64(py) * width + px) * 4;
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = c.a;
            transparent = transparent || c.a == 0;
        });
    return transparent;
}

// Builds the eight alphas that the 3-bit indices select from. The order of the endpoints picks the
// mode, and equal endpoints take the second one.
void DXT5Alphas(RwUInt8 a0, RwUInt8 a1, RwUInt8 out[8])
{
    out[0] = a0;
    out[1] = a1;
    if (a0 > a1) {
        for (RwInt32 i = 1; i <= 6; ++i) {
            // Six steps between the endpoints, truncated: 255 and 0 give 218 at i = 1 and 36 at i
            // = 6.
            out[i + 1] = static_cast<RwUInt8>(((7 - i) * a0 + i * a1) / 7);
        }
    } else {
        for (RwInt32 i = 1; i <= 4; ++i) {
            // Only four steps here, leaving the last two entries for full transparency and full
            // opacity: 0 and 255 give 51, 102, 153, 204.
            out[i + 1] = static_cast<RwUInt8>(((5 - i) * a0 + i * a1) / 5);
        }
        out[6] = 0;
        out[7] = 255;
    }
}

}  // namespace

RwUInt32 RwD3D9DXTSourceSize(RwInt32 width, RwInt32 height, RwInt32 blockBytes)
{
    const RwUInt64 blocks = RwUInt64((width + 3) / 4) * RwUInt64((height + 3) / 4);
    const RwUInt64 size = blocks * RwUInt64(blockBytes);
    // Sizes too large for 32 bits are clamped instead of wrapping to a small number. A 5 x 5 DXT1
    // level is 2 x 2 blocks, 32 bytes.
    return size > UINT32_MAX ? UINT32_MAX : static_cast<RwUInt32>(size);
}

RwUInt32 RwD3D9RasterGetLevelSize(RwRaster *raster, RwInt32 level)
{
    // The format comes from the top raster, while the dimensions come from the raster passed in.
    RwRaster *const top = rwD3D9RasterTop(raster);
    // The shift binds tighter than the comparison. A dimension shifted down to 0 counts as 1, so 8
    // x 2 at level 2 is 2 x 1.
    const RwInt32 width = raster->width >> level > 0 ? raster->width >> level : 1;
    const RwInt32 height = raster->height >> level > 0 ? raster->height >> level : 1;
    if (RwD3D9RasterIsCompressed(top)) {
        const RwInt32 blockBytes = RwD3D9RasterExtGet(top)->d3dFormat == gfx::FMT_DXT1 ? 8 : 16;
        return RwD3D9DXTSourceSize(width, height, blockBytes);
    }
    const RwUInt64 size = RwUInt64(height) * RwUInt64(raster->depth / 8) * RwUInt64(width);
    return size > UINT32_MAX ? UINT32_MAX : static_cast<RwUInt32>(size);
}

RwBool RwD3D9RasterDXT1HasTransparency(RwRaster *raster)
{
    if (RwD3D9RasterExtGet(rwD3D9RasterTop(raster))->d3dFormat != gfx::FMT_DXT1) {
        return 0;
    }
    const RwInt32 levels = RwRasterGetNumLevels(raster);
    bool transparent = false;
    for (RwInt32 level = 0; !transparent && level < levels; ++level) {
        const RwUInt8 *const pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
        // A failed lock ends the scan, and the result is then 0, since the loop only gets here
        // while nothing transparent has been found.
        if (!pixels) {
            break;
        }
        // Size and pitch are read again under each level's lock, and the pitch is used as the
        // bytes from one row of blocks to the next.
        const RwInt32 width = raster->width;
        const RwInt32 height = raster->height;
        const RwInt32 pitch = raster->stride;
        for (RwInt32 by = 0; !transparent && by < (height + 3) / 4; ++by) {
            for (RwInt32 bx = 0; !transparent && bx < (width + 3) / 4; ++bx) {
                const RwUInt8 *const block = pixels + RwInt64(by) * pitch + bx * 8;
                // With endpoint 0 above endpoint 1 the block has four opaque colours, and index 3
                // is an ordinary one.
                if (Read16(block) > Read16(block + 2)) {
                    continue;
                }
                // Indices outside the level are ignored, so padding in an edge block can't make
                // the raster count as transparent.
                for (RwInt32 y = 0; y < 4 && by * 4 + y < height; ++y) {
                    for (RwInt32 x = 0; x < 4 && bx * 4 + x < width; ++x) {
                        transparent = transparent || ((block[4 + y] >> (2 * x)) & 3) == 3;
                    }
                }
            }
        }
        // The loops stop through their conditions rather than a return, so this unlock is also
        // reached after an early hit.
        RwRasterUnlock(raster);
    }
    return transparent ? 1 : 0;
}

RwBool RwD3D9DecompressDXT1(RwInt32 width, RwInt32 height, RwUInt8 *destination, const RwUInt8 *source)
{
    return DecodeColours(width, height, destination, source, 8, 0, true) ? 1 : 0;
}

void RwD3D9DecompressDXT3(RwInt32 width, RwInt32 height, RwUInt8 *destination, const RwUInt8 *source)
{
    // Colours must come first: this pass writes alpha 255 to every pixel, and the second pass
    // replaces it.
    DecodeColours(width, height, destination, source, 16, 8, false);
    const RwUInt8 *alphas = nullptr;
    ForEachBlock(
        width, height, 16, source, [&](const RwUInt8 *block) { alphas = block; },
        [&](RwInt32 px, RwInt32 py, RwInt32 x, RwInt32 y) {
            const RwUInt16 row = Read16(alphas + 2 * y);
            // Multiplying by 17 spreads 4 bits over the full byte: 0 stays 0, 8 becomes 136 and 15
            // becomes 255.
            destination[(RwInt64(py) * width + px) * 4 + 3] = static_cast<RwUInt8>(((row >> (4 * x)) & 0x0F) * 17);
        });
}

void RwD3D9DecompressDXT5(RwInt32 width, RwInt32 height, RwUInt8 *destination, const RwUInt8 *source)
{
    DecodeColours(width, height, destination, source, 16, 8, false);
    RwUInt8 alphas[8];
    RwUInt64 indices = 0;
    ForEachBlock(
        width, height, 16, source,
        [&](const RwUInt8 *block) {
            DXT5Alphas(block[0], block[1], alphas);
            indices = 0;
            for (RwInt32 i = 0; i < 6; ++i) {
                // Six bytes make one 48-bit number, lowest byte first. The cast comes before the
                // shift because the shift reaches 40 bits.
                indices |= RwUInt64(block[2 + i]) << (8 * i);
            }
        },
        [&](RwInt32 px, RwInt32 py, RwInt32 x, RwInt32 y) {
            // Pixels are numbered along the rows, 3 bits each: x = 1, y = 2 is pixel 9, at bit 27.
            destination[(RwInt64(py) * width + px) * 4 + 3] = alphas[(indices >> (3 * (y * 4 + x))) & 7];
        });
}
