#include "texture_recipes.h"

#include <algorithm>
#include <cmath>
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

// The seven segments of a digit cell: top, upper right, lower right, bottom, lower left, upper
// left, middle; and which of them each digit lights.
bool SegmentLit(int digit, int segment)
{
    static const char *const kLit[10] = {"abcdef", "",       "abdeg", "abcdg",   "bcfg",
                                         "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
    for (const char *s = kLit[digit]; *s; ++s)
        if (*s - 'a' == segment)
            return true;
    return false;
}

// Whether texel (x, y) of a cell w x h lies on a lit segment of the digit, strokes t wide with a
// margin of t round the cell.
bool OnDigit(int digit, int x, int y, int w, int h, int t)
{
    const int left = t, right = w - t, top = t, bottom = h - t, middle = h / 2;
    const bool across = x >= left && x < right;
    const bool leftEdge = x >= left && x < left + t;
    const bool rightEdge = x >= right - t && x < right;
    const bool upper = y >= top && y < middle;
    const bool lower = y >= middle && y < bottom;
    const bool segments[7] = {across && y >= top && y < top + t,
                              rightEdge && upper,
                              rightEdge && lower,
                              across && y >= bottom - t && y < bottom,
                              leftEdge && lower,
                              leftEdge && upper,
                              across && y >= middle - t / 2 && y < middle - t / 2 + t};
    for (int s = 0; s < 7; ++s)
        if (segments[s] && SegmentLit(digit, s))
            return true;
    // The zero's slash, so that it reads as a digit and not an empty box.
    if (digit == 0 && y >= top + t && y < bottom - t && x >= left + t && x < right - t) {
        const float u = float(x - left - t) / float(right - left - 2 * t);
        const float v = float(bottom - t - 1 - y) / float(bottom - top - 2 * t);
        return std::fabs(u - v) * float(right - left - 2 * t) < float(t) * 0.6f;
    }
    // The one: a stem in the middle of the cell, a flag slanting down to the left from its top
    // and a foot across its bottom, so that it reads as a one and not as a bar or a bracket.
    if (digit == 1) {
        const int stem = (left + right - t) / 2;
        if (x >= stem && x < stem + t && y >= top && y < bottom)
            return true;
        const int reach = (right - left) / 2 - 1, foot = (right - left) / 3;
        if (x < stem && x >= stem - reach && y >= top && y < top + reach + t) {
            const int along = stem - x, down = y - top;
            if (down >= along - t / 2 && down < along + t)
                return true;
        }
        if (y >= bottom - t && y < bottom && x >= stem - foot + t / 2 && x < stem + t + foot - t / 2)
            return true;
    }
    return false;
}

// A button of the face colour inside a rim of the edge colour, clear outside it, filling a
// w x h cell: a disc when the cell is square, else a bar with round ends.
Colour Button(int x, int y, int w, int h, int rim, Colour face, Colour edge)
{
    const float radius = float(std::min(w, h)) / 2.0f;
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const float cx = std::clamp(px, radius, float(w) - radius), cy = float(h) / 2.0f;
    const float d = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
    return d > radius ? Colour{0, 0, 0, 0} : d > radius - float(rim) ? edge : face;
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
            } else if (r.kind == "digits") {
                // Ten cells side by side, 0 to 9, in ink on paper, each stroke edged in dark so
                // that the digits read on a pale sky too.
                const int cell = r.width / 10, t = r.numbers[0];
                c = r.colours[1];
                if (OnDigit(x / cell, x % cell, y, cell, r.height, t)) {
                    c = r.colours[0];
                } else {
                    for (int dy = -2; dy <= 2 && c.a != 0xC0; ++dy)
                        for (int dx = -2; dx <= 2; ++dx)
                            if ((x + dx) / cell == x / cell && x % cell + dx >= 0 && x % cell + dx < cell &&
                                y + dy >= 0 && y + dy < r.height &&
                                OnDigit(x / cell, x % cell + dx, y + dy, cell, r.height, t)) {
                                c = Colour{0, 0, 0, 0xC0};
                                break;
                            }
                }
            } else if (r.kind == "badge") {
                // A disc of the face colour inside a rim, clear outside it.
                const float cx = float(r.width) / 2.0f, cy = float(r.height) / 2.0f;
                const float dx = (float(x) + 0.5f - cx) / cx, dy = (float(y) + 0.5f - cy) / cy;
                const float d = dx * dx + dy * dy;
                const float rim = 1.0f - 2.0f * float(r.numbers[0]) / float(r.width);
                c = d > 1.0f ? Colour{0, 0, 0, 0} : d > rim * rim ? r.colours[1] : r.colours[0];
            } else if (r.kind == "frame") {
                // A field of the face colour inside a border of the rim colour, as wide as the
                // first size, on every edge.
                const int rim = r.numbers[0];
                const bool edge = x < rim || y < rim || x >= r.width - rim || y >= r.height - rim;
                c = edge ? r.colours[1] : r.colours[0];
            } else if (r.kind == "buttons") {
                // The special characters' sheet: a wide button over the upper half, a round one in
                // each quarter of the lower half.
                const int half = r.height / 2, quarter = r.width / 2;
                if (y < half)
                    c = Button(x, y, r.width, half, r.numbers[0], r.colours[0], r.colours[3]);
                else if (x < quarter)
                    c = Button(x, y - half, quarter, half, r.numbers[0], r.colours[1], r.colours[3]);
                else
                    c = Button(x - quarter, y - half, quarter, half, r.numbers[0], r.colours[2], r.colours[3]);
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
