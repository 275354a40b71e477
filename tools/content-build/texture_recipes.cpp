#include "texture_recipes.h"

#include <cstdint>

namespace content {

namespace {

// A small deterministic variation per cell, so that repeated cells do not look pasted.
int Jitter(int a, int b)
{
    uint32_t h = uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return int(h % 25) - 12;
}

Colour Shade(Colour c, int delta)
{
    auto channel = [delta](uint8_t v) {
        const int s = int(v) + delta;
        return uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
    };
    return Colour{channel(c.r), channel(c.g), channel(c.b), c.a};
}

}  // namespace

std::vector<Colour> DrawTexture(const TextureRecipe &r)
{
    std::vector<Colour> texels(size_t(r.width) * size_t(r.height));
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            Colour c;
            if (r.kind == "checker") {
                const int cell = r.numbers[0];
                const int cx = x / cell, cy = y / cell;
                c = Shade(r.colours[(cx + cy) % 2], Jitter(cx, cy) / 2);
            } else if (r.kind == "bricks") {
                const int bw = r.numbers[0], bh = r.numbers[1];
                const int row = y / bh;
                const int shifted = x + (row % 2) * (bw / 2);
                const int col = shifted / bw;
                const bool mortar = y % bh == 0 || shifted % bw == 0;
                c = mortar ? r.colours[1] : Shade(r.colours[0], Jitter(col, row));
            } else {  // planks
                const int count = r.numbers[0];
                const int plank = y * count / r.height;
                const bool seam = (y * count) % r.height < count || x == 0;
                const int grain = ((x * 7 + plank * 13) / 5) % 9 - 4;
                c = seam ? r.colours[1] : Shade(r.colours[0], grain + Jitter(plank, 0) / 2);
            }
            texels[size_t(y) * size_t(r.width) + size_t(x)] = c;
        }
    }
    return texels;
}

}  // namespace content
