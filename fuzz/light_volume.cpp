// Arbitrary bytes as a light-volume resource ("LVO"): a grid that loads is sampled on and
// around it, and unloading it removes it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/stream.h"
#include "fuzz/support/memory_input.h"
#include "render/effects/light_volume.h"

// The loaded volume is reached through CLightVolume::GetExisting, not through the returned
// resource, so the two must agree after loading, after unloading and after a refusal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = fuzz_support::SilenceDebugStream();
    if (!quiet)
        __builtin_trap();
    std::vector<uint8_t> bytes(data, data + size);
    // Gives an empty input storage to point at as well.
    bytes.reserve(1);
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream stream;
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    CLightVolumeResourceHandler handler;
    uint32_t extra = 0;
    void *const resource = handler.Load("fuzz", "LVO", "", &stream, uint32_t(size), extra);
    if (resource) {
        const CLightVolume *const volume = CLightVolume::GetExisting();
        if (!volume)
            __builtin_trap();
        // Covers about -6.1 to 51.4 on the first axis and -4.7 to 33.5 on the second.
        for (int i = -3; i < 40; ++i)
            for (int j = -3; j < 40; ++j)
                volume->Sample(float(i) * 1.37f - 2.0f, float(j) * 0.91f - 2.0f);
        // Coordinates far beyond the range of an integer cell index.
        volume->Sample(1e38f, -1e38f);
        if (!handler.UnLoad("LVO", resource) || CLightVolume::GetExisting())
            __builtin_trap();
    } else if (CLightVolume::GetExisting()) {
        // A refused load must leave no volume behind.
        __builtin_trap();
    }
    return 0;
}
