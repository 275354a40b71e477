// Glyph pages from FreeType and the font chunk over them.
#include "font_bake.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/pitexdict.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_font.h"

namespace content {

namespace {

// The gap is added after a glyph's width and below each row, and rows and pages also start this
// far in, so cells keep it from the page's edges too.
constexpr int kPadding = 2;  // texels between cells, so filtering never reaches a neighbour
// BakeFont fails rather than start a page beyond this count. Its error text spells the number out
// as a word, so the two change together.
constexpr int kMostPages = 4;

// Owns the FreeType handles, so each early return in BakeFont releases whatever was opened by
// then. The face goes first because FT_Done_FreeType also destroys the faces of its library, which
// would leave the face handle dangling.
struct Library {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Library()
    {
        if (face) {
            FT_Done_Face(face);
        }
        if (library) {
            FT_Done_FreeType(library);
        }
    }
};

// Runs write against a growing memory stream and copies out what it wrote. The bytes are assigned
// even when write fails, so callers go by the returned flag and not by whether bytes is empty.
bool StreamBytes(const std::function<bool(RwStream *)> &write, std::vector<uint8_t> *bytes)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!stream) {
        return false;
    }
    const bool ok = write(stream);
    RwMemory memory = {nullptr, 0};
    // Closing the stream hands its buffer over through memory, so the copy has to come after the
    // close and the buffer is freed here.
    RwStreamClose(stream, &memory);
    bytes->assign(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return ok;
}

// Where a glyph's cell lies: its page, its top left texel and its width in whole texels. The
// advance is kept unrounded because the font record is worked out from it.
struct Placed {
    uint32_t code;
    int page, x, y, width;
    float advance;  // pixels
};

}  // namespace

// Works in three passes: it renders the glyphs into coverage pages, turns the pages into textures,
// then writes a glyph record for each placed cell. The codes come from a std::set and so in
// ascending order, which the range table near the end relies on.
bool BakeFont(const std::string &ttfPath, int size, const std::set<uint32_t> &codes, const std::string &prefix,
              int pageSize, BakedFont *out, std::string *error)
{
    Library ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        *error = "FreeType does not start";
        return false;
    }
    if (FT_New_Face(ft.library, ttfPath.c_str(), 0, &ft.face) != 0) {
        *error = "cannot open the font '" + ttfPath + "'";
        return false;
    }
    FT_Face face = ft.face;
    // FreeType gives the descender as a negative number below the baseline, so the difference is
    // the full height in font units. With an ascender of 1900, a descender of -500, 2048 units to
    // the em and a size of 24, the span is 2400 and the em comes to 24 * 2048 / 2400 = 20.48
    // pixels.
    const double span = static_cast<double>(face->ascender - face->descender);
    if (!(span > 0.0) || size < 4 || size > 200) {
        *error = "the font has no vertical metrics, or the size " + std::to_string(size) + " is out of range";
        return false;
    }
    // Ascender to descender fill the cell.
    const double pixelsPerEm = size * static_cast<double>(face->units_per_EM) / span;
    // The size is in 26.6 fixed point, hence the 64. At 72 dots an inch a point is one pixel, so
    // the value passed is simply pixels to the em; 20.48 becomes 1311.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixelsPerEm * 64.0)), 72, 72) != 0) {
        *error = "the font cannot be sized to " + std::to_string(size) + " pixels";
        return false;
    }
    const double ascent = face->ascender * pixelsPerEm / face->units_per_EM;
    // For the same font the ascent is 1900 * 20.48 / 2048 = 19 pixels, so the baseline lies 19
    // rows below the top of the cell.
    const int baselineRow = static_cast<int>(std::lround(ascent));  // from the cell's top

    // Place the cells: rows of cells across pages.
    std::vector<Placed> placed;
    std::vector<std::vector<uint8_t>> coverage;
    // These start values make the first glyph overflow its row and open page 0, so the loop needs
    // no separate first case.
    int page = -1, x = pageSize, y = 0;
    for (const uint32_t code : codes) {
        if (code != u' ' && FT_Get_Char_Index(face, code) == 0) {
            continue;  // the font has no glyph: the code stays without one
        }
        // A glyph that cannot be loaded or rendered is left out like a missing one; it does not
        // fail the bake.
        if (FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const float advance = static_cast<float>(slot->advance.x) / 64.0f;
        // Rounded up so that the whole advance fits, and at least one texel for glyphs that
        // advance by nothing.
        const int width = std::max(1, static_cast<int>(std::ceil(advance)));
        if (x + width + kPadding > pageSize) {
            x = kPadding;
            y += size + kPadding;
        }
        // On a 256 texel page at size 24, rows start at 2, 28 and so on up to 210. The next would
        // start at 236 and need 262 texels, so it opens a new page instead.
        if (page < 0 || y + size + kPadding > pageSize) {
            if (++page >= kMostPages) {
                *error = std::to_string(codes.size()) + " glyphs at " + std::to_string(size) +
                         " pixels do not fit on four pages of " + std::to_string(pageSize);
                return false;
            }
            coverage.emplace_back(static_cast<size_t>(pageSize) * static_cast<size_t>(pageSize), 0);
            x = kPadding;
            y = kPadding;
        }
        // The bitmap, clipped to its cell.
        const FT_Bitmap &bitmap = slot->bitmap;
        std::vector<uint8_t> &texels = coverage[static_cast<size_t>(page)];
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            // bitmap_top counts rows up from the baseline to the bitmap's top. With the baseline
            // at row 19 and a bitmap_top of 14, the first bitmap row lands 5 rows below the cell's
            // top.
            const int ty = y + baselineRow - slot->bitmap_top + static_cast<int>(row);
            if (ty < y || ty >= y + size) {
                continue;
            }
            for (unsigned column = 0; column < bitmap.width; ++column) {
                // bitmap_left may be negative for glyphs that overhang their origin; the part left
                // of the cell is cut off so that it cannot show in the neighbouring glyph.
                const int tx = x + slot->bitmap_left + static_cast<int>(column);
                if (tx < x || tx >= x + width) {
                    continue;
                }
                const uint8_t value = bitmap.buffer[static_cast<int>(row) * bitmap.pitch + static_cast<int>(column)];
                uint8_t &texel = texels[static_cast<size_t>(ty) * pageSize + static_cast<size_t>(tx)];
                texel = std::max(texel, value);
            }
        }
        placed.push_back({code, page, x, y, width, advance});
        x += width + kPadding;
    }

    // The pages: white-on-black coverage in every channel, so whichever byte a reader takes is
    // the coverage.
    RwTexDictionary *const dictionary = RwTexDictionaryCreate();
    Rt2dFont *const font = Rt2dFontCreate();
    if (!dictionary || !font) {
        *error = "cannot make a texture dictionary or a font (is the 2-D toolkit open?)";
        if (dictionary) {
            RwTexDictionaryDestroy(dictionary);
        }
        return false;
    }
    bool ok = true;
    for (size_t p = 0; p < coverage.size() && ok; ++p) {
        RwImage *const image = RwImageCreate(pageSize, pageSize, 32);
        RwRaster *const raster = RwRasterCreate(pageSize, pageSize, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        if (!image || !RwImageAllocatePixels(image) || !raster) {
            *error = "cannot make glyph page " + std::to_string(p);
            ok = false;
            break;
        }
        for (int row = 0; row < pageSize; ++row) {
            // Rows are stepped by the image's stride, which need not equal the width times four.
            auto *const pixels = reinterpret_cast<RwRGBA *>(RwImageGetPixels(image) + row * RwImageGetStride(image));
            for (int column = 0; column < pageSize; ++column) {
                const uint8_t c = coverage[p][static_cast<size_t>(row) * pageSize + static_cast<size_t>(column)];
                pixels[column] = RwRGBA{c, c, c, c};
            }
        }
        RwRasterSetFromImage(raster, image);
        RwImageDestroy(image);
        RwTexture *const texture = RwTextureCreate(raster);
        const std::string name = prefix + "_" + std::to_string(p);
        RwTextureSetName(texture, name.c_str());
        RwTextureSetFilterMode(texture, rwTEXTUREFILTERLINEAR);
        RwTextureSetAddressing(texture, rwTEXTUREADDRESSCLAMP);
        RwTexDictionaryAddTexture(dictionary, texture);
        // The font takes a reference of its own besides the dictionary's, so each can be destroyed
        // without regard to the other.
        font->pages[p] = RwTextureAddRef(texture);
    }

    // The font record: cell height in pixels, baseline from the cell's bottom.
    font->type = rt2dFONTTYPEBITMAP;
    font->height = static_cast<float>(size);
    // A fraction of the cell height: with size 24 and the baseline at row 19 it is 5 / 24, about
    // 0.208.
    font->baseline = static_cast<float>(size - baselineRow) / static_cast<float>(size);
    font->intergap = 0.0f;
    font->renderer = Rt2dFontBitmapShow;
    std::vector<std::pair<uint32_t, int>> wide;
    for (const Placed &g : placed) {
        if (!ok) {
            break;
        }
        auto *const glyph = static_cast<Rt2dFontChar *>(RwGrowableArrayGetNewEntry(font->glyphs, 0));
        if (!glyph) {
            *error = "no memory for the glyphs";
            ok = false;
            break;
        }
        // Texture coordinates are texels over the page size. The right edge uses the advance and
        // not the rounded cell width, so the texture is not stretched over the quad: at x 2 with
        // an advance of 11 on a 256 page, u runs from 2/256 to 13/256, and at size 24 the glyph is
        // 11/24 of the height wide.
        const float page = static_cast<float>(pageSize);
        *glyph = Rt2dFontChar{g.advance / static_cast<float>(size),
                              font->pages[g.page],
                              static_cast<float>(g.x) / page,
                              static_cast<float>(g.y) / page,
                              (static_cast<float>(g.x) + g.advance) / page,
                              static_cast<float>(g.y + size) / page,
                              nullptr,
                              static_cast<uint8_t>(g.page)};
        const int index = font->glyphCount++;
        // Codes below 128 index charMap directly; the others wait for the range table, whose
        // extent is known only once the last has been seen.
        if (g.code < 128) {
            font->charMap[g.code] = static_cast<int16_t>(index);
        } else {
            wide.emplace_back(g.code, index);
        }
    }
    if (ok && !wide.empty()) {
        font->flags |= rt2dFONTWIDE;
        font->firstCode = static_cast<int32_t>(wide.front().first);
        // The table is one unbroken run from the lowest wide code to the highest, which front and
        // back give because the codes ascend. Codes 233 and 8364 alone need 8132 entries, so one
        // distant code makes the table large.
        font->rangeCount = static_cast<int32_t>(wide.back().first - wide.front().first + 1);
        font->rangeTable = static_cast<int16_t *>(RwMalloc(sizeof(int16_t) * static_cast<size_t>(font->rangeCount), 0));
        // Entries stay -1 for codes in the range that got no glyph.
        for (int32_t i = 0; i < font->rangeCount; ++i) {
            font->rangeTable[i] = -1;
        }
        for (const auto &[code, index] : wide) {
            font->rangeTable[code - wide.front().first] = static_cast<int16_t>(index);
        }
    }
    ok = ok && StreamBytes([font](RwStream *s) { return Rt2dFontStreamWrite(font, s) != nullptr; }, &out->font) &&
         StreamBytes([dictionary](RwStream *s) { return RwTexDictionaryPIStreamWrite(dictionary, s) != nullptr; },
                     &out->dictionary);
    // Keeps a more exact message set earlier, so error has to be empty when BakeFont is called.
    if (!ok && error->empty()) {
        *error = "cannot write the font or its pages";
    }
    out->pages = static_cast<int>(coverage.size());
    out->glyphs = font->glyphCount;
    Rt2dFontDestroy(font);
    RwTexDictionaryDestroy(dictionary);
    return ok;
}

}  // namespace content
