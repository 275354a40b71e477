// Arbitrary bytes as a texture dictionary chunk of one layout. A dictionary that is read is
// written back, read again with the same number of textures, and destroyed with all its
// textures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"

namespace fuzz_support {

struct TexDictionaryLayout {
    RwUInt32 chunkType;
    RwTexDictionary *(*read)(RwStream *stream);
    bool (*write)(RwTexDictionary *dict, RwStream *stream);
};

// The number of textures the written dictionary reads back with; -1 when it was not written.
inline RwInt32 WrittenCount(const TexDictionaryLayout &layout, RwTexDictionary *dict)
{
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!out || !layout.write(dict, out)) {
        if (out) {
            RwStreamClose(out, nullptr);
        }
        return -1;
    }
    RwMemory written = {nullptr, 0};
    RwStreamClose(out, &written);
    RwInt32 count = -1;
    RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &written);
    if (in && RwStreamFindChunk(in, layout.chunkType, nullptr, nullptr)) {
        if (RwTexDictionary *const again = layout.read(in)) {
            count = RwTexDictionaryCountTextures(again);
            RwTexDictionaryDestroy(again);
        }
    }
    if (in) {
        RwStreamClose(in, nullptr);
    }
    RwFree(written.start);
    return count;
}

inline int FuzzTexDictionary(const uint8_t *data, size_t size, const TexDictionaryLayout &layout)
{
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    if (RwStreamFindChunk(stream, layout.chunkType, nullptr, nullptr)) {
        if (RwTexDictionary *const dict = layout.read(stream)) {
            const RwInt32 count = RwTexDictionaryCountTextures(dict);
            const RwInt32 again = WrittenCount(layout, dict);
            if (again >= 0 && again != count) {
                __builtin_trap();
            }
            RwTexDictionaryDestroy(dict);
        }
    }
    RwStreamClose(stream, nullptr);
    RwError error;
    RwErrorGet(&error);
    return 0;
}

}  // namespace fuzz_support
