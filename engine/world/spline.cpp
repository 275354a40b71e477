// The spline module: basis tables and solution matrices built while the module is open, the
// derivation of control points from user points, and evaluation of positions, tangents and
// orientation frames.
#include "engine/world/spline.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"

namespace {

// Turns user points into the control points of a uniform cubic B-spline and evaluates the curve.
// ModuleOpen fills one shared block of tables, counted by openCount; creating or evaluating a
// spline fails while that block is absent. Allocate lays out a spline and Derive solves for its
// control points, again whenever a user point is set. A query passes through Locate, which turns
// the parameter into a Place; Sum and DerivativeSum then blend the four control points of that
// segment with interpolated table weights, and the results become a position, a unit tangent or an
// orientation frame.
constexpr RwUInt32 tableHint = 0x40102;
constexpr RwUInt32 splineHint = 0x3000C;
constexpr RwInt32 samples = 256;  // table intervals; each table holds samples + 1 values
constexpr RwInt32 smallestSystem = 4;
constexpr RwInt32 largestSystem = 10;  // longer splines use a window of this many points
constexpr RwReal sixth = 0.16666667f;

// The first three arrays hold the four weights and their first and second derivatives at u = i /
// 256 within a segment, both ends included. solution is indexed directly by system size, so its
// entries 0 to 3 stay unfilled.
struct Tables {
    RwReal basis[4][samples + 1];
    RwReal first[4][samples + 1];
    RwReal second[4][samples + 1];
    // 6·A⁻¹ for each size n from 4 to 10, row by row.
    RwReal solution[largestSystem + 1][largestSystem * largestSystem];
};

Tables *tables = nullptr;
RwInt32 openCount = 0;

// At u = 0 the position weights are 1/6, 4/6, 1/6, 0 and at u = 1 they are 0, 1/6, 4/6, 1/6, so
// the end of one segment meets the start of the next. Derivatives are taken with respect to u
// inside one segment.
void FillBasis(Tables *t)
{
    for (RwInt32 i = 0; i <= samples; ++i) {
        const RwReal u = static_cast<RwReal>(i) / static_cast<RwReal>(samples);
        const RwReal v = 1.0f - u;
        t->basis[0][i] = v * v * v * sixth;
        t->basis[1][i] = (3.0f * u * u * u - 6.0f * u * u + 4.0f) * sixth;
        t->basis[2][i] = (-3.0f * u * u * u + 3.0f * u * u + 3.0f * u + 1.0f) * sixth;
        t->basis[3][i] = u * u * u * sixth;
        t->first[0][i] = -v * v / 2.0f;
        t->first[1][i] = (3.0f * u * u - 4.0f * u) / 2.0f;
        t->first[2][i] = (-3.0f * u * u + 2.0f * u + 1.0f) / 2.0f;
        t->first[3][i] = u * u / 2.0f;
        t->second[0][i] = 1.0f - u;
        t->second[1][i] = 3.0f * u - 2.0f;
        t->second[2][i] = 1.0f - 3.0f * u;
        t->second[3][i] = u;
    }
}

// 6·A⁻¹ for the open system of size n: A has 4 on the diagonal and 1 beside it, except that the
// first row is (4, 2, 0, ...) and the last (..., 0, 2, 4). Solved in double precision.
void FillSolution(RwReal *out, RwInt32 n)
{
    // The left half holds A and the right half 6·I; reducing the left half to the identity leaves
    // 6·A⁻¹ on the right.
    double a[largestSystem][2 * largestSystem] = {};
    for (RwInt32 i = 0; i < n; ++i) {
        a[i][i] = 4.0;
        if (i > 0) {
            a[i][i - 1] = 1.0;
        }
        if (i + 1 < n) {
            a[i][i + 1] = 1.0;
        }
        a[i][n + i] = 6.0;
    }
    // The 2s come from the mirrored ends in DeriveOpen: with C[0] = C[2], the equation C[0] +
    // 4·C[1] + C[2] = 6·P[0] becomes 4·C[1] + 2·C[2] = 6·P[0].
    a[0][1] = 2.0;
    a[n - 1][n - 2] = 2.0;
    // The matrix is diagonally dominant: elimination without pivoting is stable.
    for (RwInt32 col = 0; col < n; ++col) {
        const double pivot = a[col][col];
        for (RwInt32 j = 0; j < 2 * n; ++j) {
            a[col][j] /= pivot;
        }
        for (RwInt32 row = 0; row < n; ++row) {
            if (row == col || a[row][col] == 0.0) {
                continue;
            }
            const double factor = a[row][col];
            for (RwInt32 j = 0; j < 2 * n; ++j) {
                a[row][j] -= factor * a[col][j];
            }
        }
    }
    for (RwInt32 i = 0; i < n; ++i) {
        for (RwInt32 j = 0; j < n; ++j) {
            out[i * n + j] = static_cast<RwReal>(a[i][n + j]);
        }
    }
}

// A nested open is merely counted. A failed allocation takes its count back, so the next open
// tries again instead of reporting success without tables.
void *ModuleOpen(void *instance, RwInt32, RwInt32)
{
    if (openCount++ > 0) {
        return instance;
    }
    tables = static_cast<Tables *>(RwMalloc(sizeof(Tables), tableHint));
    if (!tables) {
        --openCount;
        rpSplineErrorPost(rpSPLINEERRORTABLES);
        return nullptr;
    }
    FillBasis(tables);
    for (RwInt32 n = smallestSystem; n <= largestSystem; ++n) {
        FillSolution(tables->solution[n], n);
    }
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    if (openCount > 0 && --openCount == 0) {
        RwFree(tables);
        tables = nullptr;
    }
    return instance;
}

RwV3d Weighted(const RwV3d *points, const RwReal *weights, RwInt32 count)
{
    RwV3d sum = {0.0f, 0.0f, 0.0f};
    for (RwInt32 j = 0; j < count; ++j) {
        RwV3dIncrementScaled(&sum, &points[j], weights[j]);
    }
    return sum;
}

// Solves C[i] + 4·C[i + 1] + C[i + 2] = 6·P[i], which puts user point i at the start of segment i.
// Above 10 points each control point comes from a window of 10 user points; those left out matter
// little, because influence shrinks about 3.7 times with each step away.
void DeriveOpen(RpSpline *spline)
{
    const RwInt32 n = spline->numCtrlPoints - 2;
    const RwInt32 m = n <= largestSystem ? n : largestSystem;
    const RwReal *const M = tables->solution[m];
    const RwV3d *const P = spline->ctrlPoints;
    RwV3d *const C = spline->vPts;
    // With n = 12 and m = 10, i = 0 to 4 use rows 0 to 4 on P[0..9], i = 5 and 6 use row 5 on
    // windows from P[0] and P[1], and i = 7 to 11 use rows 5 to 9 on P[2..11].
    for (RwInt32 i = 0; i < n; ++i) {
        if (i < m / 2) {
            C[i + 1] = Weighted(P, &M[i * m], m);
        } else if (i < n - m / 2) {
            C[i + 1] = Weighted(&P[i - m / 2], &M[(m / 2) * m], m);
        } else {
            C[i + 1] = Weighted(&P[n - m], &M[(i + m - n) * m], m);
        }
    }
    // The mirrored end points must match the end rows in FillSolution. They also make the first
    // derivative zero at both ends of the curve, so a tangent requested there is the caller's
    // fallback.
    C[0] = C[2];
    C[n + 1] = C[n - 1];
}

// The terms of s(a, b): a, b, then 4 × the last − the one before.
void Sequence(RwInt64 a, RwInt64 b, RwInt64 *out, RwInt32 count)
{
    for (RwInt32 i = 0; i < count; ++i) {
        out[i] = i == 0 ? a : i == 1 ? b : 4 * out[i - 1] - out[i - 2];
    }
}

// Solves the same equations with wrapping indices, where every row of the inverse has the same
// weights, shifted. They come from integer recurrences, so the tables are not read. For n = 4 the
// divisor is 4 and w is 1, -2, 7: C[i + 1] = (7·P[i] - 2·P[i - 1] - 2·P[i + 1] + P[i + 2]) / 4.
void DeriveClosed(RpSpline *spline)
{
    const RwInt32 n = spline->numCtrlPoints - 3;
    const RwInt32 m = n <= largestSystem ? n : largestSystem;
    const RwInt32 h = m / 2;
    RwInt64 divisorTerms[largestSystem + 2] = {};
    RwInt64 weightTerms[largestSystem + 2] = {};
    RwInt64 divisor;
    if (m % 2 == 0) {
        Sequence(1, 4, divisorTerms, h);
        divisor = divisorTerms[h - 1];
        Sequence(1, 2, weightTerms, h + 1);
    } else {
        Sequence(1, 3, divisorTerms, h + 1);
        divisor = divisorTerms[h];
        Sequence(1, 5, weightTerms, h + 1);
    }
    RwReal w[largestSystem + 2];
    for (RwInt32 k = 0; k <= h; ++k) {
        w[k] = static_cast<RwReal>(weightTerms[k]);
    }
    // Signs alternate with distance from the centre weight w[h], which stays positive.
    for (RwInt32 k = h - 1; k >= 0; k -= 2) {
        w[k] = -w[k];
    }
    // For even m the forward loop already reaches the point half way round, so the backward loop
    // stops one short of it; for odd m both take h steps. Above 10 points this gives a window of
    // five ahead and four behind.
    const RwInt32 behind = (m + 1) / 2 - 1;
    const RwReal scale = 1.0f / static_cast<RwReal>(divisor);
    const RwV3d *const P = spline->ctrlPoints;
    RwV3d *const C = spline->vPts;
    for (RwInt32 i = 0; i < n; ++i) {
        RwV3d sum = {0.0f, 0.0f, 0.0f};
        RwV3dIncrementScaled(&sum, &P[i], w[h]);
        for (RwInt32 k = 1; k <= h; ++k) {
            RwV3dIncrementScaled(&sum, &P[(i + k) % n], w[h - k]);
        }
        for (RwInt32 k = 1; k <= behind; ++k) {
            // A C++ remainder keeps the sign of a negative dividend, hence the added n: i = 0, k =
            // 1, n = 4 gives index 3.
            RwV3dIncrementScaled(&sum, &P[((i - k) % n + n) % n], w[h - k]);
        }
        RwV3dScale(&C[i + 1], &sum, scale);
    }
    // Repeating three points closes the loop: the last segment ends on C[n] to C[n + 2], the same
    // values with which segment 0 begins.
    C[0] = C[n];
    C[n + 1] = C[1];
    C[n + 2] = C[2];
}

void Derive(RpSpline *spline)
{
    if (spline->nSplineType == rpSPLINETYPEOPENLOOPBSPLINE) {
        DeriveOpen(spline);
    } else {
        DeriveClosed(spline);
    }
}

RwInt32 UserPointCount(const RpSpline *spline)
{
    return spline->numCtrlPoints - (spline->nSplineType == rpSPLINETYPEOPENLOOPBSPLINE ? 2 : 3);
}

// Where on the curve a parameter falls: the segment, the table sample and the fraction between
// it and the next.
struct Place {
    RwInt32 segment;
    RwInt32 sample;
    RwReal fraction;
};

bool Locate(const RpSpline *spline, RwInt32 path, RwReal where, Place *place)
{
    RwReal u = std::fabs(where);
    // A parameter that is not a number or is infinite names no place on the curve (an infinite
    // one has no fractional part to wrap to): it is taken as 0, the curve's start.
    if (!std::isfinite(u)) {
        u = 0.0f;
    }
    if (spline->nSplineType == rpSPLINETYPECLOSEDLOOPBSPLINE) {
        // Exactly 1 is not wrapped and names the end of the last segment, whereas 2 wraps to 0.
        if (u > 1.0f) {
            u -= std::floor(u);
        }
    } else if (u > 1.0f) {
        u = 1.0f;
    }
    if (path == rpSPLINEPATHNICEENDS) {
        // Two parabolas that meet at 0.5 and are flat at 0 and 1: 0.25 becomes 0.125 and 0.75
        // becomes 0.875. They fit the range 0 to 1 alone, so wrapping and clamping come first.
        u = u <= 0.5f ? 2.0f * u * u : -2.0f * u * u + 4.0f * u - 1.0f;
    } else if (path != rpSPLINEPATHSMOOTH) {
        rpSplineErrorPost(rpSPLINEERRORBADTYPE);
        return false;
    }
    const RwInt32 last = spline->numCtrlPoints - 4;
    // The end is sample 255 with fraction 1 rather than sample 256, because Weight also reads the
    // entry after the sample.
    if (u == 1.0f) {
        *place = Place{last, samples - 1, 1.0f};
        return true;
    }
    // With 7 stored points there are 4 segments: u = 0.3 gives e = 1.2, so segment 1, f = 51.2,
    // sample 51 and a fraction of about 0.2.
    const RwReal e = u * static_cast<RwReal>(spline->numCtrlPoints - 3);
    const auto segment = static_cast<RwInt32>(e);
    if (segment > last) {  // a parameter that rounds onto the end
        *place = Place{last, samples - 1, 1.0f};
        return true;
    }
    const RwReal f = (e - static_cast<RwReal>(segment)) * static_cast<RwReal>(samples);
    auto sample = static_cast<RwInt32>(f);
    if (sample > samples - 1) {
        sample = samples - 1;
    }
    *place = Place{segment, sample, f - static_cast<RwReal>(sample)};
    return true;
}

RwReal Weight(const RwReal (*table)[samples + 1], RwInt32 k, const Place &place)
{
    const RwReal a = table[k][place.sample];
    return a + place.fraction * (table[k][place.sample + 1] - a);
}

RwV3d Sum(const RpSpline *spline, const RwReal (*table)[samples + 1], const Place &place)
{
    RwV3d sum = {0.0f, 0.0f, 0.0f};
    for (RwInt32 k = 0; k < 4; ++k) {
        RwV3dIncrementScaled(&sum, &spline->vPts[place.segment + k], Weight(table, k, place));
    }
    return sum;
}

// The derivative weights add up to zero, so a derivative is taken over the points' differences
// from the segment's first point: points that coincide give exactly zero, not rounding noise.
RwV3d DerivativeSum(const RpSpline *spline, const RwReal (*table)[samples + 1], const Place &place)
{
    const RwV3d &origin = spline->vPts[place.segment];
    RwV3d sum = {0.0f, 0.0f, 0.0f};
    for (RwInt32 k = 1; k < 4; ++k) {
        RwV3d difference;
        RwV3dSub(&difference, &spline->vPts[place.segment + k], &origin);
        RwV3dIncrementScaled(&sum, &difference, Weight(table, k, place));
    }
    return sum;
}

// The largest absolute coordinate among the segment's four control points, but at least 1. It
// makes the cut-off in NormaliseOr grow with the rounding error of large coordinates.
RwReal Scale(const RpSpline *spline, const Place &place)
{
    RwReal largest = 1.0f;
    for (RwInt32 k = 0; k < 4; ++k) {
        const RwV3d &p = spline->vPts[place.segment + k];
        for (const RwReal c : {p.x, p.y, p.z}) {
            largest = std::fmax(largest, std::fabs(c));
        }
    }
    return largest;
}

// Normalises in place; a zero vector becomes the fallback. Returns the length before.
// scale: the size of the points the vector was derived from; a vector that is only their
// rounding noise counts as zero.
RwReal NormaliseOr(RwV3d *v, const RwV3d &fallback, RwReal scale = 0.0f)
{
    const RwReal length = std::sqrt(RwV3dDotProduct(v, v));
    // For points near 1000, lengths up to about 0.001 count as zero. A NaN length fails the test
    // too and gives the fallback, while the default scale of 0 lets any positive length be
    // normalised.
    if (length > scale * 1.0e-6f) {
        RwV3dScale(v, v, 1.0f / length);
    } else {
        *v = fallback;
    }
    return length;
}

// Makes two blocks: the record with its stored control points right behind it, and the user
// points. vPts therefore must not be freed by itself. Both arrays come back unfilled, and the
// caller has to fill them.
RpSpline *Allocate(RwInt32 userPoints, RwInt32 type)
{
    const RwInt32 stored = userPoints + (type == rpSPLINETYPEOPENLOOPBSPLINE ? 2 : 3);
    const size_t bytes = sizeof(RpSpline) + static_cast<size_t>(stored) * sizeof(RwV3d);
    auto *const spline = static_cast<RpSpline *>(RwMalloc(bytes, splineHint));
    auto *const user = static_cast<RwV3d *>(RwMalloc(static_cast<size_t>(userPoints) * sizeof(RwV3d), splineHint));
    if (!spline || !user) {
        RwFree(spline);
        RwFree(user);
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    std::memset(spline, 0, sizeof(RpSpline));
    spline->object.type = rpSPLINETYPE;
    spline->numCtrlPoints = stored;
    spline->nSplineType = type;
    spline->ctrlPoints = user;
    spline->vPts = reinterpret_cast<RwV3d *>(spline + 1);
    return spline;
}

}  // namespace

void rpSplineErrorPost(RwInt32 code)
{
    const RwError error = {static_cast<RwInt32>(rwID_SPLINEPLUGIN), code};
    RwErrorSet(&error);
}

// Registers the callbacks and asks for no extra engine storage; the tables are built when
// ModuleOpen is called, not here.
RwBool RpSplinePluginAttach() { return RwEngineRegisterPlugin(0, rwID_SPLINEPLUGIN, ModuleOpen, ModuleClose) >= 0; }

RpSpline *RpSplineCreate(RwInt32 numCtrlPoints, RwInt32 type, const RwV3d *ctrlPoints)
{
    if (type != rpSPLINETYPEOPENLOOPBSPLINE && type != rpSPLINETYPECLOSEDLOOPBSPLINE) {
        rpSplineErrorPost(rpSPLINEERRORBADTYPE);
        return nullptr;
    }
    // A B-spline through the points needs four of them open, three closed.
    const RwInt32 fewest = type == rpSPLINETYPEOPENLOOPBSPLINE ? 4 : 3;
    if (numCtrlPoints < fewest || !ctrlPoints) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER, numCtrlPoints));
        return nullptr;
    }
    if (!tables) {
        rwErrorPost(RwErrorMakeCode(rwERRORENGINENOTSTARTED));
        return nullptr;
    }
    RpSpline *const spline = Allocate(numCtrlPoints, type);
    if (!spline) {
        return nullptr;
    }
    std::memcpy(spline->ctrlPoints, ctrlPoints, static_cast<size_t>(numCtrlPoints) * sizeof(RwV3d));
    Derive(spline);
    return spline;
}

RwBool RpSplineDestroy(RpSpline *spline)
{
    RwFree(spline->ctrlPoints);
    RwFree(spline);
    return 1;
}

// Copies the control points instead of solving for them again, so cloning needs no tables and
// gives identical values.
RpSpline *RpSplineClone(const RpSpline *spline)
{
    const RwInt32 userPoints = UserPointCount(spline);
    RpSpline *const clone = Allocate(userPoints, spline->nSplineType);
    if (!clone) {
        return nullptr;
    }
    std::memcpy(clone->ctrlPoints, spline->ctrlPoints, static_cast<size_t>(userPoints) * sizeof(RwV3d));
    std::memcpy(clone->vPts, spline->vPts, static_cast<size_t>(spline->numCtrlPoints) * sizeof(RwV3d));
    std::memcpy(clone->caName, spline->caName, rpSPLINENAMELENGTH);
    return clone;
}

RwInt32 RpSplineGetNumControlPoints(const RpSpline *spline)
{
    if (spline->nSplineType != rpSPLINETYPEOPENLOOPBSPLINE && spline->nSplineType != rpSPLINETYPECLOSEDLOOPBSPLINE) {
        rpSplineErrorPost(rpSPLINEERRORBADTYPE);
        return 0;
    }
    return UserPointCount(spline);
}

RwV3d *RpSplineGetControlPoint(const RpSpline *spline, RwInt32 index, RwV3d *point)
{
    if (index < 0 || index >= UserPointCount(spline)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, "control point out of range"));
        return nullptr;
    }
    *point = spline->ctrlPoints[index];
    return point;
}

// One user point influences control points on both sides of it, so the whole set is derived again.
// For an open spline this reads the tables, so the module must be open.
RpSpline *RpSplineSetControlPoint(RpSpline *spline, RwInt32 index, const RwV3d *point)
{
    if (index < 0 || index >= UserPointCount(spline)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, "control point out of range"));
        return nullptr;
    }
    spline->ctrlPoints[index] = *point;
    Derive(spline);
    return spline;
}

// Clearing the field first and copying at most 31 characters keeps the name terminated; a null
// name empties it.
RpSpline *RpSplineSetName(RpSpline *spline, const RwChar *name)
{
    std::memset(spline->caName, 0, rpSPLINENAMELENGTH);
    if (name) {
        std::strncpy(spline->caName, name, rpSPLINENAMELENGTH - 1);
    }
    return spline;
}

RwV3d *RpSplineFindPosition(const RpSpline *spline, RwInt32 path, RwReal where, RwV3d *position, RwV3d *tangent)
{
    Place place;
    if (!tables || !Locate(spline, path, where, &place)) {
        return nullptr;
    }
    *position = Sum(spline, tables->basis, place);
    if (tangent) {
        *tangent = DerivativeSum(spline, tables->first, place);
        NormaliseOr(tangent, RwV3d{0.0f, 1.0f, 0.0f}, Scale(spline, place));
    }
    return position;
}

// Returns the length of second × at. As at has unit length, this is the size of the second
// derivative's part across the curve, and 0 where the curve is straight. Failure returns -1, which
// no length can be.
RwReal RpSplineFindMatrix(const RpSpline *spline, RwInt32 path, RwReal where, const RwV3d *up, RwMatrix *matrix)
{
    Place place;
    if (!tables || !Locate(spline, path, where, &place)) {
        return -1.0f;
    }
    const RwV3d yAxis = {0.0f, 1.0f, 0.0f};
    matrix->pos = Sum(spline, tables->basis, place);
    RwV3d at = DerivativeSum(spline, tables->first, place);
    NormaliseOr(&at, RwV3d{0.0f, 0.0f, 1.0f}, Scale(spline, place));
    const RwV3d second = DerivativeSum(spline, tables->second, place);
    RwV3d normal;
    RwV3dCrossProduct(&normal, &second, &at);
    const RwReal length = RwV3dNormalize(&normal, &normal);
    RwV3d upRow;
    if (up) {
        upRow = *up;
        NormaliseOr(&upRow, yAxis);
    } else {
        // Without a given up vector the up row is second × at, already at right angles to at; a
        // straight stretch has no such direction and uses the y axis.
        upRow = length > 0.0f ? normal : yAxis;
    }
    RwV3d right;
    RwV3dCrossProduct(&right, &upRow, &at);
    NormaliseOr(&right, RwV3d{1.0f, 0.0f, 0.0f});
    if (up) {
        // A given up vector may lean along the curve, so it is rebuilt from the other two rows: at
        // (0, 0, 1) with up along (0, 1, 1) gives right (1, 0, 0) and up (0, 1, 0).
        RwV3dCrossProduct(&upRow, &at, &right);
        NormaliseOr(&upRow, yAxis);
    }
    matrix->right = right;
    matrix->up = upRow;
    matrix->at = at;
    matrix->pad1 = matrix->pad2 = matrix->pad3 = 0;
    RwMatrixUpdate(matrix);
    return length;
}
