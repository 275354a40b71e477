// Arbitrary bytes as texture dictionary chunks (type 0x16, native textures) on the
// Direct3D 9 driver over the software device. A dictionary that is read is written back,
// read again with the same number of textures, and destroyed with all its textures.
#include <cstddef>
#include <cstdint>

#include "engine/core/chunk.h"
#include "engine/core/texture.h"
#include "fuzz/support/texdict_round_trip.h"
#include "tests/support/d3d9_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::D3D9Engine engine(gfx::ProfileKind::Full);
    static const fuzz_support::TexDictionaryLayout layout = {
        rwID_TEXDICTIONARY, RwTexDictionaryStreamRead,
        [](RwTexDictionary *dict, RwStream *stream) { return RwTexDictionaryStreamWrite(dict, stream) != nullptr; }};
    return fuzz_support::FuzzTexDictionary(data, size, layout);
}
