#include "host/gfx/renderer.h"

#include "host/gfx/device.h"

namespace gfx {

class TilePool {};

Renderer::Renderer(Device &device) : device_(device) {}
Renderer::~Renderer() = default;

void Renderer::Draw(const DrawCall &) {}

void Renderer::SetThreads(uint32_t threads) { threads_ = threads < 1 ? 1 : threads; }

uint32_t VertexCountFor(uint32_t type, uint32_t n)
{
    switch (type) {
    case PT_POINTLIST: return n;
    case PT_LINELIST: return n * 2;
    case PT_LINESTRIP: return n == 0 ? 0 : n + 1;
    case PT_TRIANGLELIST: return n * 3;
    case PT_TRIANGLESTRIP: case PT_TRIANGLEFAN: return n == 0 ? 0 : n + 2;
    default: return 0;
    }
}

uint32_t FvfVertexSize(uint32_t fvf)
{
    uint32_t size = 0;
    switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ: size = 12; break;
    case FVF_XYZRHW: case FVF_XYZW: size = 16; break;
    case FVF_XYZB1: size = 16; break;
    case FVF_XYZB2: size = 20; break;
    case FVF_XYZB3: size = 24; break;
    case FVF_XYZB4: size = 28; break;
    case FVF_XYZB5: size = 32; break;
    default: return 0;
    }
    if (fvf & FVF_NORMAL) size += 12;
    if (fvf & FVF_PSIZE) size += 4;
    if (fvf & FVF_DIFFUSE) size += 4;
    if (fvf & FVF_SPECULAR) size += 4;
    const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (sets > 8) return 0;
    for (uint32_t i = 0; i < sets; ++i) {
        static const uint32_t kFloats[4] = {2, 3, 4, 1};
        size += 4 * kFloats[(fvf >> (16 + i * 2)) & 3];
    }
    return size;
}

}  // namespace gfx
