// Drawing helpers for the image tests: pre-transformed vertices and screen-aligned quads.
#pragma once

#include "host/gfx/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace gfx_test {

// Gives the image tests a vertex layout already in screen space and the calls that draw it, so an
// expected picture follows from pixel arithmetic. Quad turns a pixel rectangle into two triangles,
// Draw sends such vertices from user memory inside its own scene, and PlainStates sets the states
// to start from. MakeTexture and FillLevel write texels through a lock; the caller of MakeTexture
// has to release the texture.
struct TLVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
// Must name what TLVertex holds, in its order; Draw passes sizeof(TLVertex) as the stride.
constexpr uint32_t kTLFvf = gfx::FVF_XYZRHW | gfx::FVF_DIFFUSE | gfx::FVF_TEX1;

// A quad covering pixels [x0, x1) x [y0, y1) (centres on integers), texture coordinates
// running from (u0, v0) to (u1, v1) across it.
inline std::vector<TLVertex> Quad(float x0, float y0, float x1, float y1, uint32_t colour, float u0 = 0, float v0 = 0,
                                  float u1 = 1, float v1 = 1, float z = 0.5f)
{
    // With x0 = 2 and x1 = 6 the edges lie at 1.5 and 5.5, so the centres 2 to 5 are covered and
    // no edge runs through a centre.
    const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    return {{l, t, z, 1, colour, u0, v0}, {r, t, z, 1, colour, u1, v0}, {l, b, z, 1, colour, u0, v1},
            {r, t, z, 1, colour, u1, v0}, {r, b, z, 1, colour, u1, v1}, {l, b, z, 1, colour, u0, v1}};
}

inline void Draw(gfx::Device &d, const std::vector<TLVertex> &v, uint32_t type = gfx::PT_TRIANGLELIST)
{
    // Any type but the two lists counts one vertex per primitive, which fits points but not strips
    // or fans.
    const uint32_t perPrimitive = type == gfx::PT_TRIANGLELIST ? 3 : type == gfx::PT_LINELIST ? 2 : 1;
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(d.SetFVF(kTLFvf), gfx::OK);
    ASSERT_EQ(d.BeginScene(), gfx::OK);
    ASSERT_EQ(d.DrawPrimitiveUP(type, uint32_t(v.size()) / perPrimitive, v.data(), sizeof(TLVertex)), gfx::OK);
    ASSERT_EQ(d.EndScene(), gfx::OK);
}

// Unlit drawing with no culling and no depth; stage 0 as given.
inline void PlainStates(gfx::Device &d, uint32_t colourOp = gfx::TOP_SELECTARG2, uint32_t alphaOp = gfx::TOP_SELECTARG2)
{
    d.SetRenderState(gfx::RS_LIGHTING, 0);
    d.SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
    d.SetRenderState(gfx::RS_ZENABLE, gfx::ZB_FALSE);
    d.SetTextureStageState(0, gfx::TSS_COLOROP, colourOp);
    d.SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
    d.SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
    d.SetTextureStageState(0, gfx::TSS_ALPHAOP, alphaOp);
    d.SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE);
    d.SetTextureStageState(0, gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE);
}

// A managed A8R8G8B8 texture with the given texels for level 0 (row by row).
inline gfx::Texture *MakeTexture(gfx::Device &d, uint32_t w, uint32_t h, const std::vector<uint32_t> &texels,
                                 uint32_t levels = 1, uint32_t usage = 0)
{
    gfx::Texture *t = nullptr;
    EXPECT_EQ(d.CreateTexture(w, h, levels, usage, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &t), gfx::OK);
    if (t == nullptr)
        return nullptr;
    gfx::LockedRect locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), gfx::OK);
    // Rows are copied singly because the locked pitch may differ from w * 4; texels must hold w *
    // h values.
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t *>(locked.bits) + y * locked.pitch, texels.data() + y * w, w * 4);
    t->UnlockRect(0);
    return t;
}

inline void FillLevel(gfx::Texture *t, uint32_t level, uint32_t colour)
{
    gfx::LockedRect locked;
    ASSERT_EQ(t->LockRect(level, &locked, nullptr, 0), gfx::OK);
    gfx::SurfaceDesc desc;
    t->GetLevelDesc(level, &desc);
    for (uint32_t y = 0; y < desc.height; ++y)
        for (uint32_t x = 0; x < desc.width; ++x)
            std::memcpy(static_cast<uint8_t *>(locked.bits) + y * locked.pitch + x * 4, &colour, 4);
    t->UnlockRect(level);
}

// Shift 16 gives red, 8 green and 0 blue.
inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 255); }

}  // namespace gfx_test
