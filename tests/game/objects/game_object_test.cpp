/*
 * Tests the life of a game object, from activation through running and suspension to destruction,
 * and the lookup of inactive objects by name. An active object keeps a suspension check on the
 * running tick; while it runs it also has an update there and callbacks before and after the
 * physics step and the rendering. Count() gives the subscriptions to tick, pre-step, post-step,
 * pre-render and post-render in that order, so {2, 1, 1, 1, 1} is a running object and {1, 0, 0,
 * 0, 0} a suspended one. The log shows the order in which RecordingObject was called.
 */
#include "objects_fixture.h"

#include "engine/core/random.h"

#include <algorithm>
#include <memory>

namespace objects_test {
namespace {

using Subs = GameObjectFixture::Subscriptions;

class GameObjectTest : public GameObjectFixture {
protected:
    // Stops short of OnStreamProcessed(), so auto-activation has not acted yet. With autoActivate
    // -1 the packet carries no "CGameObject" section, and a test activates the object itself.
    std::unique_ptr<RecordingObject> Make(int autoActivate = -1, const char *name = "object", uint32_t id = 1)
    {
        const AttributePacket packet = Packet(RecordingObject::TypeName(), id, autoActivate);
        auto object = std::make_unique<RecordingObject>(packet, &log, name);
        object->HandleAttributes(packet);
        return object;
    }

    std::vector<std::string> log;
};

TEST_F(GameObjectTest, AutoActivationFollowsTheSectionOnceTheStreamIsProcessed)
{
    // A nonzero word activates, so 7 counts like 1; a word of 0 and an absent section both leave
    // the object inactive.
    const struct {
        const char *name;
        int command;  // -1: no "CGameObject" section
        bool active;
    } cases[] = {{"command 1", 1, true}, {"command 7", 7, true}, {"command 0", 0, false}, {"no section", -1, false}};
    for (const auto &c : cases) {
        auto object = Make(c.command);
        EXPECT_FALSE(object->IsActive()) << c.name;  // nothing happens before the stream is done
        object->OnStreamProcessed();
        EXPECT_EQ(object->IsActive(), c.active) << c.name;
        EXPECT_EQ(object->IsRunning(), c.active) << c.name;
    }
}

TEST_F(GameObjectTest, OtherCommandsOfTheSectionAreIgnored)
{
    AttributePacketWriter writer(RecordingObject::TypeName());
    // Unknown commands, and an auto-activate command too short for its word.
    writer.InstanceId(Guid(1)).Section(CGameObject::TypeName()).CommandUInt32(3, 1).CommandUInt32(1, 1);
    // One byte long, so it is skipped. All three commands carry a 1, and IsAutoActivate() would be
    // true if one of them had been taken.
    writer.Command(CGameObject::kCmdAutoActivate, "\1", 1);
    const AttributePacket packet = packets.Add(writer);
    RecordingObject object(packet, &log);
    object.HandleAttributes(packet);
    EXPECT_FALSE(object.IsAutoActivate());
    object.OnStreamProcessed();
    EXPECT_FALSE(object.IsActive());
}

TEST_F(GameObjectTest, ARunningObjectHasOneSubscriptionInEachEventAndActivationIsIdempotent)
{
    auto object = Make();
    EXPECT_EQ(Count(object.get()), (Subs{0, 0, 0, 0, 0}));
    EXPECT_FALSE(object->IsRunning());  // the running flag starts set, but the object is inactive

    object->Activate();
    EXPECT_TRUE(object->IsActive());
    EXPECT_TRUE(object->IsRunning());
    EXPECT_TRUE(object->AreCallbacksSubscribed());
    EXPECT_EQ(Count(object.get()), (Subs{2, 1, 1, 1, 1}));

    object->Activate();
    EXPECT_EQ(Count(object.get()), (Subs{2, 1, 1, 1, 1}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "object resume"), 1);

    object->Deactivate();
    EXPECT_FALSE(object->IsActive());
    EXPECT_FALSE(object->AreCallbacksSubscribed());
    EXPECT_EQ(Count(object.get()), (Subs{0, 0, 0, 0, 0}));
    object->Deactivate();
    EXPECT_EQ(std::count(log.begin(), log.end(), "object suspend"), 1);
}

TEST_F(GameObjectTest, ARunningObjectIsCalledOnTicksStepsAndRenders)
{
    auto object = Make();
    object->Activate();
    log.clear();
    Tick();
    Render();
    // The update runs on the tick before the physics world steps (it runs at 100000).
    EXPECT_EQ(log, (std::vector<std::string>{"object update", "object pre-step", "object post-step",
                                             "object pre-render", "object post-render"}));
    object->Deactivate();
    log.clear();
    Tick();
    Render();
    EXPECT_TRUE(log.empty());
}

TEST_F(GameObjectTest, ASuspendedObjectKeepsOnlyTheSuspensionCheckAndResumesOnTheNextTick)
{
    auto object = Make();
    // Set before Activate(), so the object becomes active without resuming: it gets the check but
    // no callbacks.
    object->suspended = true;
    object->Activate();
    EXPECT_TRUE(object->IsActive());
    EXPECT_FALSE(object->IsRunning());
    EXPECT_EQ(Count(object.get()), (Subs{1, 0, 0, 0, 0}));

    log.clear();
    Tick();
    EXPECT_TRUE(log.empty());  // still suspended: nothing but the check

    object->suspended = false;
    Tick();
    // The check resumes the object before the updates of the same tick. Here the subscription
    // after the check is the physics world's step (priority 100000), which the raise has
    // already moved on to, so the new update (priority 0, inserted before it) waits a tick.
    EXPECT_EQ(log, (std::vector<std::string>{"object resume", "object pre-step", "object post-step"}));
    EXPECT_EQ(Count(object.get()), (Subs{2, 1, 1, 1, 1}));
    log.clear();
    Tick();
    EXPECT_EQ(log, (std::vector<std::string>{"object update", "object pre-step", "object post-step"}));

    object->suspended = true;
    log.clear();
    Tick();
    // The check runs ahead of the update and takes the callbacks off at once, so neither the
    // update nor the physics step callbacks are reached in this tick.
    EXPECT_EQ(log, (std::vector<std::string>{"object suspend"}));
    EXPECT_EQ(Count(object.get()), (Subs{1, 0, 0, 0, 0}));

    // Deactivating a suspended object takes away only the check.
    object->Deactivate();
    EXPECT_EQ(Count(object.get()), (Subs{0, 0, 0, 0, 0}));
    EXPECT_EQ(log, (std::vector<std::string>{"object suspend"}));
}

TEST_F(GameObjectTest, AnObjectResumedByItsCheckIsUpdatedInTheSameTickWhenAnUpdateFollowsTheCheck)
{
    auto running = Make(-1, "running", 1);
    running->Activate();
    auto waking = Make(-1, "waking", 2);
    waking->suspended = true;
    waking->Activate();
    // The tick event now runs: running's check, waking's check, running's update, the world.
    waking->suspended = false;
    log.clear();
    Tick();
    // When waking's check resumes it, the raise still has running's update ahead. The new update
    // has the same priority, goes in behind that one and before the world's step, and so is
    // reached in this tick.
    EXPECT_EQ(log, (std::vector<std::string>{"waking resume", "running update", "waking update", "running pre-step",
                                             "waking pre-step", "running post-step", "waking post-step"}));
}

TEST_F(GameObjectTest, PausedLogicRunsNeitherUpdatesNorSuspensionChecks)
{
    auto object = Make();
    object->Activate();
    CLogicManager::Pause();
    // The object asks for suspension during the pause, but no check runs to see it: it stays
    // running over three ticks and suspends on the first one after Resume().
    object->suspended = true;
    log.clear();
    Tick(3);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(object->IsRunning());
    CLogicManager::Resume();
    Tick();
    EXPECT_EQ(log, (std::vector<std::string>{"object suspend"}));
}

TEST_F(GameObjectTest, SetRunningAndSetNotRunningResumeAndSuspendOnlyAnActiveObject)
{
    auto object = Make();
    object->SetNotRunning();
    object->SetRunning();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Count(object.get()), (Subs{0, 0, 0, 0, 0}));

    object->Activate();
    object->SetNotRunning();
    EXPECT_FALSE(object->IsRunning());
    EXPECT_EQ(Count(object.get()), (Subs{1, 0, 0, 0, 0}));
    object->SetRunning();
    EXPECT_TRUE(object->IsRunning());
    EXPECT_EQ(Count(object.get()), (Subs{2, 1, 1, 1, 1}));
}

TEST_F(GameObjectTest, ForcingTheRunningStateItAlreadyHasSubscribesNothingTwice)
{
    auto object = Make();
    object->Activate();
    object->SetRunning();  // as a driver taking over a running actor does
    object->SetRunning();
    // Had the two calls each added an update, the first count would be 4, not 2.
    EXPECT_EQ(Count(object.get()), (Subs{2, 1, 1, 1, 1}));
    log.clear();
    Tick();
    EXPECT_EQ(std::count(log.begin(), log.end(), "object update"), 1);

    object->SetNotRunning();
    object->SetNotRunning();
    EXPECT_EQ(Count(object.get()), (Subs{1, 0, 0, 0, 0}));
    // The callbacks themselves are subscribed once however often they are asked.
    object->SetRunning();
    object->RegisterCallbacks();
    EXPECT_EQ(Count(object.get()), (Subs{2, 1, 1, 1, 1}));
    // Touches only the callbacks: the suspension check is not one of them, so one tick
    // subscription remains.
    object->UnregisterCallbacks();
    object->UnregisterCallbacks();
    EXPECT_EQ(Count(object.get()), (Subs{1, 0, 0, 0, 0}));
}

TEST_F(GameObjectTest, TheBaseDestructorDeactivatesAnActiveObject)
{
    // A running and a suspended object hold different subscriptions, all five kinds or just the
    // check, and destruction has to clear both.
    for (const bool suspended : {false, true}) {
        auto object = Make();
        object->suspended = suspended;
        object->Activate();
        // Taken while the object lives, since get() gives null after reset(). It is the address of
        // the CGameObject base, by which the subscriptions are counted, and after the reset it
        // serves only for comparison.
        const void *const address = static_cast<const CGameObject *>(object.get());
        object.reset();
        EXPECT_EQ(SubscriptionsOf(RunningTickEvent, address), 0) << suspended;
        EXPECT_EQ(SubscriptionsOf(world->m_EventPrePhysicsStep, address), 0) << suspended;
        EXPECT_EQ(SubscriptionsOf(world->m_EventPostPhysicsStep, address), 0) << suspended;
        EXPECT_EQ(SubscriptionsOf(preRender, address), 0) << suspended;
        EXPECT_EQ(SubscriptionsOf(postRender, address), 0) << suspended;
        Tick();  // would call into the freed object if anything were left
        Render();
    }
}

TEST_F(GameObjectTest, PostStepCallbacksFollowTheUpdatePriority)
{
    // late is activated first, so order of subscription alone would call it first; the lower
    // priority number is what puts early ahead.
    auto late = Make(-1, "late", 1);
    auto early = Make(-1, "early", 2);
    late->SetUpdatePriority(1);
    early->SetUpdatePriority(0);
    late->Activate();
    early->Activate();
    log.clear();
    Tick();
    const auto at = [&](const char *entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    EXPECT_LT(at("early post-step"), at("late post-step"));

    // A subscribed object moves its post-step subscription when its priority changes.
    late->SetUpdatePriority(-5);
    // The move takes the old post-step subscription away, so the count stays at 1. With -5 against
    // 0, late now comes first.
    EXPECT_EQ(Count(late.get()), (Subs{2, 1, 1, 1, 1}));
    log.clear();
    Tick();
    EXPECT_LT(at("late post-step"), at("early post-step"));
}

TEST_F(GameObjectTest, ObjectsWithoutRendererOrWorldSubscribeToWhatThereIs)
{
    CGameRenderEvents::Remove();
    auto object = Make();
    object->Activate();
    EXPECT_EQ(Count(object.get()), (Subs{2, 1, 1, 0, 0}));
    // The world goes with the object still subscribed; suspending touches nothing of it.
    CPhysicsWorld::DestroyInstance();
    object->Deactivate();
    EXPECT_EQ(SubscriptionsOf(RunningTickEvent, static_cast<const CGameObject *>(object.get())), 0);
    // Deactivating must not bring a world back into being just to unsubscribe from it.
    EXPECT_EQ(CPhysicsWorld::GetExisting(), nullptr);
    // The fixture's pointer refers to the destroyed world until it is set again.
    world = CPhysicsWorld::Create();
}

// Names ids 1 to 4 "Missile" and ids 5 and 6 "Other". An entity goes by the name in the record
// with its id, so a test chooses the name by choosing the id.
class FindByNameTest : public GameObjectTest {
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        for (uint32_t n = 1; n <= 6; ++n) {
            EntityNameRecord record = {};
            record.guid = Guid(n);
            std::strcpy(record.name, n <= 4 ? "Missile" : "Other");
            names.push_back(record);
        }
        // Handed over after the loop, because data() can change when push_back() makes the vector
        // grow.
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }

    // Creates an object and enters it in the name index, ahead of the earlier ones. The returned
    // pointer stays valid as the vector grows, because only the unique_ptrs move.
    RecordingObject *Named(uint32_t id)
    {
        objects.push_back(Make(-1, "object", id));
        objects.back()->AddToNameIndex();
        return objects.back().get();
    }

    std::vector<EntityNameRecord> names;
    std::vector<std::unique_ptr<RecordingObject>> objects;
};

// Not a game object, but named like the projectiles.
class PlainEntity : public RWS::CAttributeHandler {
public:
    using CAttributeHandler::CAttributeHandler;
    const char *GetClassName() const override { return "CPlainEntity"; }
};

TEST_F(FindByNameTest, FindsTheFirstInactiveObjectInNameIndexOrder)
{
    RecordingObject *const first = Named(1);
    RecordingObject *const second = Named(2);
    RecordingObject *const third = Named(3);
    // The index lists the newest first: third, second, first.
    EXPECT_EQ(CGameObject::FindInactiveByName("Missile"), third);
    third->Activate();
    EXPECT_EQ(CGameObject::FindInactiveByName("Missile"), second);
    second->Activate();
    first->Activate();
    EXPECT_EQ(CGameObject::FindInactiveByName("Missile"), nullptr);
    EXPECT_EQ(CGameObject::FindInactiveByName("Nobody"), nullptr);
    EXPECT_EQ(CGameObject::FindInactiveByName(nullptr), nullptr);
    // With no candidates there is nothing to take the draw modulo of, so null comes back.
    EXPECT_EQ(CGameObject::FindRandomInactiveByName("Missile"), nullptr);
}

TEST_F(FindByNameTest, TheWalkStopsAtAnEntityThatIsNotAGameObject)
{
    RecordingObject *const behind = Named(1);
    const AttributePacket packet = Packet("CPlainEntity", 2);
    PlainEntity plain(packet);
    // Id 2 is a "Missile" too, so the walk for that name meets this entity between front and
    // behind.
    plain.AddToNameIndex();
    RecordingObject *const front = Named(3);
    EXPECT_EQ(CGameObject::FindInactiveByName("Missile"), front);
    // While front was inactive the walk ended at it. Now it goes on to plain and stops there, so
    // behind is not found although it is inactive.
    front->Activate();
    EXPECT_EQ(CGameObject::FindInactiveByName("Missile"), nullptr);  // `behind` is past the stop
    EXPECT_EQ(CGameObject::FindRandomInactiveByName("Missile"), nullptr);
    (void)behind;
}

TEST_F(FindByNameTest, ARandomPickDrawsFromTheEngineGeneratorAmongTheInactiveOnes)
{
    RecordingObject *const a = Named(1);
    RecordingObject *const b = Named(2);
    RecordingObject *const c = Named(3);
    RecordingObject *const d = Named(4);
    b->Activate();
    // Name-index order is d, c, a once b is left out; the pick is the draw modulo 3.
    const std::vector<RecordingObject *> inactive = {d, c, a};
    // Restarting gives the same numbers twice: first recorded, then drawn by the picks. The two
    // stay in step only if each pick takes exactly one draw.
    rwRandomNextRestart();
    std::vector<RwUInt32> draws;
    for (int i = 0; i < 8; ++i)
        draws.push_back(RwRandomNext());
    rwRandomNextRestart();
    // A draw of 7 would pick index 1, which is c, as 7 % 3 = 1. Picking does not activate, so the
    // same three stay candidates for all eight draws.
    for (const RwUInt32 draw : draws)
        EXPECT_EQ(CGameObject::FindRandomInactiveByName("Missile"), inactive[draw % 3]);
}

}  // namespace
}  // namespace objects_test
