// The charset toolkit (plug-in id 0x180): the font drawn into a texture raster, and strings
// turned into clipped glyph quads drawn with immediate 2-D indexed triangles.
#include "engine/core/charset.h"

#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/im2d.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/render_state_scope.h"

namespace {

// Paints a bitmap font into a square texture, one cell per glyph, and draws strings as textured
// screen quads. RtCharsetPrint builds and draws its quads at once from temporary memory, while
// RtCharsetBufferPrint gathers them in one shared buffer until RtCharsetBufferFlush, a charset
// change or a full buffer sends them out. Both go through BuildQuads and DrawBatch, and both need
// a current camera with a frame buffer, so text belongs between a camera's begin and end update.
// The buffered route also needs RtCharsetOpen first.
constexpr RwInt32 rasterSize = 128;
constexpr RwInt32 glyphsPerRow = rasterSize / rtCHARSETCELLWIDTH;  // 14
constexpr RwUInt32 bufferHint = 0x40180;
constexpr RwUInt32 printHint = 0x10180;
constexpr RwInt32 verticesPerGlyph = 4;
constexpr RwInt32 indicesPerGlyph = 6;

static_assert(glyphsPerRow * ((rtCHARSETGLYPHCOUNT + glyphsPerRow - 1) / glyphsPerRow) >= rtCHARSETGLYPHCOUNT &&
                  (rtCHARSETGLYPHCOUNT + glyphsPerRow - 1) / glyphsPerRow * rtCHARSETCELLHEIGHT <= rasterSize,
              "every glyph cell fits the raster");

// Holds pending quads of one charset at a time, since a batch is drawn with a single texture. A
// null charset goes with zero glyphs between calls.
struct PrintBuffer {
    RwImmediate2DVertex *vertices;
    RwUInt16 *indices;
    RwInt32 glyphs;
    RtCharset *charset;
    bool open;
};

PrintBuffer buffer = {};

void PostError(RwInt32 code)
{
    const RwError error = {static_cast<RwInt32>(rtCHARSETPLUGINID), code};
    RwErrorSet(&error);
}

// Where strings land: the current camera's frame buffer.
struct Screen {
    RwInt32 width;
    RwInt32 height;
    RwReal z;
    RwReal recipZ;
};

// Fails when no camera is being updated or it has no frame buffer; callers then draw nothing. The
// reciprocal depth matches the near plane, so 0.05 gives 20, and a plane at or below zero falls
// back to 1.
bool CurrentScreen(Screen *screen)
{
    const RwCamera *const camera = RWSRCGLOBAL(curCamera);
    if (!camera || !camera->frameBuffer) {
        return false;
    }
    screen->width = camera->frameBuffer->width;
    screen->height = camera->frameBuffer->height;
    screen->z = RwIm2DGetNearScreenZ();
    screen->recipZ = camera->nearPlane > 0.0f ? 1.0f / camera->nearPlane : 1.0f;
    return true;
}

// Quads for up to `count` characters from x, numbered on from `first`; returns how many were made.
// Positions are 64-bit: a string placed near the ends of the 32-bit range runs past them.
RwInt32 BuildQuads(const RwChar *string, RwInt32 count, RwInt64 x, RwInt64 y, bool hideSpaces,
                   RwImmediate2DVertex *vertices, RwUInt16 *indices, RwInt32 first)
{
    Screen screen;
    if (!CurrentScreen(&screen)) {
        return 0;
    }
    const RwInt64 w = screen.width;
    const RwInt64 h = screen.height;
    RwInt32 made = 0;
    // Once x reaches the right edge nothing later can be visible, so the loop ends. The step is in
    // the loop header, so a hidden space or a code without a glyph still moves the text on.
    for (RwInt32 i = 0; i < count && x < w; ++i, x += rtCHARSETGLYPHWIDTH) {
        // Goes through unsigned, or characters above 127 would turn negative where char is signed.
        const RwInt32 code = static_cast<RwUInt8>(string[i]);
        if (hideSpaces && code == ' ') {
            continue;
        }
        const RwInt32 glyph = code - rtCHARSETFIRSTCODE;
        if (glyph < 0 || glyph >= rtCHARSETGLYPHCOUNT) {
            continue;
        }
        if (!(x < w && x + rtCHARSETGLYPHWIDTH > 0 && y < h && y + rtCHARSETGLYPHHEIGHT > 0)) {
            continue;
        }
        // Cells run left to right, then down: with 14 per row, glyph 15 sits in column 1 of row 1.
        const RwInt32 texLeft = rtCHARSETCELLWIDTH * (glyph % glyphsPerRow);
        const RwInt32 texTop = rtCHARSETCELLHEIGHT * (glyph / glyphsPerRow);
        RwInt64 tl = texLeft;
        RwInt64 tt = texTop;
        RwInt64 tr = texLeft + rtCHARSETGLYPHWIDTH;
        RwInt64 tb = texTop + rtCHARSETGLYPHHEIGHT;
        RwInt64 left = x;
        RwInt64 top = y;
        RwInt64 right = x + rtCHARSETGLYPHWIDTH;
        RwInt64 bottom = y + rtCHARSETGLYPHHEIGHT;
        // Clipping moves the texture edge by as many texels as the screen edge moves in pixels, so
        // the glyph is cut and not squeezed. At x = -3 the quad starts at 0 and samples from
        // texLeft + 3.
        if (left < 0) {
            tl -= left;
            left = 0;
        }
        if (top < 0) {
            tt -= top;
            top = 0;
        }
        // The last usable coordinate is w - 1. On a 640-wide screen, a glyph at x = 636 that
        // reaches past the edge ends at 639 and at texel texLeft + 3.
        if (right > w - 1) {
            right = w - 1;
            tr = texLeft + (w - 1 - x);
        }
        if (bottom > h - 1) {
            bottom = h - 1;
            tb = texTop + (h - 1 - y);
        }
        // The half texel aims at texel centres, which keeps nearest filtering from slipping into a
        // neighbour: texel 9 gives 9.5 / 128 = 0.07421875. The division assumes a raster
        // rasterSize texels wide and high.
        auto u = [](RwInt64 texel) { return static_cast<RwReal>(texel) / rasterSize + 0.5f / rasterSize; };
        const RwReal l = static_cast<RwReal>(left);
        const RwReal t = static_cast<RwReal>(top);
        const RwReal r = static_cast<RwReal>(right);
        const RwReal b = static_cast<RwReal>(bottom);
        RwImmediate2DVertex *const v = vertices + made * verticesPerGlyph;
        RwIm2DVertexSet(&v[0], l, t, screen.z, screen.recipZ, 0xFFFFFFFFu, u(tl), u(tt));
        RwIm2DVertexSet(&v[1], l, b, screen.z, screen.recipZ, 0xFFFFFFFFu, u(tl), u(tb));
        RwIm2DVertexSet(&v[2], r, b, screen.z, screen.recipZ, 0xFFFFFFFFu, u(tr), u(tb));
        RwIm2DVertexSet(&v[3], r, t, screen.z, screen.recipZ, 0xFFFFFFFFu, u(tr), u(tt));
        // Indices count from the start of the whole batch, although `vertices` already points past
        // earlier quads. With first = 10, the first new quad starts at vertex 40.
        const RwUInt16 base = static_cast<RwUInt16>((first + made) * verticesPerGlyph);
        RwUInt16 *const index = indices + made * indicesPerGlyph;
        // Two triangles, 0-1-2 and 0-2-3, share the diagonal from top left to bottom right.
        index[0] = base;
        index[1] = static_cast<RwUInt16>(base + 1);
        index[2] = static_cast<RwUInt16>(base + 2);
        index[3] = base;
        index[4] = static_cast<RwUInt16>(base + 2);
        index[5] = static_cast<RwUInt16>(base + 3);
        ++made;
    }
    return made;
}

// Draws quads with the charset as a nearest-filtered, alpha-blended texture, without depth or
// culling, and puts the seven render states it changes back.
RwBool DrawBatch(RtCharset *charset, RwImmediate2DVertex *vertices, RwUInt16 *indices, RwInt32 glyphs)
{
    // Lives until the return expression has been evaluated, so the draw runs with these states in
    // force. The charset is itself the raster, which is why its pointer serves as the texture.
    const RwRenderStateScope states({
        {rwRENDERSTATEZTESTENABLE, 0},
        {rwRENDERSTATEZWRITEENABLE, 0},
        {rwRENDERSTATETEXTUREFILTER, 1},
        {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(charset)},
        {rwRENDERSTATESRCBLEND, 5},
        {rwRENDERSTATEDESTBLEND, 6},
        {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
    });
    return RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, vertices, glyphs * verticesPerGlyph, indices,
                                        glyphs * indicesPerGlyph);
}

}  // namespace

// Repeated calls keep the existing buffer and its pending glyphs.
RwBool RtCharsetOpen()
{
    if (buffer.open) {
        return 1;
    }
    buffer.vertices = static_cast<RwImmediate2DVertex *>(
        RwMalloc(rtCHARSETBUFFERGLYPHS * verticesPerGlyph * sizeof(RwImmediate2DVertex), bufferHint));
    buffer.indices =
        static_cast<RwUInt16 *>(RwMalloc(rtCHARSETBUFFERGLYPHS * indicesPerGlyph * sizeof(RwUInt16), bufferHint));
    if (!buffer.vertices || !buffer.indices) {
        // Either allocation may have succeeded alone; the close frees whichever one exists.
        RtCharsetClose();
        return 0;
    }
    buffer.glyphs = 0;
    buffer.charset = nullptr;
    buffer.open = true;
    return 1;
}

// Pending glyphs are discarded, not drawn, so flush first if they matter. Resetting the whole
// struct lets a later open start afresh and makes a second close do nothing.
void RtCharsetClose()
{
    if (buffer.vertices) {
        RwFree(buffer.vertices);
    }
    if (buffer.indices) {
        RwFree(buffer.indices);
    }
    buffer = {};
}

// The result is a plain texture raster owned by the caller, to be given back through
// RtCharsetDestroy. If painting fails, the raster is destroyed here.
RtCharset *RtCharsetCreate(const RwRGBA *foreground, const RwRGBA *background)
{
    if (!foreground || !background) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    RwRaster *const raster = RwRasterCreate(rasterSize, rasterSize, 0, rwRASTERTYPETEXTURE);
    if (!raster) {
        return nullptr;
    }
    if (!RtCharsetSetColors(raster, foreground, background)) {
        RwRasterDestroy(raster);
        return nullptr;
    }
    return raster;
}

// Repaints the whole font through a temporary 8-bit image, so it serves both a new charset and a
// recolouring. Pixels hold only 0 or 1, picking the background or foreground palette entry.
RtCharset *RtCharsetSetColors(RtCharset *charset, const RwRGBA *foreground, const RwRGBA *background)
{
    if (!charset || !foreground || !background) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    RwImage *const image = RwImageCreate(charset->width, charset->height, 8);
    if (!image) {
        return nullptr;
    }
    if (!RwImageAllocatePixels(image)) {
        RwImageDestroy(image);
        return nullptr;
    }
    image->palette[0] = *background;
    image->palette[1] = *foreground;
    // Clears row by row because stride may exceed width; texels that no glyph covers thereby stay
    // background.
    for (RwInt32 y = 0; y < image->height; ++y) {
        std::memset(image->cpPixels + size_t(y) * static_cast<size_t>(image->stride), 0,
                    static_cast<size_t>(image->width));
    }
    for (RwInt32 glyph = 0; glyph < rtCHARSETGLYPHCOUNT; ++glyph) {
        const RwUInt8 *const rows = RtCharsetGlyphRows(rtCHARSETFIRSTCODE + glyph);
        const RwInt32 left = rtCHARSETCELLWIDTH * (glyph % glyphsPerRow);
        const RwInt32 top = rtCHARSETCELLHEIGHT * (glyph / glyphsPerRow);
        // The bounds checks cut off cells that do not fit when the given raster is smaller than
        // the font layout.
        for (RwInt32 row = 0; row < rtCHARSETCELLHEIGHT && top + row < image->height; ++row) {
            RwUInt8 *const line = image->cpPixels + size_t(top + row) * static_cast<size_t>(image->stride);
            for (RwInt32 column = 0; column < rtCHARSETGLYPHWIDTH && left + column < image->width; ++column) {
                // The lowest bit is the leftmost column: a row value of 5 lights columns 0 and 2.
                // Columns of the cell beyond the glyph width stay background and separate
                // neighbours.
                line[left + column] = (rows[row] >> column) & 1;
            }
        }
    }
    RtCharset *const result = RwRasterSetFromImage(charset, image) ? charset : nullptr;
    // The image is only a staging copy and goes away whether or not the raster accepted it.
    RwImageDestroy(image);
    return result;
}

RwBool RtCharsetDestroy(RtCharset *charset)
{
    if (!charset) {
        PostError(rwERRORNULLPOINTER);
        return 0;
    }
    // Quads pending for another charset are left alone.
    if (buffer.charset == charset) {
        // Its glyphs would be drawn with a raster that is gone.
        buffer.glyphs = 0;
        buffer.charset = nullptr;
    }
    return RwRasterDestroy(charset);
}

RtCharset *RtCharsetGetDesc(RtCharset *charset, RtCharsetDesc *desc)
{
    if (!charset || !desc) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    desc->width = rtCHARSETGLYPHWIDTH;
    desc->height = rtCHARSETGLYPHHEIGHT;
    desc->width_internal = rtCHARSETCELLWIDTH;
    desc->height_internal = rtCHARSETCELLHEIGHT;
    desc->count = rtCHARSETGLYPHCOUNT;
    desc->tilewidth = glyphsPerRow;
    // Rounds up so a partly filled last row counts: 15 glyphs at 14 per row would give (15 + 13) /
    // 14 = 2.
    desc->tileheight = (rtCHARSETGLYPHCOUNT + glyphsPerRow - 1) / glyphsPerRow;
    return charset;
}

// Draws immediately and leaves the shared buffer alone, so text buffered earlier but flushed later
// is drawn after this string. An empty string succeeds without needing a camera; a string with no
// visible glyph returns null.
RtCharset *RtCharsetPrint(RtCharset *charset, const RwChar *string, RwInt32 x, RwInt32 y)
{
    if (!charset || !string) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    const size_t length = std::strlen(string);
    if (length == 0) {
        return charset;
    }
    // Only glyphs on screen become quads, never more than fit its width plus one.
    Screen screen;
    if (!CurrentScreen(&screen)) {
        return nullptr;
    }
    // One extra glyph covers the remainder of the division and one a glyph cut by the left edge.
    const size_t visible = static_cast<size_t>(screen.width > 0 ? screen.width : 0) / rtCHARSETGLYPHWIDTH + 2;
    const size_t count = length < visible ? length : visible;
    auto *const vertices =
        static_cast<RwImmediate2DVertex *>(RwMalloc(count * verticesPerGlyph * sizeof(RwImmediate2DVertex), printHint));
    auto *const indices = static_cast<RwUInt16 *>(RwMalloc(count * indicesPerGlyph * sizeof(RwUInt16), printHint));
    if (!vertices || !indices) {
        PostError(rwERRORNOMEMORY);
        RwFree(vertices);
        RwFree(indices);
        return nullptr;
    }
    // Characters left of the screen are skipped in whole glyphs before building.
    RwInt32 skip = 0;
    if (x < -rtCHARSETGLYPHWIDTH) {
        // Widened before negating, since the smallest 32-bit x has no positive counterpart. If
        // glyphs were 8 wide, x = -20 would skip 2 characters and start at -4. The cap at the
        // string's length leaves nothing to build when all of it lies to the left.
        const RwInt64 before = (-RwInt64(x)) / rtCHARSETGLYPHWIDTH;
        skip = static_cast<RwInt32>(before < RwInt64(length) ? before : RwInt64(length));
    }
    const RwInt32 rest = static_cast<RwInt32>(length) - skip;
    const RwInt32 take = rest < static_cast<RwInt32>(count) ? rest : static_cast<RwInt32>(count);
    const RwInt32 made = BuildQuads(string + skip, take, RwInt64(x) + RwInt64(skip) * rtCHARSETGLYPHWIDTH, y, false,
                                    vertices, indices, 0);
    RtCharset *result = nullptr;
    if (made > 0) {
        DrawBatch(charset, vertices, indices, made);
        result = charset;
    }
    RwFree(vertices);
    RwFree(indices);
    return result;
}

// Quads are clipped against the current camera's frame buffer now but drawn only at the flush, so
// flush before that camera's update ends. Returns the charset even when no glyph was visible, and
// null for an empty string or an unopened buffer.
RtCharset *RtCharsetBufferPrint(RtCharset *charset, const RwChar *string, RwInt32 x, RwInt32 y, RwBool hideSpaces)
{
    if (!charset || !string) {
        PostError(rwERRORNULLPOINTER);
        return nullptr;
    }
    RwInt64 length = static_cast<RwInt64>(std::strlen(string));
    if (length == 0 || !buffer.open) {
        return nullptr;
    }
    // Pending quads of another charset must go out first, as the flush binds one texture for all
    // of them.
    if (buffer.glyphs > 0 && buffer.charset != charset) {
        RtCharsetBufferFlush();
    }
    buffer.charset = charset;
    const RwChar *rest = string;
    RwInt64 at = x;
    // Room is measured in characters, the worst case of one quad each. With 3 places left and 10
    // characters, 3 are built, the buffer is flushed and 7 remain. Using >= also flushes an
    // exactly filled buffer, so what is left after the loop always fits.
    while (length >= rtCHARSETBUFFERGLYPHS - buffer.glyphs) {
        const RwInt32 room = rtCHARSETBUFFERGLYPHS - buffer.glyphs;
        buffer.glyphs +=
            BuildQuads(rest, room, at, y, hideSpaces != 0, buffer.vertices + buffer.glyphs * verticesPerGlyph,
                       buffer.indices + buffer.glyphs * indicesPerGlyph, buffer.glyphs);
        buffer.charset = charset;
        RtCharsetBufferFlush();
        // The flush has just cleared the charset, and the next quads still need it.
        buffer.charset = charset;
        // BuildQuads advances only its own copy of x, so the position moves on here by every
        // character consumed, drawn or not.
        at += RwInt64(room) * rtCHARSETGLYPHWIDTH;
        rest += room;
        length -= room;
    }
    buffer.glyphs += BuildQuads(rest, static_cast<RwInt32>(length), at, y, hideSpaces != 0,
                                buffer.vertices + buffer.glyphs * verticesPerGlyph,
                                buffer.indices + buffer.glyphs * indicesPerGlyph, buffer.glyphs);
    // With nothing pending, no reference to the raster is kept.
    if (buffer.glyphs == 0) {
        buffer.charset = nullptr;
    }
    return charset;
}

// Draws what is pending and empties the buffer while keeping its memory for reuse. With nothing
// pending it only resets the state and still returns 1.
RwBool RtCharsetBufferFlush()
{
    if (buffer.glyphs > 0 && buffer.charset) {
        DrawBatch(buffer.charset, buffer.vertices, buffer.indices, buffer.glyphs);
    }
    buffer.glyphs = 0;
    buffer.charset = nullptr;
    return 1;
}

// Counts quads waiting to be drawn, not characters printed: clipped, hidden and unknown characters
// are absent.
RwInt32 RtCharsetBufferedGlyphs() { return buffer.glyphs; }
