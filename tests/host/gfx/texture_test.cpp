// Texture stages, sampling, addressing, filtering and mip-maps, against references computed
// from the stage and sampler formulas.
#include "tests/host/gfx/draw_helpers.h"
#include "tests/host/gfx/gfx_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace gfx;
using gfx_test::Channel;
using gfx_test::DeviceFixture;
using gfx_test::Draw;
using gfx_test::Quad;

namespace {

// Scales one 8-bit channel of a colour to 0..1, picked by its shift: 24 for alpha, 16 red, 8
// green, 0 blue. A channel of 0x80 gives 128 / 255, about 0.502.
double Unit(uint32_t c, int shift) { return Channel(c, shift) / 255.0; }

}  // namespace

// Draws one quad over the whole target for each operation, with the texture factor as argument 1
// and the diffuse colour as argument 2, and compares one pixel with the formula worked in floating
// point. Alpha is not compared.
TEST(GfxStages, ColourOperationsFollowTheirFormulas)
{
    // The three alphas differ (0x80, 0x40, 0x60), so a blend that took the wrong one shows. For
    // red, the diffuse alpha gives 192 * 64/255 + 32 * 191/255, about 72, while the texture alpha
    // gives about 92.
    const uint32_t factor = 0x80C04020, diffuse = 0x40206080, texel = 0x60FF8010;
    using Formula = std::function<double(double a1, double a2, double diffuseAlpha, double textureAlpha)>;
    struct Case {
        uint32_t op;
        // Takes both arguments and both alphas even where it needs fewer, so one call serves every
        // row. At stage 0 the current colour is still the diffuse colour, which is why the
        // current-alpha blend weighs by the diffuse alpha.
        Formula f;
    } cases[] = {
        {TOP_SELECTARG1, [](double a1, double, double, double) { return a1; }},
        {TOP_SELECTARG2, [](double, double a2, double, double) { return a2; }},
        {TOP_MODULATE, [](double a1, double a2, double, double) { return a1 * a2; }},
        {TOP_MODULATE2X, [](double a1, double a2, double, double) { return 2 * a1 * a2; }},
        {TOP_MODULATE4X, [](double a1, double a2, double, double) { return 4 * a1 * a2; }},
        {TOP_ADD, [](double a1, double a2, double, double) { return a1 + a2; }},
        {TOP_ADDSIGNED, [](double a1, double a2, double, double) { return a1 + a2 - 0.5; }},
        {TOP_SUBTRACT, [](double a1, double a2, double, double) { return a1 - a2; }},
        {TOP_BLENDDIFFUSEALPHA, [](double a1, double a2, double da, double) { return a1 * da + a2 * (1 - da); }},
        {TOP_BLENDTEXTUREALPHA, [](double a1, double a2, double, double ta) { return a1 * ta + a2 * (1 - ta); }},
        {TOP_BLENDCURRENTALPHA, [](double a1, double a2, double da, double) { return a1 * da + a2 * (1 - da); }},
    };
    for (const Case &c : cases) {
        // A new device for each case keeps the states of one operation from reaching the next.
        DeviceFixture f(ProfileKind::Full, 4, 4, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d, c.op, c.op);
        Texture *t = gfx_test::MakeTexture(d, 1, 1, {texel});
        d.SetTexture(0, t);
        d.SetRenderState(RS_TEXTUREFACTOR, factor);
        // With the factor as argument 1, the texel's colour never enters the result; only its
        // alpha does, in the texture-alpha blend.
        d.SetTextureStageState(0, TSS_COLORARG1, TA_TFACTOR);
        d.SetTextureStageState(0, TSS_ALPHAARG1, TA_TFACTOR);
        d.Clear(0, nullptr, CLEAR_TARGET, 0, 1.0f, 0);
        Draw(d, Quad(0, 0, 4, 4, diffuse));
        const uint32_t out = d.ReadBackBuffer().At(1, 1);
        for (int shift : {16, 8, 0}) {
            // A stage saturates its result, so the reference is clamped as well: subtracting in
            // green gives 0x40 - 0x60, which is below zero, and the expected channel is 0.
            const double want =
                std::clamp(c.f(Unit(factor, shift), Unit(diffuse, shift), Unit(diffuse, 24), Unit(texel, 24)), 0.0,
                           1.0) *
                255.0;
            EXPECT_NEAR(Channel(out, shift), want, 1.0) << "op " << c.op << " channel " << shift;
        }
        t->Release();
    }
}

// Checks the cascade from both ends: a disabled stage 0 lets the vertex colour through unchanged,
// then two active stages must run in order, the second working on the first one's result.
TEST(GfxStages, DisabledFirstStageShowsDiffuseAndStagesChain)
{
    DeviceFixture f(ProfileKind::Full, 4, 4, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d, TOP_DISABLE, TOP_DISABLE);
    Draw(d, Quad(0, 0, 4, 4, 0xFF336699));
    EXPECT_EQ(d.ReadBackBuffer().At(2, 2), 0xFF336699u);

    // Stage 0: texture x diffuse; stage 1: + texture factor.
    Texture *t = gfx_test::MakeTexture(d, 1, 1, {0xFF808080});
    d.SetTexture(0, t);
    // The second draw reuses the device, so only what differs from the first is set; both stages
    // need an active colour operation for the chain to reach stage 1.
    d.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    d.SetTextureStageState(1, TSS_COLOROP, TOP_ADD);
    // The current colour is what stage 0 produced. Reading the diffuse colour here instead would
    // lose the texture's factor of 128 / 255.
    d.SetTextureStageState(1, TSS_COLORARG1, TA_CURRENT);
    d.SetTextureStageState(1, TSS_COLORARG2, TA_TFACTOR);
    d.SetTextureStageState(1, TSS_ALPHAOP, TOP_SELECTARG1);
    d.SetTextureStageState(1, TSS_ALPHAARG1, TA_CURRENT);
    d.SetRenderState(RS_TEXTUREFACTOR, 0xFF101010);
    Draw(d, Quad(0, 0, 4, 4, 0xFF4080C0));
    const uint32_t out = d.ReadBackBuffer().At(1, 2);
    // Red goes 64 * 128 / 255 = 32.1 in stage 0 and 48.1 after stage 1 adds 0x10.
    EXPECT_NEAR(Channel(out, 16), 0x40 * 128 / 255.0 + 16, 1.0);
    EXPECT_NEAR(Channel(out, 8), 0x80 * 128 / 255.0 + 16, 1.0);
    EXPECT_NEAR(Channel(out, 0), 0xC0 * 128 / 255.0 + 16, 1.0);
    t->Release();
}

// Compares every pixel with an integer model of each address mode. The target takes in texels on
// both sides of the texture, so negative indices are tested as well as those past its end.
TEST(GfxSampling, AddressModes)
{
    // A 2 x 2 texture spread over u, v in [-1, 1] on an 8 x 8 target, point sampled.
    const std::vector<uint32_t> texels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Unlike all four texels, so a border read can't pass for a texture read.
    const uint32_t border = 0xFF202020;
    auto reference = [&](uint32_t mode, int i) -> int {  // texel index or -1 for the border
        const int n = 2;
        switch (mode) {
        case TADDRESS_WRAP:
            // The remainder of a negative number is negative or zero in C++, hence the added n: -3
            // % 2 is -1, which becomes 1.
            return ((i % n) + n) % n;
        case TADDRESS_MIRROR: {
            // Mirroring repeats every 2n texels, with the second half reversed. Index 2 stays 2
            // and maps to 1; index -1 becomes 3 and maps to 0.
            int m = ((i % (2 * n)) + 2 * n) % (2 * n);
            return m < n ? m : 2 * n - 1 - m;
        }
        case TADDRESS_CLAMP:
            return std::clamp(i, 0, n - 1);
        case TADDRESS_BORDER:
            return i < 0 || i >= n ? -1 : i;
        default: {
            // Mirrors once about zero and then clamps: -1 gives 0 and -2 gives 1, but -4 gives 3
            // and is held at 1, where the repeating mirror gives 0.
            int a = i < 0 ? -i - 1 : i;
            return std::min(a, n - 1);
        }
        }
    };
    for (uint32_t mode : {TADDRESS_WRAP, TADDRESS_MIRROR, TADDRESS_CLAMP, TADDRESS_BORDER, TADDRESS_MIRRORONCE}) {
        DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
        Texture *t = gfx_test::MakeTexture(d, 2, 2, texels);
        d.SetTexture(0, t);
        d.SetSamplerState(0, SAMP_ADDRESSU, mode);
        d.SetSamplerState(0, SAMP_ADDRESSV, mode);
        d.SetSamplerState(0, SAMP_BORDERCOLOR, border);
        // Coordinates from -2 to 2 cover four widths of the texture, so the eight pixels of a row
        // land on texel indices -4 to 3, one each. Pixel 0 has u = -1.75, and floor(-3.5) is -4.
        Draw(d, Quad(0, 0, 8, 8, 0xFFFFFFFF, -2, -2, 2, 2));
        const Image image = d.ReadBackBuffer();
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                // u = -2 + 4 (x + 0.5) / 8 in texture widths; texel = floor(u * 2).
                const int tx = int(std::floor((-2.0 + 4.0 * (x + 0.5) / 8.0) * 2.0));
                const int ty = int(std::floor((-2.0 + 4.0 * (y + 0.5) / 8.0) * 2.0));
                const int ax = reference(mode, tx), ay = reference(mode, ty);
                // One axis outside is enough for the border colour. The index is row-major, as the
                // texels were given.
                const uint32_t want = ax < 0 || ay < 0 ? border : texels[ay * 2 + ax];
                // Each sample falls on a texel's centre and nothing is blended, so the match must
                // be exact.
                EXPECT_EQ(image.At(x, y), want) << "mode " << mode << " at " << x << "," << y;
            }
        t->Release();
    }
}

// Stretches a black and a white texel over eight pixels and checks the ramp between their centres.
TEST(GfxSampling, LinearFilterBlendsNeighbours)
{
    DeviceFixture f(ProfileKind::Full, 8, 1, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
    Texture *t = gfx_test::MakeTexture(d, 2, 1, {0xFF000000, 0xFFFFFFFF});
    d.SetTexture(0, t);
    // Clamping keeps the outer pixels pure; wrapping would blend the first pixels with the white
    // texel from the other end.
    d.SetSamplerState(0, SAMP_ADDRESSU, TADDRESS_CLAMP);
    // Two texels over eight pixels is magnification, so this is the filter that applies.
    d.SetSamplerState(0, SAMP_MAGFILTER, TEXF_LINEAR);
    Draw(d, Quad(0, 0, 8, 1, 0xFFFFFFFF));
    const Image image = d.ReadBackBuffer();
    for (uint32_t x = 0; x < 8; ++x) {
        const double u = (x + 0.5) / 8.0;
        // Texel centres lie at half-integers, hence the 0.5. Pixel 3 has u = 0.4375 and weight
        // 0.375, so about 95.6; pixel 0 has weight -0.375, clamped to 0.
        const double want = 255.0 * std::clamp(u * 2.0 - 0.5, 0.0, 1.0);
        EXPECT_NEAR(Channel(image.At(x, 0), 8), want, 1.5) << x;
    }
    t->Release();
}

// Gives each level its own colour, so the pixel drawn tells which level was sampled. An 8 x 8
// texture on a quad of size s steps 8 / s texels per pixel, which selects level log2(8 / s): size
// 2 gives level 2.
TEST(GfxSampling, MipLevelsFollowTheScreenSize)
{
    const uint32_t levelColour[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    struct Case {
        uint32_t quadSize;
        uint32_t mipFilter;
        float bias;
        // The most detailed level that may be used, not the last: with 2, a quad of size 8, which
        // would otherwise take level 0, gets level 2.
        uint32_t maxLevel;
        uint32_t want;  // colour, or 0 for the half-way mix of levels 1 and 2
    } cases[] = {
        {8, TEXF_POINT, 0.0f, 0, levelColour[0]},
        {4, TEXF_POINT, 0.0f, 0, levelColour[1]},
        {2, TEXF_POINT, 0.0f, 0, levelColour[2]},
        {1, TEXF_POINT, 0.0f, 0, levelColour[3]},
        {4, TEXF_NONE, 0.0f, 0, levelColour[0]},
        {8, TEXF_POINT, 0.0f, 2, levelColour[2]},
        {4, TEXF_LINEAR, 0.5f, 0, 0},
    };
    for (const Case &c : cases) {
        DeviceFixture f(ProfileKind::Full, 8, 8, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
        Texture *t = nullptr;
        // Four levels are the whole chain: 8, 4, 2 and 1 texels wide.
        ASSERT_EQ(d.CreateTexture(8, 8, 4, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), OK);
        for (uint32_t level = 0; level < 4; ++level)
            gfx_test::FillLevel(t, level, levelColour[level]);
        d.SetTexture(0, t);
        d.SetSamplerState(0, SAMP_MIPFILTER, c.mipFilter);
        d.SetSamplerState(0, SAMP_MIPMAPLODBIAS, FloatState(c.bias));
        d.SetSamplerState(0, SAMP_MAXMIPLEVEL, c.maxLevel);
        Draw(d, Quad(0, 0, float(c.quadSize), float(c.quadSize), 0xFFFFFFFF));
        // The corner pixel is the one that even the quad of size 1 covers.
        const uint32_t out = d.ReadBackBuffer().At(0, 0);
        if (c.want != 0) {
            EXPECT_EQ(out, c.want) << "quad " << c.quadSize << " filter " << c.mipFilter;
        } else {
            // Size 4 selects level 1 and the bias makes it 1.5, so green and blue each contribute
            // half of 255.
            EXPECT_NEAR(Channel(out, 8), 127.5, 1.0);
            EXPECT_NEAR(Channel(out, 0), 127.5, 1.0);
        }
        t->Release();
    }
}

// Fills only level 0, half black and half white, and reads the smallest level, which must hold the
// mean of the whole.
TEST(GfxSampling, AutomaticMipmapsAverageLevelZero)
{
    DeviceFixture f(ProfileKind::Full, 1, 1, FMT_UNKNOWN);
    Device &d = *f.device;
    gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
    std::vector<uint32_t> texels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            texels.push_back(x < 2 ? 0xFF000000u : 0xFFFFFFFFu);
    Texture *t = gfx_test::MakeTexture(d, 4, 4, texels, 0, USAGE_AUTOGENMIPMAP);
    d.SetTexture(0, t);
    d.SetSamplerState(0, SAMP_MIPFILTER, TEXF_POINT);
    // One pixel for four texels selects level 2, a single texel. Levels 0 and 1 still have
    // separate black and white columns, so only level 2 can give grey.
    Draw(d, Quad(0, 0, 1, 1, 0xFFFFFFFF));
    EXPECT_NEAR(Channel(d.ReadBackBuffer().At(0, 0), 16), 128, 1);
    t->Release();
}

// Checks the two kinds of texture whose texels must be decoded before use: palette indices, looked
// up in the current palette, and DXT1 blocks.
TEST(GfxSampling, PalettedAndCompressedTextures)
{
    {
        DeviceFixture f(ProfileKind::Minimal, 2, 2, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
        Texture *t = nullptr;
        ASSERT_EQ(d.CreateTexture(2, 2, 1, 0, FMT_P8, POOL_MANAGED, &t), OK);
        LockedRect locked;
        t->LockRect(0, &locked, nullptr, 0);
        const uint8_t indices[2][2] = {{0, 1}, {2, 1}};
        // Rows are copied one by one because the pitch may exceed the two bytes of a row.
        for (int y = 0; y < 2; ++y)
            std::memcpy(static_cast<uint8_t *>(locked.bits) + y * locked.pitch, indices[y], 2);
        t->UnlockRect(0);
        PaletteEntry palette[256] = {};
        palette[0] = {255, 0, 0, 255};
        palette[1] = {0, 255, 0, 255};
        palette[2] = {10, 20, 30, 0};  // alpha is ignored without the alpha-palette capability
        ASSERT_EQ(d.SetPaletteEntries(7, palette), OK);
        ASSERT_EQ(d.SetCurrentTexturePalette(7), OK);
        // Palette 8 was never filled, so it can't be selected. The draw below still uses palette
        // 7, so the refused call must leave the selection alone.
        EXPECT_EQ(d.SetCurrentTexturePalette(8), ERR_INVALIDCALL);
        PaletteEntry back[256];
        ASSERT_EQ(d.GetPaletteEntries(7, back), OK);
        // The entry's alpha is stored and returned as given; it is ignored only when the texture
        // is sampled.
        EXPECT_EQ(back[2].flags, 0);
        d.SetTexture(0, t);
        Draw(d, Quad(0, 0, 2, 2, 0xFFFFFFFF));
        const Image image = d.ReadBackBuffer();
        EXPECT_EQ(image.At(0, 0), 0xFFFF0000u);
        EXPECT_EQ(image.At(1, 0), 0xFF00FF00u);
        EXPECT_EQ(image.At(0, 1), 0xFF0A141Eu);
        t->Release();
    }
    {
        DeviceFixture f(ProfileKind::Full, 4, 1, FMT_UNKNOWN);
        Device &d = *f.device;
        gfx_test::PlainStates(d, TOP_SELECTARG1, TOP_SELECTARG1);
        Texture *t = nullptr;
        // A 4 x 4 DXT1 texture is a single block of 8 bytes, so one copy fills it and the pitch
        // plays no part.
        ASSERT_EQ(d.CreateTexture(4, 4, 1, 0, FMT_DXT1, POOL_MANAGED, &t), OK);
        LockedRect locked;
        t->LockRect(0, &locked, nullptr, 0);
        // Red and blue end points; the top row uses indices 0, 1, 2, 3.
        const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
        std::memcpy(locked.bits, block, 8);
        t->UnlockRect(0);
        d.SetTexture(0, t);
        // Ending v at 0.25 spreads just the top one of the four texel rows over the target, one
        // texel to a pixel.
        Draw(d, Quad(0, 0, 4, 1, 0xFFFFFFFF, 0, 0, 1, 0.25f));
        const Image image = d.ReadBackBuffer();
        EXPECT_EQ(image.At(0, 0), 0xFFFF0000u);
        EXPECT_EQ(image.At(1, 0), 0xFF0000FFu);
        // Index 2 is two thirds of the first end point and one third of the second: 170 red and 85
        // blue. Index 3 is the reverse.
        EXPECT_EQ(image.At(2, 0), 0xFFAA0055u);
        EXPECT_EQ(image.At(3, 0), 0xFF5500AAu);
        t->Release();
    }
}
