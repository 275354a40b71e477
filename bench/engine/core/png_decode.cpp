// Decoding a 1024 x 1024 RGBA PNG held in memory: the engine's reader (engine streams and
// allocator, row pointers into the image) beside libpng's own simplified reader.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/core/stream.h"
#include "tests/support/fake_device.h"

namespace {

constexpr int side = 1024;

// A picture with smooth areas and noise, as loading screens have, encoded once.
const std::vector<png_byte> &EncodedPicture()
{
    // Built on the first call and shared by both benchmarks, so they decode the same bytes. The
    // generator's fixed seed repeats the noise from run to run.
    static std::vector<png_byte> encoded = [] {
        std::vector<png_byte> rgba(size_t(side) * side * 4);
        std::mt19937 g(5);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                png_byte *const p = rgba.data() + (size_t(y) * side + x) * 4;
                p[0] = static_cast<png_byte>(x / 4);
                p[1] = static_cast<png_byte>(y / 4);
                // The sum is cut to its low byte, so this channel wraps where red and green rise
                // smoothly from 0 to 255: 1023 plus a noise of 5 gives 4.
                p[2] = static_cast<png_byte>((x ^ y) + (g() & 15));
                p[3] = static_cast<png_byte>(255 - (g() & 31));
            }
        }
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = side;
        image.height = side;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        // A libpng macro that takes the image and size by name and writes to no buffer, only to
        // learn the size. The second call then writes the PNG, and a row stride of 0 means tightly
        // packed rows.
        png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr);
        std::vector<png_byte> out(size);
        png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
        out.resize(size);
        return out;
    }();
    return encoded;
}

void BM_EngineReader(benchmark::State &state)
{
    engine_test::StartedEngine engine;
    std::vector<png_byte> bytes = EncodedPicture();
    for (auto _ : state) {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RwImage *const image = RtPNGImageStreamRead(stream);
        // Closed before the result is looked at, so a failed decode leaves no stream open.
        RwStreamClose(stream, nullptr);
        if (!image) {
            state.SkipWithError("decode failed");
            break;
        }
        // Each pass gets a new image and frees it, so the engine's time includes that allocation,
        // while the libpng benchmark decodes into one buffer made before its loop.
        RwImageDestroy(image);
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_EngineReader)->Unit(benchmark::kMillisecond);

void BM_LibpngSimplifiedReader(benchmark::State &state)
{
    const std::vector<png_byte> &bytes = EncodedPicture();
    std::vector<png_byte> pixels(size_t(side) * side * 4);
    for (auto _ : state) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
            state.SkipWithError("begin failed");
            break;
        }
        // Set between the two calls because beginning the read fills in the file's own format;
        // this one picks the layout written to `pixels`.
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            state.SkipWithError("finish failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(BM_LibpngSimplifiedReader)->Unit(benchmark::kMillisecond);

}  // namespace
