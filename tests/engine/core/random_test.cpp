#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "engine/core/random.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// The process generator from its first draw: the same sequence as the standard library's
// MT19937 started from the state that the 69069 rule makes of 4357.
TEST(ProcessRandom, DrawsTheReferenceSequenceFromProgramStart)
{
    rwRandomNextRestart();
    std::vector<RwUInt32> state(624);
    state[0] = 4357u;
    for (size_t i = 1; i < state.size(); ++i) {
        state[i] = state[i - 1] * 69069u;
    }
    std::stringstream words;
    for (const RwUInt32 word : state) {
        words << word << ' ';
    }
    words << state.size();  // the position: every word served, a refill comes first
    std::mt19937 reference;
    words >> reference;
    ASSERT_FALSE(words.fail());
    for (int i = 0; i < 2000; ++i) {  // across three refills
        ASSERT_EQ(RwRandomNext(), reference()) << "draw " << i;
    }
}

// The additive generator, written here from its recurrence on indices: slot (k + 3) mod 31
// gains slot k mod 31, and the result is the new slot value halved.
class AdditiveReference {
public:
    explicit AdditiveReference(RwUInt32 seed) : state(31)
    {
        state[0] = seed;
        for (int i = 1; i < 31; ++i) {
            state[i] = state[i - 1] * 1103515245u + 12345u;
        }
        for (int i = 0; i < 310; ++i) {
            Next();
        }
    }
    RwUInt32 Next()
    {
        RwUInt32 &slot = state[(k + 3) % 31];
        slot += state[k % 31];
        ++k;
        return slot >> 1;
    }

private:
    std::vector<RwUInt32> state;
    unsigned k = 0;
};

class EngineRandomTest : public EngineTest {
protected:
    void RegisterPlugins() override { ASSERT_TRUE(RwRandomPluginAttach()); }
};

TEST_F(EngineRandomTest, ConstructorSeedsWithTheFixedSeed)
{
    AdditiveReference reference(0x9A319039u);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(RwRandomEngineNext(), reference.Next()) << "draw " << i;
    }
}

TEST_F(EngineRandomTest, SeedRestartsTheSequenceWith31BitResults)
{
    RwRandomEngineSeed(42);
    AdditiveReference reference(42);
    for (int i = 0; i < 100; ++i) {
        const RwUInt32 value = RwRandomEngineNext();
        ASSERT_EQ(value, reference.Next());
        ASSERT_LT(value, 0x80000000u);
    }
}

TEST(EngineRandom, DrawsNothingWithoutTheEngine) { EXPECT_EQ(RwRandomEngineNext(), 0u); }

}  // namespace
