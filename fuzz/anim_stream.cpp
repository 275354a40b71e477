// Arbitrary bytes as animation chunks (0x1B) of any registered scheme: each animation read is
// played forwards and back on an interpolator, written, read again and written to the same
// bytes, and made a delta of itself.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "fuzz/support/anim_plugins.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace {

// An animation chunk that reads passes through Play, then RoundTrip, then the delta step, and is
// destroyed before the next chunk is taken. Play checks no result, so it can only show up crashes,
// whereas RoundTrip traps when the written size, the second read or the second write disagrees
// with the first. Both run before the animation is made a delta.
void Play(RtAnimAnimation *animation)
{
    RwInt32 nodes = RtAnimAnimationGetNumNodes(animation);
    // Caps the nodes so that each has at least two keyframes: 7 frames with 5 nodes reported give
    // an interpolator of 3.
    if (nodes > animation->numFrames / 2) {
        nodes = animation->numFrames / 2;
    }
    RtAnimInterpolator *const interpolator = RtAnimInterpolatorCreate(nodes, 64);
    if (!interpolator) {
        return;
    }
    if (RtAnimInterpolatorSetCurrentAnim(interpolator, animation)) {
        // The fourth step runs time backwards through the forward call, and the last jumps far
        // beyond an ordinary animation's end.
        const RwReal steps[] = {0.1f, 0.37f, 2.5f, -1.0f, 1.0e20f};
        for (const RwReal step : steps) {
            RtAnimInterpolatorAddAnimTime(interpolator, step);
        }
        RtAnimInterpolatorSubAnimTime(interpolator, 0.3f);
        RtAnimInterpolatorSetCurrentTime(interpolator, 0.05f);
        RtAnimInterpolatorAddAnimTime(interpolator, 0.2f);
        // Output and both inputs are the same interpolator, so the blend must cope with
        // overwriting what it reads.
        RtAnimInterpolatorBlend(interpolator, interpolator, interpolator, 0.5f);
    }
    RtAnimInterpolatorDestroy(interpolator);
}

void RoundTrip(RtAnimAnimation *animation)
{
    auto write = [](const RtAnimAnimation *a) {
        return fuzz_support::WrittenBytes([a](RwStream *s) { return RtAnimAnimationStreamWrite(a, s) != 0; });
    };
    std::vector<RwUInt8> first = write(animation);
    if (first.empty()) {
        return;
    }
    // The stated size leaves out the 12-byte chunk header, so a stated 100 must come out as 112
    // bytes.
    if (first.size() != static_cast<size_t>(RtAnimAnimationStreamGetSize(animation)) + 12) {
        __builtin_trap();
    }
    RwMemory memory;
    RwStream *const reader = fuzz_support::OpenBody(first, &memory);
    RtAnimAnimation *const again = RtAnimAnimationStreamRead(reader);
    RwStreamClose(reader, nullptr);
    if (!again) {
        __builtin_trap();  // what the writer wrote, the reader must take
    }
    if (write(again) != first) {
        __builtin_trap();
    }
    RtAnimAnimationDestroy(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine(1 << 20, fuzz_support::AttachAnimationPlugins);
    if (!engine.ok) {
        __builtin_trap();
    }
    fuzz_support::ReadChunks(data, size, [](RwStream *stream, const RwChunkHeaderInfo &header) {
        if (header.type != rwID_ANIMANIMATION) {
            return fuzz_support::ChunkRead::Skipped;
        }
        RtAnimAnimation *const animation = RtAnimAnimationStreamRead(stream);
        if (!animation) {
            return fuzz_support::ChunkRead::Refused;
        }
        Play(animation);
        RoundTrip(animation);
        RtAnimAnimationMakeDelta(animation, RtAnimAnimationGetNumNodes(animation), 0.5f);
        RtAnimAnimationDestroy(animation);
        return fuzz_support::ChunkRead::Taken;
    });
    return 0;
}
