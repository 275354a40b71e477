// Arbitrary bytes as font metrics text files (METRICS1, METRICS2, METRICS3) read by the 2-D
// toolkit on the fake device; a font that is read is measured and destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_font_metrics.h"
#include "tests/support/fake_device.h"

namespace {
struct Toolkit {
    engine_test::StartedEngine engine;
    Toolkit()
    {
        if (!engine.ok) {
            std::abort();
        }
        Rt2dOpen(nullptr);
        RwTexture *const texture = RwTextureCreate(RwRasterCreate(256, 128, 0, rwRASTERTYPETEXTURE));
        RwTextureSetName(texture, "cobble");
        RwTexDictionaryAddTexture(Rt2dFontTexDictionaryGet(), texture);
    }
    // Before the engine stops: the toolkit's records go back to their freelists.
    ~Toolkit() { Rt2dClose(); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Toolkit toolkit;
    Rt2dFont *const font = Rt2dFontReadMetricsText(reinterpret_cast<const RwChar *>(data), static_cast<RwUInt32>(size));
    if (font) {
        // A wide font reads 16-bit codes, so its strings are 16-bit too.
        static const char narrow[] = "Hello, world";
        static const char wide[] = "H\0e\0l\0l\0o\0 \0\xAC\x20\0";
        (void)Rt2dFontGetStringWidth(font, Rt2dFontIsWide(font) ? wide : narrow, 1.0f);
        for (RwUInt32 code = 0; code < 0x10000; code += 97) {
            if (const Rt2dFontChar *const glyph = Rt2dFontGetGlyph(font, code)) {
                if (glyph->page >= rt2dFONTMAXPAGES) {
                    std::abort();
                }
            }
        }
        Rt2dFontDestroy(font);
    }
    return 0;
}
