// The drawing half of the device: vertex fetch, transform, clipping, rasterisation in tiles
// and the per-pixel pipeline.
#pragma once

#include "host/gfx/device_state.h"
#include "host/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gfx {

class Device;
class TilePool;

struct VertexSource {
    const uint8_t *data = nullptr;
    size_t size = 0;  // bytes readable from data
    uint32_t stride = 0;
};

struct DrawCall {
    uint32_t type = PT_TRIANGLELIST;
    uint32_t primitiveCount = 0;
    VertexSource streams[kMaxStreams];
    const uint8_t *indices = nullptr;  // first index used; null for a non-indexed draw
    size_t indexBytes = 0;             // bytes readable from indices
    uint32_t indexSize = 2;
    int32_t baseVertex = 0;    // added to every index
    uint32_t firstVertex = 0;  // first vertex of a non-indexed draw
};

class Renderer {
public:
    explicit Renderer(Device &device);
    ~Renderer();

    void Draw(const DrawCall &call);
    void SetThreads(uint32_t threads);
    uint32_t Threads() const { return threads_; }

private:
    Device &device_;
    uint32_t threads_ = 1;
    std::unique_ptr<TilePool> pool_;
};

// Vertex count a primitive type needs for a primitive count.
uint32_t VertexCountFor(uint32_t type, uint32_t primitiveCount);
// Bytes of one vertex of an FVF code; 0 for a code without a position.
uint32_t FvfVertexSize(uint32_t fvf);

}  // namespace gfx
