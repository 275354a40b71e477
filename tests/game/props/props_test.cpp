// Animated props (clips chosen, posed and played by scripts, the clip-name fields) and
// destructible props (clump roles by name, the death swap, the target hull leaving, resumes
// after death, moved hulls).
#include "game/objects/damage.h"
#include "game/objects/game_object.h"
#include "props_fixture.h"

#include "game/actors/anim_controller.h"
#include "game/props/animated_prop.h"
#include "game/props/destructible_prop.h"

namespace props_test {
namespace {

// Each test builds its prop from bytes: the helpers make RenderWare objects, write them to a
// memory stream and load them into the registry, and Prop() then creates an entity whose packet
// attaches those resources by id. Scripts reach the entity as Hatch.
class AnimatedPropTest : public PropsTest {
protected:
    // The source animations belong to the fixture, because the registry reads its own from the
    // written bytes. They are destroyed before the base teardown takes the engine down.
    void TearDown() override
    {
        for (RtAnimAnimation *a : animations)
            RtAnimAnimationDestroy(a);
        PropsTest::TearDown();
    }
    // A box clump whose root frame carries a hierarchy of one node, the least a clip needs to
    // pose.
    void LoadSkinnedClump(const char *name, uint32_t id)
    {
        RpClump *const clump = MakeBoxClump();
        RwFrame *const root = RpClumpGetFrame(clump);
        const RwUInt32 flags[] = {rpHANIMPOPPARENTMATRIX};
        const RwInt32 ids[] = {1};
        RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(1, flags, ids, 0, rpHANIMSTDKEYFRAMESIZE);
        // The frame's id equals the node's id in ids; HAnim pairs nodes with frames by that
        // number.
        RpHAnimFrameSetID(root, 1);
        RpHAnimFrameSetHierarchy(root, h);
        // Writing copies the clump into bytes, so the original can be destroyed before the
        // resource is loaded.
        const std::vector<uint8_t> bytes =
            engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); });
        RpClumpDestroy(clump);
        ASSERT_NE(LoadResource(name, id, "rwID_CLUMP", bytes), nullptr) << name;
    }
    // A clip of one node and one second: two keys, at 0 and 1, move it from x = 0 to x = 1. With
    // that length a progress of 0.5 is also half a second.
    void LoadClip(const char *name, uint32_t id)
    {
        RtAnimAnimation *const a = RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, 2, 0, 1.0f);
        for (RwInt32 i = 0; i < 2; ++i) {
            auto *const k = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i));
            k->time = float(i);
            k->q = RtQuat{{0, 0, 0}, 1};
            k->t = RwV3d{float(i), 0, 0};
            // Each later key links back to the node's previous one, which the library follows to
            // find the pair to interpolate; the first key has none.
            k->prevFrame = i == 0 ? nullptr : static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, 0));
        }
        animations.push_back(a);
        const std::vector<uint8_t> bytes =
            engine_test::WrittenBytes([a](RwStream *s) { RtAnimAnimationStreamWrite(a, s); });
        ASSERT_NE(LoadResource(name, id, "rwID_HANIMANIMATION", bytes), nullptr) << name;
    }
    // Resource ids 1 to 5 match the models in the packet. The three animations are attached as 3,
    // 4, 5, so open, close and extra become clips 0, 1 and 2.
    CAnimatedProp *Prop(bool autoPlay)
    {
        LoadSkinnedClump("hatch", 1);
        LoadBoxModel("hatch_collhull", 2);
        LoadClip("open.anm", 3);
        LoadClip("close.anm", 4);
        LoadClip("extra.dat", 5);
        Name(60, "Hatch");
        AttributePacketWriter writer = Packet("CAnimatedProp", 60, Placed({2, 0, 0}), {1, 2, 3, 4, 5});
        writer.Section("CAnimatedProp").CommandUInt32(CAnimatedProp::kCmdAutoPlay, autoPlay ? 1 : 0);
        writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
        return CreateAs<CAnimatedProp>(writer);
    }
    std::vector<RtAnimAnimation *> animations;
};

// Follows one prop through script calls: picking a clip poses it at rate 0, and it moves only once
// a rate is set.
TEST_F(AnimatedPropTest, ClipNamesBecomeFieldsAndScriptsPickPoseAndPlayClips)
{
    CAnimatedProp *const prop = Prop(false);
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(prop->GetClump(), nullptr);
    CAnimController *const c = prop->GetAnimController();
    ASSERT_EQ(c->GetNumClips(), 3);
    EXPECT_EQ(Eval("Hatch.open"), "0");
    EXPECT_EQ(Eval("Hatch.close"), "1");
    // The resource without the .anm ending still counts as a clip, but scripts get no field for
    // it.
    EXPECT_EQ(Eval("Hatch.extra"), "nil");
    // Every packet restarts clip 0 and makes every clip play once; the resume set it going.
    EXPECT_EQ(c->GetCurrentClip(), 0);
    EXPECT_EQ(c->GetClipEndType(2), CAnimController::END_HoldLast);
    EXPECT_EQ(c->GetClipRate(0), 1.0f);
    // The valid clips are 0 to 2, so 3 is one past the end and the current clip stays.
    ASSERT_EQ(Eval("(Hatch:SetAnim(3))"), "nil");
    EXPECT_EQ(c->GetCurrentClip(), 0);
    ASSERT_EQ(Eval("(Hatch:SetAnim(Hatch.close))"), "nil");
    EXPECT_EQ(c->GetCurrentClip(), 1);
    EXPECT_EQ(c->GetClipRate(1), 0.0f);
    // Time passes, yet progress stays at 0 because the rate is 0.
    Tick(10);
    EXPECT_EQ(c->GetClipProgress(1), 0.0f);
    ASSERT_EQ(Eval("(Hatch:SetAnimRate(1.0))"), "nil");
    // Sixty ticks are enough to bring the one-second clip to its end, where it holds instead of
    // wrapping to 0.
    Tick(60);
    EXPECT_NEAR(c->GetClipProgress(1), 1.0f, 1e-3f);
    ASSERT_EQ(Eval("(Hatch:SetAnimPosition(0.5))"), "nil");
    EXPECT_NEAR(c->GetClipProgress(1), 0.5f, 1e-3f);
    // Moving the position leaves the rate alone, so the clip would play on from the middle.
    EXPECT_EQ(c->GetClipRate(1), 1.0f);
}

// A script number that is no number (0/0) leaves the clip's time and rate as they were.
TEST_F(AnimatedPropTest, ScriptNumbersThatAreNoNumberLeaveTheClipAlone)
{
    CAnimatedProp *const prop = Prop(false);
    ASSERT_NE(prop, nullptr);
    CAnimController *const c = prop->GetAnimController();
    // SetAnim comes first because it sets the rate to 0. The 0.25 and 0.5 that follow differ from
    // both 0 and 1, so a reset to either would show.
    ASSERT_EQ(Eval("(Hatch:SetAnim(Hatch.close))"), "nil");
    ASSERT_EQ(Eval("(Hatch:SetAnimPosition(0.25))"), "nil");
    ASSERT_EQ(Eval("(Hatch:SetAnimRate(0.5))"), "nil");
    for (const char *call : {"(Hatch:SetAnimPosition(0/0))", "(Hatch:SetAnimRate(0/0))"}) {
        ASSERT_EQ(Eval(call), "nil") << call;
        EXPECT_EQ(c->GetCurrentClip(), 1) << call;
        EXPECT_NEAR(c->GetClipProgress(1), 0.25f, 1e-4f) << call;
        EXPECT_EQ(c->GetClipRate(1), 0.5f) << call;
    }
}

// Stopping and restarting the entity stands for its leaving and coming back. Without auto-play the
// chosen clip keeps its place and is set going at rate 1; with it, clip 0 starts again.
TEST_F(AnimatedPropTest, AResumeRestartsTheFirstClipOnlyWithAutoPlay)
{
    CAnimatedProp *const held = Prop(false);
    ASSERT_NE(held, nullptr);
    held->SetAnim(1);
    held->SetAnimPosition(0.5f);
    held->SetNotRunning();
    held->SetRunning();
    EXPECT_EQ(held->GetAnimController()->GetCurrentClip(), 1);
    EXPECT_EQ(held->GetAnimController()->GetClipRate(1), 1.0f);
    EXPECT_NEAR(held->GetAnimController()->GetClipProgress(1), 0.5f, 1e-3f);
    // The second prop uses the same name, entity id and resource ids, so the first must be gone,
    // and the entity goes before the resources it uses.
    held->DeleteEntity();
    ResourceRegistry::UnloadAll();
    level.ForgetNames();
    CAnimatedProp *const looping = Prop(true);
    ASSERT_NE(looping, nullptr);
    looping->SetAnim(1);
    looping->SetNotRunning();
    looping->SetRunning();
    EXPECT_EQ(looping->GetAnimController()->GetCurrentClip(), 0);
    EXPECT_EQ(looping->GetAnimController()->GetClipRate(0), 1.0f);
}

TEST_F(AnimatedPropTest, ALaterPacketReplacesTheClipsInsteadOfAddingToThem)
{
    CAnimatedProp *const prop = Prop(false);
    ASSERT_NE(prop, nullptr);
    CAnimController *const c = prop->GetAnimController();
    ASSERT_EQ(c->GetNumClips(), 3);
    // The hierarchy pointers serve as identity: equal pointers later mean the interpolator was
    // kept, not built anew.
    RpHAnimHierarchy *const open = c->GetClipHierarchy(0);
    RpHAnimHierarchy *const close = c->GetClipHierarchy(1);
    // The same packet again, three times: the same three clips, each with its own interpolator.
    const AttributePacketWriter again = Packet("CAnimatedProp", 60, Placed({3, 0, 0}), {1, 2, 3, 4, 5});
    // If packets added clips, three updates would leave 3 + 3 * 3 = 12 of them.
    for (int update = 0; update < 3; ++update)
        prop->HandleAttributes(Open(again));
    ASSERT_EQ(c->GetNumClips(), 3);
    EXPECT_EQ(c->GetClipHierarchy(0), open);
    EXPECT_EQ(c->GetClipHierarchy(1), close);
    // A packet of the placement alone keeps them.
    prop->HandleAttributes(Open(Packet("CAnimatedProp", 60, Placed({4, 0, 0}))));
    EXPECT_EQ(c->GetNumClips(), 3);
    // Other animations replace them: the one named again keeps its interpolator at its new place.
    prop->HandleAttributes(Open(Packet("CAnimatedProp", 60, Placed({4, 0, 0}), {1, 4})));
    ASSERT_EQ(c->GetNumClips(), 1);
    std::string name;
    EXPECT_TRUE(c->GetClipName(0, name));
    EXPECT_EQ(name, "close");
    EXPECT_EQ(c->GetClipHierarchy(0), close);
    EXPECT_EQ(c->GetCurrentClip(), 0);
    // Runs the controller on after the replacement, so that a leftover use of the dropped clips
    // would have a chance to show.
    Tick(5);
}

class DestructiblePropTest : public PropsTest {
protected:
    // Any set of models can be passed, so a test can leave out a look or a hull. The entity is
    // named Crate whatever its models are called.
    CDestructibleProp *Crate(const std::vector<uint32_t> &models, uint32_t health = 10)
    {
        Name(70, "Crate");
        AttributePacketWriter writer = Packet("CDestructibleProp", 70, Placed({5, 0, 0}), models);
        writer.Section("CDamageableObject").CommandUInt32(CDamageableObject::kCmdHealth, health);
        writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
        return CreateAs<CDestructibleProp>(writer);
    }
    // The ending of each name decides the clump's role; the ids only say what a packet attaches.
    void LoadCrateModels()
    {
        LoadBoxModel("crate", 1);
        LoadBoxModel("crate_damaged", 2);
        LoadBoxModel("crate_collhull", 3);
        LoadBoxModel("crate_targethull", 4);
    }
    // Looks the pointer up among the world's entities, so a hull the prop still holds but has
    // taken out of the world gives false.
    bool InWorld(pkRigidBody *body) { return CPhysicsWorld::GetExisting()->GetEntities().count(body) == 1; }
};

TEST_F(DestructiblePropTest, ClumpRolesComeFromTheNames)
{
    LoadCrateModels();
    CDestructibleProp *const crate = Crate({1, 2, 3, 4});
    ASSERT_NE(crate, nullptr);
    EXPECT_NE(crate->GetIntactClump(), nullptr);
    EXPECT_NE(crate->GetDamagedClump(), nullptr);
    ASSERT_NE(crate->GetCollisionHull(), nullptr);
    ASSERT_NE(crate->GetTargetHull(), nullptr);
    EXPECT_EQ(crate->GetCurrentClump(), crate->GetIntactClump());
    EXPECT_TRUE(InWorld(crate->GetCollisionHull()));
    EXPECT_TRUE(InWorld(crate->GetTargetHull()));
    EXPECT_EQ(crate->GetCollisionHull()->GetCollisionFilterInfo(), 15u);
    EXPECT_NEAR(crate->GetTargetHull()->GetPosition().x, 5.0f, 1e-6f);
    RwV3d p;
    crate->GetPosition3d(p);
    EXPECT_NEAR(p.x, 5.0f, 1e-6f);
}

// Health 3 and a hit of 3 bring the crate to exactly zero, which must already count as death.
TEST_F(DestructiblePropTest, DeathSwapsTheLookRemovesTheTargetHullAndStaysThroughResumes)
{
    LoadCrateModels();
    CDestructibleProp *const crate = Crate({1, 2, 3, 4}, 3);
    ASSERT_NE(crate, nullptr);
    std::vector<std::string> deaths;
    // Logs the name the death event passes. It lives on the test's stack while the crate lasts
    // until TearDown, so the event must not fire after the body returns.
    struct Watch {
        std::vector<std::string> *log;
        void On(const char *name) { log->push_back(name); }
    } watch{&deaths};
    crate->m_EventDeath.AddDelegate(&watch, &Watch::On, 0);
    crate->ReceiveProjectileDamage(3, true, false);
    EXPECT_EQ(deaths, std::vector<std::string>{"Crate"});
    EXPECT_EQ(crate->GetCurrentClump(), crate->GetDamagedClump());
    EXPECT_FALSE(InWorld(crate->GetTargetHull()));
    // The wreck keeps its collision hull; only the target hull leaves the world.
    EXPECT_TRUE(InWorld(crate->GetCollisionHull()));
    // Out of view and back: still destroyed, not a target again.
    crate->SetNotRunning();
    crate->SetRunning();
    EXPECT_EQ(crate->GetCurrentClump(), crate->GetDamagedClump());
    EXPECT_FALSE(InWorld(crate->GetTargetHull()));
    crate->ReceiveProjectileDamage(3, true, false);
    // The second hit finds the crate dead and raises no second event.
    EXPECT_EQ(deaths.size(), 1u);
}

// Damage 5 against health 1 also covers a hit larger than what is left. With no damaged clump to
// swap to, the current one stays intact, while the target hull still leaves.
TEST_F(DestructiblePropTest, WithoutADamagedLookTheIntactOneStays)
{
    LoadBoxModel("barrel", 1);
    LoadBoxModel("barrel_targethull", 4);
    CDestructibleProp *const barrel = Crate({1, 4}, 1);
    ASSERT_NE(barrel, nullptr);
    EXPECT_EQ(barrel->GetCollisionHull(), nullptr);
    barrel->ReceiveDamage(5, false, false);
    EXPECT_TRUE(barrel->IsDead());
    EXPECT_EQ(barrel->GetCurrentClump(), barrel->GetIntactClump());
    EXPECT_FALSE(InWorld(barrel->GetTargetHull()));
}

TEST_F(DestructiblePropTest, ASecondTransformMovesBothHullsAndBothLooks)
{
    LoadCrateModels();
    CDestructibleProp *const crate = Crate({1, 2, 3, 4});
    ASSERT_NE(crate, nullptr);
    // The packet carries a transform and no models, so the clumps and hulls already attached must
    // be kept and moved.
    crate->HandleAttributes(Open(Packet("CDestructibleProp", 70, Placed({-4, 1, 2}))));
    EXPECT_TRUE(InWorld(crate->GetCollisionHull()));
    EXPECT_TRUE(InWorld(crate->GetTargetHull()));
    EXPECT_NEAR(crate->GetCollisionHull()->GetPosition().x, -4.0f, 1e-6f);
    EXPECT_NEAR(crate->GetTargetHull()->GetPosition().z, 2.0f, 1e-6f);
    // The damaged clump is not the current one, yet its frame moves too, so a later death shows it
    // in the right place.
    EXPECT_NEAR(RwFrameGetMatrix(RpClumpGetFrame(crate->GetDamagedClump()))->pos.y, 1.0f, 1e-6f);
    RwV3d p;
    crate->GetPosition3d(p);
    EXPECT_NEAR(p.x, -4.0f, 1e-6f);
    crate->DeleteEntity();
    // The hulls were the only bodies this test put in the world, so an empty set proves that
    // deleting the entity removed both.
    EXPECT_TRUE(CPhysicsWorld::GetExisting()->GetEntities().empty());
}

}  // namespace
}  // namespace props_test
