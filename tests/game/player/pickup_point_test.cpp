// Pick-up points: the five variants and their points, given once and only to the player (also
// through the physics world's trigger query), the variant command that ignores what is no
// variant, the trigger box a unit above the origin, the shared models found by name and the
// pick-up without one, and the eight shared spins.
#include "player_fixture.h"

#include "engine/world/world_objects.h"
#include "game/flow/gameplay_flow.h"
#include "game/player/pickup_point.h"
#include "host/physics/kit_shapes.h"
#include "script/libraries.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

using player_test::Guid;
using player_test::PlayerTest;

// Something touching a trigger: the player's vehicle or anything else.
class PickupToucher : public ICollisionEventReceiver {
public:
    explicit PickupToucher(bool player) : m_player(player) {}
    uint32_t GetCollisionLayer() override { return m_player ? 17 : 12; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    bool IsPlayer() override { return m_player; }

private:
    bool m_player;
};

constexpr uint32_t kPickupModelBase = 0x700;

class PickupPointTest : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        LinkPickupClasses();
        MakeSceneWorlds();
        goal = CGameplayFlow::Create();
        goal->Prepare();
    }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            (*it)->DeleteEntity();
        made.clear();
        CGameplayFlow::DestroyInstance();
        ResourceRegistry::UnloadAll();
        DropSceneWorlds();
        PlayerTest::TearDown();
    }
    void LoadModel(const char *name, uint32_t id) { LoadBoxClump(name, Guid(kPickupModelBase + id), 0.4f); }
    // The five models, named as level files name them, in mixed case.
    void LoadModels()
    {
        const char *const names[] = {"PointPickup1.dff", "POINTPICKUP2.DFF", "pointpickup3.dff", "PointPickup4.dff",
                                     "PointPickup5.Dff"};
        for (uint32_t i = 0; i < 5; ++i)
            LoadModel(names[i], i);
    }
    // A pick-up at the position listing the models of the given variants; a variant command
    // when `variant` is not negative.
    CPickupPoint *Pickup(const char *name, RwV3d at, int32_t variant, std::vector<uint32_t> models = {0, 1, 2, 3, 4},
                         const std::function<void(AttributePacketWriter &)> &more = nullptr)
    {
        return Make<CPickupPoint>("CPickupPoint", name, at, [&](AttributePacketWriter &w) {
            for (uint32_t m : models)
                w.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(kPickupModelBase + m));
            if (variant >= 0)
                w.Section("CPickupPoint").CommandUInt32(CPickupPoint::kCmdVariant, uint32_t(variant));
            if (more)
                more(w);
        });
    }

    CGameplayFlow *goal = nullptr;
};

TEST_F(PickupPointTest, EachVariantGivesItsPointsOnceAndOnlyToThePlayer)
{
    struct Case {
        int32_t variant;
        uint32_t points;
    };
    const Case cases[] = {{0, 50}, {1, 100}, {2, 200}, {3, 500}, {4, 1000}};
    LoadModels();
    CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(player, nullptr);
    PickupToucher rider(true), robot(false);
    for (const Case &c : cases) {
        CPickupPoint *const p = Pickup(("Pickup" + std::to_string(c.variant)).c_str(), {0, 0, 0}, c.variant);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetVariant(), c.variant);
        EXPECT_EQ(CPickupPoint::PointsOf(c.variant), int32_t(c.points));
        ASSERT_NE(p->GetModel(), nullptr);
        // Not yet active: nothing to collect.
        const uint32_t before = goal->GetCurrentPointCount();
        p->OnCollision(&rider);
        EXPECT_EQ(goal->GetCurrentPointCount(), before);
        p->Activate();
        EXPECT_FALSE(p->IsCollected());
        EXPECT_EQ(RpClumpGetWorld(p->GetModel()), worlds[0]);
        // A robot collects nothing.
        p->OnCollision(&robot);
        EXPECT_FALSE(p->IsCollected()) << c.variant;
        EXPECT_EQ(goal->GetCurrentPointCount(), before);
        // The player does, once: the pick-up is gone until a script activates it again.
        p->OnCollision(&rider);
        p->OnCollision(&rider);
        EXPECT_EQ(goal->GetCurrentPointCount(), before + c.points) << c.variant;
        EXPECT_TRUE(p->IsCollected());
        EXPECT_FALSE(p->IsActive());
        EXPECT_EQ(RpClumpGetWorld(p->GetModel()), nullptr);
        EXPECT_EQ(player->GetLastHookline(), int32_t(CPickupPoint::kCollectHookline));
        // Activated again it can be collected again.
        p->Activate();
        p->OnCollision(&rider);
        EXPECT_EQ(goal->GetCurrentPointCount(), before + 2 * c.points) << c.variant;
    }
}

TEST_F(PickupPointTest, TheBoardRidingThroughTheTriggerCollectsItInThePhysicsStep)
{
    LoadModels();
    CPickupPoint *const p = Pickup("Pickup", {4, 0, 4}, 2);
    ASSERT_NE(p, nullptr);
    p->Activate();
    // Out of reach: the trigger box (one unit each way, a unit up) misses the board.
    CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {4, 1, 8});
    ASSERT_NE(board, nullptr);
    board->Activate();
    world->Update();
    world->Update();
    EXPECT_FALSE(p->IsCollected());
    EXPECT_EQ(goal->GetCurrentPointCount(), 0u);
    // Inside it: collected in that step, once.
    board->SetPositionAndAngle(4, 1, 4, 0);
    for (int i = 0; i < 5; ++i)
        world->Update();
    EXPECT_TRUE(p->IsCollected());
    EXPECT_EQ(goal->GetCurrentPointCount(), 200u);
}

TEST_F(PickupPointTest, AVariantCommandOutsideZeroToFourLeavesTheVariant)
{
    LoadModels();
    for (const int32_t bad : {7, 5, -1}) {
        CPickupPoint *const p = Pickup("Odd", {0, 0, 0}, bad);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetVariant(), 4) << bad;  // the default: the 1000-point token
    }
    CPickupPoint *const p = Pickup("Some", {0, 0, 0}, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetVariant(), 1);
    p->SetVariant(7);
    EXPECT_EQ(p->GetVariant(), 1);
}

TEST_F(PickupPointTest, TheTriggerBoxStandsAUnitAboveTheOrigin)
{
    CPickupPoint *const p = Pickup("Raised", {3, 2, -5}, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->GetTrigger(), nullptr);
    EXPECT_EQ(p->GetCollisionLayer(), 14u);
    const pkVector4 at = p->GetTrigger()->GetTransform().translation;
    EXPECT_FLOAT_EQ(at.x, 3.0f);
    EXPECT_FLOAT_EQ(at.y, 3.0f);
    EXPECT_FLOAT_EQ(at.z, -5.0f);
    RwV3d position;
    p->GetPosition3d(position);
    EXPECT_FLOAT_EQ(position.y, 3.0f);
    // The default box is one unit each way; the half-extents command gives it others.
    const auto *box = dynamic_cast<const pkBoxShape *>(p->GetTrigger()->GetShape());
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->GetHalfExtents().x, 1.0f);
    CPickupPoint *const wide = Pickup("Wide", {0, 0, 0}, 0, {}, [](AttributePacketWriter &w) {
        const float h[3] = {2.0f, 0.5f, 3.0f};
        w.CommandFloats(CPickupPoint::kCmdHalfExtents, h, 3);
    });
    ASSERT_NE(wide, nullptr);
    box = dynamic_cast<const pkBoxShape *>(wide->GetTrigger()->GetShape());
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->GetHalfExtents().x, 2.0f);
    EXPECT_FLOAT_EQ(box->GetHalfExtents().y, 0.5f);
    EXPECT_FLOAT_EQ(box->GetHalfExtents().z, 3.0f);
    EXPECT_FLOAT_EQ(wide->GetHalfExtents()[3], 0.0f);
    EXPECT_EQ(wide->GetTrigger()->GetWorld(), world->GetHkWorld());
}

// Half-extents that make no box (one missing, one below nought, one no number or endless) leave
// the trigger box the pick-up had.
TEST_F(PickupPointTest, HalfExtentsThatMakeNoBoxKeepThePreviousBox)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        std::vector<float> extents;
    };
    const Case cases[] = {
        {"Short", {4.0f, 4.0f}}, {"Negative", {4.0f, -1.0f, 4.0f}}, {"NoNumber", {nan, 4.0f, 4.0f}},
        {"Endless", {4.0f, 4.0f, inf}},
    };
    for (const Case &c : cases) {
        CPickupPoint *const p = Pickup(c.name, {0, 0, 0}, 0, {}, [&](AttributePacketWriter &w) {
            const float good[3] = {2.0f, 0.5f, 3.0f};
            w.CommandFloats(CPickupPoint::kCmdHalfExtents, good, 3);
            w.CommandFloats(CPickupPoint::kCmdHalfExtents, c.extents.data(), c.extents.size());
        });
        ASSERT_NE(p, nullptr) << c.name;
        ASSERT_NE(p->GetTrigger(), nullptr) << c.name;
        const auto *const box = dynamic_cast<const pkBoxShape *>(p->GetTrigger()->GetShape());
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_FLOAT_EQ(box->GetHalfExtents().x, 2.0f) << c.name;
        EXPECT_FLOAT_EQ(box->GetHalfExtents().y, 0.5f) << c.name;
        EXPECT_FLOAT_EQ(box->GetHalfExtents().z, 3.0f) << c.name;
    }
}

TEST_F(PickupPointTest, APickupWithoutAModelStillGivesItsPoints)
{
    // The level brought no model for the variant: the pick-up shows nothing and works.
    LoadModel("PointPickup2.dff", 1);
    CPickupPoint *const p = Pickup("Unseen", {0, 0, 0}, 3, {1});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetModel(), nullptr);
    EXPECT_NE(CPickupPoint::GetSharedModel(1), nullptr);
    EXPECT_EQ(CPickupPoint::GetSharedModel(3), nullptr);
    p->Activate();
    p->Update();
    PickupToucher rider(true);
    p->OnCollision(&rider);
    EXPECT_EQ(goal->GetCurrentPointCount(), 500u);
    EXPECT_FALSE(p->IsActive());
}

// A clump is a variant's model only under the model's own name: the same name without its
// ".dff", or with more to it, is some other clump.
TEST_F(PickupPointTest, OnlyAClumpOfTheModelsOwnNameIsAVariantsModel)
{
    const char *const names[] = {"PointPickup1", "PointPickup1.dff.bak", "PointPickup", "PointPickup1.dffx"};
    for (uint32_t i = 0; i < 4; ++i)
        LoadModel(names[i], i);
    LoadModel("pointpickup1.DFF", 4);
    // Listing the strangers only: no model for variant 0.
    CPickupPoint *const stranger = Pickup("Stranger", {0, 0, 0}, 0, {0, 1, 2, 3});
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(stranger->GetModel(), nullptr);
    EXPECT_EQ(CPickupPoint::GetSharedModel(0), nullptr);
    // The model's own name, in another case.
    CPickupPoint *const known = Pickup("Known", {0, 0, 0}, 0, {4});
    ASSERT_NE(known, nullptr);
    EXPECT_NE(known->GetModel(), nullptr);
    EXPECT_NE(CPickupPoint::GetSharedModel(0), nullptr);
}

TEST_F(PickupPointTest, TheLastPickupTakesTheSharedModelsWithIt)
{
    LoadModels();
    const size_t before = CPickupPoint::GetInstanceCount();
    CPickupPoint *const a = Pickup("A", {0, 0, 0}, 0);
    CPickupPoint *const b = Pickup("B", {0, 0, 0}, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CPickupPoint::GetInstanceCount(), before + 2);
    for (int32_t v = 0; v < 5; ++v)
        EXPECT_NE(CPickupPoint::GetSharedModel(v), nullptr) << v;
    // Each holds a copy of its own.
    EXPECT_NE(a->GetModel(), CPickupPoint::GetSharedModel(0));
    made.pop_back();
    b->DeleteEntity();
    EXPECT_NE(CPickupPoint::GetSharedModel(0), nullptr);
    made.pop_back();
    a->DeleteEntity();
    EXPECT_EQ(CPickupPoint::GetInstanceCount(), before);
    if (before == 0) {
        for (int32_t v = 0; v < 5; ++v)
            EXPECT_EQ(CPickupPoint::GetSharedModel(v), nullptr) << v;
    }
}

// A pick-up takes its spin from the program's one generator: the low three bits of a draw, so
// the same seed puts it on the same spin.
TEST_F(PickupPointTest, APickupsSpinIsADrawOfTheGeneratorsSeed)
{
    LoadModels();
    for (unsigned seed : {1u, 2u, 3u, 1000u}) {
        ScriptRandomSeed(seed);
        const int32_t spin = ScriptRandom() & 7;
        ScriptRandomSeed(seed);
        CPickupPoint *const p = Pickup(("S" + std::to_string(seed)).c_str(), {0, 0, 0}, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetSpinIndex(), spin) << seed;
    }
}

TEST_F(PickupPointTest, TheEightSpinsTurnAtTheirOwnSpeedsAndPickupsOnOneSpinTurnInStep)
{
    float angles[8];
    for (int32_t i = 0; i < 8; ++i)
        angles[i] = CPickupPoint::GetSpinAngle(i);
    CPickupPoint::SpinModels();
    for (int32_t i = 0; i < 8; ++i) {
        float expected = angles[i] + 1.5f + 0.1f * float(i);
        if (expected > 360.0f)
            expected -= 360.0f;
        EXPECT_NEAR(CPickupPoint::GetSpinAngle(i), expected, 1e-4f) << i;
    }
    // The spin about y by its own angle, then about x by the angle four along.
    for (int32_t i = 0; i < 8; ++i) {
        RwMatrix expected;
        const RwV3d y = {0, 1, 0}, x = {1, 0, 0};
        RwMatrixRotate(&expected, &y, CPickupPoint::GetSpinAngle(i), rwCOMBINEREPLACE);
        RwMatrixRotate(&expected, &x, CPickupPoint::GetSpinAngle((i + 4) % 8), rwCOMBINEPOSTCONCAT);
        const RwMatrix &m = CPickupPoint::GetSpinMatrix(i);
        EXPECT_NEAR(m.right.x, expected.right.x, 1e-5f) << i;
        EXPECT_NEAR(m.up.z, expected.up.z, 1e-5f) << i;
        EXPECT_NEAR(m.at.y, expected.at.y, 1e-5f) << i;
    }
    // Many steps on every angle has come round past 360 at least once and stays within a turn.
    for (int step = 0; step < 400; ++step)
        CPickupPoint::SpinModels();
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_GT(CPickupPoint::GetSpinAngle(i), 0.0f) << i;
        EXPECT_LE(CPickupPoint::GetSpinAngle(i), 360.0f) << i;
    }
    EXPECT_NE(CPickupPoint::GetSpinAngle(0), CPickupPoint::GetSpinAngle(1));

    // Two pick-ups on the same spin stand turned alike at their own places.
    LoadModels();
    CPickupPoint *const a = Pickup("A", {1, 0, 2}, 2);
    ASSERT_NE(a, nullptr);
    CPickupPoint *b = nullptr;
    for (int n = 0; n < 64 && !b; ++n) {
        CPickupPoint *const c = Pickup(("B" + std::to_string(n)).c_str(), {-3, 1, 5}, 2);
        ASSERT_NE(c, nullptr);
        if (c->GetSpinIndex() == a->GetSpinIndex())
            b = c;
    }
    ASSERT_NE(b, nullptr);
    a->Activate();
    b->Activate();
    a->Update();
    b->Update();
    const RwMatrix *const ma = RwFrameGetMatrix(RpClumpGetFrame(a->GetModel()));
    const RwMatrix *const mb = RwFrameGetMatrix(RpClumpGetFrame(b->GetModel()));
    const RwMatrix &spin = CPickupPoint::GetSpinMatrix(a->GetSpinIndex());
    EXPECT_NEAR(ma->right.y, spin.right.y, 1e-5f);
    EXPECT_NEAR(mb->right.y, spin.right.y, 1e-5f);
    EXPECT_NEAR(ma->at.x, mb->at.x, 1e-5f);
    EXPECT_FLOAT_EQ(ma->pos.x, 1.0f);
    EXPECT_FLOAT_EQ(ma->pos.z, 2.0f);
    EXPECT_FLOAT_EQ(mb->pos.x, -3.0f);
    EXPECT_FLOAT_EQ(mb->pos.y, 1.0f);
}

// The collect sound on the loopback output: the level's "PickupPoints" audio objects are made
// and deleted by level streams, as the game's streams (and the design workspace's) do.
class PickupSoundTest : public PickupPointTest {
protected:
    void SetUp() override
    {
        PickupPointTest::SetUp();
        StartSounds({}, {}, 0);
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> wave = snd::EncodeWave(snd::MakeTone(1760, 4410, 1, 22050), 1, 22050);
        ASSERT_GE(DUVAudio::GetExisting()->AddWave(CPickupPoint::kCollectSound, wave.data(), uint32_t(wave.size()),
                                                   false),
                  0);
    }
    void TearDown() override
    {
        for (const RwsGuid &id : soundIds)
            if (RWS::CAttributeHandler *const sound = EntityRegistry::FindById(id))
                sound->DeleteEntity();
        DeleteMade();
        StopSounds();
        PickupPointTest::TearDown();
    }
    static void RunLevelStream(const LevelStreamWriter &writer)
    {
        const std::vector<uint8_t> &bytes = writer.Bytes();
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(CStreamHandler::GetExisting()->ProcessStream(*stream));
        LoadProgressStream::Close(stream);
    }
    static std::vector<uint8_t> SoundPacket(const RwsGuid &id)
    {
        AttributePacketWriter writer(CAudioObject::TypeName());
        writer.InstanceId(id);
        writer.Section(CAudioObject::TypeName()).CommandString(CAudioObject::kCmdVariant0, CPickupPoint::kCollectSound);
        return writer.Finish();
    }
    // The level stream's creation of the sound under the id (replacing the entity of that id).
    void MakeSound(const RwsGuid &id)
    {
        level.Name(id, CPickupPoint::kCollectSound);
        soundIds.push_back(id);
        LevelStreamWriter writer;
        writer.CreateEntity(SoundPacket(id));
        RunLevelStream(writer);
    }
    // The level stream's deletion of the entity of the id.
    static void DeleteSound(const RwsGuid &id)
    {
        LevelStreamWriter writer;
        writer.DeleteEntity(SoundPacket(id));
        RunLevelStream(writer);
    }

    std::vector<RwsGuid> soundIds;
};

// The collect sound is the "PickupPoints" audio object the level had when the pick-up was made.
// One the level makes after the pick-up is no sound of it; one the level's stream deletes before
// the collection is not played, and nothing of it is touched.
TEST_F(PickupSoundTest, TheCollectSoundIsTheAudioObjectTheLevelHadWhenThePickupWasMade)
{
    struct Case {
        const char *what;
        bool soundFirst, deleted;
        size_t plays;
    };
    const Case cases[] = {
        {"made before the pick-up", true, false, 1},
        {"made after the pick-up", false, false, 0},
        {"made before, deleted by the stream before the collection", true, true, 0},
    };
    LoadModels();
    PickupToucher rider(true);
    uint32_t n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const RwsGuid id = Guid(0x900 + n++);
        if (c.soundFirst)
            MakeSound(id);
        CPickupPoint *const p = Pickup(c.what, {0, 0, 0}, 1);
        ASSERT_NE(p, nullptr);
        if (!c.soundFirst)
            MakeSound(id);
        ASSERT_NE(Sound(CPickupPoint::kCollectSound), nullptr);
        if (c.deleted)
            DeleteSound(id);
        p->Activate();
        const size_t before = Plays();
        const uint32_t points = goal->GetCurrentPointCount();
        p->OnCollision(&rider);
        EXPECT_TRUE(p->IsCollected());
        EXPECT_EQ(goal->GetCurrentPointCount(), points + 100);
        EXPECT_EQ(Plays() - before, c.plays);
        if (EntityRegistry::FindById(id))
            DeleteSound(id);
    }
}

}  // namespace
