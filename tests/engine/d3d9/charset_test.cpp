// Debug text on the driver: the glyphs' pixels against the font data at the printed position,
// clipping at the screen's edges, buffered printing and the render states around a print.
#include "tests/engine/d3d9/draw_fixture.h"

#include <cstdint>
#include <string>

#include "engine/core/charset.h"
#include "engine/core/error.h"

using namespace d3d9_test;

namespace {

const RwRGBA foreground = {255, 220, 0, 255};
const RwRGBA transparent = {0, 0, 0, 0};
const RwRGBA clearColour = {0, 40, 90, 255};

// Adds a charset to the drawing fixture. Tests print between Begin and End and can hand the
// finished frame to ExpectText, which compares it with the font's own glyph rows pixel by pixel.
class CharsetTest : public DrawTest {
protected:
    void SetUp() override
    {
        DrawTest::SetUp();
        OpenCamera();
        ASSERT_TRUE(RtCharsetOpen());
        charset = RtCharsetCreate(&foreground, &transparent);
        ASSERT_NE(charset, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, when charset may still be null. The charset has
        // to go before RtCharsetClose.
        if (charset) {
            RtCharsetDestroy(charset);
        }
        RtCharsetClose();
        DrawTest::TearDown();
    }
    // Whether the font has a foreground pixel at (column, row) of the character's glyph.
    static bool FontBit(char c, int column, int row)
    {
        const RwUInt8 *const rows = RtCharsetGlyphRows(static_cast<unsigned char>(c));
        // Bit 0 of a row is the leftmost column. A code without a glyph has null rows and counts
        // as blank.
        return rows && ((rows[row] >> column) & 1);
    }
    // Every pixel of the frame: the text's glyph pixels where the font says, else the clear colour.
    // Only pixels inside [0, visibleRight) x [0, visibleBottom) may be drawn.
    void ExpectText(const gfx::Image &frame, const std::string &text, int x, int y, int visibleRight, int visibleBottom)
    {
        const RwUInt32 ink = DrawTest::Argb(foreground);
        const RwUInt32 paper = DrawTest::Argb(clearColour);
        int inked = 0;
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                bool set = false;
                const int column = px - x;
                const int row = py - y;
                // With x = 37, pixel 45 gives column 8: character 1, bit 0. The test for column >=
                // 0 is needed because -4 / 8 rounds towards zero and would pick character 0.
                if (column >= 0 && row >= 0 && row < rtCHARSETGLYPHHEIGHT && px < visibleRight && py < visibleBottom &&
                    column / 8 < static_cast<int>(text.size())) {
                    set = FontBit(text[column / 8], column % 8, row);
                }
                inked += set;
                ASSERT_EQ(frame.At(px, py), set ? ink : paper) << "pixel " << px << "," << py;
            }
        }
        // Without this a blank expectation would match a blank frame and pass.
        EXPECT_GT(inked, 0);
    }
    RtCharset *charset = nullptr;
};

TEST_F(CharsetTest, DescribesItsGrid)
{
    // A cell is one pixel wider and taller than its 8 by 14 glyph. 128 / 9 gives 14 cells across,
    // and the 91 glyphs, codes 32 to 122, need 7 rows, which take 7 * 15 = 105 of the 128 pixels.
    RtCharsetDesc desc;
    ASSERT_EQ(RtCharsetGetDesc(charset, &desc), charset);
    EXPECT_EQ(desc.width, 8);
    EXPECT_EQ(desc.height, 14);
    EXPECT_EQ(desc.width_internal, 9);
    EXPECT_EQ(desc.height_internal, 15);
    EXPECT_EQ(desc.count, 91);
    EXPECT_EQ(desc.tilewidth, 14);
    EXPECT_EQ(desc.tileheight, 7);
    EXPECT_EQ(charset->width, 128);
    EXPECT_EQ(charset->height, 128);
}

TEST_F(CharsetTest, NullArgumentsAreRefusedUnderTheToolkitsId)
{
    EXPECT_EQ(RtCharsetCreate(nullptr, &transparent), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RtCharsetGetDesc(charset, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_FALSE(RtCharsetDestroy(nullptr));
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RtCharsetPrint(nullptr, "x", 0, 0), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    // An empty string is accepted by RtCharsetPrint, while RtCharsetBufferPrint returns null for
    // it.
    EXPECT_EQ(RtCharsetPrint(charset, "", 0, 0), charset);
    EXPECT_EQ(RtCharsetBufferPrint(charset, "", 0, 0, 0), nullptr);
}

TEST_F(CharsetTest, PrintedTextMatchesTheFontAtItsPosition)
{
    Begin(clearColour);
    ASSERT_EQ(RtCharsetPrint(charset, "Hello, 123", 37, 45), charset);
    const gfx::Image frame = End();
    ExpectText(frame, "Hello, 123", 37, 45, width, height);
}

TEST_F(CharsetTest, TextStartingLeftOfTheScreenShowsTheRightHalfOfItsFirstGlyph)
{
    Begin(clearColour);
    // At x = -4 the first four columns of the H are cut off: pixel 0 shows column 4, and the i
    // begins at pixel 4.
    ASSERT_EQ(RtCharsetPrint(charset, "Hi", -4, 10), charset);
    const gfx::Image frame = End();
    ExpectText(frame, "Hi", -4, 10, width, height);
}

TEST_F(CharsetTest, TextAtTheBottomEdgeDrawsNothingPastTheLastRow)
{
    Begin(clearColour);
    // The 14-row glyphs reach 4 rows past the bottom, and their rows 0 to 8 are expected to show.
    const int y = height - 10;
    ASSERT_EQ(RtCharsetPrint(charset, "Hqgj", 20, y), charset);
    const gfx::Image frame = End();
    // The quads end on row H - 1, so the glyphs' rows down to H - 2 show.
    ExpectText(frame, "Hqgj", 20, y, width, height - 1);
}

TEST_F(CharsetTest, TextEntirelyOffScreenPrintsNothing)
{
    Begin(clearColour);
    // Three glyphs are 24 pixels wide, so from -100 they end at -76, still left of the screen. A y
    // equal to the height starts just below the last row.
    EXPECT_EQ(RtCharsetPrint(charset, "abc", -100, 10), nullptr);
    EXPECT_EQ(RtCharsetPrint(charset, "abc", 10, height), nullptr);
    const gfx::Image frame = End();
    EXPECT_EQ(frame.At(0, 10), DrawTest::Argb(clearColour));
    // Outside a camera update there is no screen to print on.
    EXPECT_EQ(RtCharsetPrint(charset, "abc", 10, 10), nullptr);
}

// Positions at the ends of the 32-bit range: the glyph boxes reach past them, which is no
// reason to overflow; nothing lands on screen and nothing is drawn.
TEST_F(CharsetTest, TextAtTheEndsOfTheCoordinateRangePrintsNothing)
{
    // Forty glyphs span 320 pixels, so from INT32_MAX the end of the text does not fit in 32 bits.
    // INT32_MAX - 5 covers a start that fits while the first glyph's right edge, 8 further, does
    // not.
    const std::string text(40, 'W');
    struct Case {
        RwInt32 x, y;
    };
    const Case cases[] = {
        {INT32_MAX, 10}, {INT32_MAX - 5, 10}, {10, INT32_MAX},        {10, INT32_MAX - 5},
        {INT32_MIN, 10}, {10, INT32_MIN},     {INT32_MAX, INT32_MAX}, {INT32_MIN + 3, INT32_MIN + 3},
    };
    Begin(clearColour);
    Log().Clear();
    for (const Case &c : cases) {
        EXPECT_EQ(RtCharsetPrint(charset, text.c_str(), c.x, c.y), nullptr) << c.x << "," << c.y;
        // Unlike the direct print, the buffered one returns the charset when the whole text is
        // clipped, so the glyph count is what shows that nothing was kept.
        ASSERT_EQ(RtCharsetBufferPrint(charset, text.c_str(), c.x, c.y, 0), charset) << c.x << "," << c.y;
        EXPECT_EQ(RtCharsetBufferedGlyphs(), 0) << c.x << "," << c.y;
    }
    // Buffered across a flush point: the pieces after the first start further right still.
    const std::string longText(1500, 'W');
    // The buffer holds 1024 glyphs, so the second piece starts 1024 * 8 = 8192 pixels further,
    // past INT32_MAX.
    ASSERT_EQ(RtCharsetBufferPrint(charset, longText.c_str(), INT32_MAX - 100, 10, 0), charset);
    EXPECT_EQ(RtCharsetBufferedGlyphs(), 0);
    EXPECT_EQ(Log().Count("DrawIndexedPrimitive"), 0u);
    const gfx::Image frame = End();
    EXPECT_EQ(frame.At(0, 10), DrawTest::Argb(clearColour));
}

TEST_F(CharsetTest, CodesWithoutAGlyphDrawNothingAndStillAdvance)
{
    Begin(clearColour);
    // The two codes without a glyph still take 8 pixels each, so the z stands at 50 + 3 * 8 = 74,
    // the same as with two spaces.
    ASSERT_EQ(RtCharsetPrint(charset, "A\x7f\x01z", 50, 50), charset);
    const gfx::Image frame = End();
    ExpectText(frame, "A  z", 50, 50, width, height);
    EXPECT_EQ(RtCharsetGlyphRows(31), nullptr);
    EXPECT_EQ(RtCharsetGlyphRows(123), nullptr);
    EXPECT_NE(RtCharsetGlyphRows(122), nullptr);
}

TEST_F(CharsetTest, BufferedTextShowsAfterTheFlush)
{
    Begin(clearColour);
    ASSERT_EQ(RtCharsetBufferPrint(charset, "Hello, 123", 37, 45, 1), charset);
    EXPECT_EQ(RtCharsetBufferedGlyphs(), 9);  // the space is hidden
    ASSERT_TRUE(RtCharsetBufferFlush());
    EXPECT_EQ(RtCharsetBufferedGlyphs(), 0);
    const gfx::Image frame = End();
    // The hidden space must still move the position on: the digits are expected where the direct
    // print puts them.
    ExpectText(frame, "Hello, 123", 37, 45, width, height);
}

TEST_F(CharsetTest, BufferingFifteenHundredCharactersDraws1024ThenKeeps476)
{
    const std::string line(75, 'W');  // 600 pixels: every glyph on screen
    Begin(clearColour);
    Log().Clear();
    // Thirteen lines make 975 glyphs, so the 1024th is reached 49 glyphs into the fourteenth. The
    // other 26 of that line and six full lines of 75 remain: 476.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(RtCharsetBufferPrint(charset, line.c_str(), 4, 4 + 16 * i, 0), charset);
    }
    const auto draws = Log().Named("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].Arg(3), 4096u);  // vertices of 1024 glyphs
    EXPECT_EQ(draws[0].Arg(5), 2048u);  // two triangles each
    EXPECT_EQ(RtCharsetBufferedGlyphs(), 476);
    ASSERT_TRUE(RtCharsetBufferFlush());
    // The log was not cleared in between, so the first draw is still entry 0 and the flush is
    // entry 1, with 476 * 2 = 952 triangles.
    const auto flushed = Log().Named("DrawIndexedPrimitive");
    ASSERT_EQ(flushed.size(), 2u);
    EXPECT_EQ(flushed[1].Arg(5), 952u);
    End();
}

TEST_F(CharsetTest, AnotherCharsetFlushesTheBufferFirst)
{
    RtCharset *const other = RtCharsetCreate(&foreground, &transparent);
    ASSERT_NE(other, nullptr);
    Begin(clearColour);
    // The buffer serves one charset at a time: the three glyphs waiting here must be drawn before
    // those of other are taken in, which leaves 2.
    ASSERT_EQ(RtCharsetBufferPrint(charset, "abc", 0, 0, 0), charset);
    Log().Clear();
    ASSERT_EQ(RtCharsetBufferPrint(other, "de", 0, 20, 0), other);
    EXPECT_EQ(Log().Count("DrawIndexedPrimitive"), 1u);
    EXPECT_EQ(RtCharsetBufferedGlyphs(), 2);
    // A destroyed charset leaves nothing behind to draw with it.
    RtCharsetDestroy(other);
    EXPECT_EQ(RtCharsetBufferedGlyphs(), 0);
    End();
}

TEST_F(CharsetTest, RenderStatesSetBeforeAPrintAreSetAgainAfterIt)
{
    RwRaster *const texture = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE);
    ASSERT_NE(texture, nullptr);
    Begin(clearColour);
    auto set = [](RwRenderState state, RwUInt32 value) {
        RwRenderStateSet(state, reinterpret_cast<void *>(static_cast<uintptr_t>(value)));
    };
    set(rwRENDERSTATEZTESTENABLE, 1);
    set(rwRENDERSTATEZWRITEENABLE, 1);
    set(rwRENDERSTATESRCBLEND, 2);
    set(rwRENDERSTATEDESTBLEND, 1);
    set(rwRENDERSTATETEXTUREFILTER, 2);
    set(rwRENDERSTATECULLMODE, 3);
    // A bound texture matters because the print draws with the charset's own raster and has to put
    // this one back.
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, texture);
    ASSERT_EQ(RtCharsetPrint(charset, "states", 8, 8), charset);
    const struct {
        RwRenderState state;
        RwUInt32 value;
    } expected[] = {{rwRENDERSTATEZTESTENABLE, 1}, {rwRENDERSTATEZWRITEENABLE, 1},  {rwRENDERSTATESRCBLEND, 2},
                    {rwRENDERSTATEDESTBLEND, 1},   {rwRENDERSTATETEXTUREFILTER, 2}, {rwRENDERSTATECULLMODE, 3}};
    for (const auto &e : expected) {
        RwUInt32 value = 0;
        RwRenderStateGet(e.state, &value);
        EXPECT_EQ(value, e.value) << e.state;
    }
    RwRaster *bound = nullptr;
    RwRenderStateGet(rwRENDERSTATETEXTURERASTER, &bound);
    EXPECT_EQ(bound, texture);
    // The texture is unbound before it is destroyed, or the state would still name a raster that
    // is gone.
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    End();
    RwRasterDestroy(texture);
}

}  // namespace
