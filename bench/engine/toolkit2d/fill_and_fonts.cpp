// The 2-D toolkit's own work per frame, without a driver behind the immediate-mode calls (the
// engine on the fake device, whose transform refuses every batch): building the vertices of
// fills and strokes, flattening curves, and reading and measuring a font chunk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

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
    Toolkit()
    {
        if (!engine.ok) {
            std::abort();
        }
        Rt2dOpen(nullptr);
    }
    ~Toolkit() { Rt2dClose(); }
};

Rt2dPath *Polygon(int points)
{
    Rt2dPath *const path = Rt2dPathCreate();
    for (int i = 0; i < points; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(points);
        if (i == 0) {
            Rt2dPathMoveto(path, std::cos(a), std::sin(a));
        } else {
            Rt2dPathLineto(path, std::cos(a), std::sin(a));
        }
    }
    Rt2dPathClosepath(path);
    return Rt2dPathUnlock(path);
}

// Vertices of a filled convex outline per second (batches of 255 joined).
void BM_FillPolygon(benchmark::State &state)
{
    Toolkit toolkit;
    const int points = static_cast<int>(state.range(0));
    Rt2dPath *const path = Polygon(points);
    Rt2dBrush *const brush = Rt2dBrushCreate();
    const RwRGBA red = {255, 0, 0, 255}, white = {255, 255, 255, 255};
    Rt2dBrushSetRGBA(brush, &red, &white, &white, &white);
    for (auto _ : state) {
        Rt2dPathFill(path, brush);
    }
    state.SetItemsProcessed(state.iterations() * points);
    Rt2dBrushDestroy(brush);
    Rt2dPathDestroy(path);
}
BENCHMARK(BM_FillPolygon)->Arg(5)->Arg(600);

// A stroked oval: flattened into the scratch path on every draw, then banded.
void BM_StrokeOval(benchmark::State &state)
{
    Toolkit toolkit;
    Rt2dDeviceSetMetric(0, 0, 1, 1);
    Rt2dPath *const path = Rt2dPathCreate();
    Rt2dPathOval(path, 0.1f, 0.1f, 0.8f, 0.6f);
    Rt2dPathUnlock(path);
    Rt2dBrush *const brush = Rt2dBrushCreate();
    for (auto _ : state) {
        Rt2dPathStroke(path, brush);
    }
    Rt2dBrushDestroy(brush);
    Rt2dPathDestroy(path);
}
BENCHMARK(BM_StrokeOval);

// A font chunk of 200 glyphs read from memory, and a 40-character string measured.
void BM_FontChunkReadAndMeasure(benchmark::State &state)
{
    Toolkit toolkit;
    RwTexture *const page = RwTextureCreate(RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE));
    RwTextureSetName(page, "page0");
    RwTexDictionaryAddTexture(Rt2dFontTexDictionaryGet(), page);
    Rt2dFont *const font = Rt2dFontCreate();
    font->type = rt2dFONTTYPEBITMAP;
    font->height = 24.0f;
    font->pages[0] = RwTextureAddRef(page);
    for (int i = 0; i < 200; ++i) {
        auto *const glyph = static_cast<Rt2dFontChar *>(RwGrowableArrayGetNewEntry(font->glyphs, 0));
        *glyph = Rt2dFontChar{0.5f, page, 0.0f, 0.0f, 0.1f, 0.1f, nullptr, 0};
        if (i < 128) {
            font->charMap[i] = static_cast<RwInt16>(i);
        }
        ++font->glyphCount;
    }
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    Rt2dFontStreamWrite(font, out);
    RwMemory memory = {nullptr, 0};
    RwStreamClose(out, &memory);
    Rt2dFontDestroy(font);
    const char *const text = "The quick brown fox jumps over the lazy";
    for (auto _ : state) {
        RwMemory in = memory;
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
        RwStreamSkip(stream, 12);
        Rt2dFont *const read = Rt2dFontStreamRead(stream);
        RwStreamClose(stream, nullptr);
        benchmark::DoNotOptimize(Rt2dFontGetStringWidth(read, text, 24.0f));
        Rt2dFontDestroy(read);
    }
    RwFree(memory.start);
}
BENCHMARK(BM_FontChunkReadAndMeasure);

}  // namespace
