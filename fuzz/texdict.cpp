// Arbitrary bytes as texture dictionary chunks (type 0x16, native textures) on the
// Direct3D 9 driver over the software device. A dictionary that is read is written back,
// read again with the same number of textures, and destroyed with all its textures.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_device.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"

namespace {

struct FuzzDriver {
    std::unique_ptr<os::Window> window;
    FuzzDriver()
    {
        gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
        config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        RwD3D9Install();
        const RwEngineOpenParams params = {window.get()};
        if (!window || !RwEngineInit(nullptr, 0, 1 << 20) || !RwEngineOpen(&params) || !RwEngineStart()) {
            __builtin_trap();
        }
    }
};

RwInt32 WrittenCount(RwTexDictionary *dict)
{
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!out || !RwTexDictionaryStreamWrite(dict, out)) {
        if (out) {
            RwStreamClose(out, nullptr);
        }
        return -1;
    }
    RwMemory written = {nullptr, 0};
    RwStreamClose(out, &written);
    RwInt32 count = -1;
    RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &written);
    if (in && RwStreamFindChunk(in, rwID_TEXDICTIONARY, nullptr, nullptr)) {
        if (RwTexDictionary *const again = RwTexDictionaryStreamRead(in)) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzDriver driver;
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    if (RwStreamFindChunk(stream, rwID_TEXDICTIONARY, nullptr, nullptr)) {
        if (RwTexDictionary *const dict = RwTexDictionaryStreamRead(stream)) {
            const RwInt32 count = RwTexDictionaryCountTextures(dict);
            const RwInt32 again = WrittenCount(dict);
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
