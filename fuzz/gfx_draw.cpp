// Draw calls with arbitrary vertex, index and state bytes: the rasteriser must never read
// outside what it was given nor write outside its target, whatever the coordinates.
#include "host/gfx/adapter.h"
#include "host/gfx/device.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace gfx;

namespace {

// One device, with its depth-stencil buffer and small texture, serves the whole run. State set by
// one input stays on the device, so each input sets everything it varies again, the off values
// included.
struct Fixture {
    Adapter *adapter = nullptr;
    Device *device = nullptr;
    Texture *texture = nullptr;

    Fixture()
    {
        AdapterConfig config;
        config.profile = MakeProfile(ProfileKind::Full);
        adapter = Adapter::Create(kSdkVersion, config);
        PresentParameters pp;
        pp.windowed = true;
        pp.backBufferWidth = 48;
        pp.backBufferHeight = 40;
        pp.backBufferFormat = FMT_X8R8G8B8;
        pp.swapEffect = SWAPEFFECT_DISCARD;
        pp.enableAutoDepthStencil = true;
        pp.autoDepthStencilFormat = FMT_D24S8;
        adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
        device->Log().SetEnabled(false);
        device->CreateTexture(8, 8, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture);
    }
};

// Takes four bytes and moves p past them. With fewer than four left it returns 0 and leaves p
// alone, so up to three odd bytes remain for the draw. The copy allows for an unaligned p, and
// every bit pattern gets through, NaN and infinity included.
float ReadFloat(const uint8_t *&p, const uint8_t *end)
{
    float f = 0.0f;
    if (end - p >= 4) {
        std::memcpy(&f, p, 4);
        p += 4;
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture fixture;
    Device &d = *fixture.device;
    if (size < 8)
        return 0;
    const uint8_t *p = data;
    const uint8_t *end = data + size;
    // Remainders fold each header byte onto a run of consecutive values: p[2] = 27 gives
    // TOP_DISABLE + 1.
    const uint32_t type = PT_POINTLIST + p[0] % 6;
    const uint8_t flags = p[1];
    const uint32_t op = TOP_DISABLE + p[2] % 26;
    const uint32_t primitives = p[3];
    const uint32_t threads = 1 + p[4] % 3;
    const uint32_t cull = CULL_NONE + p[5] % 3;
    const uint32_t address = TADDRESS_WRAP + p[6] % 5;
    const uint32_t filter = p[7] % 4;
    p += 8;

    d.SetRasterThreads(threads);
    d.SetRenderState(RS_LIGHTING, (flags & 0x40) != 0);
    d.SetRenderState(RS_CULLMODE, cull);
    d.SetRenderState(RS_ZENABLE, (flags & 0x10) != 0);
    d.SetRenderState(RS_ALPHABLENDENABLE, (flags & 0x08) != 0);
    d.SetRenderState(RS_STENCILENABLE, (flags & 0x80) != 0);
    d.SetRenderState(RS_SHADEMODE, (flags & 0x20) ? SHADE_FLAT : SHADE_GOURAUD);
    d.SetTexture(0, (flags & 0x04) ? fixture.texture : nullptr);
    d.SetTextureStageState(0, TSS_COLOROP, op);
    d.SetTextureStageState(0, TSS_ALPHAOP, op);
    d.SetSamplerState(0, SAMP_ADDRESSU, address);
    d.SetSamplerState(0, SAMP_ADDRESSV, address);
    d.SetSamplerState(0, SAMP_MINFILTER, filter);
    d.SetSamplerState(0, SAMP_MAGFILTER, filter);
    // Filter value 3 is kept for minification and magnification but becomes 0 here.
    d.SetSamplerState(0, SAMP_MIPFILTER, filter % 3);
    Matrix m;
    for (auto &row : m.m)
        for (float &v : row)
            v = ReadFloat(p, end);
    // Pre-transformed vertices bypass this matrix, but its bytes are consumed either way, so the
    // draw data starts at the same offset.
    d.SetTransform(TS_PROJECTION, &m);

    const bool pretransformed = (flags & 0x02) != 0;
    const uint32_t fvf = (pretransformed ? FVF_XYZRHW : FVF_XYZ | FVF_NORMAL) | FVF_DIFFUSE | FVF_TEX1;
    // Position with RHW 16, colour 4 and texture coordinates 8 make 28 bytes; position 12 and
    // normal 12 with the same tail make 36. This must agree with fvf.
    const uint32_t stride = pretransformed ? 28 : 36;
    d.SetFVF(fvf);
    d.BeginScene();
    if ((flags & 0x01) != 0 && end - p >= 2) {
        // First part: 16-bit indices; the rest: vertices.
        const size_t indexBytes = std::min<size_t>(size_t(end - p) / 2, size_t(p[0]) * 2) & ~size_t(1);
        // The byte at p sets the wanted index count and is also part of the first index. Indices
        // take at most half of what is left, rounded down to even: with 100 bytes left and p[0] =
        // 40, min(50, 80) gives 25 indices and leaves 50 bytes for vertices.
        const uint8_t *indices = p;
        const uint8_t *vertices = p + indexBytes;
        const uint32_t vertexCount = uint32_t(size_t(end - vertices) / stride);
        uint32_t perPrimitive = type == PT_TRIANGLELIST ? 3 : type == PT_LINELIST ? 2 : 1;
        const uint32_t available = uint32_t(indexBytes / 2);
        uint32_t count = primitives;
        // Lowers the count until its indices fit: a triangle list asking for 200 primitives with
        // 25 indices ends at 8, which use 24.
        while (count > 0 && (type == PT_TRIANGLESTRIP || type == PT_TRIANGLEFAN ? count + 2
                             : type == PT_LINESTRIP                             ? count + 1
                                                                                : count * perPrimitive) > available)
            --count;
        // Only the number of indices is bounded. Their values are passed on unchecked and may lie
        // beyond vertexCount.
        if (count > 0 && vertexCount > 0)
            d.DrawIndexedPrimitiveUP(type, 0, vertexCount, count, indices, FMT_INDEX16, vertices, stride);
    } else {
        const uint32_t vertexCount = uint32_t(size_t(end - p) / stride);
        uint32_t count = primitives;
        // Vertices that n primitives use; strips and fans share the default. Ten vertices allow 5
        // lines of a list, 9 of a strip, 3 listed triangles or 8 in a fan.
        auto needed = [type](uint32_t n) {
            switch (type) {
            case PT_POINTLIST:
                return n;
            case PT_LINELIST:
                return 2 * n;
            case PT_LINESTRIP:
                return n + 1;
            case PT_TRIANGLELIST:
                return 3 * n;
            default:
                return n + 2;
            }
        };
        while (count > 0 && needed(count) > vertexCount)
            --count;
        if (count > 0)
            d.DrawPrimitiveUP(type, count, p, stride);
    }
    d.EndScene();
    return 0;
}
