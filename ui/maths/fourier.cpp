// Fast Fourier transforms: decimation in frequency with bit-reversed reordering for one and two
// dimensions, and the multi-dimensional transform with the trigonometric recurrence.
#include "ui/maths/fourier.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

bool PowerOfTwo(uint64_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Reorders n points, step apart, by bit reversal of their index.
void BitReverse(float *real, float *imaginary, uint64_t n, uint64_t step)
{
    // j holds the bit-reversed form of i and moves in step with it. For n = 8 it runs 0, 4, 2, 6,
    // 1, 5, 3; the last index, all ones, reverses to itself and is left out.
    uint64_t j = 0;
    for (uint64_t i = 0; i + 1 < n; ++i) {
        // Each pair comes up twice, as (1, 4) and later (4, 1); the test keeps the second visit
        // from undoing the first.
        if (i < j) {
            FftSwapFloat(&real[i * step], &real[j * step]);
            FftSwapFloat(&imaginary[i * step], &imaginary[j * step]);
        }
        // Adds one to j from the top bit down: set bits are cleared while the carry moves right,
        // then the first clear bit is set. With n = 8, j = 4 becomes 2 and j = 6 becomes 1.
        uint64_t k = n >> 1;
        while (k > 0 && k <= j) {
            j -= k;
            k >>= 1;
        }
        j += k;
    }
}

}  // namespace

void FftSwapFloat(float *a, float *b)
{
    const float t = *a;
    *a = *b;
    *b = t;
}

void FftTranspose(float *real, float *imaginary, int n)
{
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const size_t a = static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j);
            const size_t b = static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(i);
            FftSwapFloat(&real[a], &real[b]);
            FftSwapFloat(&imaginary[a], &imaginary[b]);
        }
    }
}

void FftShift2d(float *real, float *imaginary, int n)
{
    const int h = n / 2;
    if (h == 0) {
        return;
    }
    auto at = [n](int i, int j) { return static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j); };
    // The upper rows suffice, since each swap also fills its partner below. With n = 4, (0, 1)
    // trades with (2, 3) and (0, 3) with (2, 1).
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < n; ++j) {
            const size_t other = j < h ? at(i + h, j + h) : at(i + h, j - h);
            FftSwapFloat(&real[at(i, j)], &real[other]);
            FftSwapFloat(&imaginary[at(i, j)], &imaginary[other]);
        }
    }
}

void Fft1d(float *real, float *imaginary, int m, int direction)
{
    if (m < 0 || m > 30) {
        return;
    }
    const uint64_t n = uint64_t{1} << m;
    // Each stage halves its blocks: sums go to the first half, differences times the twiddle
    // factor to the second. Blocks shrink from n points to 2, which leaves the results in
    // bit-reversed order.
    for (int stage = 1; stage <= m; ++stage) {
        const uint64_t span = uint64_t{1} << (m - stage + 1);
        const uint64_t half = span / 2;
        const float theta = kPi / static_cast<float>(half);
        // The sine goes into c and the cosine into d; negating the sine alone conjugates the
        // factor and so turns the direction.
        float c = std::sin(theta);
        const float d = std::cos(theta);
        if (direction == -1) {
            c = -c;
        }
        float wr = 1.0f, wi = 0.0f;
        for (uint64_t k = 0; k < half; ++k) {
            for (uint64_t t = k; t < n; t += span) {
                const float xr = real[t], xi = imaginary[t];
                const float yr = real[t + half], yi = imaginary[t + half];
                real[t] = xr + yr;
                imaginary[t] = xi + yi;
                const float dr = xr - yr, di = xi - yi;
                real[t + half] = dr * wr - di * wi;
                imaginary[t + half] = dr * wi + di * wr;
            }
            const float next = wr * d - c * wi;
            wi = wi * d + c * wr;
            wr = next;
        }
    }
    BitReverse(real, imaginary, n, 1);
    // The division happens in one direction alone, so a transform with 1 followed by one with -1
    // gives the input back, up to rounding.
    if (direction != -1) {
        const float scale = 1.0f / static_cast<float>(n);
        for (uint64_t i = 0; i < n; ++i) {
            real[i] *= scale;
            imaginary[i] *= scale;
        }
    }
}

void Fft2d(float *real, float *imaginary, int m, int direction)
{
    if (m < 0 || m > 15) {
        return;
    }
    const int n = 1 << m;
    // The second pass finds the former columns lying in rows, and its transpose restores the
    // orientation. Direction 1 divides by n in both passes, so by n * n in all.
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < n; ++row) {
            const size_t start = static_cast<size_t>(row) * static_cast<size_t>(n);
            Fft1d(real + start, imaginary + start, m, direction);
        }
        FftTranspose(real, imaginary, n);
    }
}

void FftNd(float *real, float *imaginary, const uint64_t *sizes, int dimensions, int sign)
{
    if (dimensions <= 0 || !sizes) {
        return;
    }
    uint64_t total = 1;
    for (int i = 0; i < dimensions; ++i) {
        // Sizes are checked before any data is touched. Dividing tests for overflow before the
        // product is formed, and total is at least 1, so the divisor is not zero.
        if (!PowerOfTwo(sizes[i]) || sizes[i] > std::numeric_limits<size_t>::max() / total) {
            return;
        }
        total *= sizes[i];
    }
    uint64_t step = 1;
    // step is the distance between neighbours on a line. For sizes {4, 8} the last dimension has
    // step 1 and stride 8, then the first has step 8 and stride 32, one block of eight lines.
    for (int dimension = dimensions - 1; dimension >= 0; --dimension) {
        const uint64_t n = sizes[dimension];
        const uint64_t stride = step * n;  // from one line's start to the next block of lines
        // Every line along this dimension: `inner` within a block, blocks `stride` apart.
        auto forEachLine = [&](auto &&fn) {
            for (uint64_t block = 0; block < total; block += stride) {
                for (uint64_t inner = 0; inner < step; ++inner) {
                    fn(block + inner);
                }
            }
        };
        // Reordering comes before the butterflies here, the reverse of Fft1d: the loops below join
        // transforms of half points into ones twice as long, and need bit-reversed input.
        forEachLine([&](uint64_t base) { BitReverse(real + base, imaginary + base, n, step); });
        for (uint64_t half = 1; half < n; half *= 2) {
            const float theta = static_cast<float>(sign) * kTwoPi / static_cast<float>(2 * half);
            const float s = std::sin(0.5f * theta);
            // wpr equals cos(theta) - 1; the half-angle form keeps precision where the cosine is
            // close to 1.
            const float wpr = -2.0f * s * s;
            const float wpi = std::sin(theta);
            float wr = 1.0f, wi = 0.0f;
            for (uint64_t k = 0; k < half; ++k) {
                forEachLine([&](uint64_t base) {
                    for (uint64_t k1 = k; k1 < n; k1 += 2 * half) {
                        const uint64_t e1 = base + k1 * step;
                        const uint64_t e2 = e1 + half * step;
                        const float tr = wr * real[e2] - wi * imaginary[e2];
                        const float ti = wr * imaginary[e2] + wi * real[e2];
                        real[e2] = real[e1] - tr;
                        imaginary[e2] = imaginary[e1] - ti;
                        real[e1] += tr;
                        imaginary[e1] += ti;
                    }
                });
                const float previous = wr;
                wr = wr * wpr - wi * wpi + wr;
                wi = wi * wpr + previous * wpi + wi;
            }
        }
        step = stride;
    }
}

float FftV3dLengthSquared(const RwV3d *v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

RwV3d *FftV3dSubtract(RwV3d *a, const RwV3d *b)
{
    a->x -= b->x;
    a->y -= b->y;
    a->z -= b->z;
    return a;
}

float FftV3dDot(const RwV3d *a, const RwV3d *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// Compares squares, so no root is needed: 0.0001 stands for a length of 0.01.
bool FftV3dIsNearZero(const RwV3d *v) { return FftV3dLengthSquared(v) <= 0.0001f; }
