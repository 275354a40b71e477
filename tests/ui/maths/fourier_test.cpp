// Fourier transforms: known transforms, round trips within float tolerance, the quadrant
// shift and transpose, the multi-dimensional transform against the one- and two-dimensional
// ones, and the vector tests beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ui/maths/fourier.h"

namespace {

struct Signal {
    std::vector<float> re, im;
    explicit Signal(size_t n) : re(n, 0.0f), im(n, 0.0f) {}
};

// A signal without symmetries: every element differs.
Signal Ramp(size_t n)
{
    Signal s(n);
    for (size_t i = 0; i < n; ++i) {
        s.re[i] = std::sin(0.7f * static_cast<float>(i)) + 0.1f * static_cast<float>(i);
        s.im[i] = std::cos(1.3f * static_cast<float>(i * i % 17));
    }
    return s;
}

void ExpectNear(const Signal &a, const Signal &b, float tolerance)
{
    ASSERT_EQ(a.re.size(), b.re.size());
    for (size_t i = 0; i < a.re.size(); ++i) {
        EXPECT_NEAR(a.re[i], b.re[i], tolerance) << "real " << i;
        EXPECT_NEAR(a.im[i], b.im[i], tolerance) << "imaginary " << i;
    }
}

TEST(Fourier, ConstantSignalGoesToElementZeroAndBack)
{
    Signal s(8);
    std::fill(s.re.begin(), s.re.end(), 1.0f);
    Fft1d(s.re.data(), s.im.data(), 3, 1);
    EXPECT_FLOAT_EQ(s.re[0], 1.0f);  // the sum of 8 ones divided by 8
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(s.im[i], 0.0f, 1e-6f) << i;
        if (i > 0) {
            EXPECT_NEAR(s.re[i], 0.0f, 1e-6f) << i;
        }
    }
    Fft1d(s.re.data(), s.im.data(), 3, -1);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(s.re[i], 1.0f, 1e-6f) << i;
        EXPECT_NEAR(s.im[i], 0.0f, 1e-6f) << i;
    }
}

TEST(Fourier, ImpulseGivesTheTwiddlesOfItsDirection)
{
    for (int direction : {-1, 1}) {
        Signal s(8);
        s.re[1] = 1.0f;
        Fft1d(s.re.data(), s.im.data(), 3, direction);
        const float scale = direction == 1 ? 1.0f / 8.0f : 1.0f;
        for (int k = 0; k < 8; ++k) {
            const float angle = 2.0f * 3.1415927f * static_cast<float>(k) / 8.0f;
            EXPECT_NEAR(s.re[k], scale * std::cos(angle), 1e-6f) << direction << " " << k;
            EXPECT_NEAR(s.im[k], scale * static_cast<float>(direction) * std::sin(angle), 1e-6f) << direction << " " << k;
        }
    }
}

TEST(Fourier, ForwardThenInverseReturnsTheInput)
{
    for (int m : {0, 1, 4, 10}) {
        const Signal input = Ramp(size_t{1} << m);
        Signal s = input;
        Fft1d(s.re.data(), s.im.data(), m, 1);
        Fft1d(s.re.data(), s.im.data(), m, -1);
        // Rounding grows with the stages and with the signal's size.
        float largest = 0.0f;
        for (float v : input.re) {
            largest = std::fmax(largest, std::fabs(v));
        }
        ExpectNear(s, input, 2e-6f * largest * static_cast<float>(m + 1) + 1e-6f);
    }
    const Signal square = Ramp(64);
    Signal s = square;
    Fft2d(s.re.data(), s.im.data(), 3, 1);
    Fft2d(s.re.data(), s.im.data(), 3, -1);
    ExpectNear(s, square, 2e-4f);
}

TEST(Fourier, ShiftTwiceRestoresAndOnceSwapsTheQuadrants)
{
    const Signal input = Ramp(16);
    Signal s = input;
    FftShift2d(s.re.data(), s.im.data(), 4);
    EXPECT_EQ(s.re[2 * 4 + 2], input.re[0]);  // (0, 0) went to (2, 2)
    EXPECT_EQ(s.re[2 * 4 + 0], input.re[0 * 4 + 2]);  // (0, 2) went to (2, 0)
    FftShift2d(s.re.data(), s.im.data(), 4);
    EXPECT_EQ(s.re, input.re);
    EXPECT_EQ(s.im, input.im);
    // Odd sizes stay inside the matrix; a 1 x 1 matrix is left alone.
    Signal odd = Ramp(9);
    FftShift2d(odd.re.data(), odd.im.data(), 3);
    Signal one = Ramp(1);
    FftShift2d(one.re.data(), one.im.data(), 1);
    EXPECT_EQ(one.re, Ramp(1).re);
}

TEST(Fourier, TransposeSwapsAcrossTheDiagonal)
{
    Signal one = Ramp(1);
    FftTranspose(one.re.data(), one.im.data(), 1);
    EXPECT_EQ(one.re, Ramp(1).re);
    const Signal input = Ramp(9);
    Signal s = input;
    FftTranspose(s.re.data(), s.im.data(), 3);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(s.re[i * 3 + j], input.re[j * 3 + i]);
            EXPECT_EQ(s.im[i * 3 + j], input.im[j * 3 + i]);
        }
    }
}

TEST(Fourier, MultiDimensionalTransformMatchesTheOthers)
{
    // One dimension: FftNd with sign -1 is Fft1d with direction -1.
    Signal a = Ramp(16), b = Ramp(16);
    const uint64_t sixteen[] = {16};
    FftNd(a.re.data(), a.im.data(), sixteen, 1, -1);
    Fft1d(b.re.data(), b.im.data(), 4, -1);
    ExpectNear(a, b, 1e-4f);
    // Two dimensions: the same as Fft2d.
    Signal c = Ramp(64), d = Ramp(64);
    const uint64_t square[] = {8, 8};
    FftNd(c.re.data(), c.im.data(), square, 2, -1);
    Fft2d(d.re.data(), d.im.data(), 3, -1);
    ExpectNear(c, d, 1e-3f);
    // Three dimensions of different sizes: forward, back, divided by the count.
    const Signal input = Ramp(2 * 4 * 8);
    Signal e = input;
    const uint64_t box[] = {2, 4, 8};
    FftNd(e.re.data(), e.im.data(), box, 3, 1);
    FftNd(e.re.data(), e.im.data(), box, 3, -1);
    for (size_t i = 0; i < e.re.size(); ++i) {
        e.re[i] /= 64.0f;
        e.im[i] /= 64.0f;
    }
    ExpectNear(e, input, 1e-4f);
    // Sizes that are not powers of two leave the data.
    Signal f = Ramp(6);
    const uint64_t six[] = {6};
    FftNd(f.re.data(), f.im.data(), six, 1, 1);
    EXPECT_EQ(f.re, Ramp(6).re);
}

// Sizes the routines cannot address leave the data as it was: a power below 0 or past the
// integer's width, a matrix side past what its rows can index, no dimensions, and sizes whose
// product leaves the address range.
TEST(Fourier, SizesOutOfReachLeaveTheDataAsItWas)
{
    const Signal before = Ramp(8);
    for (const int m : {-1, -30, 31, 64, 1000}) {
        Signal s = before;
        Fft1d(s.re.data(), s.im.data(), m, 1);
        ExpectNear(s, before, 0.0f);
        Fft1d(s.re.data(), s.im.data(), m, -1);
        ExpectNear(s, before, 0.0f);
    }
    for (const int m : {-1, 16, 31}) {
        Signal s = before;
        Fft2d(s.re.data(), s.im.data(), m, 1);
        ExpectNear(s, before, 0.0f);
    }
    const uint64_t eight[] = {8};
    const uint64_t huge[] = {uint64_t{1} << 40, uint64_t{1} << 40};
    const uint64_t wrapping[] = {uint64_t{1} << 63, 2, 4};
    struct Case {
        const uint64_t *sizes;
        int dimensions;
    } cases[] = {{eight, 0}, {eight, -2}, {nullptr, 1}, {huge, 2}, {wrapping, 3}};
    for (const Case &c : cases) {
        Signal s = before;
        FftNd(s.re.data(), s.im.data(), c.sizes, c.dimensions, 1);
        ExpectNear(s, before, 0.0f);
    }
}

TEST(Fourier, VectorTests)
{
    RwV3d a = {1.0f, 2.0f, 3.0f};
    const RwV3d b = {0.5f, 0.5f, 0.5f};
    EXPECT_FLOAT_EQ(FftV3dLengthSquared(&a), 14.0f);
    EXPECT_FLOAT_EQ(FftV3dDot(&a, &b), 3.0f);
    EXPECT_EQ(FftV3dSubtract(&a, &b), &a);
    EXPECT_FLOAT_EQ(a.z, 2.5f);
    const RwV3d small = {0.006f, 0.006f, 0.0f};
    const RwV3d larger = {0.008f, 0.008f, 0.0f};
    EXPECT_TRUE(FftV3dIsNearZero(&small));
    EXPECT_FALSE(FftV3dIsNearZero(&larger));
}

}  // namespace
