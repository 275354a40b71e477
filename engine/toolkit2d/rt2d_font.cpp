// Fonts: records, glyph lookup, the name list, the font chunk, and string drawing.
#include "engine/toolkit2d/rt2d_font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_path.h"

namespace {

// Makes and destroys font records, reads and writes them as stream chunks, keeps a list of named
// fonts and draws strings. Rt2dFontRead looks a name up in the list and falls back on the read
// callback; Rt2dFontStreamRead builds a font through a chain of checking readers and picks its
// renderer. Rt2dFontShow and Rt2dFontFlow draw through that renderer, and both drawing and
// measuring turn codes into glyphs with NextCode and Rt2dFontGetGlyph. The shared `state` is set
// up by Rt2dFontOpen, which must run before a font can be made, and taken down by Rt2dFontClose.
struct FontState {
    // Null until Rt2dFontOpen has run and again after Rt2dFontClose; Rt2dFontCreate tests it and
    // makes no font then.
    RwFreeList *fonts = nullptr;
    RwFreeList *names = nullptr;
    std::string path;
    Rt2dFontReadCallBack readCallBack = nullptr;
    RwTexDictionary *dictionary = nullptr;     // where bitmap pages are looked up
    RwTexDictionary *ownDictionary = nullptr;  // created at open
    // Newest entry first, so of two entries with the same name the later one is found.
    Rt2dFontNameEntry *head = nullptr;
    RwUInt16 textIndices[rt2dTEXTQUADS * 6];
};

FontState state;

// Nine 4-byte words: stamp, type, height, baseline, intergap, flags, first code, glyph count and
// range count.
constexpr RwUInt32 kHeaderSize = 36;
constexpr RwUInt32 kCharMapSize = 2 * rt2dFONTCHARMAP;
// Five 4-byte reals (four rectangle edges and the advance) and one byte for the page.
constexpr RwUInt32 kBitmapGlyphSize = 21;
constexpr RwUInt32 kOutlineGlyphSize = 16;  // four tags and the advance, without a path
constexpr RwUInt32 kPageNameSize = 32;
// No font holds more glyphs than there are 16-bit codes.
constexpr RwInt32 kMostGlyphs = 0x10000;
// Caps the range table before it is allocated, and keeps the byte sums in ReadFontHeader far below
// overflow.
constexpr RwInt32 kMostRange = 0x10000;

// Written around each outline glyph. On reading, kTagPath alone decides something; the other tags
// are read past without a check. The values are part of the stored format.
constexpr RwInt32 kTagGlyph = 2;
constexpr RwInt32 kTagEnd = 3;
constexpr RwInt32 kTagPath = 5;
constexpr RwInt32 kTagNoPath = 6;

// The pointer goes stale when the growable array gets new entries, so fetch it after growing, as
// Rt2dFontStreamRead does.
Rt2dFontChar *Glyphs(const Rt2dFont *font)
{
    return font->glyphs ? static_cast<Rt2dFontChar *>(font->glyphs->entries) : nullptr;
}

// Reads the next code of a string; false at its end.
bool NextCode(const Rt2dFont *font, const RwChar *&cursor, RwUInt32 *code)
{
    // Wide strings hold two bytes per code, low byte first, and end at a pair of zero bytes. Bytes
    // 0x41 0x00 give 65, and 0x00 0x01 give 256, which does not end the string although its first
    // byte is zero.
    if (font->flags & rt2dFONTWIDE) {
        // Putting the code together from bytes gives the same result on either byte order and
        // needs no 2-byte alignment of the string.
        const auto *const bytes = reinterpret_cast<const RwUInt8 *>(cursor);
        *code = static_cast<RwUInt32>(bytes[0] | bytes[1] << 8);
        // The cursor stays on the terminator, so a further call reports the end again.
        if (*code == 0) {
            return false;
        }
        cursor += 2;
        return true;
    }
    *code = static_cast<RwUInt8>(*cursor);
    // The code above went through an unsigned byte, so character 0xE9 is 233 and not a negative
    // number that would become a huge code.
    if (*code == 0) {
        return false;
    }
    ++cursor;
    return true;
}

// Bytes per code, for stepping through a string in place; it must agree with the step NextCode
// takes.
RwInt32 CodeSize(const Rt2dFont *font) { return (font->flags & rt2dFONTWIDE) ? 2 : 1; }

// Draws the first `quads` quads of the shared vertex buffer: four vertices and six indices apiece,
// so 3 quads are 12 vertices and 18 indices. The render states must already be set for the batch.
void DrawTextBatch(RwInt32 quads, const RwMatrix *matrix)
{
    // The bitmap renderer flushes before its first glyph too, when nothing has been gathered yet.
    if (quads == 0) {
        return;
    }
    if (RwImmediate3DTransform(rt2dVertexBuffer(), static_cast<RwUInt32>(quads * 4), matrix,
                               rwIM3DVERTEXUV | rwIM3DNOCLIP)) {
        // Rendering and the closing End belong to a transform that succeeded; when it fails the
        // batch is dropped without an error.
        RwImmediate3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, state.textIndices, quads * 6);
        RwImmediate3DEnd();
    }
}

// `delta` is a difference and not an end colour: t = 0 gives base and t = 1 gives base + delta.
// With red 10 and delta 20, t = 0.5 gives 20.
Rt2dColour Lerp(const Rt2dColour &base, const Rt2dColour &delta, RwReal t)
{
    return Rt2dColour{base.red + t * delta.red, base.green + t * delta.green, base.blue + t * delta.blue,
                      base.alpha + t * delta.alpha};
}

RwUInt32 Pack(const Rt2dColour &c) { return rt2dPackColour(c.red, c.green, c.blue, c.alpha); }

// Little-endian field readers over a stream; any short read fails.
struct Reader {
    RwStream *stream;
    // Sticky: after one short read the later calls leave the stream alone and the number readers
    // return 0. A caller can therefore read a run of fields and test `ok` once at the end, before
    // it trusts any of them.
    bool ok = true;
    RwInt32 Int32()
    {
        RwUInt8 b[4];
        if (ok && RwStreamRead(stream, b, 4) != 4) {
            ok = false;
        }
        return ok ? static_cast<RwInt32>(rwRecordGetUInt32(b)) : 0;
    }
    RwReal Real()
    {
        RwUInt8 b[4];
        if (ok && RwStreamRead(stream, b, 4) != 4) {
            ok = false;
        }
        return ok ? rwRecordGetReal(b) : 0.0f;
    }
    bool Bytes(void *out, RwUInt32 n)
    {
        // After a failure `out` may be partly filled or untouched, so it must not be used unless
        // this returns true.
        if (ok && RwStreamRead(stream, out, n) != n) {
            ok = false;
        }
        return ok;
    }
};

// Records the error and destroys the half-read font, then returns false so that a reader can fail
// in one statement. The font is gone afterwards: a reader must not touch it again, and
// Rt2dFontStreamRead must not destroy it a second time.
bool Refuse(Rt2dFont *font, RwInt32 code, const std::string &why)
{
    rt2dRefuse(code, "font chunk: " + why);
    Rt2dFontDestroy(font);
    return false;
}

// A glyph index read from the chunk: negative (no glyph) or one of the font's glyphs.
bool ValidIndex(RwInt16 index, RwInt32 glyphCount) { return index < glyphCount; }

}  // namespace

// The table is filled by Rt2dFontOpen and shared with the text drawing here, so a caller must not
// change its contents.
RwUInt16 *rt2dTextIndices() { return state.textIndices; }

RwBool Rt2dFontOpen()
{
    // Block sizes of zero or less fall back to 8 fonts and 16 names per block, and a negative
    // preallocation counts as none.
    const rt2dFreeListParams fontParams = rt2dFontFreeListParams();
    const rt2dFreeListParams nameParams = rt2dFontNameFreeListParams();
    // Aligned for the pointers the records hold.
    state.fonts = RwFreeListCreateAndPreallocateSpace(
        sizeof(Rt2dFont), fontParams.blockSize > 0 ? fontParams.blockSize : 8, alignof(Rt2dFont),
        std::max(fontParams.numBlocksToPrealloc, 0), nullptr, rt2dHintGlobal(rt2dID_FONT));
    state.names = RwFreeListCreateAndPreallocateSpace(
        sizeof(Rt2dFontNameEntry), nameParams.blockSize > 0 ? nameParams.blockSize : 16, alignof(Rt2dFontNameEntry),
        std::max(nameParams.numBlocksToPrealloc, 0), nullptr, rt2dHintGlobal(rt2dID_FONT));
    state.path = "fonts\\";
    // Two triangles per quad, both wound the same way over corners laid out as left bottom, left
    // top, right bottom, right top. Quad 0 gives 0 2 3 and 0 3 1; quad 1 gives 4 6 7 and 4 7 5.
    // The indices are 16-bit, so rt2dTEXTQUADS must stay at or below 16384.
    for (RwInt32 k = 0; k < rt2dTEXTQUADS; ++k) {
        const auto b = static_cast<RwUInt16>(4 * k);
        RwUInt16 *const q = state.textIndices + 6 * k;
        q[0] = b;
        q[1] = static_cast<RwUInt16>(b + 2);
        q[2] = static_cast<RwUInt16>(b + 3);
        q[3] = b;
        q[4] = static_cast<RwUInt16>(b + 3);
        q[5] = static_cast<RwUInt16>(b + 1);
    }
    state.head = nullptr;
    state.ownDictionary = RwTexDictionaryCreate();
    // Page textures are looked up in the toolkit's own dictionary until Rt2dFontTexDictionarySet
    // names another.
    state.dictionary = state.ownDictionary;
    state.readCallBack = Rt2dFontReadMetricsFile;
    // On failure, whatever was made stays in `state`; Rt2dFontClose tests each part for null and
    // can release it.
    return state.fonts && state.names;
}

// Destroys the fonts still in the name list, so registering a font hands it over to the toolkit.
// It happens once per entry, so a font must be registered under one name at most.
void Rt2dFontClose()
{
    Rt2dFontNameEntry *entry = state.head;
    while (entry) {
        // Taken before the entry goes back to its free list, after which its fields can't be
        // relied on.
        Rt2dFontNameEntry *const next = entry->next;
        RwFree(entry->name);
        Rt2dFontDestroy(entry->font);
        RwFreeListFree(state.names, entry);
        entry = next;
    }
    state.head = nullptr;
    // Destroyed after the listed fonts have let go of their page textures. A dictionary set by the
    // caller is merely forgotten, since it stays the caller's.
    if (state.ownDictionary) {
        RwTexDictionaryDestroy(state.ownDictionary);
    }
    state.ownDictionary = nullptr;
    state.dictionary = nullptr;
    // The lists go last because the loop above returns fonts and entries to them.
    if (state.fonts) {
        RwFreeListDestroy(state.fonts);
    }
    if (state.names) {
        RwFreeListDestroy(state.names);
    }
    state.fonts = nullptr;
    state.names = nullptr;
    state.path.clear();
}

Rt2dFont *Rt2dFontCreate()
{
    if (!state.fonts) {
        return nullptr;
    }
    auto *const font = static_cast<Rt2dFont *>(RwFreeListAlloc(state.fonts, rt2dHintEvent(rt2dID_FONT)));
    if (!font) {
        return nullptr;
    }
    // Rt2dFontDestroy relies on this: it looks at the range table, the pages and the glyph array,
    // and null is how it knows there is nothing to release. A font refused halfway through reading
    // is destroyed in that state.
    std::memset(static_cast<void *>(font), 0, sizeof(Rt2dFont));
    font->type = rt2dFONTTYPEOUTLINE;
    font->height = 1.0f;
    // Zero would mean glyph 0, so the cleared map has to be set to -1, which stands for no glyph.
    for (RwInt16 &entry : font->charMap) {
        entry = -1;
    }
    font->glyphs = RwGrowableArrayCreate(sizeof(Rt2dFontChar), rt2dHintEvent(rt2dID_FONT));
    if (!font->glyphs) {
        RwFreeListFree(state.fonts, font);
        return nullptr;
    }
    font->renderer = Rt2dFontBitmapShow;
    return font;
}

// Releases the glyph paths, the range table, the pages and the record. It does not take the font
// off the name list, so a registered font must go through Rt2dFontUnregister first.
RwBool Rt2dFontDestroy(Rt2dFont *font)
{
    if (!font) {
        return 0;
    }
    if (font->glyphs) {
        Rt2dFontChar *const glyphs = Glyphs(font);
        // Walks the array's own count rather than the font's glyphCount, which is still 0 if
        // reading stops before it is set.
        for (RwInt32 i = 0; i < font->glyphs->count; ++i) {
            if (glyphs[i].path) {
                Rt2dPathDestroy(glyphs[i].path);
            }
        }
        RwGrowableArrayDestroy(font->glyphs);
    }
    RwFree(font->rangeTable);
    // The glyphs' texture pointers are borrowed from this table, so each page is released once,
    // here.
    for (RwTexture *&page : font->pages) {
        if (page) {
            RwTextureDestroy(page);
            page = nullptr;
        }
    }
    RwFreeListFree(state.fonts, font);
    return 1;
}

// Both counts are tested because the font's glyphCount and the array's count are separate numbers.
// The pointer belongs to the font and ends with it.
Rt2dFontChar *Rt2dFontGetGlyphByIndex(const Rt2dFont *font, RwInt32 index)
{
    if (!font || !font->glyphs || index < 0 || index >= font->glyphCount || index >= font->glyphs->count) {
        return nullptr;
    }
    return Glyphs(font) + index;
}

// Codes below rt2dFONTCHARMAP are looked up in the direct map alone, even if the range covers them
// too. Higher codes index the range table from firstCode: with firstCode 1024, code 1040 reads
// entry 16. A code found in neither gives null.
Rt2dFontChar *Rt2dFontGetGlyph(const Rt2dFont *font, RwUInt32 code)
{
    RwInt32 index = -1;
    if (code < static_cast<RwUInt32>(rt2dFONTCHARMAP)) {
        index = font->charMap[code];
    } else {
        // Worked out in 64 bits because the code is unsigned and firstCode is signed; a code below
        // firstCode comes out negative and is rejected by the next test.
        const RwInt64 i = static_cast<RwInt64>(code) - font->firstCode;
        if (i >= 0 && i < font->rangeCount && font->rangeTable) {
            index = font->rangeTable[i];
        }
    }
    return Rt2dFontGetGlyphByIndex(font, index);
}

// The font chunk.

RwUInt32 Rt2dFontStreamGetSize(const Rt2dFont *font)
{
    // Must match byte for byte what Rt2dFontStreamWrite puts out, because the chunk header is
    // written with this size before the data.
    RwUInt32 size = kHeaderSize + 2 * static_cast<RwUInt32>(font->rangeCount) + kCharMapSize;
    const Rt2dFontChar *const glyphs = Glyphs(font);
    if (font->type == rt2dFONTTYPEBITMAP) {
        RwUInt32 pages = 0;
        for (const RwTexture *page : font->pages) {
            pages += page ? 1 : 0;
        }
        // The 4 bytes are the page count. A font with 100 glyphs on 2 pages adds 2100 + 4 + 64
        // bytes to the header and tables.
        return size + kBitmapGlyphSize * static_cast<RwUInt32>(font->glyphCount) + 4 + kPageNameSize * pages;
    }
    for (RwInt32 i = 0; i < font->glyphCount; ++i) {
        // Five words frame a glyph with a path; the path's size already counts its headers.
        size += glyphs[i].path ? Rt2dPathStreamGetSize(glyphs[i].path) + 20 : kOutlineGlyphSize;
    }
    return size;
}

// Writes the chunk header and the data, and returns null on the first failed write. By then part
// of the chunk may be in the stream, so the output can't be used.
Rt2dFont *Rt2dFontStreamWrite(Rt2dFont *font, RwStream *stream)
{
    if (!font || !stream ||
        !RwStreamWriteChunkHeader(stream, rt2dID_FONT, Rt2dFontStreamGetSize(font), rt2dCHUNKVERSION, rt2dCHUNKBUILD)) {
        return nullptr;
    }
    auto int32 = [&](RwInt32 v) {
        RwUInt8 b[4];
        rwRecordPutUInt32(b, static_cast<RwUInt32>(v));
        return RwStreamWrite(stream, b, 4) != nullptr;
    };
    auto real = [&](RwReal v) {
        RwUInt8 b[4];
        rwRecordPutReal(b, v);
        return RwStreamWrite(stream, b, 4) != nullptr;
    };
    auto int16s = [&](const RwInt16 *values, RwInt32 n) {
        for (RwInt32 i = 0; i < n; ++i) {
            RwUInt8 b[2];
            rwRecordPutUInt16(b, static_cast<RwUInt16>(values[i]));
            if (!RwStreamWrite(stream, b, 2)) {
                return false;
            }
        }
        return true;
    };
    // The && chain fixes the field order, which must stay in step with ReadFontHeader and
    // ReadGlyphMaps, and stops at the first failure.
    bool ok = int32(static_cast<RwInt32>(rt2dFONTSTAMP)) && int32(font->type) && real(font->height) &&
              real(font->baseline) && real(font->intergap) && int32(static_cast<RwInt32>(font->flags)) &&
              int32(font->firstCode) && int32(font->glyphCount) && int32(font->rangeCount) &&
              int16s(font->rangeTable, font->rangeCount) && int16s(font->charMap, rt2dFONTCHARMAP);
    const Rt2dFontChar *const glyphs = Glyphs(font);
    if (font->type == rt2dFONTTYPEBITMAP) {
        for (RwInt32 i = 0; ok && i < font->glyphCount; ++i) {
            const Rt2dFontChar &g = glyphs[i];
            ok = real(g.uL) && real(g.vT) && real(g.uR) && real(g.vB) && real(g.advance) &&
                 RwStreamWrite(stream, &g.page, 1);
        }
        RwInt32 pages = 0;
        for (const RwTexture *page : font->pages) {
            pages += page ? 1 : 0;
        }
        ok = ok && int32(pages);
        // Takes the pages from slot 0 upward, so the used slots must be contiguous, as ReadPages
        // leaves them.
        for (RwInt32 i = 0; ok && i < pages; ++i) {
            // Zero-filled, and at most 31 bytes are copied, so the stored name has a terminator
            // and a fixed length of 32.
            RwChar name[kPageNameSize] = {};
            if (font->pages[i]) {
                std::memcpy(name, font->pages[i]->name,
                            std::min<size_t>(std::strlen(font->pages[i]->name), kPageNameSize - 1));
            }
            ok = RwStreamWrite(stream, name, kPageNameSize) != nullptr;
        }
    } else {
        for (RwInt32 i = 0; ok && i < font->glyphCount; ++i) {
            const Rt2dFontChar &g = glyphs[i];
            // A glyph without a path is written as 2, advance, 6, 3, which is 16 bytes. With a
            // path it is 2, advance, 5, the path chunk, 6, 3: 20 bytes besides the path.
            ok = int32(kTagGlyph) && real(g.advance);
            if (ok && g.path) {
                ok = int32(kTagPath) && Rt2dPathStreamWrite(g.path, stream);
            }
            ok = ok && int32(kTagNoPath) && int32(kTagEnd);
        }
    }
    return ok ? font : nullptr;
}

namespace {

// The header: the version stamp, the metrics and the counts, each checked against what the
// stream still holds.
bool ReadFontHeader(Rt2dFont *font, Reader &in, RwInt32 *glyphs, RwInt32 *ranges)
{
    // The stamp is tested before the other fields because they mean something only in a layout
    // this reader knows.
    const auto stamp = static_cast<RwUInt32>(in.Int32());
    if (!in.ok) {
        return Refuse(font, rwERRORREADSHORT, "the stream ends inside its header");
    }
    if (stamp <= rt2dFONTOLDESTSTAMP) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", stamp);
        return Refuse(font, rwERRORBADVERSION,
                      std::string("version stamp ") + text + " is older than this reader accepts");
    }
    font->type = in.Int32();
    font->height = in.Real();
    font->baseline = in.Real();
    font->intergap = in.Real();
    font->flags = static_cast<RwUInt32>(in.Int32());
    font->firstCode = in.Int32();
    const RwInt32 glyphCount = *glyphs = in.Int32();
    const RwInt32 rangeCount = *ranges = in.Int32();
    if (!in.ok) {
        return Refuse(font, rwERRORREADSHORT, "the stream ends inside its header");
    }
    const bool bitmap = font->type == rt2dFONTTYPEBITMAP;
    // Taken after the nine header words, so it covers just what the tables and glyphs can use.
    const RwUInt64 remaining = rt2dStreamRemaining(in.stream);
    const RwUInt64 leastGlyphBytes = bitmap ? kBitmapGlyphSize : kOutlineGlyphSize;
    if (glyphCount < 0 || glyphCount > kMostGlyphs) {
        return Refuse(font, rwERRORBADARGUMENT, "glyph count " + std::to_string(glyphCount) + " is out of range");
    }
    if (rangeCount < 0 || rangeCount > kMostRange) {
        return Refuse(font, rwERRORBADARGUMENT, "range count " + std::to_string(rangeCount) + " is out of range");
    }
    // Refuses counts the stream can't back up before memory is allocated for them. A bitmap font
    // with 10 range entries and 100 glyphs needs at least 20 + kCharMapSize + 2100 bytes. Outline
    // glyphs count at their size without a path, so this is a lower bound.
    if (2ull * static_cast<RwUInt64>(rangeCount) + kCharMapSize + leastGlyphBytes * static_cast<RwUInt64>(glyphCount) >
        remaining) {
        return Refuse(font, rwERRORREADSHORT,
                      std::to_string(rangeCount) + " range entries and " + std::to_string(glyphCount) +
                          " glyphs do not fit in the stream");
    }
    // The codes of the range are told as 32-bit numbers (`Rt2dFontGetCodes`).
    if (rangeCount > 0 && static_cast<RwInt64>(font->firstCode) + rangeCount - 1 > INT32_MAX) {
        return Refuse(font, rwERRORBADARGUMENT,
                      "codes " + std::to_string(font->firstCode) + " and the " + std::to_string(rangeCount - 1) +
                          " after it are not 32-bit numbers");
    }
    // These two scale and shift whatever is drawn with the font. The intergap needs no such test
    // because its value is discarded below.
    if (!std::isfinite(font->height) || !std::isfinite(font->baseline)) {
        return Refuse(font, rwERRORBADARGUMENT, "height or baseline is not a finite number");
    }
    // The intergap is read and dropped: a font read has none until one is set.
    font->intergap = 0.0f;
    return true;
}

// The range table and the character map, whose entries name glyphs.
bool ReadGlyphMaps(Rt2dFont *font, Reader &in, RwInt32 glyphCount, RwInt32 rangeCount)
{
    // With no entries the table stays null, which Rt2dFontGetGlyph allows for.
    if (rangeCount > 0) {
        font->rangeTable = static_cast<RwInt16 *>(
            RwCalloc(static_cast<size_t>(rangeCount), sizeof(RwInt16), rt2dHintEvent(rt2dID_FONT)));
        if (!font->rangeTable) {
            return Refuse(font, rwERRORNOMEMORY, "no memory for its range table");
        }
        // Set once the table exists, so a nonzero count goes with a table that can be read.
        font->rangeCount = rangeCount;
        for (RwInt32 i = 0; i < rangeCount; ++i) {
            RwUInt8 b[2];
            if (!in.Bytes(b, 2)) {
                return Refuse(font, rwERRORREADSHORT, "the stream ends inside its range table");
            }
            font->rangeTable[i] = static_cast<RwInt16>(rwRecordGetUInt16(b));
            // Checked against the count from the header, since the glyphs themselves are read
            // later.
            if (!ValidIndex(font->rangeTable[i], glyphCount)) {
                return Refuse(font, rwERRORBADARGUMENT,
                              "range entry " + std::to_string(i) + " names glyph " +
                                  std::to_string(font->rangeTable[i]) + " of " + std::to_string(glyphCount));
            }
        }
    }
    for (RwInt32 i = 0; i < rt2dFONTCHARMAP; ++i) {
        RwUInt8 b[2];
        if (!in.Bytes(b, 2)) {
            return Refuse(font, rwERRORREADSHORT, "the stream ends inside its character map");
        }
        font->charMap[i] = static_cast<RwInt16>(rwRecordGetUInt16(b));
        if (!ValidIndex(font->charMap[i], glyphCount)) {
            return Refuse(font, rwERRORBADARGUMENT,
                          "character map entry " + std::to_string(i) + " names glyph " +
                              std::to_string(font->charMap[i]) + " of " + std::to_string(glyphCount));
        }
    }
    return true;
}

// Each glyph of an outline font: its advance and, where it has one, its path chunk.
bool ReadOutlineGlyphs(Rt2dFont *font, Reader &in, Rt2dFontChar *glyphs, RwInt32 glyphCount)
{
    for (RwInt32 i = 0; i < glyphCount; ++i) {
        in.Int32();  // the glyph's opening tag
        glyphs[i].advance = in.Real();
        const RwInt32 tag = in.Int32();
        // Any tag but kTagPath counts as no path. `ok` is tested as well because the calls below
        // use the stream directly, past the Reader's own check.
        if (in.ok && tag == kTagPath) {
            RwUInt32 length = 0;
            // Leaves the stream just behind the path's header, where Rt2dPathStreamRead begins.
            if (!RwStreamFindChunk(in.stream, rt2dID_PATH, &length, nullptr)) {
                return Refuse(font, rwERRORREADSHORT,
                              "glyph " + std::to_string(i) + " announces a path but none follows");
            }
            // Stored in the glyph at once, so a later refusal frees it along with the font.
            glyphs[i].path = Rt2dPathStreamRead(in.stream);
            if (!glyphs[i].path) {
                return Refuse(font, rwERRORREADSHORT,
                              "the path of glyph " + std::to_string(i) + " is refused: " + Rt2dGetLastError());
            }
            in.Int32();  // the tag that ends the path
        }
        // Either branch ends here: without a path the kTagNoPath word has already been taken as
        // `tag`, so just the closing tag is left.
        in.Int32();  // the glyph's closing tag
        if (!in.ok) {
            return Refuse(font, rwERRORREADSHORT, "the stream ends inside glyph " + std::to_string(i));
        }
        if (!std::isfinite(glyphs[i].advance)) {
            return Refuse(font, rwERRORBADARGUMENT, "glyph " + std::to_string(i) + " has no finite advance");
        }
    }
    return true;
}

// Each glyph of a bitmap font: its rectangle on its page and its advance.
bool ReadBitmapGlyphs(Rt2dFont *font, Reader &in, Rt2dFontChar *glyphs, RwInt32 glyphCount)
{
    for (RwInt32 i = 0; i < glyphCount; ++i) {
        Rt2dFontChar &g = glyphs[i];
        g.uL = in.Real();
        g.vT = in.Real();
        g.uR = in.Real();
        g.vB = in.Real();
        g.advance = in.Real();
        in.Bytes(&g.page, 1);
        // One test covers the six reads above, because the Reader stays failed after the first
        // short one.
        if (!in.ok) {
            return Refuse(font, rwERRORREADSHORT, "the stream ends inside glyph " + std::to_string(i));
        }
        // One infinite or NaN advance would spoil the pen position of every later glyph in a
        // string, and the total width with it.
        if (!std::isfinite(g.uL) || !std::isfinite(g.vT) || !std::isfinite(g.uR) || !std::isfinite(g.vB) ||
            !std::isfinite(g.advance)) {
            return Refuse(font, rwERRORBADARGUMENT,
                          "glyph " + std::to_string(i) + " has a rectangle or advance that is not a finite number");
        }
    }
    return true;
}

// The page textures of a bitmap font, found by name in the current dictionary (the toolkit's own
// while one is set); each glyph takes its page's texture.
bool ReadPages(Rt2dFont *font, Reader &in, Rt2dFontChar *glyphs, RwInt32 glyphCount)
{
    const RwInt32 pages = in.Int32();
    if (!in.ok) {
        return Refuse(font, rwERRORREADSHORT, "the stream ends before its page count");
    }
    if (pages < 0 || pages > rt2dFONTMAXPAGES) {
        return Refuse(font, rwERRORBADARGUMENT, "page count " + std::to_string(pages) + " is not 0 to 4");
    }
    // Done before any texture is looked up, so the last loop can index `pages` by the glyph's
    // page. With 2 pages, page 2 is refused; with no pages, any glyph is.
    for (RwInt32 i = 0; i < glyphCount; ++i) {
        if (glyphs[i].page >= pages) {
            return Refuse(font, rwERRORBADARGUMENT,
                          "glyph " + std::to_string(i) + " is on page " + std::to_string(glyphs[i].page) + " of " +
                              std::to_string(pages));
        }
    }
    // The current dictionary is global to the engine, so it is swapped for the lookups and put
    // back below. Failures in the loop break instead of returning for that reason.
    RwTexDictionary *const previous = RwTexDictionaryGetCurrent();
    if (state.dictionary) {
        RwTexDictionarySetCurrent(state.dictionary);
    }
    bool ok = true;
    for (RwInt32 i = 0; ok && i < pages; ++i) {
        // One byte longer than the stored field and zero-filled, so a name that uses all 32 bytes
        // still ends in a zero.
        RwChar name[kPageNameSize + 1] = {};
        if (!in.Bytes(name, kPageNameSize)) {
            ok = Refuse(font, rwERRORREADSHORT, "the stream ends inside the name of page " + std::to_string(i));
            break;
        }
        font->pages[i] = RwTextureRead(name, nullptr);
        if (!font->pages[i]) {
            ok = Refuse(font, rwERRORTEXTURENOTFOUND,
                        "page " + std::to_string(i) + " names the texture \"" + name + "\", which is not loaded");
            break;
        }
        // The bitmap renderer hands the raster to the render state without a test, so a page
        // lacking one is refused here.
        if (!font->pages[i]->raster) {
            ok = Refuse(font, rwERRORTEXTURENOTFOUND, "the texture of page " + std::to_string(i) + " has no raster");
            break;
        }
    }
    RwTexDictionarySetCurrent(previous);
    if (!ok) {
        return false;
    }
    for (RwInt32 i = 0; i < glyphCount; ++i) {
        // A borrowed pointer: the reference is held by font->pages, and the glyph's copy must not
        // be destroyed.
        glyphs[i].texture = font->pages[glyphs[i].page];
    }
    return true;
}

}  // namespace

// Expects the stream just behind the font's chunk header, which the caller has to consume. The
// steps follow the order of the data, and on failure the error is recorded and null returned.
Rt2dFont *Rt2dFontStreamRead(RwStream *stream)
{
    rt2dClearError();
    if (!stream) {
        return nullptr;
    }
    Rt2dFont *const font = Rt2dFontCreate();
    if (!font) {
        rt2dRefuse(rwERRORNOMEMORY, "font chunk: no font can be made (is the 2-D toolkit open?)");
        return nullptr;
    }
    Reader in{stream};
    RwInt32 glyphCount = 0, rangeCount = 0;
    // A reader that returns false has already destroyed the font through Refuse, so these paths
    // simply return.
    if (!ReadFontHeader(font, in, &glyphCount, &rangeCount) || !ReadGlyphMaps(font, in, glyphCount, rangeCount)) {
        return nullptr;
    }
    if (glyphCount > 0) {
        void *const entries = RwGrowableArrayGetNewEntries(font->glyphs, glyphCount, rt2dHintEvent(rt2dID_FONT));
        if (!entries) {
            Refuse(font, rwERRORNOMEMORY, "no memory for its glyphs");
            return nullptr;
        }
        // Needed before any glyph is read: Rt2dFontDestroy follows each path pointer that isn't
        // null, and a refusal can come before the later glyphs are filled in. Outline glyphs also
        // rely on it for a null texture.
        std::memset(entries, 0, sizeof(Rt2dFontChar) * static_cast<size_t>(glyphCount));
    }
    font->glyphCount = glyphCount;
    Rt2dFontChar *const glyphs = Glyphs(font);
    // Any type other than bitmap is read as an outline font.
    if (font->type != rt2dFONTTYPEBITMAP) {
        if (!ReadOutlineGlyphs(font, in, glyphs, glyphCount)) {
            return nullptr;
        }
        font->renderer = Rt2dFontOutlineShow;
        return font;
    }
    if (!ReadBitmapGlyphs(font, in, glyphs, glyphCount) || !ReadPages(font, in, glyphs, glyphCount)) {
        return nullptr;
    }
    font->renderer = Rt2dFontBitmapShow;
    return font;
}

// Names and files.

const RwChar *Rt2dFontSetPath(const RwChar *path)
{
    if (!path) {
        return nullptr;
    }
    // The text is copied. The returned pointer goes stale when the path is set again or the
    // toolkit is closed.
    state.path = path;
    return state.path.c_str();
}

const RwChar *Rt2dFontGetPath() { return state.path.c_str(); }

RwBool Rt2dFontSetReadCallBack(Rt2dFontReadCallBack callBack)
{
    // Null is allowed: Rt2dFontRead then finds just the names already registered.
    state.readCallBack = callBack;
    return 1;
}

Rt2dFontReadCallBack Rt2dFontGetReadCallBack() { return state.readCallBack; }

// Copies the name and puts the entry at the head of the list without looking for an equal name. On
// success the list takes over the font; on null the caller still has it.
Rt2dFont *Rt2dFontRegister(Rt2dFont *font, const RwChar *name)
{
    if (!font || !name || !state.names) {
        return nullptr;
    }
    auto *const entry = static_cast<Rt2dFontNameEntry *>(RwFreeListAlloc(state.names, rt2dHintEvent(rt2dID_FONT)));
    if (!entry) {
        return nullptr;
    }
    const size_t length = std::strlen(name);
    entry->name = static_cast<RwChar *>(RwMalloc(length + 1, rt2dHintEvent(rt2dID_FONT)));
    if (!entry->name) {
        RwFreeListFree(state.names, entry);
        return nullptr;
    }
    // The extra byte carries the terminator along.
    std::memcpy(entry->name, name, length + 1);
    entry->font = font;
    entry->next = state.head;
    state.head = entry;
    return font;
}

// Takes the newest entry for this font off the list and leaves the font itself alive, so the
// caller must destroy it from then on. Null means it was not listed.
Rt2dFont *Rt2dFontUnregister(Rt2dFont *font)
{
    // `link` points at the pointer leading to the entry, so the head and a later entry are
    // unlinked by the same assignment.
    for (Rt2dFontNameEntry **link = &state.head; *link; link = &(*link)->next) {
        Rt2dFontNameEntry *const entry = *link;
        if (entry->font == font) {
            *link = entry->next;
            RwFree(entry->name);
            RwFreeListFree(state.names, entry);
            return font;
        }
    }
    return nullptr;
}

namespace {
Rt2dFontNameEntry *FindEntry(const RwChar *name)
{
    for (Rt2dFontNameEntry *entry = state.head; entry; entry = entry->next) {
        // The comparison is exact, so names that differ in case are different fonts.
        if (std::strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}
}  // namespace

Rt2dFont *Rt2dFontFind(const RwChar *name)
{
    Rt2dFontNameEntry *const entry = name ? FindEntry(name) : nullptr;
    return entry ? entry->font : nullptr;
}

// Loads a font once per name: the first call runs the callback and registers the result, and later
// calls return the same entry. The entry and its font stay with the toolkit.
Rt2dFontNameEntry *Rt2dFontRead(const RwChar *name)
{
    if (!name) {
        return nullptr;
    }
    if (Rt2dFontNameEntry *const entry = FindEntry(name)) {
        return entry;
    }
    if (!state.readCallBack) {
        return nullptr;
    }
    // The readers change the image path; the caller's is put back whatever its length.
    const std::string imagePath = RwImageGetPath() ? RwImageGetPath() : "";
    Rt2dFont *const font = state.readCallBack(name);
    // Comes before the result is tested, so a failed read restores the path as well.
    RwImageSetPath(imagePath.c_str());
    if (!font || !Rt2dFontRegister(font, name)) {
        return nullptr;
    }
    // Rt2dFontRegister has just put the new entry at the head.
    return state.head;
}

// The toolkit does not take the dictionary over, so it must outlive its use here. With null,
// ReadPages looks in whichever dictionary is current.
void Rt2dFontTexDictionarySet(RwTexDictionary *dictionary) { state.dictionary = dictionary; }

RwTexDictionary *Rt2dFontTexDictionaryGet() { return state.dictionary; }

// Drawing and measuring.

Rt2dFont *Rt2dFontShow(Rt2dFont *font, const RwChar *string, RwReal height, RwV2d *anchor, Rt2dBrush *brush)
{
    // The brush is left to the renderer: the bitmap one refuses null, while the outline one skips
    // the strokes.
    if (!font || !string || !anchor || !font->renderer) {
        return nullptr;
    }
    return font->renderer(font, string, height, anchor, brush);
}

void Rt2dFontMeasureString(const Rt2dFont *font, const RwChar *string, RwReal *width, RwInt32 *count)
{
    RwReal sum = 0.0f;
    RwInt32 n = 0;
    RwUInt32 code = 0;
    const RwChar *cursor = string;
    while (cursor && NextCode(font, cursor, &code)) {
        if (const Rt2dFontChar *const glyph = Rt2dFontGetGlyph(font, code)) {
            sum += glyph->advance + font->intergap;
            ++n;
        }
    }
    if (width) {
        *width = sum;
    }
    if (count) {
        *count = n;
    }
}

RwReal Rt2dFontGetStringWidth(const Rt2dFont *font, const RwChar *string, RwReal height)
{
    RwReal width = 0.0f;
    Rt2dFontMeasureString(font, string, &width, nullptr);
    // Glyph advances scale linearly with height, so a string 1.3 wide at height 1 is 26 wide at
    // height 20.
    return width * height;
}

RwReal Rt2dFontGetHeight(const Rt2dFont *font)
{
    RwV2d yStep;
    Rt2dDeviceGetStep(nullptr, &yStep, nullptr);
    // Scaled by the length of the device's y step, so the result changes when that step does.
    return font->height * RwV2dLength(&yStep);
}

Rt2dFont *Rt2dFontSetIntergap(Rt2dFont *font, RwReal gap)
{
    font->intergap = gap;
    return font;
}

RwInt32 Rt2dFontGetGlyphCount(const Rt2dFont *font) { return font->glyphCount; }
RwInt32 Rt2dFontGetType(const Rt2dFont *font) { return font->type; }
RwBool Rt2dFontIsWide(const Rt2dFont *font) { return (font->flags & rt2dFONTWIDE) != 0; }

// Fills `codes` with the character map's codes in rising order, then the range's, and returns how
// many there are. The array must have room for rt2dFONTCHARMAP + rangeCount numbers, the case
// where every entry names a glyph.
RwInt32 Rt2dFontGetCodes(const Rt2dFont *font, RwInt32 *codes)
{
    RwInt32 n = 0;
    for (RwInt32 c = 0; c < rt2dFONTCHARMAP; ++c) {
        if (font->charMap[c] >= 0) {
            codes[n++] = c;
        }
    }
    for (RwInt32 i = 0; i < font->rangeCount; ++i) {
        if (font->rangeTable[i] >= 0) {
            // Can't overflow for a font read from a chunk, since ReadFontHeader refuses ranges
            // that run past INT32_MAX.
            codes[n++] = font->firstCode + i;
        }
    }
    return n;
}

// Draws the string as textured quads gathered in the shared vertex buffer, one batch per run of
// glyphs on the same page, and moves the anchor's x to the end of the text. The buffer is
// overwritten, so nothing else may be waiting in it.
Rt2dFont *Rt2dFontBitmapShow(Rt2dFont *font, const RwChar *string, RwReal height, RwV2d *anchor, Rt2dBrush *brush)
{
    RwImmediate3DVertex *const buffer = rt2dVertexBuffer();
    // Tested before the push, so an early return leaves the matrix stack balanced.
    if (!buffer || !brush) {
        return nullptr;
    }
    const RwRenderStateScope states = rt2dDrawStates();
    // The last transform acts on the glyphs first: lower by the baseline, scale to the height,
    // then move to the anchor. With baseline 0.25, height 20 and anchor y 100, a quad runs from y
    // 95 to 115.
    Rt2dCTMPush();
    Rt2dCTMTranslate(anchor->x, anchor->y);
    Rt2dCTMScale(height, height);
    Rt2dCTMTranslate(0.0f, -font->baseline);
    const RwMatrix *const matrix = Rt2dDeviceGetTransform();
    const RwReal z = Rt2dDeviceGetLayerDepth();
    const RwReal total = Rt2dFontGetStringWidth(font, string, 1.0f);
    // An empty or zero-width string would divide by zero; 0 gives it the colours at the start of
    // the gradient.
    const RwReal inverseTotal = total > 0.0f ? 1.0f / total : 0.0f;
    const bool varies = (brush->flags & rt2dBRUSHCOLOURVARIES) != 0;
    // One packed value with alpha in the top byte, then red, green and blue, for a brush whose
    // colour does not vary.
    const RwUInt32 byteColour = RwUInt32(brush->colour.alpha) << 24 | RwUInt32(brush->colour.red) << 16 |
                                RwUInt32(brush->colour.green) << 8 | brush->colour.blue;
    RwReal pen = 0.0f;
    RwInt32 quads = 0;
    const RwTexture *batchTexture = nullptr;
    RwUInt32 code = 0;
    const RwChar *cursor = string;
    while (NextCode(font, cursor, &code)) {
        const Rt2dFontChar *const glyph = Rt2dFontGetGlyph(font, code);
        if (!glyph) {
            continue;
        }
        // Starts a new batch at the first glyph, at a change of page and when the buffer is full.
        // The waiting quads must be drawn before the raster changes, or they would come out with
        // the new page's texture.
        if (quads == 0 || glyph->texture != batchTexture || quads >= rt2dTEXTQUADS) {
            DrawTextBatch(quads, matrix);
            quads = 0;
            // A batch started because the buffer was full keeps its texture, so the states need no
            // second setting.
            if (glyph->texture != batchTexture || batchTexture == nullptr) {
                if (glyph->texture) {
                    // The low byte of filterAddressing holds the filter mode; the addressing bits
                    // above it are masked off.
                    RwRenderStateSet(rwRENDERSTATETEXTUREFILTER, reinterpret_cast<void *>(static_cast<uintptr_t>(
                                                                     glyph->texture->filterAddressing & 0xFF)));
                    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, glyph->texture->raster);
                }
                if (brush->texture && (brush->flags & rt2dBRUSHTEXTURED)) {
                    // Changes the caller's brush: the flag stays cleared after the call returns.
                    brush->flags &= ~rt2dBRUSHTEXTURED;
                }
            }
            batchTexture = glyph->texture;
        }
        RwImmediate3DVertex *const v = buffer + 4 * quads;
        const RwReal left = pen;
        const RwReal right = pen + glyph->advance;
        // Corners in the order the index table expects: left bottom, left top, right bottom, right
        // top. vB goes with y = 0 and vT with y = 1, in units of the font height.
        v[0] = RwImmediate3DVertex{left, 0.0f, z, 0, 0, 0, 0, glyph->uL, glyph->vB};
        v[1] = RwImmediate3DVertex{left, 1.0f, z, 0, 0, 0, 0, glyph->uL, glyph->vT};
        v[2] = RwImmediate3DVertex{right, 0.0f, z, 0, 0, 0, 0, glyph->uR, glyph->vB};
        v[3] = RwImmediate3DVertex{right, 1.0f, z, 0, 0, 0, 0, glyph->uR, glyph->vT};
        if (varies) {
            // Position along the whole string from 0 to 1, so the gradient runs across the text
            // and does not restart at each glyph. In a string 2.0 wide, a glyph from 0.5 to 1.0
            // gets 0.25 and 0.5. The B colours belong to the bottom edge and the A colours to the
            // top.
            const RwReal tl = left * inverseTotal;
            const RwReal tr = right * inverseTotal;
            v[0].color = Pack(Lerp(brush->colourBBase, brush->colourBDelta, tl));
            v[2].color = Pack(Lerp(brush->colourBBase, brush->colourBDelta, tr));
            v[1].color = Pack(Lerp(brush->colourABase, brush->colourADelta, tl));
            v[3].color = Pack(Lerp(brush->colourABase, brush->colourADelta, tr));
        } else {
            v[0].color = v[1].color = v[2].color = v[3].color = byteColour;
        }
        ++quads;
        pen += glyph->advance + font->intergap;
    }
    // Draws the last, partly filled batch, which no later glyph would flush.
    DrawTextBatch(quads, matrix);
    // The pen counts in units of the font height, so it is scaled back to the anchor's units.
    anchor->x += pen * height;
    Rt2dCTMPop();
    return font;
}

// Strokes each glyph's path with the brush, moving the matrix along instead of keeping a pen
// position. The push and pop confine those moves to this call.
Rt2dFont *Rt2dFontOutlineShow(Rt2dFont *font, const RwChar *string, RwReal height, RwV2d *anchor, Rt2dBrush *brush)
{
    Rt2dCTMPush();
    Rt2dCTMTranslate(anchor->x, anchor->y);
    Rt2dCTMScale(height, height);
    Rt2dCTMTranslate(0.0f, -font->baseline);
    RwUInt32 code = 0;
    const RwChar *cursor = string;
    while (NextCode(font, cursor, &code)) {
        const Rt2dFontChar *const glyph = Rt2dFontGetGlyph(font, code);
        // A glyph with a texture belongs to a bitmap font; it is passed over without moving the
        // matrix.
        if (!glyph || glyph->texture) {
            continue;
        }
        if (glyph->path && brush) {
            Rt2dPathStroke(glyph->path, brush);
        }
        // Also done for a glyph without a path, such as a space, so it still takes up its width.
        // The step is in font units because the scale is already in the matrix.
        Rt2dCTMTranslate(glyph->advance + font->intergap, 0.0f);
    }
    Rt2dCTMPop();
    return font;
}

// Breaks the string into lines that fit the box and draws them from the top down with the chosen
// justification. Each line is cut in place for its draw call, so the string must be writable and
// not a literal. Null means bad arguments or text that ran out of the box, and lines drawn up to
// then stay drawn.
Rt2dFont *Rt2dFontFlow(Rt2dFont *font, RwChar *string, RwReal height, const Rt2dBBox *box, Rt2dJustificationType format,
                       Rt2dBrush *brush)
{
    // Written as a negated comparison so that a NaN height is refused too; the next lines divide
    // by it.
    if (!font || !string || !box || !(height > 0.0f)) {
        return nullptr;
    }
    const RwInt32 size = CodeSize(font);
    // The box width in font units, comparable with the summed advances: a box 200 wide at height
    // 20 gives 10.
    const RwReal limit = box->w / height;
    // Turns the unused width of a line into an offset in box units. With limit 10, line width 6
    // and height 20, centring moves the line by 4 * 10 = 40 and right justification by 4 * 20 =
    // 80.
    const RwReal align = format == rt2dJUSTIFYCENTER ? 0.5f * height : format == rt2dJUSTIFYRIGHT ? height : 0.0f;
    // The line's lower edge, one height below the top of the box. A box at y = 0 with h = 100 and
    // height 20 has lines at 80, 60, 40, 20 and 0.
    RwReal lineY = box->y + box->h - height;
    RwChar *lineStart = string;
    RwChar *breakPoint = lineStart;
    RwReal breakWidth = 0.0f;
    RwReal width = 0.0f;
    RwUInt32 previous = 0;

    auto codeAt = [&](const RwChar *at) -> RwUInt32 {
        if (size == 2) {
            const auto *const b = reinterpret_cast<const RwUInt8 *>(at);
            return static_cast<RwUInt32>(b[0] | b[1] << 8);
        }
        return static_cast<RwUInt8>(*at);
    };
    // Draws [from, to) with the string cut at `to` for the call.
    auto drawLine = [&](RwChar *from, RwChar *to, RwReal lineWidth) {
        RwChar saved[2] = {to[0], size == 2 ? to[1] : RwChar(0)};
        to[0] = 0;
        // A wide string ends at two zero bytes, so both halves of the code are cut and later put
        // back.
        if (size == 2) {
            to[1] = 0;
        }
        RwV2d anchor = {box->x + (limit - lineWidth) * align, lineY};
        font->renderer(font, from, height, &anchor, brush);
        to[0] = saved[0];
        if (size == 2) {
            to[1] = saved[1];
        }
    };

    RwChar *cursor = lineStart;
    while (codeAt(cursor) != 0) {
        const RwUInt32 code = codeAt(cursor);
        RwChar *const next = cursor + size;
        // The break goes before the first space of a run, and the width is taken before that space
        // is added, so trailing spaces don't shift a centred or right-justified line.
        if (code == ' ' && previous != ' ') {
            breakWidth = width;
            breakPoint = cursor;
        } else if (code == '\n') {
            breakWidth = width;
            breakPoint = next;
        }
        if (const Rt2dFontChar *const glyph = Rt2dFontGetGlyph(font, code)) {
            width += glyph->advance + font->intergap;
        }
        previous = code;
        cursor = next;
        // Traced with glyphs 1 wide, no gap and limit 4: "aa bb" notes a break at width 2 and
        // reaches 5 on the last b. "aa" is drawn, the space is skipped and "bb" is measured again
        // from zero for the next line.
        if (width > limit || code == '\n') {
            // A line feed's break point lies behind it; a space's at it.
            RwChar *const end = breakPoint;
            RwChar *const drawEnd = (end > lineStart && codeAt(end - size) == '\n') ? end - size : end;
            drawLine(lineStart, drawEnd, breakWidth);
            RwChar *resume = end;
            // Spaces at the start of a new line are dropped, after a line feed as well as after a
            // wrap.
            while (codeAt(resume) == ' ') {
                resume += size;
            }
            lineStart = resume;
            // A line without a break point gives an empty draw and leaves lineStart where it was.
            // A word wider than the box therefore steps down line by line until the box is used up
            // and null is returned.
            breakPoint = lineStart;
            const RwReal nextY = lineY - height;
            if (!(nextY < lineY)) {
                return nullptr;  // a height too small to move the line: the flow could never end
            }
            lineY = nextY;
            width = 0.0f;
            breakWidth = 0.0f;
            previous = 0;
            // With the box's y at 0, a line at exactly 0 still fits and one at -20 does not.
            if (lineY < box->y) {
                return nullptr;
            }
            // Goes back to the start of the new line, so the part of the word that overflowed is
            // measured again there.
            cursor = lineStart;
        }
    }
    // What is left fits on one line and has not been drawn yet; an empty string arrives here
    // directly and draws an empty line.
    drawLine(lineStart, cursor, width);
    return font;
}
