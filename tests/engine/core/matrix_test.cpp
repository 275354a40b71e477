/*
 * Exercises the matrix functions on small matrices whose results can be worked out by hand. Most
 * inputs are built row by row with their flags stated outright, because the functions act on the
 * flags as well as on the numbers. Results are compared by rows within a tolerance, or with memcmp
 * where a bit-for-bit copy is expected. Points are row vectors, so in a product the first operand
 * acts first, and the tests on combine types build on that order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/matrix.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

class MatrixTest : public EngineTest {};

// The state of a fresh matrix: the two orthonormal bits and the internal identity bit.
constexpr RwUInt32 identityFlags = rwMATRIXTYPEORTHONORMAL | rwMATRIXINTERNALIDENTITY;

// Starts from a zeroed struct so that any member not set here has a fixed value, which matters to
// the tests that compare whole matrices with memcmp. The flags are stored as given and need not
// agree with the rows.
RwMatrix Rows(RwV3d right, RwV3d up, RwV3d at, RwV3d pos, RwUInt32 flags)
{
    RwMatrix m = {};
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = pos;
    m.flags = flags;
    return m;
}

void ExpectNear(const RwV3d &a, const RwV3d &b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares the four rows only. Flags are left out and need their own check; a tolerance of 0 asks
// for equal values.
void ExpectRowsNear(const RwMatrix &a, const RwMatrix &b, float tolerance = 1e-5f)
{
    ExpectNear(a.right, b.right, tolerance);
    ExpectNear(a.up, b.up, tolerance);
    ExpectNear(a.at, b.at, tolerance);
    ExpectNear(a.pos, b.pos, tolerance);
}

// Replace overwrites the zeroed matrix, flags included, so the result depends only on the axis and
// angle. The axis need not have unit length.
RwMatrix Rotation(RwV3d axis, RwReal degrees)
{
    RwMatrix m = {};
    RwMatrixRotate(&m, &axis, degrees, rwCOMBINEREPLACE);
    return m;
}

TEST_F(MatrixTest, CreateGivesIdentityWithAllThreeFlags)
{
    RwMatrix *const m = RwMatrixCreate();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, identityFlags);
    ExpectRowsNear(*m, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0), 0.0f);
    EXPECT_TRUE(RwMatrixDestroy(m));
}

TEST_F(MatrixTest, OptimizeSetsFlagsAgainstTolerances)
{
    // Errors are squared before they are compared. The offset of 0.05 counts as 0.0025, under the
    // last tolerance of 0.01, so that matrix still passes as the identity.
    const RwMatrixTolerance tight = {0.0001f, 0.0001f, 0.01f};
    struct Case {
        const char *name;
        RwMatrix m;
        RwUInt32 expected;
    };
    // The sheared rows all have length 1, but right and up have a dot product of 0.6, so only the
    // normal bit holds. The scaled rows are perpendicular with one of length 2, so only the
    // orthogonal bit holds.
    const Case cases[] = {
        {"identity", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0), identityFlags},
        {"nearly identity", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.05f, 0, 0}, 0), identityFlags},
        {"translated", Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 0), rwMATRIXTYPEORTHONORMAL},
        {"scaled", Rows({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0), rwMATRIXTYPEORTHOGONAL},
        {"sheared", Rows({1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}, {0, 0, 0}, 0), rwMATRIXTYPENORMAL},
        // other flag bits survive
        {"other bits", Rows({2, 0, 0}, {0, 3, 0}, {1, 1, 1}, {0, 0, 0}, 0x100), 0x100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RwMatrix m = c.m;
        // Sets exactly the bits that the result must not have, so a function that only added bits
        // would fail.
        m.flags |= identityFlags & ~c.expected;  // stale bits must be cleared
        EXPECT_EQ(RwMatrixOptimize(&m, &tight)->flags, c.expected);
    }
}

TEST_F(MatrixTest, OptimizeWithNullUsesModuleTolerances)
{
    // 1.02 squared is 1.0404, and the excess of 0.0404 squared is about 0.0016. That passes the
    // default 0.01 but not the 0.0001 set below, after which the identity bit goes together with
    // the normal one.
    RwMatrix m = Rows({1.02f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0);  // normal error 0.0016
    EXPECT_EQ(RwMatrixOptimize(&m, nullptr)->flags, identityFlags);        // defaults 0.01
    const RwMatrixTolerance game = {0.0001f, 0.0001f, 0.01f};
    RwMatrixSetTolerances(&game);
    EXPECT_EQ(RwMatrixOptimize(&m, nullptr)->flags, rwMATRIXTYPEORTHOGONAL);
}

// The rows are a true identity and the bits still go: the function does not look at the numbers,
// it only drops what was claimed about them.
TEST_F(MatrixTest, UpdateClearsOnlyTheThreeBits)
{
    RwMatrix m = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, identityFlags | 0x40);
    EXPECT_EQ(RwMatrixUpdate(&m)->flags, 0x40u);
}

TEST_F(MatrixTest, MultiplyAppliesFirstOperandFirstAndAndsFlags)
{
    const RwMatrix a = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}, rwMATRIXTYPEORTHONORMAL | 0x10);
    const RwMatrix b = Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {10, 0, 0}, 0x10);
    RwMatrix ab;
    // The position of a is carried through b: (1, 2, 3) doubled plus (10, 0, 0) gives (12, 4, 6).
    // Bit 0x10 survives because both operands have it, the orthonormal bits go because b lacks
    // them.
    RwMatrixMultiply(&ab, &a, &b);
    ExpectRowsNear(ab, Rows({0, 2, 0}, {-2, 0, 0}, {0, 0, 2}, {12, 4, 6}, 0), 0.0f);
    EXPECT_EQ(ab.flags, 0x10u);
    // the product transforms a point like a then b
    const RwV3d p = {1, 1, 1};
    RwV3d viaA, viaAB, viaBoth;
    // The point (1, 1, 1) goes to (0, 3, 4) through a and on to (10, 6, 8) through b; the product
    // must reach the same place in one step.
    RwV3dTransformPoint(&viaA, &p, &a);
    RwV3dTransformPoint(&viaBoth, &viaA, &b);
    RwV3dTransformPoint(&viaAB, &p, &ab);
    ExpectNear(viaAB, viaBoth);
}

TEST_F(MatrixTest, MultiplyCopiesTheOtherOperandOfAnIdentityFlaggedOne)
{
    // The flag is trusted even when the rows are not the identity.
    const RwMatrix fakeIdentity = Rows({5, 0, 0}, {0, 5, 0}, {0, 0, 5}, {1, 1, 1}, identityFlags);
    const RwMatrix other = Rows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {4, 5, 6}, 0x22);
    RwMatrix result;
    // memcmp covers the flags too, so 0x22 must come through as it is and not be ANDed with those
    // of the flagged operand. The fake rows would scale by 5 if they were used.
    RwMatrixMultiply(&result, &fakeIdentity, &other);
    EXPECT_EQ(std::memcmp(&result, &other, sizeof(RwMatrix)), 0);
    RwMatrixMultiply(&result, &other, &fakeIdentity);
    EXPECT_EQ(std::memcmp(&result, &other, sizeof(RwMatrix)), 0);
}

TEST_F(MatrixTest, SetMultiplyFunctionInstallsAndNullRestores)
{
    // Static so that a lambda without captures can count in it, as only such a lambda converts to
    // a function pointer. It is reset because its value would carry over if the test ran again in
    // the same process.
    static int calls = 0;
    calls = 0;
    RwMatrixSetMultiplyFunction([](RwMatrix *out, const RwMatrix *a, const RwMatrix *) {
        ++calls;
        out->right = a->right;
        out->up = a->up;
        out->at = a->at;
        out->pos = a->pos;
    });
    const RwMatrix a = Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, 0);
    RwMatrix result;
    RwMatrixMultiply(&result, &a, &a);
    EXPECT_EQ(calls, 1);
    // Null brings the built-in product back: the counter stays at 1 and 2 * 2 gives 4. Without
    // this the counting function would remain installed.
    RwMatrixSetMultiplyFunction(nullptr);
    RwMatrixMultiply(&result, &a, &a);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(result.right.x, 4.0f);
}

TEST_F(MatrixTest, InvertFlagsAndResults)
{
    // identity-flagged: a copy
    const RwMatrix fakeIdentity = Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0}, identityFlags);
    RwMatrix inverse;
    RwMatrixInvert(&inverse, &fakeIdentity);
    EXPECT_EQ(std::memcmp(&inverse, &fakeIdentity, sizeof(RwMatrix)), 0);

    // orthonormal: the transpose, flags exactly 0x3
    RwMatrix rotation = Rotation({0, 0, 1}, 90.0f);
    RwV3d move = {1, 2, 3};
    RwMatrixTranslate(&rotation, &move, rwCOMBINEPOSTCONCAT);
    // An extra bit on the source shows that the result's flags are set outright and not copied.
    rotation.flags |= 0x100;
    RwMatrixInvert(&inverse, &rotation);
    EXPECT_EQ(inverse.flags, rwMATRIXTYPEORTHONORMAL);
    RwMatrix product;
    RwMatrixMultiply(&product, &rotation, &inverse);
    ExpectRowsNear(product, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0));

    // general: adjugate over determinant, flags 0
    const RwMatrix general = Rows({2, 0, 0}, {1, 4, 0}, {0, 0, 0.5f}, {3, 4, 5}, rwMATRIXTYPENORMAL);
    // The determinant is 2 * 4 * 0.5 = 4, and the inverse position works out as (-1, -1, -10). The
    // source claims to be normal, but the general path keeps none of its flags.
    RwMatrixInvert(&inverse, &general);
    EXPECT_EQ(inverse.flags, 0u);
    RwMatrixMultiply(&product, &general, &inverse);
    ExpectRowsNear(product, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0));
}

TEST_F(MatrixTest, InvertOfSingularMatrixGivesItsAdjugate)
{
    // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0. The adjugate is
    // then left undivided, which gives finite numbers that are not an inverse; a caller has to
    // test for this case itself.
    const RwMatrix singular = Rows({1, 2, 0}, {2, 4, 0}, {0, 0, 1}, {0, 0, 0}, 0);
    RwMatrix inverse;
    RwMatrixInvert(&inverse, &singular);
    ExpectRowsNear(inverse, Rows({4, -2, 0}, {-2, 1, 0}, {0, 0, 0}, {0, 0, 0}, 0), 0.0f);
    EXPECT_EQ(inverse.flags, 0u);
}

TEST_F(MatrixTest, OrthoNormalizeKeepsTheMostPerpendicularPair)
{
    // right and at are perpendicular, up leans: up is rebuilt, right kept
    RwMatrix m = Rows({2, 0, 0}, {0.3f, 1, 0}, {0, 0, 3}, {7, 8, 9}, rwMATRIXINTERNALIDENTITY | 0x40);
    // Works in place. Up and at are perpendicular as well, so the tie goes to right and at;
    // keeping up instead would have tilted right. The position and bit 0x40 stay, while the
    // identity bit is cleared.
    RwMatrixOrthoNormalize(&m, &m);
    EXPECT_EQ(m.flags, rwMATRIXTYPEORTHONORMAL | 0x40);
    ExpectRowsNear(m, Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 8, 9}, 0), 1e-3f);
    EXPECT_NEAR(RwV3dDotProduct(&m.right, &m.up), 0.0f, 1e-6f);
    EXPECT_NEAR(RwV3dDotProduct(&m.up, &m.at), 0.0f, 1e-6f);
}

// A zero row has no direction to normalise, so it is derived from the other two: (0, 1, 0) x (0,
// 0, 1) = (1, 0, 0). Up has length 2 and is brought to 1.
TEST_F(MatrixTest, OrthoNormalizeRebuildsAZeroRightRowAsUpCrossAt)
{
    const RwMatrix source = Rows({0, 0, 0}, {0, 2, 0}, {0, 0, 1}, {0, 0, 0}, 0);
    RwMatrix result = {};
    RwMatrixOrthoNormalize(&result, &source);
    ExpectNear(result.right, {1, 0, 0}, 1e-3f);
    ExpectNear(result.up, {0, 1, 0}, 1e-3f);
    EXPECT_EQ(result.flags, rwMATRIXTYPEORTHONORMAL);
}

TEST_F(MatrixTest, RotateByNinetyDegreesAboutZ)
{
    const RwMatrix m = Rotation({0, 0, 5}, 90.0f);  // the axis is normalised
    EXPECT_EQ(m.flags, rwMATRIXTYPEORTHONORMAL);
    const RwV3d x = {1, 0, 0};
    RwV3d rotated;
    RwV3dTransformVector(&rotated, &x, &m);
    // Exact comparison on purpose: the cosine of 90 degrees must come out as 0, whereas a float
    // cosine of the rounded angle would leave a tiny remainder.
    EXPECT_EQ(rotated.x, 0.0f);
    EXPECT_EQ(rotated.y, 1.0f);
    EXPECT_EQ(rotated.z, 0.0f);
}

TEST_F(MatrixTest, RotatingAFreshMatrixWithAnyCombineGivesTheRotation)
{
    const RwV3d axis = {1, 2, 3};
    const RwMatrix expected = Rotation(axis, 33.0f);
    for (RwCombineType combine : {rwCOMBINEREPLACE, rwCOMBINEPRECONCAT, rwCOMBINEPOSTCONCAT}) {
        SCOPED_TRACE(combine);
        RwMatrix *const m = RwMatrixCreate();
        RwMatrixRotate(m, &axis, 33.0f, combine);
        // Combining with an identity must add no rounding, so all three types have to match the
        // replaced matrix bit for bit, flags included.
        EXPECT_EQ(std::memcmp(m, &expected, sizeof(RwMatrix)), 0);
        EXPECT_EQ(m->flags, rwMATRIXTYPEORTHONORMAL);
        RwMatrixDestroy(m);
    }
}

TEST_F(MatrixTest, PreAndPostConcatenationOrder)
{
    const RwV3d z = {0, 0, 1};
    const RwV3d move = {10, 0, 0};
    RwMatrix pre = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0);
    RwMatrixTranslate(&pre, &move, rwCOMBINEREPLACE);
    RwMatrix post = pre;
    RwMatrixRotate(&pre, &z, 90.0f, rwCOMBINEPRECONCAT);    // rotate locally, then move
    RwMatrixRotate(&post, &z, 90.0f, rwCOMBINEPOSTCONCAT);  // move, then rotate about the origin
    // Rotating first leaves the later move untouched. Rotating last swings the moved origin a
    // quarter turn, from (10, 0, 0) to (0, 10, 0).
    ExpectNear(pre.pos, {10, 0, 0});
    ExpectNear(post.pos, {0, 10, 0});
}

// A translation keeps the rows orthonormal and so drops only the identity bit. A scale drops all
// three without looking at its factors.
TEST_F(MatrixTest, TranslateAndScaleFlagRules)
{
    const RwV3d t = {1, 2, 3};
    const RwV3d unit = {1, 1, 1};
    for (RwCombineType combine : {rwCOMBINEREPLACE, rwCOMBINEPRECONCAT, rwCOMBINEPOSTCONCAT}) {
        SCOPED_TRACE(combine);
        RwMatrix m = Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, identityFlags);
        EXPECT_EQ(RwMatrixTranslate(&m, &t, combine), &m);
        EXPECT_EQ(m.flags, rwMATRIXTYPEORTHONORMAL);
        ExpectNear(m.pos, t, 0.0f);
        EXPECT_EQ(RwMatrixScale(&m, &unit, combine), &m);  // even a unit scale clears all three
        EXPECT_EQ(m.flags, 0u);
    }
    RwMatrix scaled = Rows({2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0);
    RwMatrixTranslate(&scaled, &t, rwCOMBINEREPLACE);  // replace sets the two bits
    EXPECT_EQ(scaled.flags, rwMATRIXTYPEORTHONORMAL);
    EXPECT_EQ(scaled.right.x, 1.0f);
}

TEST_F(MatrixTest, ScaleCombineTypes)
{
    const RwV3d s = {2, 3, 4};
    RwMatrix pre = Rows({1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, 0);
    RwMatrix post = pre;
    RwMatrixScale(&pre, &s, rwCOMBINEPRECONCAT);
    RwMatrixScale(&post, &s, rwCOMBINEPOSTCONCAT);
    // Scaling first multiplies whole rows and leaves the position alone: right (1, 1, 0) becomes
    // (2, 2, 0). Scaling last multiplies the columns, so right becomes (2, 3, 0) and the position
    // is scaled too.
    ExpectRowsNear(pre, Rows({2, 2, 0}, {0, 3, 0}, {0, 0, 4}, {1, 1, 1}, 0), 0.0f);
    ExpectRowsNear(post, Rows({2, 3, 0}, {0, 3, 0}, {0, 0, 4}, {2, 3, 4}, 0), 0.0f);
}

TEST_F(MatrixTest, InvalidCombineTypeLeavesMatrixUnchanged)
{
    const RwMatrix original = Rows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, 0x3);
    const RwV3d v = {1, 1, 1};
    const auto bad = static_cast<RwCombineType>(3);
    RwMatrix m = original;
    // Rotate returns the matrix even for a bad type, while the other three return null. The
    // failure of a rotate therefore shows only in the engine error.
    EXPECT_EQ(RwMatrixRotate(&m, &v, 45.0f, bad), &m);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(RwMatrixTranslate(&m, &v, bad), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(RwMatrixScale(&m, &v, bad), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(RwMatrixTransform(&m, &original, bad), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(std::memcmp(&m, &original, sizeof(RwMatrix)), 0);
}

TEST_F(MatrixTest, TransformCombines)
{
    const RwMatrix t = Rows({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 0, 0}, 0x3);
    RwMatrix replaced = Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, 0);
    RwMatrixTransform(&replaced, &t, rwCOMBINEREPLACE);
    EXPECT_EQ(std::memcmp(&replaced, &t, sizeof(RwMatrix)), 0);

    const RwMatrix m = Rows({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0}, 0);
    RwMatrix pre = m, post = m, expected = {};
    // Pre puts t in front, so t acts before m; post puts it behind. The expected products are
    // built by hand in that order, flags included.
    RwMatrixTransform(&pre, &t, rwCOMBINEPRECONCAT);
    RwMatrixMultiply(&expected, &t, &m);
    ExpectRowsNear(pre, expected, 0.0f);
    EXPECT_EQ(pre.flags, expected.flags);
    RwMatrixTransform(&post, &t, rwCOMBINEPOSTCONCAT);
    RwMatrixMultiply(&expected, &m, &t);
    ExpectRowsNear(post, expected, 0.0f);
    EXPECT_EQ(post.flags, expected.flags);
}

TEST_F(MatrixTest, QueryRotateRecoversAxisAndAngle)
{
    struct Case {
        RwV3d axis;
        RwReal degrees;
        RwV3d expectedAxis;
        RwReal expectedAngle;
    };
    // The angle comes back without a sign: -60 degrees about z is reported as 60 about -z. At 180
    // degrees the matrix is symmetric, so the differences across the diagonal that otherwise give
    // the axis vanish.
    const Case cases[] = {
        {{0, 0, 1}, 90.0f, {0, 0, 1}, 90.0f},   {{1, 1, 0}, 30.0f, {0.70710678f, 0.70710678f, 0}, 30.0f},
        {{0, 0, 1}, -60.0f, {0, 0, -1}, 60.0f}, {{0, 1, 0}, 180.0f, {0, 1, 0}, 180.0f},  // the axis from the diagonal
        {{1, 0, 0}, 180.0f, {1, 0, 0}, 180.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        const RwMatrix m = Rotation(c.axis, c.degrees);
        RwV3d axis, center;
        RwReal angle;
        EXPECT_EQ(RwMatrixQueryRotate(&m, &axis, &angle, &center), &m);
        ExpectNear(axis, c.expectedAxis, 1e-3f);
        EXPECT_NEAR(angle, c.expectedAngle, 1e-3f);
    }
}

TEST_F(MatrixTest, QueryRotateFindsTheFixedPointOfARotationAboutAnOffsetCentre)
{
    // A rotation about x by 90 degrees around the point (0, 1, 1): (I - R) is regular in
    // the plane across the axis, and the centre along the axis comes out as 0.
    RwMatrix m = {};
    const RwV3d toOrigin = {0, -1, -1}, back = {0, 1, 1}, x = {1, 0, 0};
    // Post-concatenation makes the steps act in the order written: move the centre to the origin,
    // turn, move back. The point (0, 1, 1) thus returns to itself.
    RwMatrixTranslate(&m, &toOrigin, rwCOMBINEREPLACE);
    RwMatrixRotate(&m, &x, 90.0f, rwCOMBINEPOSTCONCAT);
    RwMatrixTranslate(&m, &back, rwCOMBINEPOSTCONCAT);
    RwV3d axis, center;
    RwReal angle;
    RwMatrixQueryRotate(&m, &axis, &angle, &center);
    ExpectNear(axis, {1, 0, 0}, 1e-3f);
    EXPECT_NEAR(angle, 90.0f, 1e-3f);
    // Only y and z are checked, since every point along the x axis through the centre is fixed as
    // well and x alone does not identify it.
    EXPECT_NEAR(center.y, 1.0f, 1e-3f);
    EXPECT_NEAR(center.z, 1.0f, 1e-3f);
}

}  // namespace
