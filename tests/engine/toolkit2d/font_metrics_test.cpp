// Font metrics text files: the METRICS1 and METRICS3 examples and the refusals.
#include <string>

#include "engine/core/filesystem.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_font_metrics.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/engine/toolkit2d/toolkit_fixture.h"
#include "tests/support/scratch_drive.h"

#include <filesystem>
#include <fstream>

using namespace toolkit_test;

namespace {

// Reads font metrics from text in memory and from files on a scratch drive, and checks the glyph
// tables that result. A METRICS1 text names a texture page, which has to be found before its glyph
// boxes can become texture coordinates, so a page called "cobble" is put in the toolkit's font
// dictionary first. A METRICS3 text carries outlines and needs no page. Tests that read from
// memory go through Read, which holds one font at a time.
class MetricsTest : public ToolkitTest {
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The sides differ so that u, divided by 256, and v, divided by 128, cannot be swapped
        // unnoticed.
        RwRaster *const r = RwRasterCreate(256, 128, 0, rwRASTERTYPETEXTURE);
        RwTexture *const texture = RwTextureCreate(r);
        RwTextureSetName(texture, "cobble");
        RwTexDictionaryAddTexture(Rt2dFontTexDictionaryGet(), texture);
    }
    // The font goes before the base class takes down what it was made with.
    void TearDown() override
    {
        if (font) {
            Rt2dFontDestroy(font);
        }
        ToolkitTest::TearDown();
    }
    // Destroys the font of the call before, so glyph pointers taken from it end here. After a
    // refusal the member is null and there is nothing to destroy.
    Rt2dFont *Read(const std::string &text)
    {
        if (font) {
            Rt2dFontDestroy(font);
        }
        font = Rt2dFontReadMetricsText(text.data(), static_cast<RwUInt32>(text.size()));
        return font;
    }
    // Owned by the test. A font read by name must not be stored here, since the toolkit destroys
    // its registered fonts itself.
    Rt2dFont *font = nullptr;
};

TEST_F(MetricsTest, Metrics1WithAWideCode)
{
    // The third line is the baseline in pixels; a glyph line is code, left, top, right and bottom.
    // Codes may be decimal or hexadecimal.
    ASSERT_NE(Read("METRICS1\ncobble\n18\n65 0 0 16 24\n0x20AC 16 0 40 24\n"), nullptr) << Rt2dGetLastError();
    EXPECT_EQ(font->type, rt2dFONTTYPEBITMAP);
    EXPECT_NE(font->flags & rt2dFONTWIDE, 0u);
    EXPECT_EQ(font->charMap[65], 0);
    // Codes from 128 up go to the range table, which starts at the first such code; its single
    // entry holds glyph index 1.
    EXPECT_EQ(font->firstCode, 0x20AC);
    EXPECT_EQ(font->rangeCount, 1);
    EXPECT_EQ(font->rangeTable[0], 1);
    EXPECT_EQ(font->glyphCount, 2);
    EXPECT_FLOAT_EQ(font->height, 24.0f);
    EXPECT_FLOAT_EQ(font->baseline, 18.0f / 24.0f);
    const Rt2dFontChar *const a = Rt2dFontGetGlyph(font, 65);
    // Advances are in units of the glyph's height: 16 wide and 24 high gives 2/3.
    EXPECT_FLOAT_EQ(a->advance, 16.0f / 24.0f);
    // Texture coordinates point at pixel centres, so half a pixel is added before dividing: (0 +
    // 0.5) / 256 on the left, (24 + 0.5) / 128 at the bottom.
    EXPECT_FLOAT_EQ(a->uL, 0.5f / 256.0f);
    EXPECT_FLOAT_EQ(a->vB, 24.5f / 128.0f);
    EXPECT_NE(a->texture, nullptr);
    EXPECT_EQ(a->texture, font->pages[0]);
}

TEST_F(MetricsTest, Metrics1LineEndingsDoNotMatterAndOddLinesAreSkipped)
{
    ASSERT_NE(Read("METRICS1\r\ncobble\r\n18\r\n65 0 0 16 24\r\nnot a glyph\r\n66 16 0 28 24\r\n"), nullptr)
        << Rt2dGetLastError();
    EXPECT_EQ(font->glyphCount, 2);
    // The line that is no glyph takes up no index and does not end the reading: 66 directly
    // follows 65.
    EXPECT_EQ(font->charMap[66], 1);
    EXPECT_EQ(font->flags & rt2dFONTWIDE, 0u);
}

// A glyph box gives only texture coordinates and an advance: one past the page or with its
// corners reversed is read as written, and the last glyph line gives the font's height.
TEST_F(MetricsTest, Metrics1BoxesOffThePageOrReversedAreReadAsWritten)
{
    ASSERT_NE(Read("METRICS1\ncobble\n18\n65 -4 -2 300 24\n66 20 30 10 10\n"), nullptr) << Rt2dGetLastError();
    EXPECT_EQ(font->glyphCount, 2);
    const Rt2dFontChar *const off = Rt2dFontGetGlyph(font, 65);
    ASSERT_NE(off, nullptr);
    EXPECT_FLOAT_EQ(off->uL, -3.5f / 256.0f);
    EXPECT_FLOAT_EQ(off->vT, -1.5f / 128.0f);
    EXPECT_FLOAT_EQ(off->uR, 300.5f / 256.0f);
    EXPECT_FLOAT_EQ(off->vB, 24.5f / 128.0f);
    // The width is 300 + 4 = 304 and the height 24 + 2 = 26. Each advance uses the height of its
    // own line, not that of the font.
    EXPECT_FLOAT_EQ(off->advance, 304.0f / 26.0f);
    const Rt2dFontChar *const reversed = Rt2dFontGetGlyph(font, 66);
    ASSERT_NE(reversed, nullptr);
    EXPECT_FLOAT_EQ(reversed->uL, 20.5f / 256.0f);
    EXPECT_FLOAT_EQ(reversed->uR, 10.5f / 256.0f);
    EXPECT_FLOAT_EQ(reversed->vT, 30.5f / 128.0f);
    EXPECT_FLOAT_EQ(reversed->vB, 10.5f / 128.0f);
    // Width -10 over height -20: the two signs cancel.
    EXPECT_FLOAT_EQ(reversed->advance, 0.5f);
    EXPECT_FLOAT_EQ(font->height, -20.0f);
    EXPECT_FLOAT_EQ(font->baseline, 18.0f / -20.0f);
}

TEST_F(MetricsTest, Metrics1WithoutAPageHasNoGlyphs)
{
    // An empty page name is no error: the font is made, just without glyphs.
    ASSERT_NE(Read("METRICS1\n\n"), nullptr);
    EXPECT_EQ(font->glyphCount, 0);
}

TEST_F(MetricsTest, Metrics3GlyphAdvanceComesFromTheClosingMoveto)
{
    ASSERT_NE(Read("METRICS3\nan outline font\n.I\nbegin\nmoveto 0.1 0\nlineto 0.1 1\nlineto 0.2 1\n"
                   "closepath\nmoveto 0.6 0\nend\n"),
              nullptr)
        << Rt2dGetLastError();
    EXPECT_EQ(font->type, rt2dFONTTYPEOUTLINE);
    EXPECT_EQ(font->renderer, Rt2dFontOutlineShow);
    const Rt2dFontChar *const glyph = Rt2dFontGetGlyph(font, 'I');
    ASSERT_NE(glyph, nullptr);
    // The last moveto draws nothing; its x of 0.6 is the distance to the next glyph.
    EXPECT_FLOAT_EQ(glyph->advance, 0.6f);
    ASSERT_NE(glyph->path, nullptr);
    EXPECT_EQ(glyph->path->next, nullptr);  // the one-point sub-path is gone
    RwInt32 count = 0;
    Rt2dSubPathGetPoints(glyph->path, &count);
    // Three points were given, and closing the path adds the first one again.
    EXPECT_EQ(count, 4);
    EXPECT_FALSE(Rt2dPathIsLocked(glyph->path));
}

TEST_F(MetricsTest, RefusalsNameTheirReason)
{
    struct Case {
        const char *text;
        const char *reason;
    };
    // Several cases put a good glyph line before the bad one, so the refusal comes with a glyph
    // already read and the font must still be dropped. "No height" means top and bottom are equal,
    // which would make the advance a division by zero. 65536 is one more than the largest 16-bit
    // code, and a byte FF never occurs in UTF-8.
    const Case cases[] = {
        {"METRICS4\n", "first line"},
        {"", "empty"},
        {"METRICS1\nmissing\n18\n", "cannot be read"},
        {"METRICS1\ncobble\n18\n65 0 0 16 24\n65536 0 0 16 24\n", "beyond 16 bits"},
        {"METRICS1\ncobble\n18\n65 0 0 16 24\n-1 0 0 16 24\n", "negative"},
        {"METRICS1\ncobble\n18\n65 0 0 16 24\n66 0 10 16 10\n", "no height"},
        {"METRICS1\ncobble\n18\n65 0 10 0 10\n", "no height"},
        {"METRICS3\nx\n.\xFF\nbegin\nend\n", "UTF-8"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Read(c.text), nullptr) << c.text;
        // A key phrase is looked for, not the whole message, which leaves its other wording free.
        EXPECT_NE(std::string(Rt2dGetLastError()).find(c.reason), std::string::npos)
            << c.text << ": " << Rt2dGetLastError();
    }
}

TEST_F(MetricsTest, ReadByNameLooksThroughTheFontPath)
{
    // No file system holds the file: the read fails and names the path.
    EXPECT_EQ(Rt2dFontRead("nowhere"), nullptr);
    EXPECT_NE(std::string(Rt2dGetLastError()).find("fonts\\"), std::string::npos) << Rt2dGetLastError();
}

TEST_F(MetricsTest, ReadByNameTakesTheFirstDirectoryOfThePathThatHasTheFile)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    std::filesystem::create_directories(drive / "second");
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read. Binary mode keeps the line ends as written.
    std::ofstream(drive / "second" / "outline.met", std::ios::binary)
        << "METRICS3\nx\n.I\nbegin\nmoveto 0 0\nlineto 0 1\nmoveto 0.5 0\nend\n";
    // The first directory does not exist, so the search has to go on to the second. The reader
    // adds ".met" to the name.
    ASSERT_NE(Rt2dFontSetPath("T:\\first\\;T:\\second\\"), nullptr);
    // Set to a value of its own to show that reading a font leaves the caller's image path alone.
    RwImageSetPath("unchanged\\");
    Rt2dFontNameEntry *const entry = Rt2dFontRead("outline");
    ASSERT_NE(entry, nullptr) << Rt2dGetLastError();
    EXPECT_FLOAT_EQ(Rt2dFontGetGlyph(entry->font, 'I')->advance, 0.5f);
    EXPECT_EQ(Rt2dFontFind("outline"), entry->font);
    EXPECT_STREQ(RwImageGetPath(), "unchanged\\");
    drive.Unmount();
}

// The readers take their lines from the file the font path led to (CR LF folded as the file
// system reads lines); the caller has read the first line that chose the reader.
TEST_F(MetricsTest, AnOpenedMetricsFileIsReadByTheReaderItsFirstLineNames)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    std::filesystem::create_directories(drive / "fonts");
    std::ofstream(drive / "fonts" / "small.met", std::ios::binary)
        << "METRICS1\r\ncobble\r\n18\r\n65 0 0 16 24\r\n66 16 0 28 24\r\n";
    ASSERT_NE(Rt2dFontSetPath("T:\\nothing\\;T:\\fonts\\"), nullptr);
    Rt2dFontMetricsBuffers buffers;
    EXPECT_EQ(Rt2dFontOpenMetricsFile(&buffers, "absent"), nullptr);
    RtFileSystemFile *const file = Rt2dFontOpenMetricsFile(&buffers, "small");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(buffers.path, "T:\\fonts\\small.met");
    // This first line has to be taken off here: the reader starts at the page name, and would
    // otherwise take "METRICS1" for it.
    ASSERT_NE(RtFileSystemFileGetLine(buffers.line, sizeof buffers.line, file), nullptr);
    EXPECT_STREQ(buffers.line, "METRICS1\n");
    // The caller makes the font and the reader fills it and returns the same one. Held in the
    // member, it is destroyed at tear-down.
    font = Rt2dFontCreate();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(Rt2dFontReadMetrics1(font, &buffers, file), font) << Rt2dGetLastError();
    RtFileSystemFileClose(file);
    EXPECT_EQ(font->glyphCount, 2);
    EXPECT_EQ(font->charMap[65], 0);
    EXPECT_EQ(font->charMap[66], 1);
    EXPECT_FLOAT_EQ(font->height, 24.0f);
    drive.Unmount();
}

}  // namespace
