// Script 2-D transforms: the matrix a transform makes, the field-wise operators, the
// accumulating transform and the factory scripts make them with.
#include <cmath>

#include "tests/ui/hud/hud_fixture.h"
#include "ui/hud/transform2d.h"

using namespace hud_test;

namespace {

// The matrix routines want the engine started.
class Transform2dTest : public engine_test::EngineTest {};
class AccTransform2dTest : public engine_test::EngineTest {};

// Transforms p as a point and not as a direction, so the matrix's translation counts too.
RwV3d Apply(const RwMatrix &m, RwV3d p)
{
    RwV3d out;
    RwV3dTransformPoints(&out, &p, 1, &m);
    return out;
}

// With a zero at vector, a point's z adds nothing to the result. Such a matrix has no inverse, so
// it can't be used to map a point back.
TEST_F(Transform2dTest, IdentityScalesTheZAxisToNothing)
{
    RwMatrix m;
    CTransform2d().GetMatrix(m);
    EXPECT_FLOAT_EQ(m.right.x, 1.0f);
    EXPECT_FLOAT_EQ(m.up.y, 1.0f);
    EXPECT_FLOAT_EQ(m.at.x, 0.0f);
    EXPECT_FLOAT_EQ(m.at.y, 0.0f);
    EXPECT_FLOAT_EQ(m.at.z, 0.0f);
    EXPECT_FLOAT_EQ(m.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(m.pos.y, 0.0f);
}

TEST_F(Transform2dTest, RotationTurnsXTowardYAndTranslationIsThePosition)
{
    CTransform2d t;
    t.SetRotation(1.5707964f);
    t.SetTranslation(10.0f, 20.0f);
    RwMatrix m;
    t.GetMatrix(m);
    // The float nearest to a quarter turn is not exact, so its cosine is tiny rather than zero and
    // needs a tolerance.
    EXPECT_NEAR(m.right.x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.right.y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(m.pos.x, 10.0f);
    EXPECT_FLOAT_EQ(m.pos.y, 20.0f);
    EXPECT_FLOAT_EQ(m.pos.z, 0.0f);
}

TEST_F(Transform2dTest, ScaleComesBeforeRotation)
{
    CTransform2d t;
    // Unequal scales make the order visible: (1, 0) stretches to (2, 0) and then turns to (0, 2).
    // Turning first would give (0, 1), which the y scale of 1 leaves alone.
    t.SetScale(2.0f, 1.0f);
    t.SetRotation(1.5707964f);
    RwMatrix m;
    t.GetMatrix(m);
    const RwV3d p = Apply(m, {1.0f, 0.0f, 0.0f});
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 2.0f, 1e-5f);
}

TEST_F(Transform2dTest, OperatorsWorkOnEveryField)
{
    CTransform2d a, b;
    a.SetRotation(1.0f);
    a.SetTranslation(2.0f, 4.0f);
    a.SetScale(1.0f, 1.0f);
    b.SetRotation(3.0f);
    b.SetTranslation(6.0f, 8.0f);
    b.SetScale(3.0f, 5.0f);
    // The factor multiplies the scale like any other field, so a scale of 1 becomes 0.5. This is
    // arithmetic on the fields, not a combination of two transforms.
    const CTransform2d half = a * 0.5f;
    EXPECT_FLOAT_EQ(half.GetRotation(), 0.5f);
    EXPECT_FLOAT_EQ(half.GetTranslationX(), 1.0f);
    EXPECT_FLOAT_EQ(half.GetScaleY(), 0.5f);
    // This is the halfway point between a and b, field by field: rotation 1 + 0.5 * (3 - 1) = 2
    // and y scale 1 + 0.5 * (5 - 1) = 3. Rotation is blended as a plain number, with no wrapping
    // at a full turn.
    const CTransform2d mid = a + 0.5f * (b - a);
    EXPECT_FLOAT_EQ(mid.GetRotation(), 2.0f);
    EXPECT_FLOAT_EQ(mid.GetTranslationX(), 4.0f);
    EXPECT_FLOAT_EQ(mid.GetTranslationY(), 6.0f);
    EXPECT_FLOAT_EQ(mid.GetScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(mid.GetScaleY(), 3.0f);
}

TEST_F(AccTransform2dTest, ReadsBackScaleAndTranslationThenLosesTheScale)
{
    CAccTransform2d acc;
    acc.Scale(2.0f, 3.0f);
    // Each step acts after those before it, so a translation made after the scale comes back as
    // (5, 6) and not as (10, 18).
    acc.Translate(5.0f, 6.0f);
    CTransform2d out;
    acc.ToTransform2d(&out);
    EXPECT_FLOAT_EQ(out.GetScaleX(), 2.0f);
    EXPECT_FLOAT_EQ(out.GetScaleY(), 3.0f);
    EXPECT_FLOAT_EQ(out.GetTranslationX(), 5.0f);
    EXPECT_FLOAT_EQ(out.GetTranslationY(), 6.0f);
    EXPECT_NEAR(out.GetRotation(), 0.0f, 1e-6f);
    acc.ToTransform2d(&out);  // the first call orthonormalised the accumulator
    // Reading changes the accumulator, so a caller that needs the scale again must keep the first
    // result.
    EXPECT_FLOAT_EQ(out.GetScaleX(), 1.0f);
    EXPECT_FLOAT_EQ(out.GetScaleY(), 1.0f);
}

TEST_F(AccTransform2dTest, RotationsComeBackWithTheirSign)
{
    // -2 lies beyond a quarter turn on the negative side. An arc cosine alone would give 2 and an
    // arc sine alone about -1.14, so both parts of the rotation are needed to recover it.
    const float cases[] = {0.5f, -0.5f, 1.5707964f, -2.0f};
    for (float angle : cases) {
        // Rotations add up in an accumulator, so each angle needs a new one.
        CAccTransform2d acc;
        acc.Rotate(angle);
        CTransform2d out;
        acc.ToTransform2d(&out);
        EXPECT_NEAR(out.GetRotation(), angle, 1e-4f) << angle;
    }
}

class ObjectFactoryTest : public HudTest {};

TEST_F(ObjectFactoryTest, ScriptsMakeEditAndReadTransforms)
{
    ASSERT_EQ(Run("t = CObjectFactory:CreateTransform2d()\n"
                  "t:SetTranslation(3, 4)\n t:SetScale(2, 5)\n t:SetRotation(0.25)"),
              "");
    EXPECT_DOUBLE_EQ(Number("t:GetTranslationX()"), 3.0);
    EXPECT_DOUBLE_EQ(Number("t:GetTranslationY()"), 4.0);
    EXPECT_DOUBLE_EQ(Number("t:GetScaleY()"), 5.0);
    // 0.25 is exact in a float, so it survives the trip through the script without a tolerance.
    EXPECT_DOUBLE_EQ(Number("t:GetRotation()"), 0.25);
    ASSERT_EQ(Run("t:SetIdentity()"), "");
    EXPECT_DOUBLE_EQ(Number("t:GetScaleX()"), 1.0);
    ASSERT_EQ(Run("a = CObjectFactory:CreateAccTransform2d()\n a:Scale(2, 3)\n a:Translate(5, 6)\n"
                  "a:ToTransform2d(t)"),
              "");
    EXPECT_DOUBLE_EQ(Number("t:GetScaleX()"), 2.0);
    EXPECT_DOUBLE_EQ(Number("t:GetTranslationY()"), 6.0);
    // ToTransform2d writes into the transform it is given, so there is still just one, and the
    // accumulator is not part of this count.
    EXPECT_EQ(CObjectFactory::GetExisting()->GetTransformCount(), 1u);
}

TEST_F(ObjectFactoryTest, ACoroutineMakesTransformsWithTheirMethods)
{
    // A level's script runs as a coroutine, on a thread of its own.
    ASSERT_EQ(Run("local co = coroutine.create(function()\n"
                  "  local t = CObjectFactory:CreateTransform2d()\n  t:SetRotation(2)\n  r = t:GetRotation()\n"
                  "  local a = CObjectFactory:CreateAccTransform2d()\n  a:Translate(1, 2)\n"
                  "end)\n"
                  "local ok, message = coroutine.resume(co)\n assert(ok, message)"),
              "");
    // The coroutine's transforms are locals, but r is a global and can be read after it ends. The
    // assert on resume matters, since resume returns a failure instead of raising it.
    EXPECT_DOUBLE_EQ(Number("r"), 2.0);
}

TEST_F(ObjectFactoryTest, AReleasedTransformIsNoLongerReachable)
{
    ASSERT_EQ(Run("t = CObjectFactory:CreateTransform2d()\n CObjectFactory:ReleaseTransform2d(t)"), "");
    EXPECT_EQ(CObjectFactory::GetExisting()->GetTransformCount(), 0u);
    // The script still holds the table after the release, so using it must end in a script error;
    // Run returns an empty string only on success.
    EXPECT_NE(Run("t:SetRotation(1)"), "");
    // A second release of the same table frees nothing twice.
    EXPECT_EQ(Run("CObjectFactory:ReleaseTransform2d(t)"), "");
}

// Releasing anything but a transform is ignored without an error, and the accumulator remains
// usable afterwards.
TEST_F(ObjectFactoryTest, ReleaseLeavesAccumulatorsAndOtherValuesAlone)
{
    ASSERT_EQ(Run("a = CObjectFactory:CreateAccTransform2d()\n CObjectFactory:ReleaseTransform2d(a)\n"
                  "CObjectFactory:ReleaseTransform2d(5)\n CObjectFactory:ReleaseTransform2d({})"),
              "");
    EXPECT_EQ(CObjectFactory::GetExisting()->GetAccTransformCount(), 1u);
    EXPECT_EQ(Run("a:Rotate(1)"), "");
}

TEST_F(ObjectFactoryTest, DroppedAccumulatorsAreCollected)
{
    // The twenty accumulators made in the loop are locals and become garbage, while the global
    // keep holds on to its own. Without the explicit collection, the count would depend on when
    // the collector last ran.
    ASSERT_EQ(Run("keep = CObjectFactory:CreateAccTransform2d()\n"
                  "for i = 1, 20 do local a = CObjectFactory:CreateAccTransform2d() a:Rotate(i) end\n"
                  "collectgarbage()"),
              "");
    EXPECT_EQ(CObjectFactory::GetExisting()->GetAccTransformCount(), 1u);
    EXPECT_EQ(Run("keep:Rotate(1)"), "");
}

TEST_F(ObjectFactoryTest, ToTransform2dRefusesAnotherClass)
{
    ASSERT_EQ(Run("a = CObjectFactory:CreateAccTransform2d()\n b = CObjectFactory:CreateAccTransform2d()"), "");
    // The target must be a transform. Unlike ReleaseTransform2d, which lets a wrong value pass,
    // this call raises a script error.
    EXPECT_NE(Run("a:ToTransform2d(b)"), "");
}

}  // namespace
