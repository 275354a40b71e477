// Fast Fourier transforms on single-precision data. A complex array is held as two float arrays
// of equal length, the real and the imaginary parts; every routine works in place on both.
// Beside them, four small tests on engine vectors.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

void FftSwapFloat(float *a, float *b);
// Transposes both n x n (row-major) matrices in place.
void FftTranspose(float *real, float *imaginary, int n);
// Exchanges the quadrants of both n x n matrices (h = n / 2): (i, j) with (i + h, j + h) for
// i, j < h, and (i, j) with (i + h, j - h) for i < h <= j. Twice restores an even-sized matrix.
void FftShift2d(float *real, float *imaginary, int n);
// One-dimensional transform of 2^m points: direction 1 uses e^(+i 2 pi k / n) and divides by n,
// direction -1 uses e^(-i 2 pi k / n) and does not.
void Fft1d(float *real, float *imaginary, int m, int direction);
// Fft1d on every row of the n x n matrices (n = 2^m), then on every column.
void Fft2d(float *real, float *imaginary, int m, int direction);
// Multi-dimensional transform over row-major data of the given power-of-two sizes (the last
// dimension varies fastest), with e^(sign i 2 pi k / n) and no normalisation. Sizes that are
// not powers of two, or too many elements to address, leave the data as it was.
void FftNd(float *real, float *imaginary, const uint64_t *sizes, int dimensions, int sign);

float FftV3dLengthSquared(const RwV3d *v);
// a -= b; returns a.
RwV3d *FftV3dSubtract(RwV3d *a, const RwV3d *b);
float FftV3dDot(const RwV3d *a, const RwV3d *b);
// The squared length is at most 0.0001.
bool FftV3dIsNearZero(const RwV3d *v);
