// The HUD's digit strip as content-build draws it into the demo's hud.txd (a platform-independent
// dictionary): ten cells, 0 to 9, of ink on a clear ground. The one is a stem in the middle of
// its cell with a flag and a foot, so a score of 1000 reads as one, not as a bracket before the
// zeros.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/pitexdict.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "tests/support/demo_level_engine.h"

namespace {

TEST(ContentDigits, TheOneStandsInTheMiddleOfItsCellWithAFlagAndAFoot)
{
    test_support::DemoLevelEngine engine(64, 64);
    const std::string path = std::string(BRONTAVAX_BINARY_DIR) + "/data/demo/hud.txd";
    std::ifstream in(path, std::ios::binary);
    std::vector<RwUInt8> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << path;
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(RwStreamFindChunk(stream, rwID_PITEXDICTIONARY, nullptr, nullptr));
    RwTexDictionary *const dict = RwTexDictionaryPIStreamRead(stream);
    RwStreamClose(stream, nullptr);
    ASSERT_NE(dict, nullptr);
    RwTexture *const digits = RwTexDictionaryFindNamedTexture(dict, "digits.png");
    ASSERT_NE(digits, nullptr);
    RwRaster *const raster = RwTextureGetRaster(digits);
    ASSERT_EQ(RwRasterGetWidth(raster), 230);
    ASSERT_EQ(RwRasterGetHeight(raster), 64);
    const RwUInt8 *const pixels = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
    ASSERT_NE(pixels, nullptr);
    const RwInt32 stride = RwRasterGetStride(raster);
    // Ink is the strip's yellow (f2e64a), opaque; the ground and the dark edge round the strokes
    // are not.
    const auto ink = [&](int x, int y) {
        const RwUInt8 *const p = pixels + y * stride + x * 4;  // B, G, R, A
        return p[3] == 0xFF && p[2] > 0xE0 && p[1] > 0xD0 && p[0] < 0x60;
    };
    const auto inkIn = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += ink(x, y);
        return n;
    };
    // Cell 1 spans x 23..45; strokes are 3 wide with a margin of 3. Down the middle third of the
    // cell's height: the stem in the middle, nothing at the right edge (where the bracket stood)
    // nor at the left.
    const int cell = 23;
    EXPECT_EQ(inkIn(cell + 10, cell + 13, 20, 44), 3 * 24);
    EXPECT_EQ(inkIn(cell + 14, cell + 23, 20, 44), 0);
    EXPECT_EQ(inkIn(cell, cell + 10, 20, 44), 0);
    // The flag left of the stem's top, and the foot across its bottom on both sides.
    EXPECT_GT(inkIn(cell + 3, cell + 10, 3, 14), 12);
    EXPECT_EQ(inkIn(cell + 14, cell + 23, 3, 14), 0);
    EXPECT_GT(inkIn(cell + 5, cell + 10, 58, 61), 6);
    EXPECT_GT(inkIn(cell + 13, cell + 18, 58, 61), 6);
    // The eight still lights all seven segments: its right edge carries ink down its whole height.
    EXPECT_GT(inkIn(8 * cell + 17, 8 * cell + 20, 3, 61), 3 * 50);
    RwRasterUnlock(raster);
    RwTexDictionaryDestroy(dict);
}

}  // namespace
