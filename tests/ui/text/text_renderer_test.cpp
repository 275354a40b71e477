// The text renderer: measures, queued requests and the quads they draw, fixed width, word
// wrapping, special characters, and the queue's life across ticks.
#include <cmath>

#include "engine/toolkit2d/rt2d_brush.h"
#include "framework/shell/logic_manager.h"
#include "tests/ui/text/text_fixture.h"

using namespace text_test;

namespace {

constexpr TextColour kWhite = {255, 255, 255, 255};

// Gives the tests one language with three texts and the fixture's font, where at 24 pixels 'a' and
// 'c' advance 12, 'b' and the blank 6.
class RendererTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // The language files go to the scratch drive before the manager is created, and the font
        // is in place before the renderer is made, so a measure in a test body finds both.
        Write("lang.def", "L l\r*en English\r");
        Write("SysTxt/sys_en.txt", Utf16File(u""));
        // Text 3 has the code 0xA4 between its letters. The font has no glyph for it; SpecialTest
        // supplies a sprite.
        Write("LangTxt/lang_en.txt", Utf16File(u"0001 000 abc\n0002 000 ac ac ac\n0003 000 a\u00A4b\n"));
        CLocalizationManager::Create()->UseFont(MakeFont());
        renderer = CTextRenderer::Create();
    }
    // Left edges of the glyph quads drawn.
    static std::vector<float> Lefts()
    {
        std::vector<float> out;
        for (const Draw &d : Draws()) {
            // Vertex 0 is the top left corner of a glyph's strip; vertex 1 lies below it and
            // vertex 2 to its right.
            out.push_back(d.vertices[0].x);
        }
        return out;
    }
    CTextRenderer *renderer = nullptr;
};

TEST_F(RendererTest, NaturalSizeAndGlyphPositionsAt24Pixels)
{
    // The fractions of the position are cut off, 100.7 to 100 and 50.2 to 50. The size is the
    // natural one: "abc" is 12 + 6 + 12 = 30 wide and one font height tall.
    renderer->RenderFormattedText(1, {}, 100.7f, 50.2f, kWhite);
    ASSERT_EQ(renderer->GetQueue().size(), 1u);
    const TextRequest &request = renderer->GetQueue()[0];
    EXPECT_EQ(request.x, 100);
    EXPECT_EQ(request.y, 50);
    EXPECT_EQ(request.width, 30);
    EXPECT_EQ(request.height, 24);
    renderer->DrawQueuedTexts(nullptr);
    ASSERT_EQ(Draws().size(), 3u);
    // Each quad starts where the advance before it ended: 100, then 100 + 12 = 112, then 112 + 6 =
    // 118.
    EXPECT_EQ(Lefts(), (std::vector<float>{100.0f, 112.0f, 118.0f}));
    const Draw &first = Draws()[0];
    EXPECT_EQ(first.primType, rwPRIMTYPETRISTRIP);
    ASSERT_EQ(first.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(first.vertices[1].y, 74.0f);  // cells 24 pixels high
    EXPECT_FLOAT_EQ(first.vertices[2].x, 112.0f);
    EXPECT_FLOAT_EQ(first.vertices[0].u, 0.1f);
    EXPECT_FLOAT_EQ(first.vertices[0].v, 0.2f);
    EXPECT_FLOAT_EQ(first.vertices[3].u, 0.3f);
    EXPECT_FLOAT_EQ(first.vertices[3].v, 0.4f);
    EXPECT_EQ(first.vertices[0].color, 0xFFFFFFFFu);
    EXPECT_NE(first.raster, nullptr);
}

TEST_F(RendererTest, ScaledTextDoublesAdvancesAndCells)
{
    // The rectangle is 60 by 48 and the text is 30 by 24 by nature, so both scales are 2. The
    // advances become 24 and 12, giving 10, 34 and 46, and the cells end at 20 + 48 = 68.
    renderer->RenderScaledFormattedText(1, {}, TextRect{10, 20, 60, 48}, kWhite);
    renderer->DrawQueuedTexts(nullptr);
    EXPECT_EQ(Lefts(), (std::vector<float>{10.0f, 34.0f, 46.0f}));
    EXPECT_FLOAT_EQ(Draws()[0].vertices[1].y, 68.0f);
}

TEST_F(RendererTest, FixedWidthAdvancesNinePixelsAndCentresGlyphs)
{
    const WideText text = WideText::FromU16(u"ba");
    // Two cells of 9 pixels, whatever the glyphs' own advances are.
    EXPECT_FLOAT_EQ(renderer->GetTextWidth(text, true), 18.0f);
    renderer->RenderText(text, 0, 0, 18, 24, kWhite, true);
    renderer->DrawQueuedTexts(nullptr);
    // 'b' (6 pixels) sits 1 pixel into its 9-pixel cell (1.5 truncated); 'a' (12) does not fit,
    // so its offset is 0.
    EXPECT_EQ(Lefts(), (std::vector<float>{1.0f, 9.0f}));
}

TEST_F(RendererTest, WidthsAreTruncatedAndMissingGlyphsCountNothing)
{
    // x is 0.7896 x 24 = 18.95 pixels: "xx" measures 37.9, reported as 37.
    EXPECT_FLOAT_EQ(renderer->GetTextWidth(WideText::FromU16(u"xx")), 37.0f);
    // The font has neither '?' nor U+4E00, so only the 12 pixels of 'a' count.
    EXPECT_FLOAT_EQ(renderer->GetTextWidth(WideText::FromU16(u"a?\u4E00")), 12.0f);
    EXPECT_FLOAT_EQ(renderer->GetTextWidth(WideText()), 0.0f);
    EXPECT_FLOAT_EQ(renderer->GetFontHeight(), 24.0f);
    EXPECT_FLOAT_EQ(renderer->GetFormattedTextWidth(1, {}), 30.0f);
    EXPECT_NE(renderer->GetGlyph('a'), nullptr);
    EXPECT_EQ(renderer->GetGlyph('z'), nullptr);
}

TEST_F(RendererTest, WrappedLinesStepByTheFontHeightPlusSix)
{
    // "ac ac" is 54 pixels: at 50 each line holds one word.
    renderer->RenderWordwrappedFormattedText(2, {}, TextRect{5, 100, 50, 0}, kWhite);
    // The height of 0 in the rectangle does not limit the lines: all three words are queued, each
    // as a request of its own, 24 + 6 = 30 pixels below the one before.
    ASSERT_EQ(renderer->GetQueue().size(), 3u);
    EXPECT_EQ(renderer->GetQueue()[0].y, 100);
    EXPECT_EQ(renderer->GetQueue()[1].y, 130);
    EXPECT_EQ(renderer->GetQueue()[2].y, 160);
    EXPECT_EQ(renderer->GetQueue()[2].x, 5);
    // A line's width is that of its own text, 12 + 12 for "ac", not the 50 pixels allowed.
    EXPECT_EQ(renderer->GetQueue()[2].width, 24);
}

TEST_F(RendererTest, EmptyQueueStillSetsAndRestoresTheStates)
{
    // A value the renderer does not set itself, so that the restored one can be told from the one
    // used for drawing.
    StateValues()[rwRENDERSTATESRCBLEND] = reinterpret_cast<void *>(2);
    renderer->DrawQueuedTexts(nullptr);
    EXPECT_TRUE(Draws().empty());
    // Eleven states set (the addressing one way at a time), then the same eleven restored the
    // other way round.
    ASSERT_EQ(StateLog().size(), 22u);
    EXPECT_EQ(StateLog()[0].first, rwRENDERSTATETEXTUREADDRESSU);
    EXPECT_EQ(StateLog()[1].first, rwRENDERSTATETEXTUREADDRESSV);
    EXPECT_EQ(StateLog()[4].second, reinterpret_cast<void *>(5));
    // Entry 21 - i undoes entry i: the last state set is the first put back.
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(StateLog()[21 - i].first, StateLog()[i].first) << i;
    }
    // Entry 17 is the partner of entry 4 (21 - 4), so it must carry the 2 stored above instead of
    // the 5 used while drawing.
    EXPECT_EQ(StateLog()[17].second, reinterpret_cast<void *>(2));
    EXPECT_EQ(StateValues()[rwRENDERSTATESRCBLEND], reinterpret_cast<void *>(2));
}

TEST_F(RendererTest, EmptyTextQueuesAndDrawsNothing)
{
    renderer->RenderText(WideText(), 0, 0, 0, 24, kWhite);
    renderer->DrawQueuedTexts(nullptr);
    EXPECT_TRUE(Draws().empty());
}

TEST_F(RendererTest, RequestsLiveUntilTheNextTick)
{
    // Stands in for the event that makes the renderer draw. It is local to the test, so Deactivate
    // has to come before it goes out of scope.
    CEvent<RwCamera *> additive;
    renderer->Activate(&additive);
    renderer->RenderFormattedText(1, {}, 0, 0, kWhite);
    additive.Raise(nullptr);
    additive.Raise(nullptr);
    // Drawing does not empty the queue: three glyphs in each of two raises make six quads.
    EXPECT_EQ(Draws().size(), 6u);  // drawn by every frame before the next tick
    RunningTickEvent.Raise();
    Draws().clear();
    additive.Raise(nullptr);
    EXPECT_TRUE(Draws().empty());
    renderer->RenderFormattedText(1, {}, 0, 0, kWhite);
    // A paused tick empties the queue just as a running one does.
    PausedTickEvent.Raise();
    EXPECT_TRUE(renderer->GetQueue().empty());
    renderer->Deactivate();
    renderer->RenderFormattedText(1, {}, 0, 0, kWhite);
    // Once deactivated, the renderer hears neither event: the tick leaves the request queued and
    // the raise draws nothing.
    RunningTickEvent.Raise();
    additive.Raise(nullptr);
    EXPECT_EQ(renderer->GetQueue().size(), 1u);
    EXPECT_TRUE(Draws().empty());
}

// Adds the sprite texture to the renderer tests, so that the special codes have a picture to draw.
class SpecialTest : public RendererTest {
protected:
    void SetUp() override
    {
        RendererTest::SetUp();
        RwRaster *const r = RwRasterCreate(128, 64, 0, rwRASTERTYPETEXTURE);
        texture = RwTextureCreate(r);
        special = CSpecialCharacterRenderer::Create();
        special->SetTexture(texture);
        RwTextureDestroy(texture);  // the renderer holds its own reference
    }
    // Not owned after SetUp: the special renderer's reference keeps it alive, and the tests only
    // compare the pointer.
    RwTexture *texture = nullptr;
    CSpecialCharacterRenderer *special = nullptr;
};

TEST_F(SpecialTest, SpriteOfA128By64Texture)
{
    const SpecialCharacter *const sprite = special->GetSprite(0xA4);
    ASSERT_NE(sprite, nullptr);
    // The sprite covers half the texture each way, 128 / 2 by 64 / 2. Its coordinates are drawn in
    // by half a texel at each edge, which is why each span is a whole texel short of 0.5.
    EXPECT_FLOAT_EQ(sprite->width, 64.0f);
    EXPECT_FLOAT_EQ(sprite->height, 32.0f);
    EXPECT_FLOAT_EQ(sprite->leftU, 0.5f / 128.0f);
    EXPECT_FLOAT_EQ(sprite->topV, 0.5f + 0.5f / 64.0f);
    EXPECT_FLOAT_EQ(sprite->uSpan, 0.5f - 1.0f / 128.0f);
    EXPECT_FLOAT_EQ(sprite->vSpan, 0.5f - 1.0f / 64.0f);
    // The width reported for layout is three quarters of the sprite's: 64 x 0.75 = 48.
    EXPECT_FLOAT_EQ(special->GetWidth(0xA4), 48.0f);
    // The counter is wider than the 16-bit code; a uint16_t would wrap to 0 and the loop would not
    // end.
    for (uint32_t code = 0; code < 0x10000; ++code) {
        EXPECT_EQ(special->IsSpecial(static_cast<uint16_t>(code)), code == 0xA4 || code == 0x7B || code == 0xA3)
            << code;
    }
    Rt2dFontChar glyph;
    ASSERT_TRUE(special->GetGlyphRecord(&glyph, 0xA3));
    // An advance is in font heights, as for the font's own glyphs: 128 / 24 is about 5.33.
    EXPECT_FLOAT_EQ(glyph.advance, 128.0f / 24.0f);
    EXPECT_EQ(glyph.texture, texture);
}

TEST_F(SpecialTest, DrawAdvancesThePenAndKeepsOnlyTheAlpha)
{
    float x = 10.0f, y = 5.0f;
    special->Draw(0xA4, &x, &y, TextColour{255, 0, 0, 128}, 0.8f, 0.8f);
    // The pen moves by the width times the scale, 48 x 0.8 = 38.4, and stays on its line.
    EXPECT_FLOAT_EQ(x, 10.0f + 38.4f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    ASSERT_EQ(Draws().size(), 1u);
    // The red of the text colour is dropped: the sprite stays white and takes only the alpha, 128
    // or 0x80.
    EXPECT_EQ(Draws()[0].vertices[0].color, 0x80FFFFFFu);
    EXPECT_FLOAT_EQ(Draws()[0].vertices[3].y, 5.0f + 32.0f * 0.8f * 0.75f);
}

TEST_F(SpecialTest, TextsMeasureAndDrawSpecialCodes)
{
    // 'a' 12 + sprite 48 + 'b' 6.
    EXPECT_FLOAT_EQ(renderer->GetFormattedTextWidth(3, {}), 66.0f);
    renderer->RenderFormattedText(3, {}, 0, 0, TextColour{255, 0, 0, 128});
    renderer->DrawQueuedTexts(nullptr);
    ASSERT_EQ(Draws().size(), 3u);
    // The sprite is drawn at font size x scale / 30 = 24 / 30, so it is 38.4 wide.
    EXPECT_FLOAT_EQ(Draws()[2].vertices[0].x, 12.0f + 38.4f);
    // The quads come in text order, 'a', sprite, 'b'. The letter keeps the red that the sprite
    // ignores.
    EXPECT_EQ(Draws()[1].vertices[0].color, 0x80FFFFFFu);
    EXPECT_EQ(Draws()[0].vertices[0].color, 0x80FF0000u);
}

TEST_F(SpecialTest, Draw2dFillsTheSpriteThroughTheToolkitAndAdvances)
{
    float pen[2] = {3.0f, 4.0f};
    special->Draw2d(0xA4, pen, TextColour{10, 20, 30, 40});
    // 64 x 0.5625 is 36 pixels, so the pen goes from 3 to 39.
    EXPECT_FLOAT_EQ(pen[0], 3.0f + 64.0f * 0.5625f);
    EXPECT_FLOAT_EQ(pen[1], 4.0f);
    const SpecialCharacter *const sprite = special->GetSprite(0xA4);
    ASSERT_NE(sprite->brush, nullptr);
    // The sprite's brush is white with the text's alpha, its texture the sprite texture.
    EXPECT_EQ(sprite->brush->colour.red, 255);
    EXPECT_EQ(sprite->brush->colour.alpha, 40);
    EXPECT_EQ(sprite->brush->texture, texture);
    // The lower edge works out at 1 - 0.5 / 64, half a texel inside the texture.
    EXPECT_FLOAT_EQ(sprite->brush->uvBBase.y, sprite->topV + sprite->vSpan);
}

TEST_F(SpecialTest, WithoutTheTextureTheCodesAreOrdinary)
{
    special->SetTexture(nullptr);
    EXPECT_FALSE(special->IsSpecial(0xA4));
    // The code now goes to the font, which has no glyph for it, so only 'a' and 'b' count: 12 + 6
    // = 18.
    EXPECT_FLOAT_EQ(renderer->GetFormattedTextWidth(3, {}), 18.0f);
}

}  // namespace
