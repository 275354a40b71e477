// Pick regions and object strings: the point test through the region's matrix, strings
// without a font, string colour transforms, and both chunks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/record_bytes.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_object_string.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "tests/engine/toolkit2d/object_fixture.h"
#include "tests/support/scratch_drive.h"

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

// A font name is a name: one that reaches out of the font folder, into a folder below it or
// onto a drive is never looked up, though a metrics file waits where it would lead.
TEST_F(PickStringTest, StringWithoutAFontIsKeptFlaggedAndNeverDrawn)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    const std::string metrics = "METRICS3\nx\n.I\nbegin\nmoveto 0.1 0\nlineto 0.1 1\nmoveto 0.5 0\nend\n";
    for (const char *file :
         {"outside.met", "fonts/sub/inner.met", "fonts/..dots.met", "fonts/c:font.met", "fonts/plain.met"}) {
        drive.Put(file, metrics);
    }
    ASSERT_NE(Rt2dFontSetPath("T:\\fonts\\"), nullptr);
    for (const char *name : {"nosuchfont", "../outside", "..\\outside", "sub/inner", "sub\\inner", "..dots", "c:font",
                             "../../etc/passwd", ""}) {
        Rt2dObject *const string = Rt2dObjectStringCreate("I", name);
        ASSERT_NE(string, nullptr) << name;
        EXPECT_NE(string->flags & rt2dOBJECTSTRINGNOFONT, 0u) << name;
        EXPECT_NE(engine_test::TakeError().errorCode, rwERRORNOERROR) << name;
        Rt2dObjectStringRender(string);
        EXPECT_TRUE(Batches().empty()) << name;
        EXPECT_STREQ(Rt2dObjectStringGetText(string), "I");
        Rt2dObjectDestroy(string);
    }

    // The same metrics by a plain name in the font folder give a font, and the string draws.
    Rt2dObject *const plain = Rt2dObjectStringCreate("I", "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    Rt2dObjectStringRender(plain);
    EXPECT_FALSE(Batches().empty());
    Rt2dObjectDestroy(plain);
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

// Pick regions and object strings are copied as their chunks carry them: the copy is visible
// with its matrix to be carried down again, and a string's font is looked up again by its name.
TEST_F(PickStringTest, CopiesOfPickRegionsAndStringsAreWhatTheirChunksReadBackAs)
{
    Rt2dObject *const region = UnitSquareRegion();
    Rt2dObjectMTMTranslate(region, 1, 0);
    Rt2dPickRegionUpdate(region);
    Rt2dObjectSetVisible(region, 0);
    Rt2dObjectSetDepth(region, 4);
    Rt2dObject *const regionCopy = Rt2dObjectAssign(nullptr, region);
    ASSERT_NE(regionCopy, nullptr);
    EXPECT_EQ(regionCopy->flags, rt2dOBJECTVISIBLE | rt2dOBJECTMATRIXCHANGED);
    EXPECT_EQ(Rt2dObjectGetDepth(regionCopy), 4);
    EXPECT_NE(Rt2dPickRegionGetPath(regionCopy), Rt2dPickRegionGetPath(region));
    const RwV2d inside = {0.5f, 0.5f};
    const RwV2d right = {1.5f, 0.5f};
    EXPECT_TRUE(Rt2dPickRegionIsPointIn(regionCopy, &inside));  // not carried down yet
    Rt2dPickRegionUpdate(regionCopy);
    EXPECT_TRUE(Rt2dPickRegionIsPointIn(regionCopy, &right));
    EXPECT_FALSE(Rt2dPickRegionIsPointIn(regionCopy, &inside));
    Rt2dObjectDestroy(regionCopy);
    Rt2dObjectDestroy(region);

    // A string made before its font was there stays without one; its copy finds the font.
    Rt2dObject *const string = Rt2dObjectStringCreate("I", "stroke");
    ASSERT_NE(string->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    engine_test::TakeError();
    RegisterLineFont();
    Rt2dObject *const stringCopy = Rt2dObjectAssign(nullptr, string);
    ASSERT_NE(stringCopy, nullptr);
    EXPECT_EQ(stringCopy->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    EXPECT_STREQ(Rt2dObjectStringGetText(stringCopy), "I");
    Rt2dObjectStringRender(string);
    EXPECT_TRUE(Batches().empty());
    Rt2dObjectStringRender(stringCopy);
    EXPECT_EQ(Batches().size(), 1u);
    Rt2dObjectDestroy(stringCopy);
    Rt2dObjectDestroy(string);
}

// The flag of a string made without a font stays when a font is named later: such a string is
// never drawn. A string whose new font name finds none is flagged too.
TEST_F(PickStringTest, NamingAFontLaterLeavesAStringMadeWithoutOneUndrawn)
{
    Rt2dObject *const string = Rt2dObjectStringCreate("I", "later");
    ASSERT_NE(string->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    Rt2dFont *const font = RegisterLineFont();
    Rt2dFontRegister(font, "later");
    Rt2dObjectStringSetFont(string, "later");
    EXPECT_STREQ(Rt2dObjectStringGetFont(string), "later");
    EXPECT_NE(string->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    Rt2dObjectStringRender(string);
    EXPECT_TRUE(Batches().empty());

    Rt2dObject *const drawn = Rt2dObjectStringCreate("I", "stroke");
    ASSERT_EQ(drawn->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    Rt2dObjectStringSetFont(drawn, "nosuchfont");
    EXPECT_NE(drawn->flags & rt2dOBJECTSTRINGNOFONT, 0u);
    Rt2dObjectStringRender(drawn);
    EXPECT_TRUE(Batches().empty());
    engine_test::TakeError();
    Rt2dFontUnregister(font);
    Rt2dObjectDestroy(drawn);
    Rt2dObjectDestroy(string);
}

// A read string takes its text as a string made with it would: up to its zero (a 16-bit zero
// with a wide font).
TEST_F(PickStringTest, AReadStringsTextEndsAtItsFirstZero)
{
    Rt2dFont *const font = RegisterLineFont();
    struct Case {
        const char *what;
        bool wide;
        std::vector<RwUInt8> text;
        size_t length;
    } cases[] = {
        {"8-bit", false, {'I', 'I', 0, 'I', 'I'}, 2},
        {"16-bit", true, {'I', 0, 0, 0, 'I', 0}, 2},
        {"16-bit, a zero byte inside a code", true, {0, 'I', 'I', 0}, 4},
    };
    for (const Case &c : cases) {
        // Written from an 8-bit text of that many bytes, read back with the font wide or not.
        font->flags &= ~rt2dFONTWIDE;
        Rt2dObject *const string = Rt2dObjectStringCreate(std::string(c.text.size(), 'x').c_str(), "stroke");
        std::vector<RwUInt8> bytes = WrittenBytes([&](RwStream *s) { Rt2dObjectStringStreamWrite(string, s); });
        if (c.wide) {
            font->flags |= rt2dFONTWIDE;
        }
        const size_t text = 12 + Rt2dObjectHeaderStreamGetSize() + 8;
        ASSERT_EQ(rwRecordGetUInt32(bytes.data() + text - 8), c.text.size()) << c.what;
        std::copy(c.text.begin(), c.text.end(), bytes.begin() + static_cast<long>(text));
        Rt2dObject *const read = ReadChunk(bytes, rt2dID_OBJECTSTRING, Rt2dObjectStringStreamRead);
        ASSERT_NE(read, nullptr) << c.what << ": " << Rt2dGetLastError();
        EXPECT_EQ(static_cast<size_t>(read->data.objectString.textLength), c.length) << c.what;
        EXPECT_EQ(std::memcmp(Rt2dObjectStringGetText(read), c.text.data(), c.length), 0) << c.what;
        EXPECT_EQ(Rt2dObjectStringGetText(read)[c.length], 0) << c.what;
        Rt2dObjectDestroy(read);
        Rt2dObjectDestroy(string);
    }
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
