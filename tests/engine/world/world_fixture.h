// The engine started on the fake device with the world library attached, and helpers to build
// the expected bytes of chunks from the format's definition and to read chunks back.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "tests/support/engine_fixture.h"

namespace world_test {

// The library stamp of version 0x37002 build 55, as every writer stamps it.
constexpr uint32_t kStamp = 0x1C020037;

// Little-endian bytes, appended field by field.
struct Bytes {
    std::vector<uint8_t> v;

    Bytes &u8(uint8_t x)
    {
        v.push_back(x);
        return *this;
    }
    Bytes &u16(uint16_t x) { return u8(static_cast<uint8_t>(x)).u8(static_cast<uint8_t>(x >> 8)); }
    Bytes &u32(uint32_t x) { return u16(static_cast<uint16_t>(x)).u16(static_cast<uint16_t>(x >> 16)); }
    Bytes &i32(int32_t x) { return u32(static_cast<uint32_t>(x)); }
    Bytes &f32(float x) { return u32(std::bit_cast<uint32_t>(x)); }
    Bytes &add(const Bytes &other)
    {
        v.insert(v.end(), other.v.begin(), other.v.end());
        return *this;
    }
    // A chunk: header (type, body length, stamp) and body.
    Bytes &chunk(uint32_t type, const Bytes &body, uint32_t stamp = kStamp)
    {
        u32(type).u32(static_cast<uint32_t>(body.v.size())).u32(stamp);
        return add(body);
    }
    size_t size() const { return v.size(); }
};

inline Bytes Chunk(uint32_t type, const Bytes &body, uint32_t stamp = kStamp)
{
    return Bytes().chunk(type, body, stamp);
}
// An empty extension chunk.
inline Bytes NoExtension() { return Chunk(rwID_EXTENSION, Bytes()); }

// Opens a read stream on the bytes past the first chunk header, as a reader that was handed a
// chunk found by its caller sees them; calls read(stream) and closes the stream.
template <typename Read>
auto ReadBody(std::vector<uint8_t> bytes, Read read)
{
    RwMemory memory = {bytes.data() + rwCHUNKHEADERSIZE, static_cast<RwUInt32>(bytes.size() - rwCHUNKHEADERSIZE)};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    auto result = read(stream);
    RwStreamClose(stream, nullptr);
    return result;
}

// A world's sectors in the order of its walk.
inline std::vector<RpWorldSector *> WorldSectors(RpWorld *world)
{
    std::vector<RpWorldSector *> sectors;
    RpWorldForAllWorldSectors(
        world,
        [](RpWorldSector *sector, void *data) {
            static_cast<std::vector<RpWorldSector *> *>(data)->push_back(sector);
            return sector;
        },
        &sectors);
    return sectors;
}

class WorldTest : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
};

}  // namespace world_test
