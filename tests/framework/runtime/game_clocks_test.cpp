/*
 * Checks the 128-bit counter arithmetic and the two tick clocks built on it, mainly where values
 * wrap. The system and game clocks advance separately, and their milliseconds are the tick count
 * times 20, cut to 32 bits. The tick counts are static, so the fixture sets both to zero before
 * each test. The last test replaces the process clock source and puts the old one back.
 */
#include "framework/runtime/game_clocks.h"
#include "host/os/clock.h"

#include <gtest/gtest.h>

namespace {

// Gives 2^128 - 1, the value at which adding 1 must carry through all eight 16-bit words.
CUInt128 Max128()
{
    CUInt128 v(0u);
    for (int i = 0; i < 8; ++i)
        v.SetWord(i, 0xFFFF);
    return v;
}

bool IsZero(const CUInt128 &v)
{
    for (int i = 0; i < 8; ++i)
        if (v.GetWord(i))
            return false;
    return true;
}

TEST(UInt128, AdditionWrapsWithCarry)
{
    const CUInt128 sum = CUInt128::AddUInt32(Max128(), 1);
    EXPECT_TRUE(IsZero(sum));
    EXPECT_EQ(sum.GetCarry(), 1u);
    const CUInt128 small = CUInt128::AddUInt32(5u, CUInt128(7u));
    EXPECT_EQ(small.GetLow32(), 12u);
    EXPECT_EQ(small.GetCarry(), 0u);
}

TEST(UInt128, CarryCrossesEveryWord)
{
    CUInt128 v(0xFFFFFFFFu);
    // Words are numbered from the lowest, so the carry out of the low 32 bits arrives in word 2.
    v = CUInt128::AddUInt32(v, 1);
    EXPECT_EQ(v.GetLow32(), 0u);
    EXPECT_EQ(v.GetWord(2), 1u);
}

TEST(UInt128, SubtractionBorrowsAndReportsIt)
{
    const CUInt128 noBorrow = CUInt128::SubtractUInt32(CUInt128(10u), 3);
    EXPECT_EQ(noBorrow.GetLow32(), 7u);
    // After a subtraction the carry has the opposite sense: 1 means that no borrow was needed, 0
    // that the result wrapped below zero.
    EXPECT_EQ(noBorrow.GetCarry(), 1u);
    const CUInt128 borrow = CUInt128::SubtractUInt32(0u, CUInt128(1u));
    EXPECT_EQ(borrow.GetCarry(), 0u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(borrow.GetWord(i), 0xFFFF);
}

TEST(UInt128, MultiplyAndDivideTakeSixteenBits)
{
    CUInt128 v(123456789u);
    // The factor is cut to 16 bits, and 65537 is 0x10001, which leaves 1.
    v.MultiplyBy16(65537);  // multiplies by 1
    EXPECT_EQ(v.GetLow32(), 123456789u);
    // Dividing by zero leaves the value unchanged.
    v.DivideBy16(0);
    EXPECT_EQ(v.GetLow32(), 123456789u);
    v.DivideBy16(65536);  // cut to 0: unchanged
    EXPECT_EQ(v.GetLow32(), 123456789u);
    // The product, 123456789000, no longer fits in 32 bits, so the division gives the right result
    // only if the higher words take part.
    v.MultiplyBy16(1000);
    v.DivideBy16(50);
    EXPECT_EQ(v.GetLow32(), 123456789u * 20u);
}

TEST(UInt128, DivisionAcrossHighWords)
{
    CUInt128 v(0u);
    v.SetWord(7, 0x8000);  // 2^127
    v.DivideBy16(2);
    EXPECT_EQ(v.GetWord(7), 0x4000);
    v.MultiplyBy16(4);
    EXPECT_EQ(v.GetWord(7), 0);  // 2^128 wraps
    EXPECT_TRUE(IsZero(v));
}

TEST(UInt128, AssignCopiesWordsNotCarry)
{
    const CUInt128 carrying = CUInt128::AddUInt32(Max128(), 1);
    CUInt128 target = CUInt128::AddUInt32(CUInt128(1u), 1);
    // The source carries a 1 and the target a 0; the target must keep its own.
    target.Assign(carrying);
    EXPECT_TRUE(IsZero(target));
    EXPECT_EQ(target.GetCarry(), 0u);
    target.Assign(target);
    EXPECT_TRUE(IsZero(target));
}

class GameClocksTest : public ::testing::Test {
protected:
    void SetUp() override { CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u)); }
};

TEST_F(GameClocksTest, StartAtZeroAndCountTwentyMillisecondsPerTick)
{
    EXPECT_EQ(GetSystemClockMs(), 0u);
    EXPECT_EQ(GetGameClockMs(), 0u);
    for (int i = 0; i < 3; ++i) {
        CGameClocks::AdvanceSystemClock();
        CGameClocks::AdvanceGameClock();
    }
    EXPECT_EQ(GetGameClockMs(), 60u);
    EXPECT_EQ(GetSystemClockMs(), 60u);
    // Advancing the system clock alone must leave the game clock at 60.
    CGameClocks::AdvanceSystemClock();
    CGameClocks::AdvanceSystemClock();
    EXPECT_EQ(GetGameClockMs(), 60u);
    EXPECT_EQ(GetSystemClockMs(), 100u);
    EXPECT_EQ(GetSystemClockTicks(), 5u);
    EXPECT_EQ(GetGameClockTicks(), 3u);
}

TEST_F(GameClocksTest, MillisecondsWrapAtTwoToTheThirtyTwo)
{
    // One tick later the count is 214748364, and times 20 that is 4294967280, the last multiple
    // below 2^32. The next tick gives 4294967300, which wraps to 4.
    CGameClocks::SetTickCounts(CUInt128(214748363u), CUInt128(0u));
    CGameClocks::AdvanceSystemClock();
    EXPECT_EQ(GetSystemClockMs(), 4294967280u);
    CGameClocks::AdvanceSystemClock();
    EXPECT_EQ(GetSystemClockMs(), 4u);
    EXPECT_EQ(GetSystemClockTicks(), 214748365u);
}

TEST_F(GameClocksTest, TicksWrapWhileTheWideCountGoesOn)
{
    CGameClocks::SetTickCounts(CUInt128(0xFFFFFFFFu), CUInt128(0u));
    CGameClocks::AdvanceSystemClock();
    EXPECT_EQ(GetSystemClockTicks(), 0u);
    // 2^32 ticks are 2^32 * 20 ms: the low 32 bits of that are 0.
    EXPECT_EQ(GetSystemClockMs(), 0u);
    // The wide count is now 2^32 + 1; times 20, its low 32 bits are 20.
    CGameClocks::AdvanceSystemClock();
    EXPECT_EQ(GetSystemClockTicks(), 1u);
    EXPECT_EQ(GetSystemClockMs(), 20u);
}

TEST(MillisecondTime, ReadsTheInstalledClockAndWrapsWithIt)
{
    OsManualClock clock;
    OsClockSource *const previous = OsSetClockSource(&clock);
    clock.SetMilliseconds(0xFFFFFFF0u);
    EXPECT_EQ(GetMillisecondTime(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 plus 0x20 passes 2^32 and leaves 0x10.
    clock.AdvanceMilliseconds(0x20);
    EXPECT_EQ(GetMillisecondTime(), 0x10u);
    // The manual clock is a local, so the former source must be back before it goes out of scope.
    OsSetClockSource(previous);
}

}  // namespace
