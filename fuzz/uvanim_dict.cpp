// Arbitrary bytes as UV animation dictionaries (0x2B) and materials (0x07) whose extension data
// names UV animations: a dictionary read becomes the current one and is written, read back and
// written to the same bytes; a material read plays and applies its animations, is cloned and
// written back the same way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/world/material.h"
#include "fuzz/support/anim_plugins.h"
#include "tests/support/fake_device.h"

namespace {

template <typename T, typename Write, typename Read, typename Destroy>
void RoundTrip(const T *object, Write write, Read read, Destroy destroy)
{
    std::vector<RwUInt8> first = fuzz_support::WrittenBytes([&](RwStream *s) { return write(object, s); });
    if (first.empty()) {
        return;
    }
    RwMemory memory;
    RwStream *const reader = fuzz_support::OpenBody(first, &memory);
    T *const again = read(reader);
    RwStreamClose(reader, nullptr);
    if (!again) {
        __builtin_trap();
    }
    if (fuzz_support::WrittenBytes([&](RwStream *s) { return write(again, s); }) != first) {
        __builtin_trap();
    }
    destroy(again);
}

void Exercise(RpMaterial *material)
{
    RpUVAnimMaterialAddAnimTime(material, 0.3f);
    RpUVAnimMaterialSubAnimTime(material, 0.7f);
    RpUVAnimMaterialSetCurrentTime(material, 2.5f);
    RpUVAnimMaterialApplyInterpolators(material);
    if (RpMaterial *const clone = RpMaterialClone(material)) {
        RpUVAnimMaterialApplyInterpolators(clone);
        RpMaterialDestroy(clone);
    }
    RoundTrip(
        material, [](const RpMaterial *m, RwStream *s) { return RpMaterialStreamWrite(m, s) != nullptr; },
        RpMaterialStreamRead, RpMaterialDestroy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine(1 << 20, fuzz_support::AttachAnimationPlugins);
    if (!engine.ok) {
        __builtin_trap();
    }
    RtDictType *const schema = RpUVAnimGetDictSchema();
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    std::vector<RtDict *> dictionaries;
    RwChunkHeaderInfo header;
    bool going = true;
    while (going && RwStreamReadChunkHeaderInfo(stream, &header)) {
        if (header.type == rwID_UVANIMDICT) {
            RtDict *const dictionary = RtDictTypeStreamReadDict(schema, stream);
            going = dictionary != nullptr;
            if (dictionary) {
                dictionaries.push_back(dictionary);
                RtDictTypeSetCurrentDict(schema, dictionary);
                RoundTrip(
                    dictionary, [](const RtDict *d, RwStream *s) { return RtDictStreamWrite(d, s) != nullptr; },
                    [schema](RwStream *s) { return RtDictTypeStreamReadDict(schema, s); }, RtDictDestroy);
                RtDictTypeSetCurrentDict(schema, dictionary);
            }
        } else if (header.type == rwID_MATERIAL) {
            RpMaterial *const material = RpMaterialStreamRead(stream);
            going = material != nullptr;
            if (material) {
                Exercise(material);
                RpMaterialDestroy(material);
            }
        } else {
            going = RwStreamSkip(stream, header.length) != nullptr;
        }
    }
    RwStreamClose(stream, nullptr);
    for (RtDict *dictionary : dictionaries) {
        RtDictDestroy(dictionary);
    }
    RwError error;
    RwErrorGet(&error);
    return 0;
}
