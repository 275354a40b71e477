// Arbitrary bytes as 2-D font chunks (and the glyph path chunks inside outline fonts), read by
// the 2-D toolkit on the fake device. A font that is read is measured, drawn, written back and
// read again with the same glyphs, and destroyed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "tests/support/fake_device.h"

namespace {

struct Toolkit {
    engine_test::StartedEngine engine;
    Rt2dBrush *brush = nullptr;
    Toolkit()
    {
        if (!engine.ok) {
            std::abort();
        }
        Rt2dOpen(nullptr);
        // The page textures the seeds name.
        for (const char *name : {"page0", "page1", "en15_0", "en24_0"}) {
            RwTexture *const texture = RwTextureCreate(RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE));
            RwTextureSetName(texture, name);
            RwTexDictionaryAddTexture(Rt2dFontTexDictionaryGet(), texture);
        }
        brush = Rt2dBrushCreate();
    }
    // Before the engine stops: the toolkit's records go back to their freelists.
    ~Toolkit() { Rt2dClose(); }
};

Rt2dFont *Read(const uint8_t *data, size_t size)
{
    RwMemory memory = {const_cast<uint8_t *>(data), static_cast<RwUInt32>(size)};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return nullptr;
    }
    // With a font chunk header first, from its body; else the bytes are the body.
    RwUInt32 length = 0;
    if (size < 12 || !RwStreamFindChunk(stream, rt2dID_FONT, &length, nullptr)) {
        RwStreamClose(stream, nullptr);
        memory = {const_cast<uint8_t *>(data), static_cast<RwUInt32>(size)};
        RwStream *const body = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        Rt2dFont *const font = body ? Rt2dFontStreamRead(body) : nullptr;
        if (body) {
            RwStreamClose(body, nullptr);
        }
        return font;
    }
    Rt2dFont *const font = Rt2dFontStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Toolkit toolkit;
    Rt2dFont *const font = Read(data, size);
    if (!font) {
        return 0;
    }
    // Every code of the map and the range as a string, measured and drawn.
    std::vector<RwInt32> codes(static_cast<size_t>(128 + font->rangeCount));
    const RwInt32 n = Rt2dFontGetCodes(font, codes.data());
    std::vector<char> text;
    for (RwInt32 i = 0; i < n && i < 200; ++i) {
        text.push_back(static_cast<char>(codes[static_cast<size_t>(i)] & 0xFF));
        if (Rt2dFontIsWide(font)) {
            text.push_back(static_cast<char>(codes[static_cast<size_t>(i)] >> 8));
        }
    }
    text.push_back(0);
    text.push_back(0);
    (void)Rt2dFontGetStringWidth(font, text.data(), 1.0f);
    RwV2d anchor = {0.0f, 0.0f};
    Rt2dFontShow(font, text.data(), 1.0f, &anchor, toolkit.brush);
    const Rt2dBBox box = {0.0f, 0.0f, 3.0f, 2.0f};
    Rt2dFontFlow(font, text.data(), 0.5f, &box, rt2dJUSTIFYCENTER, toolkit.brush);

    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    const bool written = Rt2dFontStreamWrite(font, out) != nullptr;
    RwMemory memory = {nullptr, 0};
    RwStreamClose(out, &memory);
    if (!written || memory.length != 12 + Rt2dFontStreamGetSize(font)) {
        std::abort();
    }
    Rt2dFont *const again = Read(memory.start, memory.length);
    if (!again || again->glyphCount != font->glyphCount || again->rangeCount != font->rangeCount) {
        std::abort();
    }
    Rt2dFontDestroy(again);
    RwFree(memory.start);
    Rt2dFontDestroy(font);
    return 0;
}
