/*
 * Checks the transform and multiply kernels, the processor detection that chooses among them, and
 * the start and stop code that installs them. Kernel results are compared with reference functions
 * bit by bit, in the order of summation that the kernel set declares. Detection is tested with
 * made-up CPUID words and, on x86-64, against the processor's own answers. The feature flags, the
 * installed functions and the floating-point control words are shared by the whole process, so
 * tests that change the flags or words put them back. Random inputs come from fixed seeds, so a
 * failure repeats from run to run.
 */
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "engine/d3d9/cpu.h"
#include "engine/d3d9/kernel.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// Every kernel set this build has.
std::vector<const RwD3D9KernelSet *> Sets()
{
    std::vector<const RwD3D9KernelSet *> sets;
    // The ids run from 0 without gaps. The getter answers null for a set that the build lacks, and
    // such a set is left out, so callers may use every entry unchecked.
    for (RwInt32 id = 0; id < rwD3D9NUMKERNELSETS; ++id) {
        if (const RwD3D9KernelSet *const set = rwD3D9KernelSetGet(static_cast<RwD3D9KernelSetId>(id))) {
            sets.push_back(set);
        }
    }
    return sets;
}

// Comparing bytes is stricter than ==: it tells 0.0 from -0.0, and it accepts two NaNs with the
// same bits.
bool SameBits(const RwV3d &a, const RwV3d &b) { return std::memcmp(&a, &b, sizeof(RwV3d)) == 0; }

// A matrix placed at a chosen byte offset of a 16-byte aligned buffer.
class PlacedMatrix {
public:
    // The pointer leads into this object's own storage, so a copied object would still point into
    // the original. The tests build each one in place for that reason.
    PlacedMatrix(const RwMatrix &m, size_t offset) : matrix(reinterpret_cast<RwMatrix *>(storage + offset))
    {
        std::memcpy(matrix, &m, sizeof(RwMatrix));
    }
    RwMatrix *matrix;

private:
    // The 16 extra bytes make room for the offset: a matrix placed at 12 still ends inside the
    // buffer.
    alignas(16) unsigned char storage[sizeof(RwMatrix) + 16];
};

RwMatrix RandomMatrix(std::mt19937 &g)
{
    // Bounds of 100 here and 1000 for the points keep each product within 100000, far from
    // overflow.
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    RwMatrix m;
    for (RwV3d *row : {&m.right, &m.up, &m.at, &m.pos}) {
        *row = {d(g), d(g), d(g)};
    }
    // the fourth words hold patterns that must take no part: a NaN, a denormal, garbage
    m.flags = 0x7F800001u;
    m.pad1 = 0x00000001u;
    m.pad2 = 0xFFFFFFFFu;
    m.pad3 = 0x12345678u;
    return m;
}

// Needs a count of at least 1, because the first point is overwritten below.
std::vector<RwV3d> RandomPoints(std::mt19937 &g, size_t count)
{
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<RwV3d> points(count);
    for (RwV3d &p : points) {
        p = {d(g), d(g), d(g)};
    }
    // A zero, a negative zero and a tiny value join the random ones, so signs of zero and terms
    // lost in rounding are covered as well.
    points[0] = {0.0f, -0.0f, 1e-30f};
    return points;
}

TEST(Kernels, EveryKernelMatchesItsReferenceBitForBitAtAnyAddress)
{
    std::mt19937 g(2024);
    for (const RwD3D9KernelSet *set : Sets()) {
        SCOPED_TRACE(set->name);
        // Only offset 0 is aligned to 16 bytes. At 4, 8 or 12 an aligned SSE load of a matrix row
        // would fault.
        for (size_t offset : {0u, 4u, 8u, 12u}) {
            SCOPED_TRACE(offset);
            const PlacedMatrix placed(RandomMatrix(g), offset);
            const RwMatrix *const m = placed.matrix;
            // 37 is odd and one more than a multiple of four, so a kernel working in pairs or
            // fours also has a remainder to handle.
            const std::vector<RwV3d> in = RandomPoints(g, 37);
            std::vector<RwV3d> points(in.size()), vectors(in.size());
            set->points(points.data(), in.data(), static_cast<RwInt32>(in.size()), m);
            set->vectors(vectors.data(), in.data(), static_cast<RwInt32>(in.size()), m);
            for (size_t i = 0; i < in.size(); ++i) {
                RwV3d point, vector, single;
                // The reference is given the set's own order of summation. With the other order
                // some results would differ in the last bits and the exact comparison would fail.
                rwD3D9ReferenceTransformPoint(set->order, &point, &in[i], m);
                rwD3D9ReferenceTransformVector(set->order, &vector, &in[i], m);
                ASSERT_TRUE(SameBits(points[i], point)) << i;
                ASSERT_TRUE(SameBits(vectors[i], vector)) << i;
                // The one-element kernels are separate functions from the array ones and must give
                // the same bits for the same input.
                set->point(&single, &in[i], m);
                ASSERT_TRUE(SameBits(single, point)) << i;
                set->vector(&single, &in[i], m);
                ASSERT_TRUE(SameBits(single, vector)) << i;
            }
        }
    }
}

TEST(Kernels, InPlaceTransformsReadEachElementBeforeWritingIt)
{
    std::mt19937 g(7);
    const RwMatrix m = RandomMatrix(g);
    for (const RwD3D9KernelSet *set : Sets()) {
        SCOPED_TRACE(set->name);
        const std::vector<RwV3d> in = RandomPoints(g, 9);
        std::vector<RwV3d> expected(in.size()), inPlace = in;
        // The result written to a separate array is the yardstick for the in-place run that
        // follows.
        set->points(expected.data(), in.data(), static_cast<RwInt32>(in.size()), &m);
        // Source and destination are the same array. A kernel that stored x before it had read y
        // and z, or wrote ahead of its reading, would spoil its own input.
        set->points(inPlace.data(), inPlace.data(), static_cast<RwInt32>(in.size()), &m);
        for (size_t i = 0; i < in.size(); ++i) {
            EXPECT_TRUE(SameBits(inPlace[i], expected[i])) << i;
        }
        RwV3d one = in[3];
        // The one-element kernel gets the same treatment, with one variable as input and output.
        set->vector(&one, &one, &m);
        RwV3d vector;
        rwD3D9ReferenceTransformVector(set->order, &vector, &in[3], &m);
        EXPECT_TRUE(SameBits(one, vector));
    }
}

// With an identity rotation the sums are 1 + 10, 2 + 20 and 3 + 30. Small integers are exact in a
// float whatever the order of summation, so plain equality is right here.
TEST(Kernels, TranslationOfAPointIsExactWithEveryKernel)
{
    RwMatrix m = {};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {10, 20, 30};
    const RwV3d p = {1, 2, 3};
    for (const RwD3D9KernelSet *set : Sets()) {
        for (size_t offset : {0u, 4u}) {
            SCOPED_TRACE(set->name);
            const PlacedMatrix placed(m, offset);
            RwV3d out;
            set->point(&out, &p, placed.matrix);
            EXPECT_EQ(out.x, 11.0f);
            EXPECT_EQ(out.y, 22.0f);
            EXPECT_EQ(out.z, 33.0f);
        }
    }
}

TEST(Kernels, CountZeroWritesNothing)
{
    std::mt19937 g(3);
    const RwMatrix m = RandomMatrix(g);
    const RwV3d in = {1, 2, 3};
    for (const RwD3D9KernelSet *set : Sets()) {
        // The value -5 is a marker that neither call may overwrite when the count is 0.
        RwV3d out = {-5, -5, -5};
        set->points(&out, &in, 0, &m);
        set->vectors(&out, &in, 0, &m);
        EXPECT_EQ(out.x, -5.0f) << set->name;
    }
}

TEST(Kernels, OrdersDifferOnlyInRounding)
{
    // The two orders of summation are both exact sums rounded differently; they agree to a
    // few units in the last place of the largest term.
    // Some inputs do round differently, which is why each kernel is held to its own order.
    std::mt19937 g(11);
    const RwMatrix m = RandomMatrix(g);
    int differ = 0;
    for (const RwV3d &p : RandomPoints(g, 200)) {
        RwV3d x87, sse;
        rwD3D9ReferenceTransformPoint(rwD3D9KERNELORDERX87, &x87, &p, &m);
        rwD3D9ReferenceTransformPoint(rwD3D9KERNELORDERSSE, &sse, &p, &m);
        // Terms reach 1000 * 100 = 100000, where neighbouring floats lie 1/128 apart, so 0.1
        // leaves room for several roundings but not for a wrong term.
        EXPECT_NEAR(x87.x, sse.x, 0.1f);
        EXPECT_NEAR(x87.z, sse.z, 0.1f);
        differ += !SameBits(x87, sse);
    }
    // Without a difference somewhere the two orders would be the same function, and holding each
    // kernel to its own order would prove nothing.
    EXPECT_GT(differ, 0);
}

TEST(Kernels, MultiplyMatchesReferenceAndLeavesTheFourthWords)
{
    std::mt19937 g(5);
    for (const RwD3D9KernelSet *set : Sets()) {
        SCOPED_TRACE(set->name);
        const RwMatrix a = RandomMatrix(g), b = RandomMatrix(g);
        RwMatrix out, expected;
        // Both outputs start from the same pattern, so words that neither function writes still
        // compare equal in the memcmp below.
        std::memset(&out, 0xAB, sizeof(out));
        std::memset(&expected, 0xAB, sizeof(expected));
        set->multiply(&out, &a, &b);
        // The multiply reference takes no order, so the sets are all held to one result.
        rwD3D9ReferenceMatrixMultiply(&expected, &a, &b);
        EXPECT_EQ(std::memcmp(&out, &expected, sizeof(RwMatrix)), 0);
        // Needed beside the memcmp, which would also pass if kernel and reference both wrote the
        // same thing into the fourth words.
        EXPECT_EQ(out.flags, 0xABABABABu);
        EXPECT_EQ(out.pad3, 0xABABABABu);
    }
}

TEST(KernelChoice, SetFollowsTheProcessorFeatures)
{
    struct Case {
        RwD3D9CPUFeatures features;
        RwD3D9KernelSetId expected;
    };
    // The flags stand in the order mmx, sse, sse2, amd3DNow. An SSE2 processor without 3DNow! gets
    // the scalar store; one with SSE but either without SSE2 or with 3DNow! gets the paired store.
    // Without the sse flag the choice is x87, even when sse2 and amd3DNow are set, as in the last
    // case.
    const Case cases[] = {
        {{1, 1, 1, 0}, rwD3D9KERNELSETSSESCALARSTORE},
        {{1, 1, 1, 1}, rwD3D9KERNELSETSSEPAIREDSTORE},
        {{1, 1, 0, 0}, rwD3D9KERNELSETSSEPAIREDSTORE},
        {{1, 0, 0, 0}, rwD3D9KERNELSETX87},
        {{0, 0, 1, 1}, rwD3D9KERNELSETX87},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rwD3D9KernelSetChoose(&c.features), c.expected);
    }
}

TEST(CPUDetection, FlagsAgreeWithTheCompilersView)
{
    const RwD3D9CPUFeatures *const features = rwD3D9CPUDetect();
    // Detection returns the address of the stored flags and not a copy, so a pointer kept from
    // here sees later changes.
    EXPECT_EQ(features, rwD3D9CPUGetFeatures());
#if defined(__x86_64__)
    // x86-64 processors all have these; the compiler's own test must agree.
    EXPECT_EQ(features->mmx, 1u);
    EXPECT_EQ(features->sse, 1u);
    EXPECT_EQ(features->sse2, 1u);
    EXPECT_EQ(features->sse2, __builtin_cpu_supports("sse2") ? 1u : 0u);
#if defined(__GNUC__) && !defined(__clang__)
    // clang's run-time check knows no name for this bit
    EXPECT_EQ(features->amd3DNow, __builtin_cpu_supports("3dnow") ? 1u : 0u);
    EXPECT_EQ(RwD3D9CPUSupports3DNow(), features->amd3DNow);
#endif
#endif
}

#if defined(__x86_64__)
// CPUID as this test reads it itself, beside the engine's read.
RwD3D9CPUID IndependentCPUID()
{
    // The first field says that the CPUID instruction is present, which holds on any x86-64
    // processor.
    RwD3D9CPUID cpuid = {1, 0, 0, 0};
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    EXPECT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    cpuid.standardEdx = edx;
    cpuid.highestExtendedLeaf = __get_cpuid_max(0x80000000u, nullptr);
    // The call checks the highest leaf itself and returns 0 if this one is not there; extendedEdx
    // then stays 0.
    if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx)) {
        cpuid.extendedEdx = edx;
    }
    return cpuid;
}

// The words the engine keeps are the processor's own. Every x86-64 processor sets the long-mode
// bit (29) of leaf 0x80000001 EDX, so a read that never keeps the extended word cannot pass.
TEST(CPUDetection, TheKeptWordsAreThoseTheProcessorAnswers)
{
    const RwD3D9CPUID expected = IndependentCPUID();
    // The extended leaf must exist, or the comparison of its word below would mean nothing.
    ASSERT_GT(expected.highestExtendedLeaf, 0x80000000u);
    ASSERT_NE(expected.extendedEdx & (1u << 29), 0u);
    const RwD3D9CPUID read = rwD3D9CPUIDRead();
    EXPECT_EQ(read.present, 1);
    EXPECT_EQ(read.standardEdx, expected.standardEdx);
    EXPECT_EQ(read.highestExtendedLeaf, expected.highestExtendedLeaf);
    EXPECT_EQ(read.extendedEdx, expected.extendedEdx);

    // The device's detection stores every flag afresh, whatever the flags held before.
    const RwD3D9CPUFeatures want = rwD3D9CPUFeaturesFromCPUID(&expected);
    const RwD3D9CPUFeatures saved = *rwD3D9CPUGetFeatures();
    // Starting once from all clear and once from all set catches a detection that only ever sets
    // flags, and one that only ever clears them.
    for (const RwD3D9CPUFeatures &before : {RwD3D9CPUFeatures{0, 0, 0, 0}, RwD3D9CPUFeatures{1, 1, 1, 1}}) {
        SCOPED_TRACE(before.mmx);
        rwD3D9CPUSetFeatures(&before);
        const RwD3D9CPUFeatures *const got = rwD3D9CPUDetect();
        EXPECT_EQ(got->mmx, want.mmx);
        EXPECT_EQ(got->sse, want.sse);
        EXPECT_EQ(got->sse2, want.sse2);
        EXPECT_EQ(got->amd3DNow, want.amd3DNow);
        // Takes the 3DNow! bit straight from the processor's word, without the engine's decoding.
        EXPECT_EQ(got->amd3DNow, (expected.extendedEdx >> 31) & 1u);
    }
    // The flags are global, so they go back to what they were before the loop changed them.
    rwD3D9CPUSetFeatures(&saved);
}
#endif

// Processors described by what CPUID answers: leaf 1 EDX, the highest extended leaf and leaf
// 0x80000001 EDX.
TEST(CPUDetection, FlagsFollowTheCPUIDBits)
{
    constexpr RwUInt32 mmx = 1u << 23, sse = 1u << 25, sse2 = 1u << 26, amd3DNow = 1u << 31;
    // Three rules show in the table. Without the CPUID instruction the other words are ignored,
    // even when their bits are set. The sse2 bit alone also sets the sse flag. The 3DNow! bit
    // counts only if the highest extended leaf is at least 0x80000001: with 0x80000000 the same
    // bit gives 0.
    const struct {
        const char *what;
        RwD3D9CPUID cpuid;
        RwD3D9CPUFeatures expected;
    } cases[] = {
        {"no CPUID instruction", {0, mmx | sse | sse2, 0x80000001u, amd3DNow}, {0, 0, 0, 0}},
        {"MMX only", {1, mmx, 0x80000000u, 0}, {1, 0, 0, 0}},
        {"SSE without SSE2", {1, mmx | sse, 0x80000001u, 0}, {1, 1, 0, 0}},
        {"SSE2 alone counts as SSE", {1, sse2, 0, 0}, {0, 1, 1, 0}},
        {"SSE and SSE2", {1, mmx | sse | sse2, 0x80000008u, 0}, {1, 1, 1, 0}},
        {"3DNow! in leaf 0x80000001", {1, mmx | sse | sse2, 0x80000001u, amd3DNow}, {1, 1, 1, 1}},
        {"3DNow! bit without that leaf", {1, mmx | sse, 0x80000000u, amd3DNow}, {1, 1, 0, 0}},
        {"other extended bits", {1, mmx, 0x80000018u, ~amd3DNow}, {1, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RwD3D9CPUFeatures got = rwD3D9CPUFeaturesFromCPUID(&c.cpuid);
        EXPECT_EQ(got.mmx, c.expected.mmx);
        EXPECT_EQ(got.sse, c.expected.sse);
        EXPECT_EQ(got.sse2, c.expected.sse2);
        EXPECT_EQ(got.amd3DNow, c.expected.amd3DNow);
    }
}

// The device's start finalisation and stop on the engine, with the processor's control
// words saved and put back around each test.
class DeviceMaths : public EngineTest {
protected:
    // The words and flags are saved before the engine's set-up runs, so they are those from before
    // anything here could change them.
    void SetUp() override
    {
        controlWord = rwD3D9FPUGetControlWord();
        controlStatus = rwD3D9SSEGetControlStatus();
        savedFeatures = *rwD3D9CPUGetFeatures();
        EngineTest::SetUp();
    }
    // Puts the saved state back before the engine is taken down. Of the SSE status only the
    // flush-to-zero bit is restored, not the whole register.
    void TearDown() override
    {
        rwD3D9FPUSetControlWord(controlWord);
        rwD3D9SSESetFlushToZero((controlStatus & rwD3D9MXCSRFLUSHTOZERO) != 0);
        rwD3D9CPUSetFeatures(&savedFeatures);
        EngineTest::TearDown();
    }
    RwUInt16 controlWord = 0;
    RwUInt32 controlStatus = 0;
    RwD3D9CPUFeatures savedFeatures = {};
};

TEST_F(DeviceMaths, FinalizeStartInstallsTheChosenSet)
{
    const RwD3D9CPUFeatures processors[] = {{1, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 0, 0}, {1, 0, 0, 0}};
    for (const RwD3D9CPUFeatures &features : processors) {
        // The start reads the stored flags to choose a set, so they have to be in place first.
        rwD3D9CPUSetFeatures(&features);
        ASSERT_TRUE(rwD3D9CPUFinalizeStart());
        const RwD3D9KernelSet *expected = rwD3D9KernelSetGet(rwD3D9KernelSetChoose(&features));
        // The chosen set may not exist in this build. The start is then expected to fall back to
        // x87, which the test takes to be present.
        if (!expected) {
            expected = rwD3D9KernelSetGet(rwD3D9KERNELSETX87);
        }
        SCOPED_TRACE(expected->name);
        RwV3dTransformFunction point, vector;
        RwV3dTransformArrayFunction points, vectors;
        rwV3dGetTransformFunctions(&point, &points, &vector, &vectors);
        EXPECT_EQ(point, expected->point);
        EXPECT_EQ(points, expected->points);
        EXPECT_EQ(vector, expected->vector);
        EXPECT_EQ(vectors, expected->vectors);
        // Only the vector transforms follow the processor: the matrix multiply is the x87 one for
        // all four descriptions.
        EXPECT_EQ(rwMatrixGetMultiplyFunction(), MatrixMultiplyX87);
        // Each start is matched by a stop, so the next round does not begin on top of an installed
        // set.
        rwD3D9CPUStop();
    }
}

// The 3DNow! bit only moves an SSE2 processor from the scalar-store to the paired-store
// kernels: the engine's transforms and multiplies give the same bits either way.
TEST_F(DeviceMaths, TheThreeDNowBitLeavesEveryResultAsItWas)
{
    std::mt19937 g(41);
    const RwMatrix m = RandomMatrix(g), other = RandomMatrix(g);
    const std::vector<RwV3d> in = RandomPoints(g, 23);
    struct Results {
        std::vector<RwV3d> points, vectors;
        RwV3d point, vector;
        RwMatrix product;
    };
    // Runs the engine's public calls between a start and a stop with the given flags. It returns a
    // value, which rules out the ASSERT macros, so the start is checked with EXPECT.
    auto run = [&](const RwD3D9CPUFeatures &features) {
        rwD3D9CPUSetFeatures(&features);
        EXPECT_TRUE(rwD3D9CPUFinalizeStart());
        // The product begins as zeros. Its fourth words are therefore equal in both runs and the
        // whole matrix can be compared as bytes.
        Results r{std::vector<RwV3d>(in.size()), std::vector<RwV3d>(in.size()), {}, {}, {}};
        RwV3dTransformPoints(r.points.data(), in.data(), static_cast<RwInt32>(in.size()), &m);
        RwV3dTransformVectors(r.vectors.data(), in.data(), static_cast<RwInt32>(in.size()), &m);
        RwV3dTransformPoint(&r.point, &in[5], &m);
        RwV3dTransformVector(&r.vector, &in[6], &m);
        RwMatrixMultiply(&r.product, &m, &other);
        rwD3D9CPUStop();
        return r;
    };
    // These flags lead to the scalar-store set, and those of the second run to the paired-store
    // set.
    const Results without = run({1, 1, 1, 0});
    const Results with = run({1, 1, 1, 1});
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_TRUE(SameBits(with.points[i], without.points[i])) << i;
        EXPECT_TRUE(SameBits(with.vectors[i], without.vectors[i])) << i;
    }
    EXPECT_TRUE(SameBits(with.point, without.point));
    EXPECT_TRUE(SameBits(with.vector, without.vector));
    EXPECT_EQ(std::memcmp(&with.product, &without.product, sizeof(RwMatrix)), 0);
}

TEST_F(DeviceMaths, ControlWordsAreForcedAtStartAndRestoredAtStop)
{
#if defined(__x86_64__) || defined(__i386__)
    // start from a word that differs: extended precision, one exception unmasked
    rwD3D9FPUSetControlWord(static_cast<RwUInt16>((controlWord | 0x0300) & ~0x0001));
    // Read back from the processor, so the later comparisons use the word it really holds.
    const RwUInt16 before = rwD3D9FPUGetControlWord();
    // Begins with flush-to-zero off, so that finding it on after the start shows that the start
    // did it.
    rwD3D9SSESetFlushToZero(false);
    const RwD3D9CPUFeatures sse = {1, 1, 1, 0};
    rwD3D9CPUSetFeatures(&sse);

    rwD3D9CPUFinalizeStart();
    const RwUInt16 during = rwD3D9FPUGetControlWord();
    EXPECT_EQ(during & 0x0300, 0);                  // single precision
    EXPECT_EQ(during & 0x003F, 0x3F);               // every exception masked
    // The mask 0x033F covers the precision and exception bits, the only ones the start may change.
    EXPECT_EQ(during & ~0x033F, before & ~0x033F);  // rounding and the rest kept
    EXPECT_NE(rwD3D9SSEGetControlStatus() & rwD3D9MXCSRFLUSHTOZERO, 0u);

    rwD3D9FPUSetControlWord(before);  // other code changed it; a camera update forces it again
    SetSinglePrecisionFPU();
    EXPECT_EQ(rwD3D9FPUGetControlWord(), during);

    rwD3D9CPUStop();
    EXPECT_EQ(rwD3D9FPUGetControlWord(), before);
    // Flush-to-zero was off before the start, so the stop has to turn it off again.
    EXPECT_EQ(rwD3D9SSEGetControlStatus() & rwD3D9MXCSRFLUSHTOZERO, 0u);
#else
    GTEST_SKIP() << "no x87 control word on this processor";
#endif
}

TEST_F(DeviceMaths, WithoutSSEFlushToZeroIsLeftAlone)
{
    // A known starting state: the bit could be on already and would then fail the check below for
    // no good reason.
    rwD3D9SSESetFlushToZero(false);
    const RwD3D9CPUFeatures noSSE = {1, 0, 0, 0};
    rwD3D9CPUSetFeatures(&noSSE);
    rwD3D9CPUFinalizeStart();
    EXPECT_EQ(rwD3D9SSEGetControlStatus() & rwD3D9MXCSRFLUSHTOZERO, 0u);
    rwD3D9CPUStop();
}

// The installed kernels serve the engine's calls: the same results as the module's own
// transform by the reference of the set's order.
TEST_F(DeviceMaths, EngineTransformsGoThroughTheInstalledKernels)
{
    std::mt19937 g(99);
    const RwMatrix m = RandomMatrix(g);
    const std::vector<RwV3d> in = RandomPoints(g, 10);
    for (RwInt32 id = 0; id < rwD3D9NUMKERNELSETS; ++id) {
        const RwD3D9KernelSet *const set = rwD3D9KernelSetGet(static_cast<RwD3D9KernelSetId>(id));
        if (!set) {
            continue;
        }
        // Installs by id, past the feature flags, so sets that this processor would not be given
        // are tried as well.
        rwD3D9KernelSetInstall(static_cast<RwD3D9KernelSetId>(id));
        std::vector<RwV3d> out(in.size());
        // The call goes to the engine's function and not to set->points, which is what shows that
        // the installation took effect.
        RwV3dTransformPoints(out.data(), in.data(), static_cast<RwInt32>(in.size()), &m);
        for (size_t i = 0; i < in.size(); ++i) {
            RwV3d expected;
            rwD3D9ReferenceTransformPoint(set->order, &expected, &in[i], &m);
            EXPECT_TRUE(SameBits(out[i], expected)) << set->name << " " << i;
        }
    }
    // the x87 order is also the portable default's
    RwV3dSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
    RwV3d viaDefault, viaReference;
    RwV3dTransformPoint(&viaDefault, &in[4], &m);
    rwD3D9ReferenceTransformPoint(rwD3D9KERNELORDERX87, &viaReference, &in[4], &m);
    EXPECT_TRUE(SameBits(viaDefault, viaReference));
}

}  // namespace
