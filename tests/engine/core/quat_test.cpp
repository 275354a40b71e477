/*
 * Checks the quaternion functions against rotations worked out by hand and against the matrix
 * functions doing the same job. Quaternions are made from a matrix or from an axis and an angle in
 * degrees, then compared part by part, read back as axis and angle, or applied to vectors. Refused
 * calls are checked by their return value and, for the rotate and query functions, by the error
 * they leave to be read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/quat.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

class QuatTest : public EngineTest {};

RwMatrix RotationMatrix(RwV3d axis, RwReal degrees)
{
    RwMatrix m = {};
    RwMatrixRotate(&m, &axis, degrees, rwCOMBINEREPLACE);
    return m;
}

// The real part comes last, in the same order as an RtQuat initialiser, so expected values can be
// read straight across.
void ExpectQuatNear(const RtQuat &q, float x, float y, float z, float w, float tolerance = 1e-4f)
{
    EXPECT_NEAR(q.imag.x, x, tolerance);
    EXPECT_NEAR(q.imag.y, y, tolerance);
    EXPECT_NEAR(q.imag.z, z, tolerance);
    EXPECT_NEAR(q.real, w, tolerance);
}

TEST_F(QuatTest, ConvertFromIdentityIsExact)
{
    RwMatrix *const identity = RwMatrixCreate();
    RtQuat q;
    ASSERT_TRUE(RtQuatConvertFromMatrix(&q, identity));
    // Exact comparison is possible because 0 and 1 have no rounding in a float.
    EXPECT_EQ(q.imag.x, 0.0f);
    EXPECT_EQ(q.imag.y, 0.0f);
    EXPECT_EQ(q.imag.z, 0.0f);
    EXPECT_EQ(q.real, 1.0f);
    RwMatrixDestroy(identity);
}

TEST_F(QuatTest, ConvertFromMatrixTakesEachDiagonalCase)
{
    // A quaternion holds the half angle, so a 90 degree turn needs the sine of 45 degrees. Sine
    // and cosine are equal there (0.7071), which is why s45 serves for both z and w.
    const float s45 = std::sin(0.25f * 3.14159265f);
    struct Case {
        const char *name;
        RwV3d axis;
        RwReal degrees;
        float x, y, z, w;
    };
    // A rotation's trace is 1 + 2cos(angle): 1 for the quarter turn but -1 for the half turns. A
    // half turn has a real part of 0, so nothing can be divided by it; the largest diagonal
    // element has to pick the axis instead. About x the diagonal is (1, -1, -1).
    const Case cases[] = {
        {"trace", {0, 0, 1}, 90.0f, 0, 0, s45, s45},
        {"x case", {1, 0, 0}, 180.0f, 1, 0, 0, 0},
        {"y case", {0, 1, 0}, 180.0f, 0, 1, 0, 0},
        {"z case", {0, 0, 1}, 180.0f, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RwMatrix m = RotationMatrix(c.axis, c.degrees);
        RtQuat q;
        ASSERT_TRUE(RtQuatConvertFromMatrix(&q, &m));
        ExpectQuatNear(q, c.x, c.y, c.z, c.w, 1e-3f);
    }
}

TEST_F(QuatTest, ConvertFromMatrixRefusesNullWithoutWriting)
{
    // No unit quaternion holds a 9, so a write to the real part before the refusal would show.
    RtQuat q = {{9, 9, 9}, 9};
    EXPECT_FALSE(RtQuatConvertFromMatrix(&q, nullptr));
    EXPECT_EQ(q.real, 9.0f);
    const RwMatrix m = RotationMatrix({0, 0, 1}, 10.0f);
    EXPECT_FALSE(RtQuatConvertFromMatrix(nullptr, &m));
}

TEST_F(QuatTest, RotateReplaceNormalisesTheAxis)
{
    RtQuat q = {};
    // The axis has length 5. Used as it is, it would give z = 5 * 0.7071 = 3.54 instead of 0.7071.
    const RwV3d axis = {0, 0, 5};
    ASSERT_EQ(RtQuatRotate(&q, &axis, 90.0f, rwCOMBINEREPLACE), &q);
    const float s45 = std::sin(0.25f * 3.14159265f);
    ExpectQuatNear(q, 0, 0, s45, s45);
}

// Quaternion combination follows the matrix combine types: transforming vectors by the
// combined quaternion equals transforming them by the matrices combined the same way.
TEST_F(QuatTest, RotateCombinesLikeMatrices)
{
    // Turns about different axes do not commute, so mixing up the two combine orders changes the
    // result. The probe has three different sizes and mixed signs, so a swapped or negated
    // component shows too.
    const RwV3d first = {0, 0, 1}, second = {1, 0, 0};
    const RwV3d probe = {0.3f, -0.7f, 1.1f};
    for (RwCombineType combine : {rwCOMBINEPRECONCAT, rwCOMBINEPOSTCONCAT}) {
        SCOPED_TRACE(combine);
        RtQuat q;
        RtQuatRotate(&q, &first, 90.0f, rwCOMBINEREPLACE);
        RtQuatRotate(&q, &second, 90.0f, combine);
        RwMatrix m = RotationMatrix(first, 90.0f);
        RwMatrixRotate(&m, &second, 90.0f, combine);
        RwV3d byQuat, byMatrix;
        RtQuatTransformVectors(&byQuat, &probe, 1, &q);
        RwV3dTransformVector(&byMatrix, &probe, &m);
        EXPECT_NEAR(byQuat.x, byMatrix.x, 1e-3f);
        EXPECT_NEAR(byQuat.y, byMatrix.y, 1e-3f);
        EXPECT_NEAR(byQuat.z, byMatrix.z, 1e-3f);
    }
}

TEST_F(QuatTest, RotateErrors)
{
    RtQuat q = {{0.1f, 0.2f, 0.3f}, 0.9f};
    const RtQuat original = q;
    const RwV3d axis = {0, 1, 0};
    // 3 is not a combine type; the call must fail before it touches q, which the byte comparison
    // below confirms.
    EXPECT_EQ(RtQuatRotate(&q, &axis, 10.0f, static_cast<RwCombineType>(3)), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);  // common codes read back with id 0
    EXPECT_EQ(std::memcmp(&q, &original, sizeof(q)), 0);
    EXPECT_EQ(RtQuatRotate(nullptr, &axis, 10.0f, rwCOMBINEREPLACE), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
    EXPECT_EQ(RtQuatRotate(&q, nullptr, 10.0f, rwCOMBINEREPLACE), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);

    // A zero axis is reported but not refused: the call still returns q and writes it. The
    // imaginary part is 0 and the real part is cos(30) = 0.866, so the result is not of unit
    // length.
    const RwV3d zero = {0, 0, 0};
    ASSERT_EQ(RtQuatRotate(&q, &zero, 60.0f, rwCOMBINEREPLACE), &q);
    ExpectQuatNear(q, 0, 0, 0, std::cos(30.0f * 3.14159265f / 180.0f));
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORZEROLENGTHVECTOR);
}

TEST_F(QuatTest, QueryRotateCases)
{
    struct Case {
        const char *name;
        RtQuat q;
        RwV3d axis;
        RwReal angle;
    };
    // The second case has a real part of -0.7071, a half angle of 135 degrees: 270 degrees about
    // -z. That is the same turn as 90 degrees about +z, the form expected back. Identity has no
    // axis, so a zero axis with angle 0 is expected.
    const Case cases[] = {
        {"identity", {{0, 0, 0}, 1}, {0, 0, 0}, 0},
        {"half angle past 90", {{0, 0, -0.7071f}, -0.7071f}, {0, 0, 1}, 90},
        {"quarter turn about y", {{0, 0.7071f, 0}, 0.7071f}, {0, 1, 0}, 90},
        {"half turn about x", {{1, 0, 0}, 0}, {1, 0, 0}, 180},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RwV3d axis;
        RwReal angle;
        ASSERT_EQ(RtQuatQueryRotate(&c.q, &axis, &angle), &c.q);
        EXPECT_NEAR(axis.x, c.axis.x, 1e-3f);
        EXPECT_NEAR(axis.y, c.axis.y, 1e-3f);
        EXPECT_NEAR(axis.z, c.axis.z, 1e-3f);
        // The angle gets a wider tolerance because the inputs are rounded to four digits: an error
        // of 0.000007 in the real part can move it by about 0.001 degrees.
        EXPECT_NEAR(angle, c.angle, 1e-2f);
    }
    RwV3d axis;
    EXPECT_EQ(RtQuatQueryRotate(&cases[0].q, &axis, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
}

TEST_F(QuatTest, TransformVectorsRotatesAndCountZeroWritesNothing)
{
    RtQuat q;
    const RwV3d z = {0, 0, 1};
    RtQuatRotate(&q, &z, 90.0f, rwCOMBINEREPLACE);
    const RwV3d in[5] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {1, 1, 0}};
    RwV3d out[5];
    RtQuatTransformVectors(out, in, 5, &q);
    // A quarter turn about z takes (x, y, z) to (-y, x, z), so (1, 1, 0) becomes (-1, 1, 0).
    const RwV3d expected[5] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 2, 0}, {-1, 1, 0}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[i].x, expected[i].x, 1e-4f);
        EXPECT_NEAR(out[i].y, expected[i].y, 1e-4f);
        EXPECT_NEAR(out[i].z, expected[i].z, 1e-4f);
    }
    RwV3d untouched = {7, 7, 7};
    RtQuatTransformVectors(&untouched, in, 0, &q);
    EXPECT_EQ(untouched.x, 7.0f);
}

}  // namespace
