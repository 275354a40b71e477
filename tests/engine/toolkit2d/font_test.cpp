// Fonts: the chunk, the name list, measuring, and the bitmap and outline renderers.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/engine/toolkit2d/toolkit_fixture.h"

using namespace toolkit_test;

namespace {

// Builds small fonts in memory, then writes and reads them as chunks, measures them, draws them
// and looks them up by name. AddGlyph keeps the glyph array in step with the two tables that lead
// from a code to a glyph: the character map below 128 and the range table above. Written and Read
// make the round trip, and tests change single fields between the two at known byte offsets.
// Drawing is judged by the batches the fixture collects, which pile up until a test clears them.
// Fonts from the helpers are listed and destroyed at tear-down.
class FontTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        brush = Rt2dBrushCreate();
        for (const char *name : {"page0", "page1"}) {
            RwRaster *const r = RwRasterCreate(64, 64, 0, rwRASTERTYPETEXTURE);
            RwTexture *const texture = RwTextureCreate(r);
            RwTextureSetName(texture, name);
            // A chunk stores its pages by name, so the textures must be in this dictionary for a
            // font to be read back.
            RwTexDictionaryAddTexture(Rt2dFontTexDictionaryGet(), texture);
            textures.push_back(texture);
        }
    }
    // The listed fonts go first, while the toolkit they were made with is still open.
    void TearDown() override
    {
        for (Rt2dFont *font : fonts) {
            Rt2dFontDestroy(font);
        }
        Rt2dBrushDestroy(brush);
        ToolkitTest::TearDown();
    }
    // Appends a glyph and enters its index in the table its code belongs to. The pointer returned
    // leads into a growable array, so finish with it before adding another glyph, as OutlineFont
    // does.
    Rt2dFontChar *AddGlyph(Rt2dFont *font, RwUInt32 code, RwReal advance, RwUInt8 page = 0)
    {
        const RwInt32 index = font->glyphCount;
        // The texture rectangle depends on the page: uL is 0 on page 0 and 0.125 on page 1, so a
        // glyph read back from the wrong page shows.
        auto *const glyph = static_cast<Rt2dFontChar *>(RwGrowableArrayGetNewEntry(font->glyphs, 0));
        *glyph = Rt2dFontChar{advance, nullptr, 0.125f * page, 0.25f, 0.125f * page + 0.1f, 0.5f, nullptr, page};
        if (font->type == rt2dFONTTYPEBITMAP) {
            glyph->texture = font->pages[page];
        }
        ++font->glyphCount;
        if (code < 128) {
            font->charMap[code] = static_cast<RwInt16>(index);
        } else {
            // One range entry per code from the first wide code on.
            if (!font->rangeTable) {
                font->firstCode = static_cast<RwInt32>(code);
            }
            // The slot is the distance from the first wide code, so wide codes have to be added
            // with the lowest first; a lower one later would give a negative slot. With 0x20AC
            // first, 0x20AD takes slot 1.
            const RwInt32 slot = static_cast<RwInt32>(code) - font->firstCode;
            if (slot >= font->rangeCount) {
                // Two bytes for each 16-bit entry.
                font->rangeTable = static_cast<RwInt16 *>(RwRealloc(font->rangeTable, 2 * (slot + 1), 0));
                // Codes skipped on the way get -1, which means no glyph. The new slot is among
                // them until its index is stored below.
                for (RwInt32 i = font->rangeCount; i <= slot; ++i) {
                    font->rangeTable[i] = -1;
                }
                font->rangeCount = slot + 1;
            }
            font->rangeTable[slot] = static_cast<RwInt16>(index);
            // From here on the font takes its strings as 16-bit codes. Tests that pass ordinary
            // text clear this flag first.
            font->flags |= rt2dFONTWIDE;
        }
        return glyph;
    }
    // A bitmap font on the two pages: 'A' (0.5), 'B' (0.25, page 1), ' ' (0.25), 0x20AC (0.75).
    Rt2dFont *BitmapFont()
    {
        Rt2dFont *const font = Rt2dFontCreate();
        // Listed at once, so that the font is destroyed even if the test stops early.
        fonts.push_back(font);
        font->type = rt2dFONTTYPEBITMAP;
        font->height = 24.0f;
        font->baseline = 0.25f;
        for (int i = 0; i < 2; ++i) {
            // The font gives up its pages when destroyed, so it takes references of its own and
            // the dictionary's textures stay.
            font->pages[i] = RwTextureAddRef(textures[i]);
        }
        AddGlyph(font, 'A', 0.5f);
        AddGlyph(font, 'B', 0.25f, 1);
        AddGlyph(font, ' ', 0.25f);
        AddGlyph(font, 0x20AC, 0.75f);
        return font;
    }
    Rt2dFont *OutlineFont()
    {
        Rt2dFont *const font = Rt2dFontCreate();
        fonts.push_back(font);
        font->renderer = Rt2dFontOutlineShow;
        Rt2dFontChar *const glyph = AddGlyph(font, 'I', 0.4f);
        glyph->path = Rt2dPathCreate();
        Rt2dPathMoveto(glyph->path, 0.1f, 0.0f);
        Rt2dPathLineto(glyph->path, 0.1f, 1.0f);
        // Left unlocked, as the metrics reader also leaves its glyph paths.
        Rt2dPathUnlock(glyph->path);
        AddGlyph(font, ' ', 0.3f);
        return font;
    }
    // The result starts with the 12-byte chunk header, so a field at offset n of the body is at 12
    // + n here.
    std::vector<RwUInt8> Written(Rt2dFont *font)
    {
        return engine_test::WrittenBytes([&](RwStream *s) { ASSERT_NE(Rt2dFontStreamWrite(font, s), nullptr); });
    }
    // Takes the bytes by value because the stream reads straight from this memory, which has to
    // last until it is closed. A refusal gives null and is not listed.
    Rt2dFont *Read(std::vector<RwUInt8> bytes)
    {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwUInt32 length = 0;
        Rt2dFont *font = nullptr;
        // Finding the chunk leaves the stream just past its header, where the font reader expects
        // it.
        if (RwStreamFindChunk(stream, rt2dID_FONT, &length, nullptr)) {
            font = Rt2dFontStreamRead(stream);
        } else {
            RwStreamSkip(stream, 12);
            font = Rt2dFontStreamRead(stream);
        }
        RwStreamClose(stream, nullptr);
        if (font) {
            fonts.push_back(font);
        }
        return font;
    }
    Rt2dBrush *brush = nullptr;
    std::vector<RwTexture *> textures;
    std::vector<Rt2dFont *> fonts;
};

TEST_F(FontTest, BitmapChunkRoundTrip)
{
    Rt2dFont *const font = BitmapFont();
    const std::vector<RwUInt8> bytes = Written(font);
    EXPECT_EQ(bytes.size(), 12u + Rt2dFontStreamGetSize(font));
    // 292 bytes of fixed fields and character map, 2 for the one range entry, 21 for each of the
    // four glyphs, 4 for the page count and 32 for each of the two page names: 446 in all.
    EXPECT_EQ(Rt2dFontStreamGetSize(font), 292u + 2u * 1 + 21u * 4 + 4 + 32u * 2);
    EXPECT_EQ(rwRecordGetUInt32(bytes.data() + 12), rt2dFONTSTAMP);
    Rt2dFont *const read = Read(bytes);
    ASSERT_NE(read, nullptr) << Rt2dGetLastError();
    EXPECT_EQ(read->type, rt2dFONTTYPEBITMAP);
    EXPECT_FLOAT_EQ(read->height, 24.0f);
    EXPECT_FLOAT_EQ(read->baseline, 0.25f);
    EXPECT_EQ(read->glyphCount, 4);
    EXPECT_EQ(read->firstCode, 0x20AC);
    EXPECT_EQ(read->rangeCount, 1);
    // The names lead back to the very textures the font was written with.
    EXPECT_EQ(read->pages[0], textures[0]);
    EXPECT_EQ(read->pages[1], textures[1]);
    const Rt2dFontChar *const b = Rt2dFontGetGlyph(read, 'B');
    ASSERT_NE(b, nullptr);
    // The chunk holds a page index and no pointer; the reader sets the texture from it.
    EXPECT_EQ(b->texture, textures[1]);
    EXPECT_FLOAT_EQ(b->advance, 0.25f);
    EXPECT_FLOAT_EQ(b->uL, 0.125f);
    EXPECT_EQ(Rt2dFontGetGlyph(read, 'C'), nullptr);
    EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(read, 0x20AC)->advance, 0.75f);
    // One past the single range entry: the lookup has to stop at the end of the table.
    EXPECT_EQ(Rt2dFontGetGlyph(read, 0x20AD), nullptr);
    RwInt32 codes[8];
    EXPECT_EQ(Rt2dFontGetCodes(read, codes), 4);
    // Codes from the character map come first, here those of ' ', 'A' and 'B', and then those of
    // the range.
    EXPECT_EQ(codes[3], 0x20AC);
}

TEST_F(FontTest, OutlineChunkRoundTripKeepsGlyphPaths)
{
    Rt2dFont *const font = OutlineFont();
    const std::vector<RwUInt8> bytes = Written(font);
    EXPECT_EQ(bytes.size(), 12u + Rt2dFontStreamGetSize(font));
    Rt2dFont *const read = Read(bytes);
    ASSERT_NE(read, nullptr) << Rt2dGetLastError();
    EXPECT_EQ(read->renderer, Rt2dFontOutlineShow);
    const Rt2dFontChar *const glyph = Rt2dFontGetGlyph(read, 'I');
    ASSERT_NE(glyph->path, nullptr);
    RwInt32 count = 0;
    Rt2dSubPathGetPoints(glyph->path, &count);
    EXPECT_EQ(count, 2);
    // A glyph without an outline must come back without one, not with an empty path.
    EXPECT_EQ(Rt2dFontGetGlyph(read, ' ')->path, nullptr);
}

TEST_F(FontTest, HostileChunksAreRefusedWithAReason)
{
    const std::vector<RwUInt8> good = Written(BitmapFont());
    // Offsets within the body (after the 12-byte header).
    struct Case {
        const char *what;
        size_t offset;
        RwUInt32 value;
        int bytes;  // 4 or 2 (or 1)
        const char *reason;
    };
    // The body begins with 36 bytes of fields; then come the range table and the character map of
    // 128 two-byte entries, 256 bytes. Hence 36 + 256 = 292, and the one range entry moves the map
    // and the glyphs up by 2.
    const size_t glyphs = 12 + 292 + 2;  // body + header + range table (1 entry)
    // A glyph is four floats of texture rectangle, the advance at byte 16 and the page at byte 20.
    // With four glyphs the valid indices are 0 to 3, so 4 is the first bad one; with two pages,
    // page 2 is. The bit patterns 0x7FC00000, 0x7F800000 and 0xFF800000 are a NaN, infinity and
    // minus infinity. The last case turns the name "page0" into "xage0", which no loaded texture
    // has.
    const Case cases[] = {
        {"an old stamp", 12, 0x00037002, 4, "version stamp 0x00037002"},
        {"a negative glyph count", 12 + 28, 0xFFFFFFFF, 4, "glyph count"},
        {"a huge glyph count", 12 + 28, 0x7FFFFFFF, 4, "glyph count"},
        {"a range count beyond the stream", 12 + 32, 100000, 4, "range count"},
        {"a range entry past the glyphs", 12 + 36, 7, 2, "range entry 0"},
        {"a character map entry past the glyphs", 12 + 38 + 2 * 'A', 4, 2, "character map entry 65"},
        {"a page index past the pages", glyphs + 20, 2, 1, "is on page 2 of 2"},
        {"a rectangle of no finite number", glyphs + 0, 0x7FC00000, 4, "not a finite number"},
        {"an infinite advance", glyphs + 16, 0x7F800000, 4, "not a finite number"},
        {"an infinite height", 12 + 8, 0xFF800000, 4, "height or baseline"},
        {"five pages", glyphs + 21 * 4, 5, 4, "page count 5"},
        {"a page texture that is not loaded", glyphs + 21 * 4 + 4, 'x', 1, "not loaded"},
    };
    for (const Case &c : cases) {
        // Each case starts from the good bytes again, so the one changed field is what the reader
        // refuses.
        std::vector<RwUInt8> bytes = good;
        if (c.bytes == 4) {
            rwRecordPutUInt32(bytes.data() + c.offset, c.value);
        } else if (c.bytes == 2) {
            rwRecordPutUInt16(bytes.data() + c.offset, static_cast<RwUInt16>(c.value));
        } else {
            bytes[c.offset] = static_cast<RwUInt8>(c.value);
        }
        EXPECT_EQ(Read(bytes), nullptr) << c.what;
        EXPECT_NE(std::string(Rt2dGetLastError()).find(c.reason), std::string::npos)
            << c.what << ": " << Rt2dGetLastError();
    }
    // The cuts fall in the leading fields, in the character map, in the second glyph (which starts
    // at byte 327) and one byte before the end of the last page name.
    for (size_t cut : {size_t(20), size_t(200), size_t(340), good.size() - 1}) {
        std::vector<RwUInt8> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(Read(bytes), nullptr) << cut;
    }
}

// Whatever the reader can take without reaching past a table is read as it stands: codes with a
// negative map entry have no glyph, a range may lie anywhere in the 32-bit codes, texture
// coordinates may lie off the page (the texture's addressing repeats or clamps it), an advance
// may be any number, and the tags around an outline glyph are read past (a 5 after its advance
// announces its path).
TEST_F(FontTest, ChunksThatReachNothingOutOfRangeAreReadAsTheyStand)
{
    const std::vector<RwUInt8> bitmap = Written(BitmapFont());
    const size_t glyphs = 12 + 292 + 2;
    struct Edit {
        size_t offset;
        RwUInt32 value;
        int bytes;
    };
    struct Case {
        const char *what;
        std::vector<Edit> edits;
        std::function<void(const Rt2dFont *)> check;
    };
    // Values are the stored bits: 0xFFFB and 0xFFFE are -5 and -2 as signed 16-bit numbers,
    // 0xFFFFFF00 is -256 as a signed 32-bit one, and 0x40000000, 0xBF800000 and 0x49F42400 are the
    // floats 2, -1 and 2000000. Body offset 24 holds the first wide code; changing it moves the
    // whole range, so the glyph of 0x20AC answers to the new code.
    const Case cases[] = {
        {"a map entry of -5", {{12 + 36 + 2 + 2 * 'A', 0xFFFB, 2}},
         [](const Rt2dFont *f) { EXPECT_EQ(Rt2dFontGetGlyph(f, 'A'), nullptr); }},
        {"a range entry of -2", {{12 + 36, 0xFFFE, 2}},
         [](const Rt2dFont *f) { EXPECT_EQ(Rt2dFontGetGlyph(f, 0x20AC), nullptr); }},
        {"a range past 16-bit codes", {{12 + 24, 0x10000, 4}},
         [](const Rt2dFont *f) { EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(f, 0x10000)->advance, 0.75f); }},
        {"a range of negative codes", {{12 + 24, 0xFFFFFF00u, 4}},
         [](const Rt2dFont *f) {
             RwInt32 codes[8];
             ASSERT_EQ(Rt2dFontGetCodes(f, codes), 4);
             EXPECT_EQ(codes[3], -256);
         }},
        {"texture coordinates off the page", {{glyphs + 0, 0x40000000, 4}, {glyphs + 4, 0xBF800000u, 4}},
         [](const Rt2dFont *f) {
             EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(f, 'A')->uL, 2.0f);
             EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(f, 'A')->vT, -1.0f);
         }},
        {"a negative advance", {{glyphs + 16, 0xBF800000u, 4}},
         [](const Rt2dFont *f) { EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(f, 'A')->advance, -1.0f); }},
        {"an advance of two million", {{glyphs + 16, 0x49F42400u, 4}},
         [](const Rt2dFont *f) { EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(f, 'A')->advance, 2.0e6f); }},
    };
    for (const Case &c : cases) {
        std::vector<RwUInt8> bytes = bitmap;
        for (const Edit &e : c.edits) {
            if (e.bytes == 4) {
                rwRecordPutUInt32(bytes.data() + e.offset, e.value);
            } else {
                rwRecordPutUInt16(bytes.data() + e.offset, static_cast<RwUInt16>(e.value));
            }
        }
        const Rt2dFont *const read = Read(bytes);
        // A refusal would be the error here, so the message names the case and the reader's reason
        // before the check looks at the font.
        ASSERT_NE(read, nullptr) << c.what << ": " << Rt2dGetLastError();
        c.check(read);
    }

    // An outline font of 'I' (with a path) and ' ' (without): the tags of the second glyph, the
    // last 16 bytes, are its opening tag, advance, the tag after it and its closing tag.
    const std::vector<RwUInt8> outline = Written(OutlineFont());
    const size_t space = outline.size() - 16;
    // Offset 4 is left out because it holds the advance, which is data and is checked below. 7
    // stands for a value other than the 5 that announces a path.
    for (const size_t tag : {space, space + 8, space + 12}) {
        std::vector<RwUInt8> bytes = outline;
        rwRecordPutUInt32(bytes.data() + tag, 7);
        const Rt2dFont *const read = Read(bytes);
        ASSERT_NE(read, nullptr) << "tag at " << tag << ": " << Rt2dGetLastError();
        EXPECT_NE(Rt2dFontGetGlyph(read, 'I')->path, nullptr);
        EXPECT_EQ(Rt2dFontGetGlyph(read, ' ')->path, nullptr);
        EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(read, ' ')->advance, 0.3f);
    }
    // The first glyph's opening tag is no condition for its path.
    std::vector<RwUInt8> bytes = outline;
    // An outline font without wide codes has no range table, so its first glyph starts right after
    // the 292 bytes.
    rwRecordPutUInt32(bytes.data() + 12 + 292, 9);
    const Rt2dFont *const read = Read(bytes);
    ASSERT_NE(read, nullptr) << Rt2dGetLastError();
    EXPECT_NE(Rt2dFontGetGlyph(read, 'I')->path, nullptr);
}

// A range whose last code would not be a 32-bit number is refused: the font's codes are told as
// such numbers.
TEST_F(FontTest, ARangeRunningPastTheLargest32BitCodeIsRefused)
{
    Rt2dFont *const font = BitmapFont();
    // A second wide code next to the first makes the range two entries long, which the limits
    // below depend on.
    AddGlyph(font, 0x20AD, 0.5f);
    std::vector<RwUInt8> bytes = Written(font);
    ASSERT_EQ(rwRecordGetUInt32(bytes.data() + 12 + 32), 2u);
    // With two entries the last code is 0x7FFFFFFE + 1 = 0x7FFFFFFF, the largest signed 32-bit
    // number, so this is still read. One higher and the last code would overflow.
    rwRecordPutUInt32(bytes.data() + 12 + 24, 0x7FFFFFFE);
    ASSERT_NE(Read(bytes), nullptr) << Rt2dGetLastError();
    rwRecordPutUInt32(bytes.data() + 12 + 24, 0x7FFFFFFF);
    EXPECT_EQ(Read(bytes), nullptr);
    EXPECT_NE(std::string(Rt2dGetLastError()).find("not 32-bit numbers"), std::string::npos) << Rt2dGetLastError();
}

TEST_F(FontTest, AFontReadHasNoIntergapWhateverTheChunkHolds)
{
    Rt2dFont *const font = BitmapFont();
    // Without this the bytes of "AA" would be taken together as one 16-bit code.
    font->flags &= ~rt2dFONTWIDE;
    Rt2dFontSetIntergap(font, 0.125f);
    const std::vector<RwUInt8> bytes = Written(font);
    // The writer does store the gap, so the zero found after reading is the reader's doing.
    EXPECT_FLOAT_EQ(rwRecordGetReal(bytes.data() + 12 + 16), 0.125f);
    Rt2dFont *const read = Read(bytes);
    ASSERT_NE(read, nullptr) << Rt2dGetLastError();
    EXPECT_EQ(read->intergap, 0.0f);
    // Two advances of 0.5 make 1.0. A gap of 0.125 counted after each glyph would make it 1.25.
    EXPECT_FLOAT_EQ(Rt2dFontGetStringWidth(read, "AA", 1.0f), 1.0f);
    // A gap not even a number is dropped all the same.
    std::vector<RwUInt8> nan = bytes;
    rwRecordPutUInt32(nan.data() + 12 + 16, 0x7FC00000);
    Rt2dFont *const again = Read(nan);
    ASSERT_NE(again, nullptr) << Rt2dGetLastError();
    EXPECT_EQ(again->intergap, 0.0f);
}

// The page count written is that of the filled slots, and the names are those of the first
// slots: an empty one among them is written as a name of zeros.
TEST_F(FontTest, AnEmptyPageSlotAmongTheFirstIsWrittenAsANameOfZeros)
{
    Rt2dFont *const font = BitmapFont();
    // Gives back the reference BitmapFont took before the slot is emptied; the texture itself
    // stays in the dictionary.
    RwTextureDestroy(font->pages[0]);
    font->pages[0] = nullptr;
    const std::vector<RwUInt8> bytes = Written(font);
    ASSERT_EQ(bytes.size(), 12u + Rt2dFontStreamGetSize(font));
    // Slot 1 is the one filled slot, so the chunk ends with a count of 1 and a single 32-byte
    // name. That name is the one of slot 0, the empty slot, and not "page1".
    const size_t pages = bytes.size() - 4 - 32;
    EXPECT_EQ(rwRecordGetUInt32(bytes.data() + pages), 1u);
    EXPECT_EQ(std::vector<RwUInt8>(bytes.begin() + static_cast<long>(pages) + 4, bytes.end()),
              std::vector<RwUInt8>(32, 0));
}

TEST_F(FontTest, WidthsSumAdvancesAndGaps)
{
    Rt2dFont *const font = BitmapFont();
    font->flags &= ~rt2dFONTWIDE;
    // The advances add up to 1.5 font units, and the height of 2 scales them to 3.
    EXPECT_FLOAT_EQ(Rt2dFontGetStringWidth(font, "AB A", 2.0f), 2.0f * (0.5f + 0.25f + 0.25f + 0.5f));
    Rt2dFontSetIntergap(font, 0.1f);
    RwReal width = 0;
    RwInt32 count = 0;
    Rt2dFontMeasureString(font, "AzB", &width, &count);  // 'z' has no glyph
    EXPECT_EQ(count, 2);
    // The missing 'z' adds neither width nor gap. The two glyphs found bring one gap each, the
    // last one included: 0.75 + 0.2.
    EXPECT_FLOAT_EQ(width, 0.5f + 0.25f + 0.2f);
}

TEST_F(FontTest, WideStringOfOneCodeDrawsOneGlyph)
{
    Rt2dFont *const font = BitmapFont();
    ASSERT_TRUE(Rt2dFontIsWide(font));
    // Codes are two bytes with the low one first, and a zero code ends the string: this is 0x0041
    // and the end.
    const char text[] = {0x41, 0x00, 0x00, 0x00};
    RwV2d anchor = {0, 0};
    ASSERT_NE(Rt2dFontShow(font, text, 1.0f, &anchor, brush), nullptr);
    ASSERT_EQ(Batches().size(), 1u);
    EXPECT_EQ(Batches()[0].primType, rwPRIMTYPETRILIST);
    // A glyph is a quad of two triangles, so six indices.
    EXPECT_EQ(Batches()[0].indices.size(), 6u);
    // The bytes AC 20 make 0x20AC and 41 00 make 'A'.
    const char euro[] = {static_cast<char>(0xAC), 0x20, 0x41, 0x00, 0x00, 0x00};
    // Showing bitmap text moves the anchor, so it is set back before the next measurement.
    anchor = {0, 0};
    Rt2dFontShow(font, euro, 2.0f, &anchor, brush);
    EXPECT_FLOAT_EQ(anchor.x, 2.0f * (0.75f + 0.5f));
}

TEST_F(FontTest, BitmapShowAdvancesTheAnchorAndBatchesByPage)
{
    Rt2dFont *const font = BitmapFont();
    font->flags &= ~rt2dFONTWIDE;
    RwV2d anchor = {10.0f, 5.0f};
    Rt2dFontShow(font, "AABA", 4.0f, &anchor, brush);
    // The advances of A, A, B and A add up to 1.75, times the height of 4 is 7, and the anchor
    // ends at x = 17.
    EXPECT_FLOAT_EQ(anchor.x, 10.0f + 4.0f * 1.75f);
    // Page 0, page 1, page 0: three batches.
    ASSERT_EQ(Batches().size(), 3u);
    // Neighbouring glyphs on the same page share a batch: two quads of six indices for the leading
    // "AA".
    EXPECT_EQ(Batches()[0].indices.size(), 12u);
    const std::vector<RwImmediate3DVertex> &v = Batches()[0].vertices;
    // Quad of the first glyph: (0,0) (0,1) (adv,0) (adv,1) in font units, uv from the glyph.
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[1].y, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 0.5f);
    // y runs up the glyph while v runs down the page, so the vertex at y = 0 has the larger v.
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    EXPECT_FLOAT_EQ(v[1].v, 0.25f);
    // The glyph cell's baseline sits on the anchor: (0, baseline) maps to the anchor.
    const RwV3d onBaseline = Through(&Batches()[0].matrix, 0.0f, 0.25f);
    const RwV3d anchorPoint = Through(Rt2dDeviceGetTransform(), 10.0f, 5.0f);
    EXPECT_NEAR(onBaseline.x, anchorPoint.x, 1e-5f);
    EXPECT_NEAR(onBaseline.y, anchorPoint.y, 1e-5f);
    // The renderer must take its own transforms off the stack again.
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);
}

// Text is carried with its texture coordinates and without clipping, whatever transform flags
// the device holds for shapes.
TEST_F(FontTest, TextBatchesCarryTextureCoordinatesWithoutClipping)
{
    Rt2dFont *const font = BitmapFont();
    font->flags &= ~rt2dFONTWIDE;
    for (const RwUInt32 deviceFlags : {0u, 1u, 2u}) {
        Rt2dDeviceSetTransformFlags(deviceFlags);
        // Batches of the round before would otherwise be checked again.
        Batches().clear();
        RwV2d anchor = {0, 0};
        Rt2dFontShow(font, "AB", 1.0f, &anchor, brush);
        ASSERT_FALSE(Batches().empty());
        for (const Batch &batch : Batches()) {
            // The mask includes the opaque flag although the expected value does not, so the check
            // also fails if text is sent as opaque.
            EXPECT_EQ(batch.flags & (rwIM3DVERTEXUV | rwIM3DALLOPAQUE | rwIM3DNOCLIP), rwIM3DVERTEXUV | rwIM3DNOCLIP)
                << deviceFlags;
        }
    }
}

TEST_F(FontTest, SixtyFiveGlyphsOfOnePageNeedTwoBatches)
{
    Rt2dFont *const font = BitmapFont();
    font->flags &= ~rt2dFONTWIDE;
    // One glyph more than a batch holds, to make the split happen at its edge.
    const std::string text(65, 'A');
    RwV2d anchor = {0, 0};
    Rt2dFontShow(font, text.c_str(), 1.0f, &anchor, brush);
    // A batch holds as many quads as the index table: 64.
    ASSERT_EQ(Batches().size(), 2u);
    // 64 quads of 6 indices make 384, so the last is number 383. It belongs to quad 63, whose
    // vertices are 252 to 255, and must be 253.
    EXPECT_EQ(Batches()[0].indices.size(), 64u * 6);
    EXPECT_EQ(Batches()[0].vertices.size(), 64u * 4);
    EXPECT_EQ(Batches()[1].indices.size(), 1u * 6);
    // The last quad of the full batch uses the table's last indices.
    EXPECT_EQ(Batches()[0].indices[383], 4 * 63 + 1);
}

TEST_F(FontTest, OutlineShowStrokesAndLeavesTheAnchor)
{
    Rt2dFont *const font = OutlineFont();
    RwV2d anchor = {1.0f, 1.0f};
    Rt2dFontShow(font, "I I", 1.0f, &anchor, brush);
    // The space has no path and draws nothing, so there is one batch for each 'I'.
    EXPECT_EQ(Batches().size(), 2u);
    // Unlike the bitmap renderer, the outline renderer does not move the caller's anchor.
    EXPECT_FLOAT_EQ(anchor.x, 1.0f);
}

TEST_F(FontTest, FlowBreaksAtTheSpaceAndAlignsRight)
{
    Rt2dFont *const font = BitmapFont();
    font->flags &= ~rt2dFONTWIDE;
    // An array and not a literal, because the flow writes into the text to cut it into lines and
    // then puts it back.
    char text[] = "AA AB";
    // One word wide: 1.0 font units at height 1.
    const Rt2dBBox box = {0.0f, 0.0f, 1.0f, 3.0f};
    ASSERT_NE(Rt2dFontFlow(font, text, 1.0f, &box, rt2dJUSTIFYLEFT, brush), nullptr);
    EXPECT_STREQ(text, "AA AB");      // restored after the cut
    ASSERT_EQ(Batches().size(), 3u);  // "AA", then "A" and "B" on their pages
    const RwMatrix &first = Batches()[0].matrix;
    const RwMatrix &second = Batches()[1].matrix;
    // The second line is one height lower.
    const RwV3d a = Through(&first, 0, 0), b = Through(&second, 0, 0);
    const RwV3d down = Through(Rt2dDeviceGetTransform(), 0, 2), up = Through(Rt2dDeviceGetTransform(), 0, 1);
    EXPECT_NEAR(a.y - b.y, down.y - up.y, 1e-5f);
    Batches().clear();
    char text2[] = "A AB";
    // The whole text would be 1.5 wide in a box of 1, so the line breaks at the space. Without it
    // "A" measures 0.5, which puts its start at 1 - 0.5.
    ASSERT_NE(Rt2dFontFlow(font, text2, 1.0f, &box, rt2dJUSTIFYRIGHT, brush), nullptr);
    // "A" (0.5 wide) ends at the right edge: it starts at 0.5.
    const RwV3d start = Through(&Batches()[0].matrix, 0, 0.25f);
    const RwV3d expected = Through(Rt2dDeviceGetTransform(), 0.5f, 2.0f);
    EXPECT_NEAR(start.x, expected.x, 1e-5f);
}

TEST_F(FontTest, FlowOfAWordWiderThanTheBoxFails)
{
    Rt2dFont *const font = BitmapFont();
    font->flags &= ~rt2dFONTWIDE;
    char text[] = "AAAAAA";
    const Rt2dBBox box = {0.0f, 0.0f, 1.0f, 3.0f};
    // Six glyphs of 0.5 are 3 wide in a box of 1, and there is no space to break at.
    EXPECT_EQ(Rt2dFontFlow(font, text, 1.0f, &box, rt2dJUSTIFYLEFT, brush), nullptr);
    // A line height too small to move a line this far from the origin: the flow gives up.
    const Rt2dBBox tiny = {0.0f, 1.0e9f, 1.0e-3f, 1.0f};
    // Near 1.0e9 neighbouring floats are 64 apart, so taking 0.001 off y leaves it unchanged. A
    // loop that waits for y to reach the bottom of the box would never end.
    EXPECT_EQ(Rt2dFontFlow(font, text, 1.0e-3f, &tiny, rt2dJUSTIFYLEFT, brush), nullptr);
}

// Keeps the font the callback made, so the test can tell that the entry holds that very font.
Rt2dFont *madeByCallBack = nullptr;
// Takes the place of the file reader. Null for any name but "known" stands for a font that cannot
// be read.
Rt2dFont *CallBack(const RwChar *name)
{
    if (std::strcmp(name, "known") != 0) {
        return nullptr;
    }
    madeByCallBack = Rt2dFontCreate();
    return madeByCallBack;
}

TEST_F(FontTest, NameListFindsTheNewestAndReadsThroughTheCallBack)
{
    Rt2dFont *const a = Rt2dFontCreate();
    Rt2dFont *const b = Rt2dFontCreate();
    Rt2dFontRegister(a, "cobble48");
    // The same name may be registered twice: the newer font hides the older, which is found again
    // once the newer is taken off.
    Rt2dFontRegister(b, "cobble48");
    EXPECT_EQ(Rt2dFontFind("cobble48"), b);
    // Names are compared with regard to case.
    EXPECT_EQ(Rt2dFontFind("Cobble48"), nullptr);
    EXPECT_EQ(Rt2dFontUnregister(b), b);
    EXPECT_EQ(Rt2dFontFind("cobble48"), a);
    // Already off the list, so there is nothing to return.
    EXPECT_EQ(Rt2dFontUnregister(b), nullptr);
    // Taking a font off the list does not destroy it, and the toolkit no longer will at closing.
    // The first font stays registered and is left to it.
    Rt2dFontDestroy(b);

    Rt2dFontSetReadCallBack(CallBack);
    RwImageSetPath("images/");
    Rt2dFontNameEntry *const entry = Rt2dFontRead("known");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->font, madeByCallBack);
    // The second read finds the name in the list and returns the same entry instead of making
    // another font.
    EXPECT_EQ(Rt2dFontRead("known"), entry);
    EXPECT_EQ(Rt2dFontRead("unknown"), nullptr);
    EXPECT_STREQ(RwImageGetPath(), "images/");
    // Registered fonts are destroyed when the toolkit closes.
}

// A reader that leaves the image path changed, as one that loads its pages from a directory of its
// own might.
Rt2dFont *ChangingTheImagePath(const RwChar *)
{
    RwImageSetPath("fonts/pages/");
    return Rt2dFontCreate();
}

// The reader may change the image path: the caller's comes back whole, however long.
TEST_F(FontTest, ReadingAFontByNameGivesBackAnImagePathOfAnyLength)
{
    Rt2dFontSetReadCallBack(ChangingTheImagePath);
    std::string path;
    // Numbered folders make a path of at least 300 characters with no two parts alike, so a copy
    // cut short in a fixed buffer would show.
    for (int i = 0; path.size() < 300; ++i) {
        path += "folder" + std::to_string(i) + "/";
    }
    RwImageSetPath(path.c_str());
    ASSERT_NE(Rt2dFontRead("long"), nullptr);
    EXPECT_EQ(std::string(RwImageGetPath()), path);
}

}  // namespace

namespace {

// Records from the toolkit's freelists hold pointers: every one must be aligned for them.
TEST_F(FontTest, RecordsAreAlignedForTheirPointers)
{
    std::vector<Rt2dPath *> paths;
    std::vector<Rt2dFont *> made;
    // Records in a freelist lie one after another, so the first may be aligned while a later one
    // is not. Several of each are kept alive together to reach those too.
    for (int i = 0; i < 5; ++i) {
        paths.push_back(Rt2dPathCreate());
        made.push_back(Rt2dFontCreate());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(paths.back()) % alignof(Rt2dPath), 0u) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(made.back()) % alignof(Rt2dFont), 0u) << i;
        Rt2dFontRegister(made.back(), "aligned");
        // Reading a name already registered returns its list entry, which is how the test gets at
        // that record.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Rt2dFontRead("aligned")) % alignof(Rt2dFontNameEntry), 0u) << i;
        // Off the list again, so that the fonts are destroyed once, below, and not a second time
        // when the toolkit closes.
        Rt2dFontUnregister(made.back());
    }
    for (Rt2dPath *path : paths) {
        Rt2dPathDestroy(path);
    }
    for (Rt2dFont *font : made) {
        Rt2dFontDestroy(font);
    }
}

}  // namespace
