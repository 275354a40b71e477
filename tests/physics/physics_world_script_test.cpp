// The script global "PhysicsWorld": the ceiling constraint height and the static world's box.
#include "physics_fixture.h"

#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "physics/static_world_collision.h"
#include "script/auxlib.h"
#include "tests/support/script_chunks.h"

namespace {

// Evaluates script expressions and compares their results, as strings, with the state of the C++
// world. The script state is open whenever the world is created or destroyed, because the
// PhysicsWorld global comes and goes with the world.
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
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }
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
    // ByteStream points into this vector, so the vector has to outlive the stream.
    std::vector<uint8_t> bytes = StaticMeshBytes::Floor(-2.0f, 10.0f).bytes;
    ByteStream stream(bytes);
    CStaticWorldCollision floor(&stream.stream, uint32_t(bytes.size()));
    // Both sides go through Eval so that the numbers are formatted alike: the mesh's edge at -10,
    // less a margin of 0.001.
    EXPECT_EQ(Eval("PhysicsWorld:GetWorldAabbMin().x"), Eval("-10.001"));
    EXPECT_EQ(Eval("PhysicsWorld:GetWorldAabbMin().y"), Eval("-2.001"));
    EXPECT_EQ(Eval("PhysicsWorld:GetWorldAabbMax().z"), Eval("10.001"));
}

TEST_F(ScriptFixture, GlobalGoesWithTheWorld)
{
    // TearDown destroys the world again, so DestroyInstance has to accept that there is none.
    CPhysicsWorld::DestroyInstance();
    EXPECT_EQ(Eval("PhysicsWorld"), "nil");
}

}  // namespace
