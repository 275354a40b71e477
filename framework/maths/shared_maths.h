// Shared maths: vector arithmetic on the engine's vectors, angles and a fast arc tangent,
// random numbers in a range from the engine's generator, number parsing, small predicates,
// a 2-D affine record and colour curves. Single precision throughout; nothing keeps state
// except ParseFloats, which resumes where its previous call on the same text stopped.
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"

#include <cstdint>

// Vectors. out may alias an input.
RwV3d *V3dAddTo(RwV3d *a, const RwV3d *b);
RwV3d *V3dAdd(RwV3d *out, const RwV3d *a, const RwV3d *b);
RwV3d *V3dSub(RwV3d *out, const RwV3d *a, const RwV3d *b);
RwV3d *V3dScale(RwV3d *out, const RwV3d *v, float s);
// out = v / length(v); a zero vector is not tested for.
RwV3d *V3dNormalized(RwV3d *out, const RwV3d *v);
// out = (1 - t) a + t b, per component in single precision.
RwV3d *InterpolateV3d(RwV3d *out, const RwV3d *a, const RwV3d *b, float t);
float DistanceSquared3d(const RwV3d *a, const RwV3d *b);
float HorizontalDistanceSquared(const RwV3d *a, const RwV3d *b);  // over x and z
float HorizontalDistance(const RwV3d *a, const RwV3d *b);
float DistanceSquared2d(const RwV2d *a, const RwV2d *b);
RwV2d V2dScale(const RwV2d *v, float s);
float V2dDot(const RwV2d *a, const RwV2d *b);
RwV2d V3dToV2dXZ(const RwV3d *v);  // (x, z)

// Angles.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kQuarterPi = 0.7853982f;
float DegreesToRadians(float degrees);
// atan2 by one linear piece per quarter turn: exact on the axes and diagonals, within about
// 0.07 radians elsewhere.
float FastAtan2(float y, float x);
// pi for x <= -1, 0 for x >= 1, else acos(x).
float SafeAcos(float x);
// to - from brought into [-180, 180) (radians: [-pi, pi)); non-finite angles give NaN.
float AngleDifferenceDegrees(float from, float to);
float AngleDifferenceRadians(float from, float to);

// Random numbers from the engine's Mersenne twister. Both ends included; over the whole
// 32-bit range every value can come.
int RandomIntInRange(int a, int b);
// b + f (a - b) with f in [0, 1) in steps of 0.000001: starts at b and never reaches a.
float RandomFloatInRange(float a, float b);

// Reads up to count numbers into out, resuming after the previous call's last separator when
// given the same text pointer again. True once count numbers are stored before the end of the
// text; false at the end of the text (a number ended by it is still stored, and the position is
// forgotten) or for a null text or array.
bool ParseFloats(const char *text, int count, float *out);
// Forgets the resume position: the next call reads its text from the start.
void ResetParseFloats();

// Small predicates and helpers.
bool IsDigit(int c);
bool IsNearZero(float x);          // |x| <= 0.0001
bool IsDenormal(float x);          // not zero and |x| < 1.1754944e-38
int PositiveModulo(int a, int b);  // in [0, b) for b > 0
bool AllBitsSet(uint32_t mask, uint32_t value);
int FloorToInt(float x);
float FloorFloat(float x);
// size + size/4 + size/16 + ... over the levels (one level gives size).
uint32_t MipChainSize(uint32_t size, int levels);

// Copies 8-bit characters into 16-bit ones, at most capacity - 1 and a zero; returns the
// last character written (the zero). Nothing is written for a capacity below 1.
uint16_t WidenText(const char *text, uint16_t *out, int capacity);

// Colour curve coefficients from four colours: c0, c3 - 2 c0, c1, c2 - 2 c1 as four floats
// each (red, green, blue, alpha, 0 to 255), then c0 packed as alpha-red-green-blue.
struct ColourCurve {
    float c0[4];
    float c3Minus2c0[4];
    float c1[4];
    float c2Minus2c1[4];
    uint32_t packedC0;
};
void MakeColourCurve(ColourCurve *out, RwRGBA c1, RwRGBA c2, RwRGBA c3, RwRGBA c0);

// A 2-D affine transform: (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct Affine2d {
    float a, b, c, d, tx, ty;

    void Set(float a_, float b_, float c_, float d_, float tx_, float ty_);
    void SetAB(float a_, float b_);
    void SetCD(float c_, float d_);
    void SetTranslation(float tx_, float ty_);
    void SetIdentity();
    void CopyFrom(const Affine2d &other);
    RwV2d Transform(const RwV2d &point) const;
    void Scale(float factor);
    // out = second applied after first; out may be either.
    static void Multiply(Affine2d *out, const Affine2d &first, const Affine2d &second);
    // False (out untouched) when |det| < 1e-6.
    bool Invert(Affine2d *out) const;
};
