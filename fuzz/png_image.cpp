// Arbitrary bytes as a PNG file in memory. An image that is read must have a layout the
// engine knows, rows inside its block and a palette exactly for 4- and 8-bit images; it is
// written back to memory through the image chunk and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/png_image.h"
#include "engine/core/stream.h"
#include "tests/support/fake_device.h"

namespace {

void CheckImage(const RwImage *image)
{
    const bool palettised = image->depth == 4 || image->depth == 8;
    if ((!palettised && image->depth != 32) || image->width <= 0 || image->height <= 0 || !image->cpPixels ||
        palettised != (image->palette != nullptr) || image->stride < image->width * (image->depth == 32 ? 4 : 1)) {
        __builtin_trap();
    }
    // Touch every byte the image claims, so the sanitizer sees any short block.
    volatile RwUInt8 sum = 0;
    for (RwInt32 y = 0; y < image->height; ++y) {
        sum = static_cast<RwUInt8>(sum + image->cpPixels[RwInt64(y) * image->stride + image->stride - 1]);
    }
    if (palettised) {
        sum = static_cast<RwUInt8>(sum + image->palette[(1 << image->depth) - 1].alpha);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine;
    if (!engine.ok) {
        __builtin_trap();
    }
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    RwImage *const image = RtPNGImageStreamRead(stream);
    RwStreamClose(stream, nullptr);
    if (image) {
        CheckImage(image);
        RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        if (out && RwImageStreamWrite(image, out)) {
            RwMemory written = {nullptr, 0};
            RwStreamClose(out, &written);
            RwMemory body = {written.start, written.length};
            RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &body);
            RwImage *again = nullptr;
            if (in && RwStreamFindChunk(in, rwID_IMAGE, nullptr, nullptr)) {
                again = RwImageStreamRead(in);
            }
            if (!again || again->width != image->width || again->depth != image->depth) {
                __builtin_trap();
            }
            RwImageDestroy(again);
            RwStreamClose(in, nullptr);
            RwFree(written.start);
        } else if (out) {
            RwStreamClose(out, nullptr);
        }
        RwImageDestroy(image);
    }
    RwError error;
    RwErrorGet(&error);
    return 0;
}
