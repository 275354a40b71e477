/*
 * Tests how damage moves through a damageable object: what it accepts, what it loses, what it
 * notifies and what the player's link learns. Fighter is both victim and inflictor, and its events
 * and overrides write into one EventLog, so a test can compare the order of what happened as plain
 * strings. Packet() turns a few numbers into attribute sections, and Make() runs construction and
 * then the attribute pass before it empties the log. Damage then arrives by direct calls, through
 * ExchangeCollisionEffects(), or through a registered pair and a tick.
 */
#include "objects_fixture.h"

#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "game/objects/damage.h"
#include "game/objects/vehicle.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "script/auxlib.h"
#include "tests/support/script_chunks.h"

namespace objects_test {
namespace {

// Records the events of a damage part in one log.
struct EventLog {
    std::vector<std::string> entries;

    void OnDeath(const char *name) { entries.push_back(std::string("death ") + name); }
    void OnHealthChanged(const char *name, unsigned int health)
    {
        entries.push_back(std::string("health ") + name + " " + std::to_string(health));
    }
    void OnDamageGiven(const char *name) { entries.push_back(std::string("given ") + name); }
};

// A damageable and damaging thing that meets others through the collision handler.
class Fighter : public ICollisionEventReceiver, public CDamageableObject, public CDamageInflictor, public IObject {
public:
    static const char *GetScriptTypeName() { return "CDamageableObject*"; }

    Fighter(const AttributePacket &packet, const char *name_, EventLog *log_)
        : CDamageableObject(packet), CDamageInflictor(packet), name(name_), log(log_)
    {
        // The delegates call into the log through this plain pointer, so the log has to outlive
        // the fighter. DamageTest keeps it as a member, while the fighters are locals of the test
        // bodies.
        m_EventDeath.AddDelegate(log, &EventLog::OnDeath, 0);
        m_EventHealthChanged.AddDelegate(log, &EventLog::OnHealthChanged, 0);
        m_EventDamageGiven.AddDelegate(log, &EventLog::OnDamageGiven, 0);
    }
    void Handle(const AttributePacket &packet)
    {
        CDamageableObject::HandleAttributes(packet);
        CDamageInflictor::HandleAttributes(packet);
    }

    uint32_t GetCollisionLayer() override { return kLayerEnemy; }
    void OnCollision(ICollisionEventReceiver *other) override
    {
        // The cast holds only if the other side is a Fighter as well. ExchangeCollisionEffects()
        // does not get here, as the logs expected of it show, so the Projectile tests do not meet
        // it; a pair registered for a tick does, and both of its members must be fighters.
        log->entries.push_back(name + " collides with " + static_cast<Fighter *>(other)->name);
    }
    void OnSeparate(ICollisionEventReceiver *) override {}
    const char *GetName() const override { return name.c_str(); }
    void OnKilled() override { log->entries.push_back(name + " killed"); }

    std::string name;
    EventLog *log;
};

// A damageable vehicle, for the death cause the player's own vehicle gets.
class Car : public Fighter, public IVehicle {
public:
    using Fighter::Fighter;
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = RwV3d{0.0f, 0.0f, 0.0f}; }
    float GetSpeed() override { return 0.0f; }
    void SetController(IVehicleController *) override {}
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }
    RwMatrix matrix{};
};

// The player as the damage rules see it.
struct Player : IPlayerDamageLink {
    IVehicle *vehicle = nullptr;
    // Has to differ from DEATH_CAUSE_ELECTROCUTION, or the cases could not tell a cause that was
    // set from one left alone.
    int cause = 7;  // none yet
    IVehicle *GetPlayerVehicle() override { return vehicle; }
    void SetDeathCause(int c) override { cause = c; }
    bool HasDied() const override { return false; }
};

// Gives projectile damage as a projectile does.
struct Projectile : ICollisionEventReceiver, IGivesProjectileDamage {
    Projectile(uint32_t damage_, bool fromPlayer_) : damage(damage_), fromPlayer(fromPlayer_) {}
    uint32_t GetCollisionLayer() override { return kLayerMissile; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    void GiveProjectileDamage(ICollisionEventReceiver *, uint32_t &amount, bool &player) override
    {
        amount = damage;
        player = fromPlayer;
    }
    uint32_t damage;
    bool fromPlayer;
};

class DamageTest : public GameObjectFixture {
protected:
    // A packet with the damage sections: health (command 0), acceptance (1, 2), inflictor.
    struct Sections {
        // A field of -1 leaves its command out, so the object keeps its default, while 0 is
        // written as a real value: acceptsDamage = 0 refuses damage, -1 leaves it accepted.
        // Designated initializers must follow this order of declaration.
        int health = -1, acceptsProjectile = -1, acceptsDamage = -1, damage = -1, once = -1;
    };
    AttributePacket Packet(const Sections &s)
    {
        AttributePacketWriter writer("CFighter");
        writer.InstanceId(Guid(1));
        writer.Section(CDamageableObject::TypeName());
        // The place in the array is the command number, so the order is fixed. For health 25 and
        // acceptsDamage 0 the loop writes command 0 with 25 and command 2 with 0, and skips
        // command 1.
        const int damageable[3] = {s.health, s.acceptsProjectile, s.acceptsDamage};
        for (uint32_t command = 0; command < 3; ++command)
            if (damageable[command] >= 0)
                writer.CommandUInt32(command, uint32_t(damageable[command]));
        writer.Section(CDamageInflictor::TypeName());
        if (s.damage >= 0)
            writer.CommandUInt32(CDamageInflictor::kCmdDamage, uint32_t(s.damage));
        if (s.once >= 0)
            writer.CommandUInt32(CDamageInflictor::kCmdOnce, uint32_t(s.once));
        return packets.Add(writer);
    }
    // Hands the same packet to the constructor and to the attribute pass, because the constructor
    // takes the health but not the acceptance flags, which come with Handle().
    std::unique_ptr<Fighter> Make(const Sections &s, const char *name = "crate")
    {
        const AttributePacket packet = Packet(s);
        auto fighter = std::make_unique<Fighter>(packet, name, &log);
        fighter->Handle(packet);
        // A health command notifies during Handle(), and that entry would head the expected logs.
        // The log is shared, so making a second fighter also drops what the first one wrote.
        log.entries.clear();
        return fighter;
    }

    EventLog log;
};

TEST_F(DamageTest, HealthTenTakesThreeThenSevenThenNothing)
{
    auto crate = Make({});
    EXPECT_EQ(crate->GetHealth(), 10u);
    EXPECT_EQ(crate->GetMaxHealth(), 10u);
    EXPECT_FALSE(crate->IsDead());

    crate->ReceiveDamage(3, false, false);
    EXPECT_EQ(crate->GetHealth(), 7u);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"health crate 7"}));

    log.entries.clear();
    crate->ReceiveDamage(7, false, false);
    EXPECT_EQ(crate->GetHealth(), 0u);
    EXPECT_TRUE(crate->IsDead());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"crate killed", "death crate"}));

    log.entries.clear();
    crate->ReceiveDamage(1, false, true);
    crate->ApplyDamage(5, false);
    EXPECT_TRUE(log.entries.empty());

    crate->ResetHealth();
    EXPECT_EQ(crate->GetHealth(), 10u);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"health crate 10"}));
}

TEST_F(DamageTest, DamageEqualToTheHealthKillsAndOneLessLeavesOne)
{
    // The health is unsigned, so 500 against 10 must stop at 0 and not wrap round; 9 against 10
    // leaves 1, the smallest health that still lives.
    const struct {
        uint32_t health, damage, left;
        bool killed;
    } cases[] = {{10, 10, 0, true}, {10, 9, 1, false}, {10, 500, 0, true}, {1, 1, 0, true}, {3, 0, 3, false}};
    for (const auto &c : cases) {
        auto crate = Make({.health = int(c.health)});
        crate->ReceiveDamage(c.damage, false, false);
        EXPECT_EQ(crate->GetHealth(), c.left) << c.health << " - " << c.damage;
        EXPECT_EQ(log.entries.size() == 2 && log.entries[1] == "death crate", c.killed)
            << c.health << " - " << c.damage;
        if (!c.killed) {  // an amount of 0 still notifies, with the health unchanged
            EXPECT_EQ(log.entries, (std::vector<std::string>{"health crate " + std::to_string(c.left)}));
        }
    }
}

TEST_F(DamageTest, TheSectionSetsHealthAndAcceptance)
{
    const AttributePacket packet = Packet({.health = 25, .acceptsProjectile = 0, .acceptsDamage = 0});
    Fighter fighter(packet, "tank", &log);
    // Construction takes the health without a word; the attribute pass notifies it.
    EXPECT_EQ(fighter.GetHealth(), 25u);
    EXPECT_EQ(fighter.GetMaxHealth(), 25u);
    // Still true although the packet says 0: the acceptance flags are read in the attribute pass,
    // not at construction.
    EXPECT_TRUE(fighter.AcceptsDamage());
    EXPECT_TRUE(log.entries.empty());
    fighter.Handle(packet);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"health tank 25"}));
    EXPECT_FALSE(fighter.AcceptsDamage());
    EXPECT_FALSE(fighter.AcceptsProjectileDamage());
}

TEST_F(DamageTest, CommandsTooShortForTheirWordAreIgnored)
{
    // Two bytes where a command needs a 32-bit word. The 5 differs from both defaults, health 10
    // and damage 0, so a value taken from these bytes would show.
    const uint8_t half[2] = {5, 0};
    AttributePacketWriter writer("CFighter");
    writer.InstanceId(Guid(1));
    writer.Section(CDamageableObject::TypeName()).Command(CDamageableObject::kCmdHealth, half, sizeof(half));
    writer.Command(CDamageableObject::kCmdAcceptsDamage, nullptr, 0);
    writer.Section(CDamageInflictor::TypeName()).Command(CDamageInflictor::kCmdDamage, half, sizeof(half));
    const AttributePacket packet = packets.Add(writer);
    Fighter fighter(packet, "odd", &log);
    fighter.Handle(packet);
    EXPECT_EQ(fighter.GetHealth(), 10u);
    EXPECT_EQ(fighter.GetMaxHealth(), 10u);
    EXPECT_TRUE(fighter.AcceptsDamage());
    EXPECT_EQ(fighter.GetDamage(), 0u);
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(DamageTest, RefusedDamageIsIgnoredUnlessOverriddenOrForced)
{
    const struct {
        const char *name;
        bool override_, force;
        uint32_t left;
    } cases[] = {{"refused", false, false, 10}, {"overridden", true, false, 6}, {"forced", false, true, 6}};
    for (const auto &c : cases) {
        auto crate = Make({.acceptsDamage = 0});
        crate->SetDamageOverride(c.override_);
        crate->ReceiveDamage(4, false, c.force);
        EXPECT_EQ(crate->GetHealth(), c.left) << c.name;
        // A refused blow leaves the log empty, unlike an accepted blow of 0, which notifies with
        // the health unchanged.
        EXPECT_EQ(log.entries.empty(), c.left == 10) << c.name;
    }
}

TEST_F(DamageTest, AOnceOnlyInflictorGivesOnTheFirstContactAndThenAmountZero)
{
    auto victim = Make({}, "victim");
    auto spike = Make({.acceptsDamage = 0, .damage = 5, .once = 1}, "spike");
    CTovrandelCollisionHandler::ExchangeCollisionEffects(victim.get(), spike.get());
    EXPECT_EQ(victim->GetHealth(), 5u);
    EXPECT_TRUE(spike->HasGiven());
    EXPECT_EQ(log.entries, (std::vector<std::string>{"given spike", "health victim 5"}));

    log.entries.clear();
    CTovrandelCollisionHandler::ExchangeCollisionEffects(victim.get(), spike.get());
    EXPECT_EQ(victim->GetHealth(), 5u);
    // The second contact still delivers damage, but of amount 0, hence the repeated entry with the
    // same health.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"health victim 5"}));
}

TEST_F(DamageTest, AnInflictorWithoutOnceGivesOnEveryContactWithoutTheGivenEvent)
{
    auto victim = Make({}, "victim");
    auto saw = Make({.acceptsDamage = 0, .damage = 3}, "saw");
    for (int i = 0; i < 3; ++i)
        CTovrandelCollisionHandler::ExchangeCollisionEffects(victim.get(), saw.get());
    EXPECT_EQ(victim->GetHealth(), 1u);
    EXPECT_EQ(log.entries, (std::vector<std::string>{"health victim 7", "health victim 4", "health victim 1"}));
}

TEST_F(DamageTest, BothSidesTakeTheOthersDamageBeforeEitherCollides)
{
    auto a = Make({.damage = 2}, "a");
    auto b = Make({.damage = 3}, "b");
    world->GetCollisionHandler()->RegisterPair(a.get(), b.get());
    Tick();
    // An ASSERT, because the iterators below need at least two entries; a shorter log would put
    // begin() + 2 past the end.
    ASSERT_EQ(log.entries.size(), 4u);
    // Compared as sets, because the order of the two fighters is left open; what counts is that
    // both health entries precede both collisions. a loses b's 3 and keeps 7, b loses a's 2 and
    // keeps 8.
    EXPECT_EQ(std::set<std::string>(log.entries.begin(), log.entries.begin() + 2),
              (std::set<std::string>{"health a 7", "health b 8"}));
    EXPECT_EQ(std::set<std::string>(log.entries.begin() + 2, log.entries.end()),
              (std::set<std::string>{"a collides with b", "b collides with a"}));
}

TEST_F(DamageTest, OnlyThePlayersProjectilesDamage)
{
    // Two conditions must hold: the projectile is the player's, and the object accepts it or is
    // overridden. The override lifts only the second, so an enemy projectile leaves 10 either way,
    // while an admitted one of the player's takes 4 and leaves 6.
    const struct {
        const char *name;
        int acceptsProjectile;  // -1: the default (accepts)
        bool override_, fromPlayer;
        uint32_t left;
    } cases[] = {
        {"player's projectile", -1, false, true, 6},
        {"player's projectile, not accepted", 0, false, true, 10},
        {"player's projectile, not accepted, overridden", 0, true, true, 6},
        {"enemy projectile", -1, false, false, 10},
        {"enemy projectile, overridden", 0, true, false, 10},
    };
    for (const auto &c : cases) {
        auto crate = Make({.acceptsProjectile = c.acceptsProjectile});
        crate->SetProjectileDamageOverride(c.override_);
        Projectile projectile(4, c.fromPlayer);
        CTovrandelCollisionHandler::ExchangeCollisionEffects(crate.get(), &projectile);
        EXPECT_EQ(crate->GetHealth(), c.left) << c.name;
    }
    // Forced projectile damage from the player passes the acceptance test.
    auto crate = Make({.acceptsProjectile = 0});
    crate->ReceiveProjectileDamage(4, true, true);
    EXPECT_EQ(crate->GetHealth(), 6u);
}

TEST_F(DamageTest, AnEnemyProjectileKillsThePlayerByElectrocutionOnlyOnThePlayersVehicle)
{
    const AttributePacket packet = Packet({});
    Car mine(packet, "mine", &log);
    Car other(packet, "other", &log);
    Fighter crate(packet, "crate", &log);
    Player player;
    const struct {
        const char *name;
        bool installed;
        IVehicle *driven;
        // driven and hit can point at the same Car yet hold different addresses, as IVehicle and
        // CDamageableObject are separate bases, so a match cannot be read from the raw addresses.
        CDamageableObject *hit;
        int cause;
    } cases[] = {
        {"no player", false, &mine, &mine, 7},
        {"the player's vehicle", true, &mine, &mine, DEATH_CAUSE_ELECTROCUTION},
        {"another vehicle", true, &mine, &other, 7},
        {"an object that is no vehicle", true, &mine, &crate, 7},
        {"a player on foot", true, nullptr, &crate, 7},
    };
    for (const auto &c : cases) {
        player.cause = 7;
        player.vehicle = c.driven;
        if (c.installed)
            IPlayerDamageLink::Install(&player);
        c.hit->ReceiveProjectileDamage(3, false, false);
        // Also runs for the case that installed nothing. The link has to be gone before the local
        // player is, since Install() was given its address.
        IPlayerDamageLink::Remove(&player);
        EXPECT_EQ(player.cause, c.cause) << c.name;
        // The enemy projectile sets the cause without taking health, on the player's vehicle too.
        EXPECT_EQ(c.hit->GetHealth(), 10u) << c.name;
    }
    EXPECT_EQ(IPlayerDamageLink::Get(), nullptr);

    // An object that refuses projectile damage says nothing about the player's death.
    mine.CDamageableObject::HandleAttributes(Packet({.acceptsProjectile = 0}));
    // The cause is still 7 here, because the last case of the table leaves it untouched.
    player.vehicle = &mine;
    IPlayerDamageLink::Install(&player);
    mine.ReceiveProjectileDamage(3, false, false);
    IPlayerDamageLink::Remove(&player);
    EXPECT_EQ(player.cause, 7);
}

TEST_F(DamageTest, ScriptsReadAndResetTheHealth)
{
    ScriptMemoryLimit memory;
    scr_State *const L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
    auto crate = Make({.health = 12});
    crate->ReceiveDamage(5, false, false);
    CScriptBinder::GetInstance()->SetGlobal(crate.get(), "CDamageableObject*", "crate");
    const auto eval = [&](const std::string &expression) { return test_support::EvalScriptExpression(L, expression); };
    EXPECT_EQ(eval("crate:GetHealth()"), "7");
    EXPECT_EQ(eval("crate:GetMaxHealth()"), "12");
    // The evaluator takes an expression, so the method call sits in a function called on the spot,
    // whose 1 shows that it ran to its end.
    EXPECT_EQ(eval("(function() crate:ResetHealth() return 1 end)()"), "1");
    EXPECT_EQ(crate->GetHealth(), 12u);
    EXPECT_EQ(eval("crate:GetHealth()"), "12");
    // Called on something that is not a damageable object: a script error, not a crash.
    EXPECT_NE(eval("crate.GetHealth({})").find("has no health"), std::string::npos);
    // The global outlives the object. A call through it must end in the same script error as a
    // wrong argument, which the evaluator hands back as text.
    crate.reset();
    EXPECT_NE(eval("crate:GetHealth()").find("has no health"), std::string::npos);
    ScriptCloseGameState(L);
}

}  // namespace
}  // namespace objects_test
