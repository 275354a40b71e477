// The script global "PhysicsWorld": the ceiling constraint height and the static world's box.
#include "physics_fixture.h"

#include "framework/scripting/game_script_state.h"
#include "physics/static_world_collision.h"
#include "script/auxlib.h"
#include "script/binder/script_binder.h"

namespace {

struct ScriptFixture : ::testing::Test {
    ScriptMemoryLimit memory;
    scr_State *L = nullptr;

    void SetUp() override
    {
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        CPhysicsWorld::Create();
    }
    void TearDown() override
    {
        CPhysicsWorld::DestroyInstance();
        ScriptCloseGameState(L);
    }
    std::string Eval(const std::string &expression)
    {
        const std::string code = "return tostring(" + expression + ")";
        const int top = scr_gettop(L);
        std::string result;
        if (scrL_loadbuffer(L, code.c_str(), code.size(), "=test") != 0 || scr_pcall(L, 0, 1, 0) != 0)
            result = std::string("error: ") + scr_tostring(L, -1);
        else
            result = scr_tostring(L, -1);
        scr_settop(L, top);
        return result;
    }
};

TEST_F(ScriptFixture, CeilingHeightRoundTrips)
{
    EXPECT_EQ(Eval("PhysicsWorld:GetCeilingConstraintHeight()"), "-1");
    EXPECT_EQ(Eval("PhysicsWorld:SetCeilingConstraintHeight(12) == nil"), "true");
    EXPECT_EQ(Eval("PhysicsWorld:GetCeilingConstraintHeight()"), "12");
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetCeilingConstraintHeight(), 12.0f);
}

TEST_F(ScriptFixture, WorldBoxIsZeroBeforeAndTheMeshBoxAfterLoading)
{
    EXPECT_EQ(Eval("PhysicsWorld:GetWorldAabbMin().x"), "0");
    std::vector<uint8_t> bytes = StaticMeshBytes::Floor(-2.0f, 10.0f).bytes;
    ByteStream stream(bytes);
    CStaticWorldCollision floor(&stream.stream, uint32_t(bytes.size()));
    EXPECT_EQ(Eval("PhysicsWorld:GetWorldAabbMin().x"), Eval("-10.001"));
    EXPECT_EQ(Eval("PhysicsWorld:GetWorldAabbMin().y"), Eval("-2.001"));
    EXPECT_EQ(Eval("PhysicsWorld:GetWorldAabbMax().z"), Eval("10.001"));
}

TEST_F(ScriptFixture, GlobalGoesWithTheWorld)
{
    CPhysicsWorld::DestroyInstance();
    EXPECT_EQ(Eval("PhysicsWorld"), "nil");
}

}  // namespace
