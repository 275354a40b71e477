/*
 * Checks the script side of CSystemDebugInfo: a published instance accepts SetLevelCycleRuns from
 * script text, and the call leaves the ring of recent levels alone. The fixture creates the
 * instance, opens the state and then publishes. TearDown withdraws the global before the instance
 * is destroyed and the state closed.
 */
#include "game_state_fixture.h"

#include "framework/diagnostics/system_debug_info.h"
#include "framework/scripting/system_debug_info_script.h"

#include <vector>

namespace scripting_test {
namespace {

class SystemDebugInfoScriptTest : public GameStateTest {
protected:
    void SetUp() override
    {
        info = CSystemDebugInfo::GetInstance();
        GameStateTest::SetUp();
        CSystemDebugInfoScript::PublishInstance();
    }
    void TearDown() override
    {
        CSystemDebugInfoScript::RemoveInstance();
        CSystemDebugInfo::DestroyInstance();
        GameStateTest::TearDown();
    }
    // Copies the ring in slot order, not from newest to oldest, so a test can see which slot was
    // overwritten.
    std::vector<std::string> Ring() const
    {
        std::vector<std::string> ring;
        for (int i = 0; i < CSystemDebugInfo::kRecentLevelCount; ++i)
            ring.emplace_back(info->GetRecentLevel(i));
        return ring;
    }

    CSystemDebugInfo *info = nullptr;
};

TEST_F(SystemDebugInfoScriptTest, ScriptsSetTheLevelCycleRunsAndNothingElse)
{
    for (const char *level : {"A", "B", "C", "D", "E"})
        info->AddRecentLevel(level);
    // Four slots: A to D fill them and E wraps round to slot 0, replacing A.
    ASSERT_EQ(Ring(), (std::vector<std::string>{"E", "B", "C", "D"}));
    EXPECT_EQ(Eval("getmetatable(SystemDebugInfo)._name"), "CSystemDebugInfo*");
    ASSERT_EQ(Run("SystemDebugInfo:SetLevelCycleRuns(3)"), "");
    EXPECT_EQ(info->GetLevelCycleRuns(), 3);
    EXPECT_EQ(Ring(), (std::vector<std::string>{"E", "B", "C", "D"}));  // the ring keeps its order
    EXPECT_EQ(info->GetRingPosition(), 0);
    // The fraction is cut off towards zero, so -7.9 becomes -7; rounding down would give -8.
    ASSERT_EQ(Run("SystemDebugInfo:SetLevelCycleRuns(-7.9)"), "");
    EXPECT_EQ(info->GetLevelCycleRuns(), -7);
}

TEST_F(SystemDebugInfoScriptTest, TheGlobalGoesAndAHeldTableFailsCleanlyOnceTheInstanceIsGone)
{
    ASSERT_EQ(Run("held = SystemDebugInfo"), "");
    // TearDown removes and destroys again after this test, so both calls must accept an instance
    // that is already gone.
    CSystemDebugInfoScript::RemoveInstance();
    EXPECT_EQ(Eval("SystemDebugInfo"), "nil");
    CSystemDebugInfo::DestroyInstance();
    const std::string error = Run("held:SetLevelCycleRuns(1)");
    EXPECT_NE(error.find("method 'SetLevelCycleRuns' of CSystemDebugInfo* called on an object that no longer exists"),
              std::string::npos)
        << error;
}

}  // namespace
}  // namespace scripting_test
