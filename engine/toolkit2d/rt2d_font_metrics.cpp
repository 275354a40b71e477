// Font metrics text files: METRICS1 (glyph boxes of one page listed), METRICS2 (glyph cells of
// up to four pages found by marker pixels, characters from UTF-8 lines) and METRICS3 (outline
// glyphs as path commands), read line by line from the file or from its text in memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/filesystem.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_font_metrics.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_path.h"

namespace {

// Metrics files are text files of lines: the readers take them one at a time from the open
// file, or from the text of a file in memory.
class Lines {
public:
    // A null `file` selects the text in the buffers. The read position lives in the buffers or the
    // file, not here, so a second Lines over the same pair carries on where the first stopped;
    // ReadMetrics relies on this when it reads the format line and hands the rest to a reader.
    Lines(Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file) : buffers_(buffers), file_(file) {}
    // The next line into `line` (with its LF when it has one); false at the end. At most 255
    // characters, CR LF folded to LF, a zero byte ending the line, as the file system reads.
    bool Next(std::string *line)
    {
        Rt2dFontMetricsBuffers &b = *buffers_;
        if (file_) {
            if (!RtFileSystemFileGetLine(b.line, static_cast<RwInt32>(sizeof b.line), file_)) {
                return false;
            }
            line->assign(b.line);
            return true;
        }
        if (!b.text || b.at >= b.size) {
            return false;
        }
        // A longer line comes out in pieces: one of 300 characters gives 255 first, and the next
        // call gives the remainder.
        const size_t take = std::min<size_t>(sizeof b.line - 1, b.size - b.at);
        size_t length = take;
        for (size_t i = 0; i < take; ++i) {
            if (b.text[b.at + i] == '\n') {
                length = i + 1;
                break;
            }
        }
        line->assign(b.text + b.at, length);
        // The position moves by the raw length, before the CR and zero byte are dealt with below,
        // so those edits cannot shift the start of the next line.
        b.at += static_cast<RwUInt32>(length);
        // "ab\r\n" becomes "ab\n". The readers compare whole lines such as "begin\n", which a
        // remaining CR would defeat.
        if (line->size() >= 2 && line->back() == '\n' && (*line)[line->size() - 2] == '\r') {
            line->erase(line->size() - 2, 1);
        }
        // Everything from the zero byte on is dropped, the LF included, so such a line may come
        // back empty while the result is still true.
        const size_t zero = line->find('\0');
        if (zero != std::string::npos) {
            line->resize(zero);
        }
        return true;
    }

private:
    Rt2dFontMetricsBuffers *buffers_;
    RtFileSystemFile *file_;
};

// Both limits count the terminating zero: ReadPage refuses a texture name of 128 characters or
// more.
constexpr size_t kNameSize = 128;
constexpr size_t kMaskSize = 1024;
constexpr size_t kLineSize = sizeof(Rt2dFontMetricsBuffers::line);

// The constant false lets a bool reader report and leave in one statement; functions that return
// pointers call it and then return null themselves.
bool Fail(const std::string &why)
{
    rt2dRefuse(rwERRORBADARGUMENT, "font metrics: " + why);
    return false;
}

// Glyph collection shared by the readers.
class Builder {
public:
    explicit Builder(Rt2dFont *font) : font_(font) {}

    // Appends a zeroed glyph and ties the code to its index. Codes below 128 go straight into the
    // character map; higher ones wait in `wide_` until Finish knows their range. The pointer holds
    // only until the next glyph is added, since the array may move. If a code comes twice, the
    // later glyph is the one found, though the earlier one keeps its place in the array.
    Rt2dFontChar *NewGlyph(RwUInt32 code, RwInt32 *indexOut)
    {
        // Wide strings carry 16-bit codes, so a glyph above 0xFFFF could not be reached; the limit
        // also bounds the range table Finish allocates.
        if (code >= 0x10000) {
            Fail("code " + std::to_string(code) + " is beyond 16 bits");
            return nullptr;
        }
        const RwInt32 index = RwGrowableArrayGetNumEntries(font_->glyphs);
        auto *const glyph =
            static_cast<Rt2dFontChar *>(RwGrowableArrayGetNewEntry(font_->glyphs, rt2dHintEvent(rt2dID_FONT)));
        if (!glyph) {
            Fail("no memory for glyph " + std::to_string(index));
            return nullptr;
        }
        // Leaves the fields a reader does not set at null or zero: the path of a bitmap glyph, the
        // texture of an outline glyph.
        std::memset(static_cast<void *>(glyph), 0, sizeof *glyph);
        if (code < rt2dFONTCHARMAP) {
            font_->charMap[code] = static_cast<RwInt16>(index);
        } else {
            // A single such code makes the whole font wide, which changes how its strings are
            // read, ASCII ones included.
            font_->flags |= rt2dFONTWIDE;
            wide_.push_back({code, index});
        }
        if (indexOut) {
            *indexOut = index;
        }
        return glyph;
    }

    // Must run once, after the last glyph: it stores the glyph count and builds the table for
    // codes above 127. A font without such codes gets no table.
    bool Finish()
    {
        font_->glyphCount = RwGrowableArrayGetNumEntries(font_->glyphs);
        if (wide_.empty()) {
            return true;
        }
        // Starting from the opposite ends of the 16-bit range lets the first code replace both
        // bounds.
        RwUInt32 first = 0xFFFF, last = 0;
        for (const auto &[code, index] : wide_) {
            first = std::min(first, code);
            last = std::max(last, code);
        }
        // The table spans the lowest to the highest code, gaps included: codes 0x410 and 0x44F
        // alone give 0x3F + 1 = 64 entries, with firstCode 0x410.
        font_->rangeCount = static_cast<RwInt32>(last - first + 1);
        font_->firstCode = static_cast<RwInt32>(first);
        font_->rangeTable = static_cast<RwInt16 *>(
            RwMalloc(sizeof(RwInt16) * static_cast<size_t>(font_->rangeCount), rt2dHintEvent(rt2dID_FONT)));
        if (!font_->rangeTable) {
            // Keeps the count in step with the missing table, because the caller still has to
            // destroy this font.
            font_->rangeCount = 0;
            return Fail("no memory for the range table");
        }
        for (RwInt32 i = 0; i < font_->rangeCount; ++i) {
            font_->rangeTable[i] = -1;
        }
        // Entries are applied in reading order, which is what makes the later of two equal codes
        // win.
        for (const auto &[code, index] : wide_) {
            font_->rangeTable[code - first] = static_cast<RwInt16>(index);
        }
        return true;
    }

private:
    Rt2dFont *font_;
    std::vector<std::pair<RwUInt32, RwInt32>> wide_;
};

// Decodes one UTF-8 sequence (up to six bytes) at `at`; false for an invalid lead byte or a
// sequence cut by the end of the text.
bool DecodeUtf8(const std::string &text, size_t *at, RwUInt32 *code)
{
    // The count of leading one bits in the first byte gives the sequence length, and the bits
    // after them start the value. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9. `at` and
    // `code` change only on success, and `at` must lie inside the text.
    const auto lead = static_cast<RwUInt8>(text[*at]);
    RwInt32 extra = 0;
    RwUInt32 value = 0;
    if (lead < 0x80) {
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        extra = 4;
        value = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        extra = 5;
        value = lead & 0x01;
    } else {
        return false;
    }
    if (*at + 1 + static_cast<size_t>(extra) > text.size()) {
        return false;
    }
    for (RwInt32 i = 1; i <= extra; ++i) {
        const auto next = static_cast<RwUInt8>(text[*at + static_cast<size_t>(i)]);
        // A continuation byte has 10 as its top two bits; anything else means the sequence was
        // broken off early.
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        value = value << 6 | (next & 0x3F);
    }
    *at += 1 + static_cast<size_t>(extra);
    *code = value;
    return true;
}

// Makes the font dictionary current and the font path the image path while pages are read.
class PageScope {
public:
    PageScope() : previous_(RwTexDictionaryGetCurrent())
    {
        if (Rt2dFontTexDictionaryGet()) {
            RwTexDictionarySetCurrent(Rt2dFontTexDictionaryGet());
        }
        RwImageSetPath(Rt2dFontGetPath());
    }
    // As a destructor it runs on every return from a reader, so a page that fails to load also
    // leaves the caller's dictionary current again.
    ~PageScope() { RwTexDictionarySetCurrent(previous_); }

private:
    RwTexDictionary *previous_;
};

// "%s %s": a texture name and an optional mask name; false when the line holds no word.
bool PageNames(const std::string &line, std::string *name, std::string *mask)
{
    char first[kLineSize] = {};
    char second[kLineSize] = {};
    // The widths of 255 match the 256-byte buffers, leaving room for the terminating zero.
    const int n = std::sscanf(line.c_str(), "%255s %255s", first, second);
    if (n < 1) {
        return false;
    }
    *name = first;
    *mask = n >= 2 ? second : "";
    return true;
}

// Reads one page texture, or reports why not and returns null. A texture that is returned has a
// raster of positive width and height, which the readers need because they divide by both.
RwTexture *ReadPage(const std::string &name, const std::string &mask)
{
    if (name.size() >= kNameSize || mask.size() >= kMaskSize) {
        Fail("texture name \"" + name + "\" is too long");
        return nullptr;
    }
    RwTexture *const texture = RwTextureRead(name.c_str(), mask.empty() ? nullptr : mask.c_str());
    if (!texture) {
        Fail("page texture \"" + name + "\" cannot be read");
        return nullptr;
    }
    if (!texture->raster || texture->raster->width <= 0 || texture->raster->height <= 0) {
        // The caller never sees this texture, so it has to be released here.
        RwTextureDestroy(texture);
        Fail("page texture \"" + name + "\" has no raster");
        return nullptr;
    }
    return texture;
}

// Expects a line with the page names, a line with the baseline in pixels, then one "code left top
// right bottom" line per glyph, in pixels of the page.
bool ReadMetrics1(Rt2dFont *font, Lines &lines)
{
    std::string line;
    std::string name, mask;
    if (!lines.Next(&line) || !PageNames(line, &name, &mask)) {
        return true;  // no page named: a font without glyphs
    }
    font->type = rt2dFONTTYPEBITMAP;
    PageScope scope;
    // When the line names no mask, a file called like the page with "m" in front is looked for:
    // page "font1" gives "mfont1". If there is none, the page is read without a mask.
    if (mask.empty()) {
        const std::string candidate = std::string(Rt2dFontGetPath()) + "m" + name;
        if (RtFileSystemFileExists(candidate.c_str())) {
            mask = "m" + name;
        }
    }
    RwTexture *const page = ReadPage(name, mask);
    if (!page) {
        return false;
    }
    // Stored before any glyph is read, so that on a later failure the page already belongs to the
    // font ReadMetrics destroys.
    font->pages[0] = page;
    const auto w = static_cast<RwReal>(page->raster->width);
    const auto h = static_cast<RwReal>(page->raster->height);
    // Stays 0 when the line is missing or does not start with a number.
    int baseline = 0;
    if (lines.Next(&line)) {
        std::sscanf(line.c_str(), "%d", &baseline);
    }
    Builder builder(font);
    bool anyGlyph = false;
    // Wider than int, so the difference of two extreme coordinates cannot overflow; the advance
    // below uses double for the same reason.
    long long lastHeight = 0;
    while (lines.Next(&line)) {
        int code = 0, left = 0, top = 0, right = 0, bottom = 0;
        // %i also takes hexadecimal and octal, so "0x41 0 0 12 16" and "65 0 0 12 16" mean the
        // same glyph, while a leading zero makes a number octal. Lines without five numbers are
        // skipped.
        if (std::sscanf(line.c_str(), "%i %i %i %i %i", &code, &left, &top, &right, &bottom) != 5) {
            continue;
        }
        // The box is taken as written, on the page or off it: it only gives texture coordinates.
        // A negative code would index the character map before its start, and a box without
        // height would give an advance divided by zero.
        if (code < 0) {
            return Fail("glyph code " + std::to_string(code) + " is negative");
        }
        if (bottom == top) {
            return Fail("glyph box " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) +
                        " " + std::to_string(bottom) + " of code " + std::to_string(code) +
                        " has no height to divide its advance by");
        }
        Rt2dFontChar *const glyph = builder.NewGlyph(static_cast<RwUInt32>(code), nullptr);
        if (!glyph) {
            return false;
        }
        // The half moves each edge from a texel's border to its centre: left 10 on a page 256 wide
        // gives 10.5 / 256.
        glyph->uL = (static_cast<RwReal>(left) + 0.5f) / w;
        glyph->vT = (static_cast<RwReal>(top) + 0.5f) / h;
        glyph->uR = (static_cast<RwReal>(right) + 0.5f) / w;
        glyph->vB = (static_cast<RwReal>(bottom) + 0.5f) / h;
        // Width over height, as the cell height counts as 1: a box 12 wide and 16 high advances
        // 0.75.
        glyph->advance = static_cast<RwReal>((static_cast<double>(right) - left) / (static_cast<double>(bottom) - top));
        glyph->page = 0;
        glyph->texture = page;
        anyGlyph = true;
        lastHeight = static_cast<long long>(bottom) - top;
    }
    // The last box read sets the height of the font. With that box 16 high and a baseline of 4,
    // the fraction is 0.25. Without glyphs there is no height to divide by, so both fields keep
    // their earlier values.
    if (anyGlyph) {
        font->height = static_cast<RwReal>(lastHeight);
        font->baseline = static_cast<RwReal>(baseline) / font->height;
    }
    font->intergap = 0.0f;
    return builder.Finish();
}

// Each page takes a line of names, a baseline line and then lines of characters. The page itself
// marks its cells with pixels in the colour of its top left corner; cells are walked row by row,
// and each takes the next character.
bool ReadMetrics2(Rt2dFont *font, Lines &lines)
{
    font->type = rt2dFONTTYPEBITMAP;
    PageScope scope;
    Builder builder(font);
    std::string line;
    if (!lines.Next(&line)) {
        return builder.Finish();
    }
    for (RwInt32 pageIndex = 0; pageIndex < rt2dFONTMAXPAGES; ++pageIndex) {
        std::string name, mask;
        // A line without a word ends the list of pages, and the glyphs gathered so far are kept.
        if (!PageNames(line, &name, &mask)) {
            break;
        }
        RwTexture *const page = ReadPage(name, mask);
        if (!page) {
            return false;
        }
        font->pages[pageIndex] = page;
        RwRaster *const raster = page->raster;
        const RwInt32 width = raster->width;
        const RwInt32 height = raster->height;
        // A 32-bit copy lets the marker search compare pixels in one layout, whatever the raster's
        // own format is.
        RwImage *const image = RwImageCreate(width, height, 32);
        if (!image || !RwImageAllocatePixels(image) || !RwImageSetFromRaster(image, raster)) {
            if (image) {
                RwImageDestroy(image);
            }
            return Fail("the pixels of page \"" + name + "\" cannot be read");
        }
        // Packs all four channels into one value, so a marker has to match in alpha too. The top
        // byte is cast before its shift, because a shift into the sign bit of an int would be
        // wrong for 128 and above.
        auto pixel = [&](RwInt32 x, RwInt32 y) {
            const RwUInt8 *const p = image->cpPixels + static_cast<size_t>(y) * image->stride + 4 * x;
            return static_cast<RwUInt32>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<RwUInt32>(p[3]) << 24;
        };
        int baseline = 0;
        if (lines.Next(&line)) {
            std::sscanf(line.c_str(), "%d", &baseline);
        }
        const RwUInt32 marker = pixel(0, 0);
        // The cell height is the distance down the first column to the next marker: markers in
        // rows 0 and 19 give 19. Rows of cells then follow at that step.
        RwInt32 cell = 0;
        for (RwInt32 y = 1; y < height; ++y) {
            if (pixel(0, y) == marker) {
                cell = y;
                break;
            }
        }
        if (cell == 0) {
            RwImageDestroy(image);
            return Fail("page \"" + name + "\" has no second marker pixel in its first column");
        }
        // Three pixels of each cell are not part of the glyph, so cell - 3 is the glyph height and
        // a divisor below; it must be positive.
        if (cell <= 3) {
            RwImageDestroy(image);
            return Fail("page \"" + name + "\" has cells of " + std::to_string(cell) + " pixels, too low for glyphs");
        }
        // The characters come from the following lines, in cell order.
        std::string text;
        size_t at = 0;
        bool textEnded = false;
        // Returns 1 with a code, 0 when the lines have run out, -1 for bad UTF-8. It fetches lines
        // as needed, so character lines need not match the rows of cells, and blank lines are
        // passed over. The text belongs to this page: characters left on its current line are
        // dropped when the page's cells are used up.
        auto nextCharacter = [&](RwUInt32 *code) -> int {
            while (true) {
                if (at < text.size() && text[at] != '\n') {
                    return DecodeUtf8(text, &at, code) ? 1 : -1;
                }
                if (textEnded || !lines.Next(&text)) {
                    textEnded = true;
                    return 0;
                }
                at = 0;
            }
        };
        bool ok = true;
        for (RwInt32 y0 = 0; ok && y0 < height && !textEnded; y0 += cell) {
            RwInt32 xp = 0;
            // The marker in column 0 is the left edge of the first cell, so the search for its
            // right edge starts at 1.
            for (RwInt32 x = 1; x < width; ++x) {
                if (pixel(x, y0) != marker) {
                    continue;
                }
                if (x - xp == 1) {
                    break;  // two adjacent markers end the row
                }
                RwUInt32 code = 0;
                const int got = nextCharacter(&code);
                if (got < 0) {
                    ok = Fail("an invalid UTF-8 sequence in the characters of page \"" + name + "\"");
                    break;
                }
                if (got == 0) {
                    break;
                }
                Rt2dFontChar *const glyph = builder.NewGlyph(code, nullptr);
                if (!glyph) {
                    ok = false;
                    break;
                }
                // With markers at x 0 and 13 and a cell of 19, u runs from 2.5 to 12.5 pixels and
                // v from 2.5 to 18.5. That is 10 by 16, which matches the advance of (13 - 3) /
                // (19 - 3) = 0.625.
                glyph->uL = (static_cast<RwReal>(xp) + 2.5f) / static_cast<RwReal>(width);
                glyph->vT = (static_cast<RwReal>(y0) + 2.5f) / static_cast<RwReal>(height);
                glyph->uR = (static_cast<RwReal>(x) - 0.5f) / static_cast<RwReal>(width);
                glyph->vB = (static_cast<RwReal>(y0 + cell) - 0.5f) / static_cast<RwReal>(height);
                glyph->advance = static_cast<RwReal>(x - xp - 3) / static_cast<RwReal>(cell - 3);
                glyph->page = static_cast<RwUInt8>(pageIndex);
                glyph->texture = page;
                // The right marker of this cell is the left marker of the next.
                xp = x;
            }
        }
        // Released before `ok` is looked at, so both outcomes free the copy.
        RwImageDestroy(image);
        if (!ok) {
            return false;
        }
        // Each page overwrites these, so the last page read sets the height and baseline for the
        // whole font.
        font->height = static_cast<RwReal>(cell - 3);
        font->baseline = static_cast<RwReal>(baseline) / font->height;
        font->intergap = 0.0f;
        // The line fetched here is the one the next pass takes as its page names.
        if (!lines.Next(&line)) {
            break;
        }
    }
    return builder.Finish();
}

// After one header line, each glyph is a character line followed by path commands between "begin"
// and "end". `wantCharacter` tells which of the two is expected, and only "end" switches back to
// characters.
bool ReadMetrics3(Rt2dFont *font, Lines &lines)
{
    font->type = rt2dFONTTYPEOUTLINE;
    font->height = 1.0f;
    font->baseline = 0.0f;
    font->intergap = 0.0f;
    font->renderer = Rt2dFontOutlineShow;
    Builder builder(font);
    std::string line;
    // Only whether this line is blank matters; a blank or missing one gives a font without glyphs.
    if (!lines.Next(&line) || line.empty() || line[0] == '\n') {
        return builder.Finish();
    }
    Rt2dFontChar *glyph = nullptr;
    Rt2dPath *path = nullptr;
    RwReal advance = 0.0f;
    bool wantCharacter = true;
    // Frees a path that no glyph owns yet. It is harmless when there is none, so every way out can
    // call it.
    auto cleanup = [&]() {
        if (path) {
            Rt2dPathDestroy(path);
            path = nullptr;
        }
    };
    while (lines.Next(&line)) {
        if (wantCharacter) {
            if (line.size() < 2) {
                continue;
            }
            // The character starts at the second byte; the first is skipped, whatever it is.
            size_t at = 1;
            RwUInt32 code = 0;
            if (!DecodeUtf8(line, &at, &code)) {
                cleanup();
                return Fail("an invalid UTF-8 sequence in a character line");
            }
            // Code 0 ends a string, so a glyph for it could never be drawn.
            if (code == 0) {
                continue;
            }
            glyph = builder.NewGlyph(code, nullptr);
            if (!glyph) {
                cleanup();
                return false;
            }
            advance = 0.0f;
            wantCharacter = false;
            continue;
        }
        // Fresh for each line, since a failed sscanf may have filled some of the numbers. The
        // space in a scan format also matches no space at all, hence the extra check of the word
        // with its blank. Words without numbers must stand alone on a line ending in LF.
        float a[6] = {};
        if (line == "begin\n") {
            // A second "begin" before "end" throws the unfinished path away and starts over.
            cleanup();
            path = Rt2dPathCreate();
            if (!path) {
                return Fail("no memory for a glyph path");
            }
        } else if (line == "end\n") {
            // An "end" without a "begin" is accepted: the glyph gets no path and an advance of 0,
            // like a blank.
            if (path) {
                Rt2dPathRemoveSinglePoints(path);
                Rt2dPathUnlock(path);
            }
            // The glyph array may have moved since the glyph was made; it is the last one.
            glyph = static_cast<Rt2dFontChar *>(
                RwGrowableArrayGetEntry(font->glyphs, RwGrowableArrayGetNumEntries(font->glyphs) - 1));
            glyph->path = path;
            glyph->advance = advance;
            // The glyph owns the path now; clearing the pointer keeps `cleanup` from destroying it
            // a second time.
            path = nullptr;
            wantCharacter = true;
        } else if (!path) {
            continue;  // lines before "begin" say nothing
        } else if (std::sscanf(line.c_str(), "moveto %f %f", &a[0], &a[1]) == 2 && line.compare(0, 7, "moveto ") == 0) {
            Rt2dPathMoveto(path, a[0], a[1]);
            // The advance follows the pen, so a closing "moveto 0.6 0" makes the glyph 0.6 wide
            // without drawing anything; "closepath" leaves the value alone.
            advance = a[0];
        } else if (std::sscanf(line.c_str(), "lineto %f %f", &a[0], &a[1]) == 2 && line.compare(0, 7, "lineto ") == 0) {
            Rt2dPathLineto(path, a[0], a[1]);
            advance = a[0];
        } else if (std::sscanf(line.c_str(), "curveto %f %f %f %f %f %f", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5]) ==
                       6 &&
                   line.compare(0, 8, "curveto ") == 0) {
            Rt2dPathCurveto(path, a[0], a[1], a[2], a[3], a[4], a[5]);
            advance = a[0];
        } else if (line == "closepath\n") {
            Rt2dPathClosepath(path);
        }
    }
    // When the lines stop before "end", the open path is freed and its glyph stays in the font
    // with no path and no advance.
    cleanup();
    return builder.Finish();
}

// The first line names the format; its reader fills the font. Null (the font destroyed) on
// any failure.
Rt2dFont *ReadMetrics(Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file)
{
    Rt2dFont *const font = Rt2dFontCreate();
    if (!font) {
        rt2dRefuse(rwERRORNOMEMORY, "font metrics: no font can be made (is the 2-D toolkit open?)");
        return nullptr;
    }
    Lines lines(buffers, file);
    std::string first;
    Rt2dFont *read = nullptr;
    if (!lines.Next(&first)) {
        Fail("the file is empty");
    } else if (first == "METRICS1\n") {
        read = Rt2dFontReadMetrics1(font, buffers, file);
    } else if (first == "METRICS2\n") {
        read = Rt2dFontReadMetrics2(font, buffers, file);
    } else if (first == "METRICS3\n") {
        read = Rt2dFontReadMetrics3(font, buffers, file);
    } else {
        Fail("the first line is not METRICS1, METRICS2 or METRICS3");
    }
    // The reader has already recorded the reason; the font goes with whatever glyphs and pages it
    // had gathered.
    if (!read) {
        Rt2dFontDestroy(font);
        return nullptr;
    }
    // The outline reader sets its own renderer, but the bitmap readers leave theirs to this line.
    if (font->type == rt2dFONTTYPEBITMAP) {
        font->renderer = Rt2dFontBitmapShow;
    }
    return font;
}

}  // namespace

// On failure the font is left partly filled and still belongs to the caller. On success its
// renderer is not set here, so a caller that does not come through ReadMetrics has to set it.
Rt2dFont *Rt2dFontReadMetrics1(Rt2dFont *font, Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file)
{
    Lines lines(buffers, file);
    return font && ReadMetrics1(font, lines) ? font : nullptr;
}

Rt2dFont *Rt2dFontReadMetrics2(Rt2dFont *font, Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file)
{
    Lines lines(buffers, file);
    return font && ReadMetrics2(font, lines) ? font : nullptr;
}

// Unlike the two bitmap readers, this one also sets the renderer.
Rt2dFont *Rt2dFontReadMetrics3(Rt2dFont *font, Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file)
{
    Lines lines(buffers, file);
    return font && ReadMetrics3(font, lines) ? font : nullptr;
}

// Tries the directories in order: with the path "a/;b/" and the name "x" it opens "a/x.met", or
// failing that "b/x.met". The caller must close the file.
RtFileSystemFile *Rt2dFontOpenMetricsFile(Rt2dFontMetricsBuffers *buffers, const RwChar *name)
{
    if (!buffers || !name) {
        return nullptr;
    }
    // Each directory of the font path (split at ';') ends with its own separator.
    const std::string path = Rt2dFontGetPath();
    size_t start = 0;
    // Equality is allowed so that an empty path, or the empty part after a final ';', still tries
    // the bare name. After the last part, start becomes size + 1 and the loop ends.
    while (start <= path.size()) {
        const size_t end = std::min(path.find(';', start), path.size());
        buffers->path = path.substr(start, end - start) + name + ".met";
        start = end + 1;
        if (RtFileSystemFile *const file = RtFileSystemFileOpen(buffers->path.c_str(), "rb")) {
            return file;
        }
    }
    // Leaves no trace of the last failed attempt: a non-empty path means a file was opened.
    buffers->path.clear();
    return nullptr;
}

Rt2dFont *Rt2dFontReadMetricsText(const RwChar *data, RwUInt32 size)
{
    rt2dClearError();
    Rt2dFontMetricsBuffers buffers;
    buffers.text = data;
    // Null data counts as empty text and fails like an empty file. The text is not copied, so it
    // must stay valid until the call returns.
    buffers.size = data ? size : 0;
    return ReadMetrics(&buffers, nullptr);
}

Rt2dFont *Rt2dFontReadMetricsFile(const RwChar *name)
{
    if (!name) {
        return nullptr;
    }
    // Clears any earlier message, so what Rt2dGetLastError gives afterwards concerns this read; a
    // null name returns above without touching it.
    rt2dClearError();
    Rt2dFontMetricsBuffers buffers;
    RtFileSystemFile *const file = Rt2dFontOpenMetricsFile(&buffers, name);
    if (!file) {
        Fail(std::string("no metrics file for the font \"") + name + "\" in the font path \"" + Rt2dFontGetPath() +
             "\"");
        return nullptr;
    }
    Rt2dFont *const font = ReadMetrics(&buffers, file);
    // Closed whether or not a font came out; the font does not need the file once its lines are
    // read.
    RtFileSystemFileClose(file);
    return font;
}
