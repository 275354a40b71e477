/*
 * Checks the engine's vector maths for exact float results: roots read from tables, the lengths
 * and normalising built on them, and transforms by a matrix. Expected values are worked out here
 * in plain C++, with TableSample giving the rounded input a root must belong to, and are compared
 * exactly, so a change in rounding or in the order of additions fails. The transform tests share
 * the matrix from TestMatrix. The last test does without the fixture and starts the engine itself,
 * because its allocator has to be handed to RwEngineInit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

class VectorTest : public EngineTest {};

// The table sample an input is rounded to: its top 11 mantissa bits, rounded to nearest.
float TableSample(float x)
{
    // Dropping the sign and adding half of the 12 discarded bits rounds to nearest, with a tie
    // going up. 1.0001f is 0x3F800347; adding 0x800 gives 0x3F800B47, and clearing the low 12 bits
    // leaves 0x3F800000, which is 1.0.
    const uint32_t bits = std::bit_cast<uint32_t>(std::fabs(x));
    return std::bit_cast<float>((bits + 0x800u) & ~0xFFFu);
}

TEST_F(VectorTest, TableRootsOfExactSamples)
{
    struct Case {
        float input, root, inverseRoot;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},     // +0 gives +0 from both, never infinity
        {4.0f, 2.0f, 0.5f},     // sample 1.0 of the odd-exponent half
        {-4.0f, 2.0f, 0.5f},    // the sign never reaches the result
        {1.0001f, 1.0f, 1.0f},  // rounded to the sample 1.0
        {25.0f, 5.0f, 0.2f},   {0.25f, 0.5f, 2.0f}, {1.0f, 1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        // Comparing bit patterns tells +0 from -0, which a float comparison would treat as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(RwSqrt(c.input)), std::bit_cast<uint32_t>(c.root));
        EXPECT_EQ(std::bit_cast<uint32_t>(RwInvSqrt(c.input)), std::bit_cast<uint32_t>(c.inverseRoot));
    }
}

// Every result is the single-precision root of the nearest of 2048 samples per octave:
// bit-exact, and not the processor's root of the input itself.
TEST_F(VectorTest, TableRootsAreRootsOfTheNearestSample)
{
    // The fixed seed repeats the same inputs from run to run. Exponents from -60 to 60 keep the
    // inputs, their roots and the inverse roots within the normal float range.
    std::mt19937 generator(12345);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-60, 60);
    int differFromLibm = 0;
    for (int i = 0; i < 20000; ++i) {
        const float x = std::ldexp(mantissa(generator), exponent(generator));
        const float sample = TableSample(x);
        ASSERT_EQ(std::bit_cast<uint32_t>(RwSqrt(x)), std::bit_cast<uint32_t>(std::sqrt(sample))) << x;
        ASSERT_EQ(std::bit_cast<uint32_t>(RwInvSqrt(x)), std::bit_cast<uint32_t>(1.0f / std::sqrt(sample))) << x;
        differFromLibm += RwSqrt(x) != std::sqrt(x);
    }
    // More than half of the 20000 inputs must give a root unlike std::sqrt of the unrounded input,
    // so an RwSqrt that simply called std::sqrt would fail here.
    EXPECT_GT(differFromLibm, 10000);
    EXPECT_NE(RwSqrt(1.0001f), std::sqrt(1.0001f));
}

TEST_F(VectorTest, SampleRoundingCarriesIntoTheNextOctave)
{
    // The float just below 4 is 0x407FFFFF. Adding 0x800 carries through the mantissa into the
    // exponent and rounds to 0x40800000, exactly 4.0, hence a root of 2 and an inverse of 0.5.
    const float justBelowFour = std::nextafter(4.0f, 0.0f);
    EXPECT_EQ(RwSqrt(justBelowFour), 2.0f);
    EXPECT_EQ(RwInvSqrt(justBelowFour), 0.5f);
}

TEST_F(VectorTest, LengthsUseTheTables)
{
    const RwV3d v = {3.0f, 4.0f, 0.0f};
    EXPECT_EQ(RwV3dLength(&v), 5.0f);
    const RwV2d w = {3.0f, 4.0f};
    EXPECT_EQ(RwV2dLength(&w), 5.0f);
    const RwV3d odd = {1.0f, 2.0f, 3.0f};
    EXPECT_EQ(RwV3dLength(&odd), RwSqrt(14.0f));
}

TEST_F(VectorTest, NormalizeWritesScaledVectorAndReturnsLength)
{
    RwV3d v = {0.0f, 3.0f, 4.0f};
    EXPECT_EQ(RwV3dNormalize(&v, &v), 5.0f);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 3.0f * RwInvSqrt(25.0f));
    EXPECT_EQ(v.z, 4.0f * RwInvSqrt(25.0f));
    EXPECT_NO_ENGINE_ERROR();

    RwV2d w = {0.0f, -2.0f};
    EXPECT_EQ(RwV2dNormalize(&w, &w), 2.0f);
    EXPECT_EQ(w.y, -1.0f);
}

TEST_F(VectorTest, NormalizeOfZeroVectorPostsErrorAfterWriting)
{
    const RwV3d zero = {0.0f, 0.0f, 0.0f};
    // The sevens show that the output is written even though an error is posted: the table gives 0
    // for the inverse root of 0, so the components become 0 and not infinity or NaN.
    RwV3d out = {7.0f, 7.0f, 7.0f};
    EXPECT_EQ(RwV3dNormalize(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORZEROLENGTHVECTOR);

    const RwV2d zero2 = {0.0f, 0.0f};
    RwV2d out2 = {1.0f, 1.0f};
    EXPECT_EQ(RwV2dNormalize(&out2, &zero2), 0.0f);
    EXPECT_EQ(out2.x, 0.0f);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORZEROLENGTHVECTOR);
}

TEST_F(VectorTest, NormalizeFastReturnsInverseLengthWithoutError)
{
    const RwV3d zero = {0.0f, 0.0f, 0.0f};
    RwV3d out = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(RwV3dNormalizeFast(&out, &zero), 0.0f);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_NO_ENGINE_ERROR();

    const RwV3d v = {0.0f, 0.0f, 2.0f};
    EXPECT_EQ(RwV3dNormalizeFast(&out, &v), 0.5f);
    EXPECT_EQ(out.z, 1.0f);
}

// Builds a matrix that is no pure rotation and has a non-zero position. Entries such as 0.3f are
// inexact in binary, so sums taken in another order can differ in the last bit.
RwMatrix TestMatrix()
{
    RwMatrix m = {};
    m.right = {0.5f, 1.25f, -2.0f};
    m.up = {3.0f, -0.75f, 0.125f};
    m.at = {-1.5f, 2.5f, 0.3f};
    m.pos = {10.0f, 20.0f, 30.0f};
    return m;
}

TEST_F(VectorTest, DefaultTransformsSumInRowOrder)
{
    const RwMatrix m = TestMatrix();
    const RwV3d p = {0.7f, -1.3f, 2.9f};
    RwV3d out;
    RwV3dTransformPoint(&out, &p, &m);
    EXPECT_EQ(out.x, ((p.x * m.right.x + p.y * m.up.x) + p.z * m.at.x) + m.pos.x);
    EXPECT_EQ(out.y, ((p.x * m.right.y + p.y * m.up.y) + p.z * m.at.y) + m.pos.y);
    EXPECT_EQ(out.z, ((p.x * m.right.z + p.y * m.up.z) + p.z * m.at.z) + m.pos.z);
    RwV3dTransformVector(&out, &p, &m);
    EXPECT_EQ(out.x, (p.x * m.right.x + p.y * m.up.x) + p.z * m.at.x);
    EXPECT_EQ(out.z, (p.x * m.right.z + p.y * m.up.z) + p.z * m.at.z);
}

TEST_F(VectorTest, ArrayTransformsMatchSingleOnesInPlaceAndForEveryCount)
{
    const RwMatrix m = TestMatrix();
    // These counts lie below, on and just past a multiple of four, so a loop that handled elements
    // in groups of four would meet both full groups and leftovers.
    for (RwInt32 count : {1, 3, 4, 5, 9}) {
        SCOPED_TRACE(count);
        std::vector<RwV3d> in(count), points(count), vectors(count);
        for (RwInt32 i = 0; i < count; ++i) {
            in[i] = {0.5f * i, 1.0f - i, 0.25f * i * i};
        }
        std::vector<RwV3d> inPlace = in;
        RwV3dTransformPoints(points.data(), in.data(), count, &m);
        RwV3dTransformVectors(vectors.data(), in.data(), count, &m);
        // Writing over the input array must give the same bytes, so no element may be read after
        // its slot was overwritten.
        RwV3dTransformPoints(inPlace.data(), inPlace.data(), count, &m);
        for (RwInt32 i = 0; i < count; ++i) {
            RwV3d point, vector;
            RwV3dTransformPoint(&point, &in[i], &m);
            RwV3dTransformVector(&vector, &in[i], &m);
            EXPECT_EQ(std::memcmp(&points[i], &point, sizeof(RwV3d)), 0);
            EXPECT_EQ(std::memcmp(&vectors[i], &vector, sizeof(RwV3d)), 0);
            EXPECT_EQ(std::memcmp(&inPlace[i], &point, sizeof(RwV3d)), 0);
        }
    }
}

TEST_F(VectorTest, CountOfZeroOrLessWritesNothing)
{
    const RwMatrix m = TestMatrix();
    const RwV3d in = {1.0f, 2.0f, 3.0f};
    for (RwInt32 count : {0, -1}) {
        // The -9 marks untouched memory. A count of -1 must not be taken for a huge unsigned
        // number.
        RwV3d out = {-9.0f, -9.0f, -9.0f};
        RwV3dTransformPoints(&out, &in, count, &m);
        RwV3dTransformVectors(&out, &in, count, &m);
        EXPECT_EQ(out.x, -9.0f);
        EXPECT_EQ(out.z, -9.0f);
    }
}

int customCalls = 0;
void CustomPoint(RwV3d *out, const RwV3d *, const RwMatrix *)
{
    ++customCalls;
    *out = {1.0f, 1.0f, 1.0f};
}

TEST_F(VectorTest, SetTransformFunctionsInstallsAndNullRestoresDefaults)
{
    const RwMatrix m = TestMatrix();
    const RwV3d in = {1.0f, 2.0f, 3.0f};
    RwV3d out;
    customCalls = 0;
    EXPECT_TRUE(RwV3dSetTransformFunctions(CustomPoint, nullptr, nullptr, nullptr));
    RwV3dTransformPoint(&out, &in, &m);
    EXPECT_EQ(customCalls, 1);
    RwV3dTransformVector(&out, &in, &m);  // still the default
    EXPECT_EQ(customCalls, 1);
    // With null in each slot the custom function is gone: the counter stays at 1 and the result is
    // the default sum again.
    EXPECT_TRUE(RwV3dSetTransformFunctions(nullptr, nullptr, nullptr, nullptr));
    RwV3dTransformPoint(&out, &in, &m);
    EXPECT_EQ(customCalls, 1);
    EXPECT_EQ(out.x, ((in.x * m.right.x + in.y * m.up.x) + in.z * m.at.x) + m.pos.x);
}

// The tables come from the engine's allocation function; a refusal fails the module open
// and with it the engine start.
void *RefuseTables(size_t size, RwUInt32 hint) { return hint == 0x40401u ? nullptr : std::malloc(size); }
// RefuseTables gets its blocks from malloc, so freeing and resizing must use the same C heap.
void FreeBlock(void *block) { std::free(block); }
void *ReallocBlock(void *block, size_t size, RwUInt32) { return std::realloc(block, size); }
void *CallocBlock(size_t count, size_t size, RwUInt32) { return std::calloc(count, size); }

TEST(VectorModule, StartFailsWhenTablesCannotBeAllocated)
{
    FakeDevice device;
    device.Install();
    const RwMemoryFunctions functions = {RefuseTables, FreeBlock, ReallocBlock, CallocBlock};
    ASSERT_TRUE(RwEngineInit(&functions, 0, 0));
    static int window = 0;
    const RwEngineOpenParams params = {&window};
    ASSERT_TRUE(RwEngineOpen(&params));
    EXPECT_FALSE(RwEngineStart());
    EXPECT_ENGINE_ERROR(0, rwERRORNOMEMORY);
    // The failed start leaves the vector module closed but the engine still open, so closing and
    // then terminating must succeed.
    EXPECT_EQ(rwVectorModuleOpenCount(), 0);
    EXPECT_TRUE(RwEngineClose());
    EXPECT_TRUE(RwEngineTerm());
}

}  // namespace
