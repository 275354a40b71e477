/*
 * Small maths routines for the game, most of them pure functions of their arguments. Two groups
 * depend on state: the random functions draw from the engine's generator, so each draw shifts the
 * sequence for its other users, and ParseFloats keeps a text pointer and position between calls.
 * Functions that write a vector or transform through out build the result in a temporary first,
 * which is what allows out to be one of the inputs.
 */
#include "framework/maths/shared_maths.h"

#include "engine/core/random.h"

#include <cmath>
#include <cstddef>

RwV3d *V3dAddTo(RwV3d *a, const RwV3d *b)
{
    a->x += b->x;
    a->y += b->y;
    a->z += b->z;
    return a;
}

RwV3d *V3dAdd(RwV3d *out, const RwV3d *a, const RwV3d *b)
{
    *out = RwV3d{a->x + b->x, a->y + b->y, a->z + b->z};
    return out;
}

RwV3d *V3dSub(RwV3d *out, const RwV3d *a, const RwV3d *b)
{
    *out = RwV3d{a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}

RwV3d *V3dScale(RwV3d *out, const RwV3d *v, float s)
{
    *out = RwV3d{v->x * s, v->y * s, v->z * s};
    return out;
}

RwV3d *V3dNormalized(RwV3d *out, const RwV3d *v) { return V3dScale(out, v, 1.0f / RwV3dLength(v)); }

// t is not clamped, so values outside 0 to 1 extrapolate beyond a or b.
RwV3d *InterpolateV3d(RwV3d *out, const RwV3d *a, const RwV3d *b, float t)
{
    const float u = 1.0f - t;
    *out = RwV3d{u * a->x + t * b->x, u * a->y + t * b->y, u * a->z + t * b->z};
    return out;
}

// Saves the square root; compare it with a squared limit, such as 25 for a distance of 5.
float DistanceSquared3d(const RwV3d *a, const RwV3d *b)
{
    const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

float HorizontalDistanceSquared(const RwV3d *a, const RwV3d *b)
{
    const float dx = a->x - b->x, dz = a->z - b->z;
    return dx * dx + dz * dz;
}

float HorizontalDistance(const RwV3d *a, const RwV3d *b)
{
    const RwV3d d = {a->x - b->x, 0.0f, a->z - b->z};
    return RwV3dLength(&d);
}

float DistanceSquared2d(const RwV2d *a, const RwV2d *b)
{
    const float dx = a->x - b->x, dy = a->y - b->y;
    return dx * dx + dy * dy;
}

RwV2d V2dScale(const RwV2d *v, float s) { return RwV2d{v->x * s, v->y * s}; }
float V2dDot(const RwV2d *a, const RwV2d *b) { return a->x * b->x + a->y * b->y; }
RwV2d V3dToV2dXZ(const RwV3d *v) { return RwV2d{v->x, v->z}; }

float DegreesToRadians(float degrees) { return degrees * 0.017453292f; }

float FastAtan2(float y, float x)
{
    // Both zero would divide zero by zero; atan2 answers 0 there.
    if (x == 0.0f && y == 0.0f)
        return 0.0f;
    // The two diagonals split the plane into four quarters, and each divides by the coordinate of
    // larger magnitude, so the quotient stays within -1 to 1. For y 1 and x 2 this gives 0.5 x
    // pi/4 = 0.393, where atan2 gives 0.464.
    if (x >= y) {
        if (x >= -y)
            return (y / x) * kQuarterPi;
        return -kHalfPi - (x / y) * kQuarterPi;
    }
    if (x >= -y)
        return kHalfPi - (x / y) * kQuarterPi;
    // The quarter around the negative x axis: the sign of y picks the side, so y 0 and x -1 give
    // pi, and a slightly negative y gives nearly -pi.
    return y >= 0.0f ? (y / x) * kQuarterPi + kPi : (y / x) * kQuarterPi - kPi;
}

// Rounding can push a dot product of unit vectors just past 1, where acos would return NaN.
float SafeAcos(float x)
{
    if (x <= -1.0f)
        return kPi;
    if (x >= 1.0f)
        return 0.0f;
    return std::acos(x);
}

namespace {

float AngleDifference(float from, float to, float fullTurn, float halfTurn)
{
    float d = to - from;
    // An infinite difference would keep a loop below running for ever, as adding a turn does not
    // change it.
    if (!std::isfinite(d))
        return NAN;
    // Far outside one turn the stepping loops below would take ages (or, where a step no
    // longer changes the value, never end); the remainder is exact and leaves the same value.
    if (std::fabs(d) >= 2.0f * fullTurn)
        d = std::fmod(d, fullTurn);
    while (d < 0.0f)
        d += fullTurn;
    // Also needed after the loop above: a tiny negative d plus 360 can round to 360 itself, which
    // this brings to 0.
    while (d >= fullTurn)
        d -= fullTurn;
    // From 350 to 10 degrees, d goes from -340 to 20 and stays; from 10 to 350 it is 340 and
    // becomes -20. Exactly half a turn comes out negative.
    return d >= halfTurn ? d - fullTurn : d;
}

}  // namespace

float AngleDifferenceDegrees(float from, float to) { return AngleDifference(from, to, 360.0f, 180.0f); }
float AngleDifferenceRadians(float from, float to) { return AngleDifference(from, to, 6.2831855f, kPi); }

int RandomIntInRange(int a, int b)
{
    // Equal ends return without a draw, so the generator does not advance.
    if (a == b)
        return a;
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    // Unsigned arithmetic keeps wide ranges from overflowing. For -2 to 3 the span is 6, and r % 6
    // adds 0 to 5 to -2.
    const uint32_t span = uint32_t(hi) - uint32_t(lo) + 1u;
    const uint32_t r = RwRandomNext();
    // A span of 0 is the whole 32-bit range: every draw is already in it.
    return int(uint32_t(lo) + (span ? r % span : r));
}

float RandomFloatInRange(float a, float b)
{
    if (a == b)
        return b;
    // The remainder is 0 to 999999, so f runs from 0 to 0.999999.
    const float f = float(RwRandomNext() % 1000000u) * 0.000001f;
    return b + f * (a - b);
}

namespace {

// Compared by address, not by content: a buffer refilled with new text needs ResetParseFloats
// first, or reading goes on from the old position.
const char *g_parseText = nullptr;
size_t g_parsePosition = 0;

}  // namespace

void ResetParseFloats()
{
    g_parseText = nullptr;
    g_parsePosition = 0;
}

// With "1.5, -20" and count 1, the first call stores 1.5, stops behind the comma and returns true;
// the second stores -20, meets the end and returns false.
bool ParseFloats(const char *text, int count, float *out)
{
    if (!text || !out)
        return false;
    if (count <= 0)
        return true;
    if (text != g_parseText) {
        g_parseText = text;
        g_parsePosition = 0;
    }
    float value = 0.0f, scale = 1.0f, sign = 1.0f;
    bool haveDigits = false;
    int stored = 0;
    for (;;) {
        const char c = text[g_parsePosition++];
        if (c == '-') {
            sign = -1.0f;
        } else if (c == '.') {
            scale = 0.1f;
        } else if (c >= '0' && c <= '9') {
            const float digit = float(c - '0');
            // A scale of 1 means no decimal point yet. After one, each digit is added at a tenth
            // of the previous weight: 1.25 is 1 + 2 x 0.1 + 5 x 0.01.
            if (scale == 1.0f) {
                value = value * 10.0f + digit;
            } else {
                value += digit * scale;
                scale *= 0.1f;
            }
            haveDigits = true;
        } else {
            // Any other character separates numbers, letters included, so 1e5 reads as 1 and 5.
            // Runs of separators store nothing.
            if (haveDigits) {
                out[stored++] = sign * value;
                value = 0.0f;
                scale = 1.0f;
                sign = 1.0f;
                haveDigits = false;
            }
            // The end of the text ends the reading whatever was stored, and the position is
            // forgotten: one behind the terminating zero would be read from on the next call.
            if (c == '\0') {
                ResetParseFloats();
                return false;
            }
            if (stored == count)
                return true;
        }
    }
}

bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsNearZero(float x) { return std::fabs(x) <= 0.0001f; }
bool IsDenormal(float x) { return x != 0.0f && std::fabs(x) < 1.1754944e-38f; }

int PositiveModulo(int a, int b)
{
    if (b == 0)
        return 0;
    // 64 bits let the lowest int be negated without overflow.
    const int64_t m = b;
    if (a >= 0)
        return int(a % m);
    // For a -7 and b 5: 5 - 7 % 5 = 3. For a -10 the result would be 5 itself, which the next line
    // turns into 0.
    const int64_t r = m - (-int64_t(a)) % m;
    return r == m ? 0 : int(r);
}

// A mask of 0 is satisfied by any value.
bool AllBitsSet(uint32_t mask, uint32_t value) { return (mask & value) == mask; }
// floor comes before the cast because the cast alone cuts towards zero: -1.5 gives -2 here, not
// -1. The result must fit an int.
int FloorToInt(float x) { return int(std::floor(x)); }
float FloorFloat(float x) { return std::floor(x); }

uint32_t MipChainSize(uint32_t size, int levels)
{
    uint32_t total = 0;
    // Each level has a quarter of the previous size: 1024 over 3 levels is 1024 + 256 + 64 = 1344.
    // The limit of 16 keeps the shift at 30 or less, within the word.
    for (int level = 0; level < levels && level < 16; ++level)
        total += size >> (2 * level);
    return total;
}

uint16_t WidenText(const char *text, uint16_t *out, int capacity)
{
    if (!out || capacity < 1)
        return 0;
    int i = 0;
    // A null text writes just the zero. The cast to unsigned char keeps characters above 127 from
    // being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; text && text[i] && i < capacity - 1; ++i)
        out[i] = uint16_t(static_cast<unsigned char>(text[i]));
    out[i] = 0;
    return out[i];
}

// Mind the argument order: c0 comes last.
void MakeColourCurve(ColourCurve *out, RwRGBA c1, RwRGBA c2, RwRGBA c3, RwRGBA c0)
{
    const auto channels = [](RwRGBA c, float *to) {
        to[0] = c.red;
        to[1] = c.green;
        to[2] = c.blue;
        to[3] = c.alpha;
    };
    float f0[4], f1[4], f2[4], f3[4];
    channels(c0, f0);
    channels(c1, f1);
    channels(c2, f2);
    channels(c3, f3);
    for (int i = 0; i < 4; ++i) {
        out->c0[i] = f0[i];
        // Can leave the 0 to 255 range: c3 10 and c0 200 give -390, hence the floats.
        out->c3Minus2c0[i] = f3[i] - 2.0f * f0[i];
        out->c1[i] = f1[i];
        out->c2Minus2c1[i] = f2[i] - 2.0f * f1[i];
    }
    out->packedC0 = uint32_t(c0.alpha) << 24 | uint32_t(c0.red) << 16 | uint32_t(c0.green) << 8 | c0.blue;
}

void Affine2d::Set(float a_, float b_, float c_, float d_, float tx_, float ty_)
{
    a = a_;
    b = b_;
    c = c_;
    d = d_;
    tx = tx_;
    ty = ty_;
}

void Affine2d::SetAB(float a_, float b_)
{
    a = a_;
    b = b_;
}

void Affine2d::SetCD(float c_, float d_)
{
    c = c_;
    d = d_;
}

void Affine2d::SetTranslation(float tx_, float ty_)
{
    tx = tx_;
    ty = ty_;
}

void Affine2d::SetIdentity() { Set(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f); }

void Affine2d::CopyFrom(const Affine2d &other)
{
    if (this != &other)
        *this = other;
}

RwV2d Affine2d::Transform(const RwV2d &p) const { return RwV2d{a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

// Scales the translation too, so the result equals the old transform followed by a uniform scale
// about the origin.
void Affine2d::Scale(float factor)
{
    a *= factor;
    b *= factor;
    c *= factor;
    d *= factor;
    tx *= factor;
    ty *= factor;
}

// If first moves by 3 in x and second scales by 2, tx becomes 2 x 3 = 6, so x 1 maps to 8.
// Swapping the two gives 5.
void Affine2d::Multiply(Affine2d *out, const Affine2d &f, const Affine2d &s)
{
    const Affine2d r = {s.a * f.a + s.c * f.b, s.b * f.a + s.d * f.b,          s.a * f.c + s.c * f.d,
                        s.b * f.c + s.d * f.d, s.a * f.tx + s.c * f.ty + s.tx, s.b * f.tx + s.d * f.ty + s.ty};
    *out = r;
}

bool Affine2d::Invert(Affine2d *out) const
{
    const float det = a * d - c * b;
    // The limit is absolute, so very small scales are refused too: a uniform 0.0005 has
    // determinant 2.5e-7.
    if (std::fabs(det) < 1e-6f)
        return false;
    const float k = 1.0f / det;
    // The translation is carried back through the inverse: scale 2 with tx 6 has determinant 4 and
    // gives scale 0.5 with tx -3, so 8 returns to 1.
    const Affine2d r = {d * k, -b * k, -c * k, a * k, (c * ty - d * tx) * k, (b * tx - a * ty) * k};
    *out = r;
    return true;
}
