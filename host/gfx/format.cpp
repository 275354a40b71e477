/*
 * Describes pixel formats by number and converts their pixels to and from 0xAARRGGBB colours on
 * the processor. GetFormatInfo is the one table of sizes and abilities, and the pitch, size and
 * decoding functions start from it, so they agree on layouts. Reading goes from a row of bytes
 * through LoadPixel and DecodePixel, while block-compressed data takes its own path through
 * DecodeBlockRow. Writing is the reverse, EncodePixel and then StorePixel. Depth values are packed
 * and unpacked separately, and two word fillers serve clears. Nothing is kept between calls:
 * results depend only on the arguments and the memory they point at.
 */
#include "host/gfx/format.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

namespace {

// The Expand helpers widen a small channel to eight bits by repeating its top bits below, so zero
// stays 0 and the maximum becomes exactly 255. Here 31 gives 248 | 7 = 255 and 16 gives 128 | 4 =
// 132; a plain shift would stop at 248. The argument must already be masked to its width.
uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
// Multiplying by 17 repeats the four bits in both halves of the byte: 8 becomes 0x88.
uint32_t Expand4(uint32_t v) { return v * 17; }
// The three bits are repeated two and two-thirds times: 4 gives 128 | 16 | 2 = 146.
uint32_t Expand3(uint32_t v) { return (v << 5) | (v << 2) | (v >> 1); }
// The four possible inputs become 0, 85, 170 and 255.
uint32_t Expand2(uint32_t v) { return v * 85; }

// Shared by the R5G6B5 pixel case and the block decoder's endpoint colours. The result is opaque:
// 0xF800 becomes 0xFFFF0000.
uint32_t Rgb565ToArgb(uint32_t c)
{
    return 0xFF000000u | (Expand5((c >> 11) & 31) << 16) | (Expand6((c >> 5) & 63) << 8) | Expand5(c & 31);
}

}  // namespace

// Starts from the all-zero defaults and fills in only what a format has, so a number without a
// case comes back with bitsPerPixel 0, which IsKnownFormat reads as unknown. A format marked
// decodable or encodable here also needs its case in DecodePixel or EncodePixel, which otherwise
// return 0.
FormatInfo GetFormatInfo(uint32_t format)
{
    FormatInfo i;
    // Shorthand for plain colour formats that convert both ways; it writes through the captured
    // reference to i, so a case can still switch a flag off afterwards.
    auto colour = [&](uint32_t bits, bool alpha) {
        i.bitsPerPixel = bits;
        i.alpha = alpha;
        i.decodable = true;
        i.encodable = true;
    };
    switch (format) {
    case FMT_A8R8G8B8:
        colour(32, true);
        break;
    case FMT_X8R8G8B8:
        colour(32, false);
        break;
    case FMT_R8G8B8:
        colour(24, false);
        break;
    case FMT_R5G6B5:
        colour(16, false);
        break;
    case FMT_X1R5G5B5:
        colour(16, false);
        break;
    case FMT_A1R5G5B5:
        colour(16, true);
        break;
    case FMT_A4R4G4B4:
        colour(16, true);
        break;
    case FMT_X4R4G4B4:
        colour(16, false);
        break;
    case FMT_R3G3B2:
        colour(8, false);
        break;
    case FMT_A8R3G3B2:
        colour(16, true);
        break;
    case FMT_A8:
        colour(8, true);
        break;
    case FMT_A8B8G8R8:
        colour(32, true);
        break;
    case FMT_X8B8G8R8:
        colour(32, false);
        break;
    case FMT_A2R10G10B10:
        colour(32, true);
        break;
    case FMT_A2B10G10R10:
        colour(32, true);
        break;
    case FMT_L8:
        colour(8, false);
        break;
    case FMT_A8L8:
        colour(16, true);
        break;
    case FMT_A4L4:
        colour(8, true);
        break;
    case FMT_L16:
        colour(16, false);
        break;
    case FMT_P8:
        colour(8, false);
        // EncodePixel receives no palette to search for a matching index, so palettised formats
        // can be read but not written.
        i.encodable = false;
        break;
    case FMT_A8P8:
        colour(16, true);
        i.encodable = false;
        break;
    case FMT_X8L8V8U8:
    case FMT_Q8W8V8U8:
        // Signed bump maps: sampled (decoded) for the bump-mapping stages, never written as
        // colours.
        i.bitsPerPixel = 32;
        i.decodable = true;
        break;
    case FMT_V8U8:
    case FMT_L6V5U5:
        i.bitsPerPixel = 16;
        i.decodable = true;
        break;
    case FMT_G16R16:
    case FMT_V16U16:
    case FMT_A2W10V10U10:
    case FMT_R32F:
    case FMT_G16R16F:
        // Size only: these have a pitch and can be stored, but decodable stays false and DecodeRow
        // refuses them.
        i.bitsPerPixel = 32;
        break;
    case FMT_CxV8U8:
    case FMT_R16F:
        i.bitsPerPixel = 16;
        break;
    case FMT_A16B16G16R16:
    case FMT_Q16W16V16U16:
    case FMT_A16B16G16R16F:
    case FMT_G32R32F:
        i.bitsPerPixel = 64;
        break;
    case FMT_A32B32G32R32F:
        i.bitsPerPixel = 128;
        break;
    case FMT_D16_LOCKABLE:
        i.bitsPerPixel = 16;
        i.depth = true;
        i.lockableDepth = true;
        break;
    case FMT_D16:
        i.bitsPerPixel = 16;
        i.depth = true;
        break;
    case FMT_D15S1:
        i.bitsPerPixel = 16;
        i.depth = true;
        i.stencil = true;
        break;
    case FMT_D32:
        i.bitsPerPixel = 32;
        i.depth = true;
        break;
    case FMT_D24X8:
        i.bitsPerPixel = 32;
        i.depth = true;
        break;
    case FMT_D24S8:
        i.bitsPerPixel = 32;
        i.depth = true;
        i.stencil = true;
        break;
    case FMT_D24X4S4:
        i.bitsPerPixel = 32;
        i.depth = true;
        i.stencil = true;
        break;
    case FMT_D24FS8:
        i.bitsPerPixel = 32;
        i.depth = true;
        i.stencil = true;
        break;
    case FMT_D32F_LOCKABLE:
        i.bitsPerPixel = 32;
        i.depth = true;
        i.lockableDepth = true;
        break;
    case FMT_DXT1:
        // A block of 8 bytes covers 16 texels, hence 64 / 16 = 4 bits each; the 16-byte formats
        // below come to 8.
        i.bitsPerPixel = 4;
        i.blockBytes = 8;
        i.alpha = true;
        i.decodable = true;
        break;
    case FMT_DXT2:
    case FMT_DXT3:
    case FMT_DXT4:
    case FMT_DXT5:
        i.bitsPerPixel = 8;
        i.blockBytes = 16;
        i.alpha = true;
        i.decodable = true;
        break;
    default:
        break;
    }
    return i;
}

// Buffer formats such as FMT_VERTEXDATA and FMT_INDEX16 have no case in GetFormatInfo, so they
// count as unknown here although the enum names them.
bool IsKnownFormat(uint32_t format) { return GetFormatInfo(format).bitsPerPixel != 0; }
bool IsCompressedFormat(uint32_t format) { return GetFormatInfo(format).blockBytes != 0; }
bool IsDepthFormat(uint32_t format) { return GetFormatInfo(format).depth; }

// For block formats this is the size of one row of blocks, not of one row of texels. An unknown
// format gives 0.
uint32_t RowPitch(uint32_t format, uint32_t width)
{
    const FormatInfo info = GetFormatInfo(format);
    if (info.blockBytes != 0) {
        // A partly covered block is stored whole: a DXT1 row 5 texels wide takes 2 blocks, 16
        // bytes. The test for width below 4 makes a zero width still count as one block.
        const uint32_t blocks = width < 4 ? 1 : (width + 3) / 4;
        return blocks * info.blockBytes;
    }
    // Worked out in 64 bits because width times bits can pass 32 bits. Bits are rounded up to
    // bytes and bytes up to a multiple of 4: 5 pixels of R8G8B8 are 15 bytes, giving a pitch of
    // 16.
    const uint64_t bytes = (uint64_t(width) * info.bitsPerPixel + 7) / 8;
    return uint32_t((bytes + 3) & ~uint64_t(3));
}

// Counts rows in the same unit as RowPitch, so the two can be multiplied. A compressed height of 6
// gives 2 block rows, and a height of 0 still gives 1.
uint32_t RowCount(uint32_t format, uint32_t height)
{
    if (IsCompressedFormat(format))
        return height < 4 ? 1 : (height + 3) / 4;
    return height;
}

size_t SurfaceBytes(uint32_t format, uint32_t width, uint32_t height)
{
    // Widening the pitch first makes the product a size_t. For DXT1 at 5 by 6 this is 16 * 2 = 32
    // bytes.
    return size_t(RowPitch(format, width)) * RowCount(format, height);
}

// Takes the raw pixel as LoadPixel returns it, low bytes first and unused high bits zero. Formats
// without an alpha channel come out opaque. Palettised, block, depth and unlisted formats give 0,
// which looks the same as a transparent black pixel, so callers must check the format beforehand.
uint32_t DecodePixel(uint32_t format, uint32_t v)
{
    switch (format) {
    case FMT_A8R8G8B8:
        return v;
    case FMT_X8R8G8B8:
    case FMT_R8G8B8:
        return v | 0xFF000000u;
    case FMT_R5G6B5:
        return Rgb565ToArgb(v);
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5: {
        // The top bit is ignored for the X form and is the whole alpha for the A form, so alpha is
        // either 0 or 255.
        const uint32_t a = format == FMT_X1R5G5B5 ? 255 : ((v & 0x8000) ? 255 : 0);
        return (a << 24) | (Expand5((v >> 10) & 31) << 16) | (Expand5((v >> 5) & 31) << 8) | Expand5(v & 31);
    }
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4: {
        const uint32_t a = format == FMT_X4R4G4B4 ? 255 : Expand4((v >> 12) & 15);
        return (a << 24) | (Expand4((v >> 8) & 15) << 16) | (Expand4((v >> 4) & 15) << 8) | Expand4(v & 15);
    }
    case FMT_R3G3B2:
    case FMT_A8R3G3B2: {
        const uint32_t a = format == FMT_R3G3B2 ? 255 : ((v >> 8) & 255);
        return (a << 24) | (Expand3((v >> 5) & 7) << 16) | (Expand3((v >> 2) & 7) << 8) | Expand2(v & 3);
    }
    case FMT_A8:
        return (v & 0xFF) << 24 | 0xFFFFFF;
    case FMT_A8B8G8R8:
    case FMT_X8B8G8R8: {
        const uint32_t a = format == FMT_X8B8G8R8 ? 255 : (v >> 24);
        // Red and blue trade places while green stays where it is: 0x11223344 becomes 0x11443322.
        return (a << 24) | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
    case FMT_A2R10G10B10:
        // Each ten-bit channel loses its two lowest bits: red occupies bits 20 to 29, so shifting
        // by 22 leaves its top eight. The two alpha bits expand to 0, 85, 170 or 255.
        return (Expand2(v >> 30) << 24) | (((v >> 22) & 255) << 16) | (((v >> 12) & 255) << 8) | ((v >> 2) & 255);
    case FMT_A2B10G10R10:
        return (Expand2(v >> 30) << 24) | (((v >> 2) & 255) << 16) | (((v >> 12) & 255) << 8) | ((v >> 22) & 255);
    case FMT_L8: {
        const uint32_t l = v & 255;
        return 0xFF000000u | (l << 16) | (l << 8) | l;
    }
    case FMT_A8L8: {
        const uint32_t l = v & 255;
        return ((v >> 8) & 255) << 24 | (l << 16) | (l << 8) | l;
    }
    case FMT_A4L4: {
        const uint32_t l = Expand4(v & 15);
        return Expand4((v >> 4) & 15) << 24 | (l << 16) | (l << 8) | l;
    }
    case FMT_L16: {
        const uint32_t l = (v >> 8) & 255;
        return 0xFF000000u | (l << 16) | (l << 8) | l;
    }
    // Signed bump formats: each signed component is stored biased by 128 (red du, green dv),
    // blue carries the luminance (255 where the format has none).
    case FMT_V8U8:
        // Adding 0x80 and masking maps -128 to 0, 0 to 128 and 127 to 255. The second component is
        // shifted down before its addition, so a carry out of the first cannot reach it.
        return 0xFF0000FFu | (((v + 0x80) & 255) << 16) | ((((v >> 8) + 0x80) & 255) << 8);
    case FMT_X8L8V8U8:
        return 0xFF000000u | (((v + 0x80) & 255) << 16) | ((((v >> 8) + 0x80) & 255) << 8) | ((v >> 16) & 255);
    case FMT_Q8W8V8U8:
        return ((((v >> 24) + 0x80) & 255) << 24) | (((v + 0x80) & 255) << 16) | ((((v >> 8) + 0x80) & 255) << 8) |
               (((v >> 16) + 0x80) & 255);
    case FMT_L6V5U5: {
        // Five-bit signed components widened to eight bits, the six-bit luminance expanded.
        const int32_t u = int32_t(v << 27) >> 27, w = int32_t((v >> 5) << 27) >> 27;
        const uint32_t l = (v >> 10) & 63;
        return 0xFF000000u | (uint32_t((u * 8 + 128) & 255) << 16) | (uint32_t((w * 8 + 128) & 255) << 8) |
               ((l << 2) | (l >> 4));
    }
    default:
        return 0;
    }
}

// The counterpart of DecodePixel. Narrower channels keep their top bits without rounding, so a
// packed value that was decoded with the Expand helpers encodes back to the same channel bits.
// Formats not marked encodable return 0.
uint32_t EncodePixel(uint32_t format, uint32_t c)
{
    const uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    switch (format) {
    case FMT_A8R8G8B8:
        return c;
    case FMT_X8R8G8B8:
        return c | 0xFF000000u;
    case FMT_R8G8B8:
        return c & 0xFFFFFF;
    case FMT_R5G6B5:
        return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    case FMT_X1R5G5B5:
        return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case FMT_A1R5G5B5:
        return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case FMT_A4R4G4B4:
        return ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case FMT_X4R4G4B4:
        return 0xF000 | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    case FMT_R3G3B2:
        return (r & 0xE0) | ((g >> 5) << 2) | (b >> 6);
    case FMT_A8R3G3B2:
        return (a << 8) | (r & 0xE0) | ((g >> 5) << 2) | (b >> 6);
    case FMT_A8:
        return a;
    case FMT_A8B8G8R8:
        return (a << 24) | (b << 16) | (g << 8) | r;
    case FMT_X8B8G8R8:
        return 0xFF000000u | (b << 16) | (g << 8) | r;
    case FMT_A2R10G10B10:
        // Eight bits widen to ten by repeating the top two, so 255 becomes 1023; DecodePixel drops
        // those extra bits and gets the original value back.
        return ((a >> 6) << 30) | (((r << 2) | (r >> 6)) << 20) | (((g << 2) | (g >> 6)) << 10) | ((b << 2) | (b >> 6));
    case FMT_A2B10G10R10:
        return ((a >> 6) << 30) | (((b << 2) | (b >> 6)) << 20) | (((g << 2) | (g >> 6)) << 10) | ((r << 2) | (r >> 6));
    case FMT_L8:
        // The weights add up to 100, so a grey keeps its value exactly; pure red gives 7650 / 100
        // = 76.
        return (30 * r + 59 * g + 11 * b) / 100;
    case FMT_A8L8:
        return (a << 8) | ((30 * r + 59 * g + 11 * b) / 100);
    case FMT_A4L4:
        return ((a >> 4) << 4) | (((30 * r + 59 * g + 11 * b) / 100) >> 4);
    case FMT_L16: {
        const uint32_t l = (30 * r + 59 * g + 11 * b) / 100;
        // Repeating the byte equals multiplying by 257, so 255 fills the whole range to 65535.
        return (l << 8) | l;
    }
    default:
        return 0;
    }
}

// Writes the lowest byte first whatever the byte order of the processor, and needs no alignment.
// With bytes 3, the value 0x112233 is stored as 33 22 11. Sizes above 4 write only four bytes.
void StorePixel(uint8_t *p, uint32_t bytes, uint32_t v)
{
    for (uint32_t i = 0; i < bytes && i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Mirrors StorePixel; bytes that are not read stay zero in the result.
uint32_t LoadPixel(const uint8_t *p, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes && i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

namespace {

// Builds the four-entry palette of an 8-byte colour block from its two little-endian R5G6B5
// endpoints. It reads only the first four bytes; the texel indices that follow are left to
// DecodeBlockRow.
void DecodeColourBlock(const uint8_t *b, uint32_t colours[4], bool forceFour)
{
    const uint32_t c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
    const uint32_t p0 = Rgb565ToArgb(c0), p1 = Rgb565ToArgb(c1);
    colours[0] = p0;
    colours[1] = p1;
    auto channel = [](uint32_t c, int shift) { return (c >> shift) & 255; };
    // The order of the packed endpoints, not of their expanded colours, selects the mode. When c0
    // is greater there are two blends at thirds: white and black give 170 and 85. Otherwise,
    // equality included, there is one midpoint and a transparent entry. The 16-byte formats carry
    // alpha separately and force four colours.
    if (c0 > c1 || forceFour) {
        uint32_t c2 = 0xFF000000u, c3 = 0xFF000000u;
        // The shifts 0, 8 and 16 visit blue, green and red; alpha was set to opaque beforehand.
        for (int s = 0; s <= 16; s += 8) {
            c2 |= ((2 * channel(p0, s) + channel(p1, s)) / 3) << s;
            c3 |= ((channel(p0, s) + 2 * channel(p1, s)) / 3) << s;
        }
        colours[2] = c2;
        colours[3] = c3;
    } else {
        uint32_t c2 = 0xFF000000u;
        for (int s = 0; s <= 16; s += 8)
            c2 |= ((channel(p0, s) + channel(p1, s)) / 2) << s;
        colours[2] = c2;
        colours[3] = 0;
    }
}

}  // namespace

// Decodes a single row of 4x4 blocks, writing at most four pixel rows. outPitch counts pixels, not
// bytes, and rows cuts off the bottom of the last block row: an image 6 high passes 2 for its
// second one. Returns false, with nothing written, for formats that are not block-compressed.
bool DecodeBlockRow(uint32_t format, const uint8_t *blocks, uint32_t width, uint32_t *out, size_t outPitch,
                    uint32_t rows)
{
    const FormatInfo info = GetFormatInfo(format);
    if (info.blockBytes == 0)
        return false;
    const uint32_t blockCount = width < 4 ? 1 : (width + 3) / 4;
    for (uint32_t bx = 0; bx < blockCount; ++bx) {
        const uint8_t *block = blocks + size_t(bx) * info.blockBytes;
        // The 16-byte formats hold alpha in their first eight bytes and colour in the last eight.
        const uint8_t *colourBlock = info.blockBytes == 16 ? block + 8 : block;
        uint32_t colours[4];
        DecodeColourBlock(colourBlock, colours, format != FMT_DXT1);
        uint32_t alpha[16];
        // Four bits of alpha per texel, low half of each byte first: texel 5 is the high half of
        // byte 2. DXT2 is handled like DXT3, and DXT4 like DXT5, so premultiplied colours are
        // passed on as stored.
        if (format == FMT_DXT2 || format == FMT_DXT3) {
            for (int i = 0; i < 16; ++i)
                alpha[i] = ((block[i / 2] >> ((i & 1) * 4)) & 15) * 17;
        } else if (format == FMT_DXT4 || format == FMT_DXT5) {
            const uint32_t a0 = block[0], a1 = block[1];
            uint32_t table[8] = {a0, a1};
            // As with colours, endpoint order selects the mode. A pair of 255 and 0 gives six
            // steps between them, the first being 6 * 255 / 7 = 218. In the other order there are
            // four steps, and the last two entries are fixed at 0 and 255.
            if (a0 > a1) {
                for (int k = 1; k <= 6; ++k)
                    table[k + 1] = ((7 - k) * a0 + k * a1) / 7;
            } else {
                for (int k = 1; k <= 4; ++k)
                    table[k + 1] = ((5 - k) * a0 + k * a1) / 5;
                table[6] = 0;
                table[7] = 255;
            }
            // Joins the six index bytes, lowest first, because three-bit indices cross byte
            // borders; texel 15 sits in bits 45 to 47.
            uint64_t bits = 0;
            for (int k = 0; k < 6; ++k)
                bits |= uint64_t(block[2 + k]) << (8 * k);
            for (int i = 0; i < 16; ++i)
                alpha[i] = table[(bits >> (3 * i)) & 7];
        }
        for (uint32_t y = 0; y < 4 && y < rows; ++y) {
            const uint8_t indices = colourBlock[4 + y];
            for (uint32_t x = 0; x < 4; ++x) {
                const uint32_t px = bx * 4 + x;
                // The last block may reach beyond the image: at width 5 the second block writes
                // only its first column.
                if (px >= width)
                    break;
                uint32_t c = colours[(indices >> (2 * x)) & 3];
                // For DXT1 the alpha array is never filled, and alpha comes from the palette
                // entry, either 255 or 0.
                if (info.blockBytes == 16)
                    c = (c & 0xFFFFFF) | (alpha[y * 4 + x] << 24);
                out[y * outPitch + px] = c;
            }
        }
    }
    return true;
}

// Returns false before touching out when the format is not decodable or is block-compressed.
// Output starts at out[0] whatever x0 is; x0 only moves the reading position.
bool DecodeRow(uint32_t format, const uint8_t *row, uint32_t x0, uint32_t width, uint32_t *out,
               const PaletteEntry *palette)
{
    const FormatInfo info = GetFormatInfo(format);
    if (!info.decodable || info.blockBytes != 0)
        return false;
    if (format == FMT_P8 || format == FMT_A8P8) {
        const uint32_t step = format == FMT_P8 ? 1 : 2;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = row + size_t(x0 + x) * step;
            const uint32_t index = p[0];
            uint32_t c;
            // An index can be any byte, so the palette must hold 256 entries. Its flags byte
            // serves as alpha. Without a palette the index becomes an opaque grey, for example
            // 0x40 gives 0xFF404040.
            if (palette != nullptr) {
                const PaletteEntry &e = palette[index];
                c = (uint32_t(e.flags) << 24) | (uint32_t(e.red) << 16) | (uint32_t(e.green) << 8) | e.blue;
            } else {
                c = 0xFF000000u | index * 0x010101u;
            }
            // The pixel's own second byte replaces the alpha taken from the palette.
            if (format == FMT_A8P8)
                c = (c & 0xFFFFFF) | (uint32_t(p[1]) << 24);
            out[x] = c;
        }
        return true;
    }
    if (format == FMT_A8R8G8B8 || format == FMT_X8R8G8B8) {
        // Forces alpha to 255 for the X form and changes nothing for the A form, so both share one
        // copying loop.
        const uint32_t orMask = format == FMT_X8R8G8B8 ? 0xFF000000u : 0;
        uint32_t x = 0;
#if defined(__SSE2__)
        // Four pixels at a time: whole frames come this way.
        const __m128i mask = _mm_set1_epi32(int(orMask));
        // Unaligned loads and stores are needed, since x0 can start the row at any pixel. The up
        // to three pixels left over fall to the loop below, which without SSE2 does the whole row.
        for (; x + 4 <= width; x += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                             _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + size_t(x0 + x) * 4)), mask));
#endif
        for (; x < width; ++x) {
            uint32_t v;
            std::memcpy(&v, row + size_t(x0 + x) * 4, 4);
            out[x] = v | orMask;
        }
        return true;
    }
    // The decodable formats that get this far take 1 to 4 whole bytes, which fits LoadPixel.
    const uint32_t bytes = info.bitsPerPixel / 8;
    for (uint32_t x = 0; x < width; ++x)
        out[x] = DecodePixel(format, LoadPixel(row + size_t(x0 + x) * bytes, bytes));
    return true;
}

// count is in 32-bit words, not bytes, and p needs no alignment.
void FillWords(uint8_t *p, size_t count, uint32_t value)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i v = _mm_set1_epi32(int(value));
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i * 4), v);
#endif
    for (; i < count; ++i)
        std::memcpy(p + i * 4, &value, 4);
}

// fresh must have no bits inside keep, because the two are simply ORed. To clear D24S8 depth and
// leave stencil alone, keep is 0xFF: 0x12345678 with fresh 0xFFFFFF00 becomes 0xFFFFFF78.
void ReplaceWordBits(uint8_t *p, size_t count, uint32_t keep, uint32_t fresh)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i keepBits = _mm_set1_epi32(int(keep)), freshBits = _mm_set1_epi32(int(fresh));
    for (; i + 4 <= count; i += 4) {
        __m128i *const q = reinterpret_cast<__m128i *>(p + i * 4);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keepBits), freshBits));
    }
#endif
    for (; i < count; ++i) {
        uint32_t v;
        std::memcpy(&v, p + i * 4, 4);
        v = (v & keep) | fresh;
        std::memcpy(p + i * 4, &v, 4);
    }
}

// The largest integer that PackDepthStencil accepts as depth for the format. Formats that are not
// depth formats give 0, so check before dividing by it.
uint32_t DepthMax(uint32_t format)
{
    switch (format) {
    case FMT_D16:
    case FMT_D16_LOCKABLE:
        return 0xFFFF;
    case FMT_D15S1:
        return 0x7FFF;
    case FMT_D32:
    case FMT_D32F_LOCKABLE:
        return 0xFFFFFFFFu;
    case FMT_D24X8:
    case FMT_D24S8:
    case FMT_D24X4S4:
    case FMT_D24FS8:
        return 0xFFFFFF;
    default:
        return 0;
    }
}

// Each non-zero result is a run of one bits, so it works as a mask as well as a maximum. Zero
// means there is no stencil.
uint32_t StencilMax(uint32_t format)
{
    switch (format) {
    case FMT_D15S1:
        return 1;
    case FMT_D24S8:
    case FMT_D24FS8:
        return 255;
    case FMT_D24X4S4:
        return 15;
    default:
        return 0;
    }
}

// Stencil is masked to its width but depth is not, so depth must not exceed DepthMax: 0x8000 in
// D15S1 would spill past 16 bits. In D24S8, depth 0xFFFFFF with stencil 5 gives 0xFFFFFF05.
uint32_t PackDepthStencil(uint32_t format, uint32_t depth, uint32_t stencil, uint32_t old)
{
    switch (format) {
    case FMT_D15S1:
        return (depth << 1) | (stencil & 1);
    case FMT_D24S8:
    case FMT_D24FS8:
        return (depth << 8) | (stencil & 255);
    case FMT_D24X4S4:
        return (depth << 8) | (stencil & 15);
    case FMT_D24X8:
        // Only this format uses old: the low byte holds no stencil and is carried over unchanged.
        return (depth << 8) | (old & 255);
    default:
        return depth;
    }
}

// Undoes the shift of PackDepthStencil. The formats in the default case hold nothing but depth, so
// the value passes through whole.
uint32_t UnpackDepth(uint32_t format, uint32_t v)
{
    switch (format) {
    case FMT_D15S1:
        return (v >> 1) & 0x7FFF;
    case FMT_D24S8:
    case FMT_D24FS8:
    case FMT_D24X4S4:
    case FMT_D24X8:
        return v >> 8;
    default:
        return v;
    }
}

uint32_t UnpackStencil(uint32_t format, uint32_t v)
{
    switch (format) {
    case FMT_D15S1:
        return v & 1;
    case FMT_D24S8:
    case FMT_D24FS8:
        return v & 255;
    case FMT_D24X4S4:
        return v & 15;
    default:
        return 0;
    }
}

}  // namespace gfx
