// The actor library's classes: registered before the entry, and the appearance's script global
// with the animation ids, and the clip fields it exports into an actor's global.
#include <gtest/gtest.h>

#include "actors_fixture.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"
#include "framework/scripting/game_script_state.h"
#include "game/actors/actor_appearance.h"
#include "game/actors/actor_classes.h"
#include "game/objects/game_classes.h"
#include "script/auxlib.h"

namespace {

// Checks what the actor library makes known to the class factory, the game class table and the
// script binder, then what an appearance puts into a live script state. The first test needs no
// script state; the others use a fixture that opens one for each test and closes it before the
// animation base is torn down. Results are read back by evaluating script expressions.
TEST(GameActorRegistration, TheTemplateIsMadeByTheFactoryAndTheAppearanceIsSeenByScripts)
{
    EXPECT_EQ(LinkGameActorClasses(), 4u);
    EXPECT_TRUE(ClassFactory::IsRegistered("CCutsceneActor"));
    EXPECT_TRUE(ClassFactory::IsRegistered("CActor"));
    EXPECT_TRUE(CScriptBinder::GetInstance()->IsRegistered("CActor*"));
    const GameClassEntry *const costume = CGameClassTable::Find("CActorAppearanceTemplate");
    ASSERT_NE(costume, nullptr);
    EXPECT_TRUE(ClassFactory::IsRegistered("CActorAppearanceTemplate"));
    EXPECT_TRUE(costume->pooled);
    // The appearance is constructed directly, as the tests below do, so the factory does not know
    // its name; the binder still knows its pointer type.
    EXPECT_FALSE(ClassFactory::IsRegistered("CActorAppearance"));
    EXPECT_TRUE(CScriptBinder::GetInstance()->IsRegistered("CActorAppearance*"));
}

class AppearanceScriptTest : public actors_test::AnimatedClumpFixture {
protected:
    void SetUp() override
    {
        actors_test::AnimatedClumpFixture::SetUp();
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        ScriptCloseGameState(L);
        actors_test::AnimatedClumpFixture::TearDown();
    }
    double Number(const char *expression)
    {
        // A value that is not a number reads as -1000, so a missing field cannot be mistaken for
        // clip index 0.
        const std::string chunk = std::string("Result = ") + expression;
        EXPECT_EQ(scr_dostring(L, chunk.c_str()), 0) << expression;
        ScriptPushGlobal(L, "Result");
        const double value = scr_isnumber(L, -1) ? scr_tonumber(L, -1) : -1000.0;
        scr_pop(L, 1);
        return value;
    }
    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
};

TEST_F(AppearanceScriptTest, TheFirstAppearancePublishesTheAnimationIdsUntilItGoes)
{
    {
        // Both appearances end with the inner block, in reverse order: second goes first, then the
        // one that published the ids. The check for nil therefore has to stand after the block.
        CActorAppearance first(nullptr, nullptr);
        CActorAppearance second(nullptr, nullptr);
        EXPECT_EQ(Number("CActorAppearance.ANIM_RUN"), 2.0);
        EXPECT_EQ(Number("CActorAppearance.ANIM_ENEMY_WALK_BACKWARDS"), 33.0);
    }
    EXPECT_EQ(Number("CActorAppearance == nil and 1 or 0"), 1.0);
}

TEST_F(AppearanceScriptTest, ClipNamesEndingInAnmAreExportedWithTheirIndexes)
{
    CActorAppearance appearance(nullptr, nullptr);
    auto *const clump = new CAnimatedClump(MakeClump());
    clump->GetAnimController()->AddClipAnimation(RampNodes(1.0f), "Wave.anm");
    // The suffix match is case-sensitive, so this clip gets no field, but it still takes index 1.
    // Hero.Jump is therefore 2: the exported number is the clip's place among all clips, not among
    // the exported ones.
    clump->GetAnimController()->AddClipAnimation(RampNodes(1.0f), "Bow.ANM");
    clump->GetAnimController()->AddClipAnimation(RampNodes(1.0f), "Jump.anm");
    appearance.AddCostume(nullptr, clump);
    // The export adds fields to an existing global table, so Hero has to be there first.
    ASSERT_EQ(scr_dostring(L, "Hero = {}"), 0);
    appearance.ExportAnimNamesToScript("Hero");
    // A name without a global must be passed over quietly, leaving the script state usable for the
    // checks that follow.
    appearance.ExportAnimNamesToScript("NoSuchTable");
    EXPECT_EQ(Number("Hero.Wave"), 0.0);
    EXPECT_EQ(Number("Hero.Jump"), 2.0);
    EXPECT_EQ(Number("(Hero.Bow == nil and Hero[\"Bow.ANM\"] == nil) and 1 or 0"), 1.0);
}

}  // namespace
