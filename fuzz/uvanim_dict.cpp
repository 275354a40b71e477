// Arbitrary bytes as UV animation dictionaries (0x2B) and materials (0x07) whose extension data
// names UV animations. First the whole input is a level's "UVA" resource, read as the game's
// resource handler reads it (the first dictionary chunk among the bytes, found past any chunks
// before it, made current). Then each dictionary chunk read becomes the current one and is
// written, read back and written to the same bytes; a material read plays and applies its
// animations, is cloned and written back the same way.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/world/material.h"
#include "fuzz/support/anim_plugins.h"
#include "fuzz/support/chunk_round_trip.h"
#include "render/effects/uv_anim.h"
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
    std::vector<RtDict *> dictionaries;
    // The game's reader: a resource that reads is the current dictionary, and the materials read
    // below find their animations in it until a dictionary chunk of their own replaces it.
    if (RtDict *const resource = ReadUVAnimDictionary(data, size)) {
        if (RtDictTypeGetCurrentDict(schema) != resource) {
            __builtin_trap();
        }
        dictionaries.push_back(resource);
    }
    fuzz_support::ReadChunks(data, size, [&](RwStream *stream, const RwChunkHeaderInfo &header) {
        if (header.type == rwID_UVANIMDICT) {
            RtDict *const dictionary = RtDictTypeStreamReadDict(schema, stream);
            if (!dictionary) {
                return fuzz_support::ChunkRead::Refused;
            }
            dictionaries.push_back(dictionary);
            RtDictTypeSetCurrentDict(schema, dictionary);
            RoundTrip(
                dictionary, [](const RtDict *d, RwStream *s) { return RtDictStreamWrite(d, s) != nullptr; },
                [schema](RwStream *s) { return RtDictTypeStreamReadDict(schema, s); }, RtDictDestroy);
            RtDictTypeSetCurrentDict(schema, dictionary);
            return fuzz_support::ChunkRead::Taken;
        }
        if (header.type == rwID_MATERIAL) {
            RpMaterial *const material = RpMaterialStreamRead(stream);
            if (!material) {
                return fuzz_support::ChunkRead::Refused;
            }
            Exercise(material);
            RpMaterialDestroy(material);
            return fuzz_support::ChunkRead::Taken;
        }
        return fuzz_support::ChunkRead::Skipped;
    });
    RtDictTypeSetCurrentDict(schema, nullptr);
    for (RtDict *dictionary : dictionaries) {
        RtDictDestroy(dictionary);
    }
    return 0;
}
