// Pick regions and object strings: the point test through the region's matrix, strings
// without a font, string colour transforms, and both chunks.
#include <cstring>
#include <vector>

#include "engine/core/record_bytes.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_object_string.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "tests/engine/toolkit2d/object_fixture.h"

using namespace toolkit_test;
using engine_test::WrittenBytes;

namespace {

class PickStringTest : public ObjectTest {
protected:
    // An outline font "stroke" whose 'I' is a vertical line.
    Rt2dFont *RegisterLineFont()
    {
        Rt2dFont *const font = Rt2dFontCreate();
        auto *const glyph = static_cast<Rt2dFontChar *>(RwGrowableArrayGetNewEntry(font->glyphs, 0));
        *glyph = Rt2dFontChar{0.5f, nullptr, 0, 0, 0, 0, Rt2dPathCreate(), 0};
        Rt2dPathMoveto(glyph->path, 0.1f, 0.0f);
        Rt2dPathLineto(glyph->path, 0.1f, 1.0f);
        Rt2dPathUnlock(glyph->path);
        font->glyphCount = 1;
        font->charMap['I'] = 0;
        font->renderer = Rt2dFontOutlineShow;
        Rt2dFontRegister(font, "stroke");
        return font;
    }
};

Rt2dObject *UnitSquareRegion()
{
    Rt2dObject *const region = Rt2dPickRegionCreate();
    Rt2dPathRect(Rt2dPickRegionGetPath(region), 0, 0, 1, 1);
    return region;
}

TEST_F(PickStringTest, SquareHoldsAPointUntilItIsMovedAway)
{
    Rt2dObject *const region = UnitSquareRegion();
    Rt2dPickRegionUpdate(region);
    const RwV2d inside = {0.5f, 0.5f};
    const RwV2d right = {1.5f, 0.5f};
    EXPECT_TRUE(Rt2dPickRegionIsPointIn(region, &inside));
    EXPECT_FALSE(Rt2dPickRegionIsPointIn(region, &right));
    Rt2dObjectMTMTranslate(region, 1, 0);
    EXPECT_TRUE(Rt2dPickRegionIsPointIn(region, &inside));  // not until the region is updated
    Rt2dPickRegionUpdate(region);
    EXPECT_TRUE(Rt2dPickRegionIsPointIn(region, &right));
    EXPECT_FALSE(Rt2dPickRegionIsPointIn(region, &inside));
    Rt2dObjectSetVisible(region, 0);
    EXPECT_FALSE(Rt2dPickRegionIsPointIn(region, &right));
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);
    Rt2dObjectDestroy(region);
}

TEST_F(PickStringTest, PickRegionChunkRoundTrips)
{
    Rt2dObject *const region = UnitSquareRegion();
    Rt2dObjectMTMScale(region, 2, 2);
    const std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dPickRegionStreamWrite(region, s), nullptr); });
    EXPECT_EQ(bytes.size(), Rt2dPickRegionStreamGetSize(region));
    Rt2dObject *const read = ReadChunk(bytes, rt2dID_PICKREGION, Rt2dPickRegionStreamRead);
    ASSERT_NE(read, nullptr);
    Rt2dPickRegionUpdate(read);
    const RwV2d point = {1.5f, 1.5f};
    EXPECT_TRUE(Rt2dPickRegionIsPointIn(read, &point));  // scaled by 2
    Rt2dObjectDestroy(read);
    Rt2dObjectDestroy(region);
}

TEST_F(PickStringTest, StringWithoutAFontIsKeptFlaggedAndNeverDrawn)
{
    for (const char *name : {"nosuchfont", "../../etc/passwd", "c:font", ""}) {
        Rt2dObject *const string = Rt2dObjectStringCreate("I", name);
        ASSERT_NE(string, nullptr) << name;
        EXPECT_NE(string->flags & rt2dOBJECTSTRINGNOFONT, 0u) << name;
        EXPECT_NE(engine_test::TakeError().errorCode, rwERRORNOERROR) << name;
        Rt2dObjectStringRender(string);
        EXPECT_TRUE(Batches().empty()) << name;
        EXPECT_STREQ(Rt2dObjectStringGetText(string), "I");
        Rt2dObjectDestroy(string);
    }
}

TEST_F(PickStringTest, StringDrawsWithItsOwnMultiplierAndLeavesItsBrushAsItWas)
{
    RegisterLineFont();
    Rt2dObject *const string = Rt2dObjectStringCreate("I", "stroke");
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    EXPECT_STREQ(Rt2dObjectStringGetFont(string), "stroke");
    Rt2dBrush *const brush = Rt2dObjectStringGetBrush(string);
    const Rt2dColour half = {1.0f, 1.0f, 1.0f, 0.5f};
    Rt2dObjectSetColourMultiplier(string, &half);
    Rt2dObjectStringRender(string);
    ASSERT_EQ(Batches().size(), 1u);
    EXPECT_EQ(Batches()[0].vertices[0].color >> 24, 127u);
    EXPECT_FLOAT_EQ(brush->colourABase.alpha, 255.0f);
    EXPECT_EQ(brush->colour.alpha, 255);
    EXPECT_EQ(Rt2dCTMGetDepth(), 0);

    // Once the font is gone from the name list the string draws nothing.
    Batches().clear();
    Rt2dFont *const font = Rt2dFontFind("stroke");
    Rt2dFontUnregister(font);
    Rt2dFontDestroy(font);
    Rt2dObjectStringRender(string);
    EXPECT_TRUE(Batches().empty());
    Rt2dObjectDestroy(string);
}

TEST_F(PickStringTest, ObjectStringChunkRoundTrips)
{
    RegisterLineFont();
    Rt2dObject *const string = Rt2dObjectStringCreate("IIII", "stroke");
    Rt2dObjectStringSetHeight(string, 2.5f);
    const RwRGBA green = {0, 255, 0, 255};
    Rt2dBrush *const brush = Rt2dBrushCreate();
    Rt2dBrushSetRGBA(brush, &green, &green, &green, &green);
    Rt2dObjectStringSetBrush(string, brush);
    Rt2dBrushDestroy(brush);
    const std::vector<RwUInt8> bytes =
        WrittenBytes([&](RwStream *s) { EXPECT_NE(Rt2dObjectStringStreamWrite(string, s), nullptr); });
    EXPECT_EQ(bytes.size(), Rt2dObjectStringStreamGetSize(string));
    Rt2dObject *const read = ReadChunk(bytes, rt2dID_OBJECTSTRING, Rt2dObjectStringStreamRead);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(Rt2dObjectStringGetText(read), "IIII");
    EXPECT_STREQ(Rt2dObjectStringGetFont(read), "stroke");
    EXPECT_FLOAT_EQ(Rt2dObjectStringGetHeight(read), 2.5f);
    EXPECT_EQ(Rt2dObjectStringGetBrush(read)->colour.green, 255);
    EXPECT_EQ(read->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    Rt2dObjectDestroy(read);
    Rt2dObjectDestroy(string);
}

TEST_F(PickStringTest, TextLongerThanTheBytesLeftIsRefused)
{
    Rt2dObject *const string = Rt2dObjectStringCreate("abc", nullptr);
    std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dObjectStringStreamWrite(string, s); });
    const size_t length = 12 + Rt2dObjectHeaderStreamGetSize();
    ASSERT_EQ(rwRecordGetUInt32(bytes.data() + length), 3u);
    rwRecordPutUInt32(bytes.data() + length, 0x7FFFFFF0u);
    EXPECT_EQ(ReadChunk(bytes, rt2dID_OBJECTSTRING, Rt2dObjectStringStreamRead), nullptr);
    EXPECT_NE(std::strstr(Rt2dGetLastError(), "does not fit"), nullptr) << Rt2dGetLastError();
    Rt2dObjectDestroy(string);
}

}  // namespace
