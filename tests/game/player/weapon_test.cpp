// Weapons: the machine gun fires once per interval while the action is held, the launcher once
// per press; an empty pool costs nothing; the current weapon reads 3 once it is empty; the pads'
// settings select and load a weapon, and the board carries the collection.
#include "weapon_fixture.h"

#include "game/player/pads.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using weapon_test::Owner;
using weapon_test::WeaponTest;

WeaponSettings Settings(int32_t index, uint32_t interval, int32_t ammo)
{
    WeaponSettings s;
    s.index = index;
    s.blastRadius = 10.0f;
    s.damage = 3;
    s.life = 1500;
    s.fireInterval = interval;
    s.speed = 60.0f;
    s.turnRate = 5.0f;
    s.steerTime = 500;
    s.ammo = ammo;
    return s;
}

class WeaponsTest : public WeaponTest {
protected:
    void Pool(const char *className, const char *name, int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_NE(Pooled<CProjectile>(className, name), nullptr);
    }
    int Active(const char *name)
    {
        int n = 0;
        for (RWS::CAttributeHandler *h = EntityRegistry::FindByName(name); h; h = h->GetNextWithSameName())
            if (auto *const p = dynamic_cast<CProjectile *>(h); p && p->IsActive())
                ++n;
        return n;
    }
    // One tick with the weapon action held or not: the clock moves and the collection reads it.
    void Hold(CWeaponCollection &weapons, bool down)
    {
        input->UpdateAction(CWeaponBase::kFireAction, down);
        CGameClocks::AdvanceGameClock();
        weapons.FireIfPressed(focus);
    }
    Owner owner;
};

TEST_F(WeaponsTest, TheMachineGunFiresEachIntervalWhileHeldUntilItIsEmpty)
{
    Pool("CBullet", "Bullet", 8);
    CPlayer *const rider = Make<CPlayer>("CPlayer", "Player", {0, 0, 0});
    ASSERT_NE(rider, nullptr);
    CWeaponCollection weapons(&owner);
    weapons.SelectWeapon(Settings(CWeaponBase::KIND_MACHINEGUN, 100, 3));
    EXPECT_EQ(weapons.GetCurrentWeapon(), 0);
    AdvanceMs(200);
    int shots[12];
    for (int &s : shots) {
        Hold(weapons, true);
        s = Active("Bullet");
        if (&s == &shots[0]) {
            EXPECT_EQ(rider->GetLastHookline(), 10);  // the rider comments on the shot
        }
    }
    // A shot on the first held tick, then one every 100 ms (five ticks) until the three are spent.
    const int expected[12] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(shots[i], expected[i]) << "tick " << i;
    EXPECT_EQ(goal->GetShots(), 3u);
    EXPECT_EQ(weapons.GetCurrentAmmo(), 0);
    // Empty: the index stays, the collection reports none, and the rider says so each tick.
    EXPECT_EQ(weapons.GetCurrentIndex(), 0);
    EXPECT_EQ(weapons.GetCurrentWeapon(), 3);
    Hold(weapons, true);
    EXPECT_EQ(rider->GetLastHookline(), 8);  // out of ammunition
    EXPECT_EQ(Active("Bullet"), 3);
    CBullet *const bullet = dynamic_cast<CBullet *>(EntityRegistry::FindByName("Bullet"));
    ASSERT_NE(bullet, nullptr);
    EXPECT_TRUE(bullet->IsFromPlayer());
    EXPECT_EQ(bullet->GetCollisionLayer(), 5u);
    EXPECT_EQ(bullet->GetDamage(), 3);
    EXPECT_EQ(bullet->GetLife(), 1500u);
    pkVector4 v;
    bullet->GetBody()->GetLinearVelocity(v);
    EXPECT_FLOAT_EQ(v.z, 60.0f);  // along the owner's "at" at the weapon's speed
}

TEST_F(WeaponsTest, TheLauncherFiresOncePerPress)
{
    Pool("CMissile", "Missile", 4);
    CWeaponCollection weapons(&owner);
    weapons.SelectWeapon(Settings(CWeaponBase::KIND_MISSILE, 0, 5));
    AdvanceMs(100);
    const bool down[8] = {true, true, true, false, true, true, false, false};
    const int expected[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    for (int i = 0; i < 8; ++i) {
        Hold(weapons, down[i]);
        EXPECT_EQ(Active("Missile"), expected[i]) << "tick " << i;
    }
    EXPECT_EQ(weapons.GetCurrentAmmo(), 3);
}

TEST_F(WeaponsTest, AnEmptyPoolPlaysNoSoundFiresNothingAndSpendsNothing)
{
    struct Case {
        int32_t kind;
        const char *className;
        const char *pool;
    };
    const Case cases[] = {
        {CWeaponBase::KIND_MACHINEGUN, "CBullet", "Bullet"},
        {CWeaponBase::KIND_MISSILE, "CMissile", "Missile"},
        {CWeaponBase::KIND_SMARTBOMB, "CSmartBomb", "SmartBomb"},
    };
    for (const Case &c : cases) {
        Pool(c.className, c.pool, 1);
        CWeaponCollection weapons(&owner);
        weapons.SelectWeapon(Settings(c.kind, 0, 4));
        AdvanceMs(100);
        CWeaponProjectile *const weapon = weapons.GetWeapon(c.kind);
        const size_t plays = Plays();
        const uint32_t shots = goal->GetShots();
        weapon->Fire(&owner);
        EXPECT_EQ(Active(c.pool), 1) << c.pool;
        EXPECT_EQ(weapon->GetAmmo(), 3) << c.pool;
        EXPECT_GE(Plays(), plays + 1) << c.pool;  // the fire sound (the missile's flight too)
        EXPECT_EQ(goal->GetShots(), shots + 1) << c.pool;
        // The pool's one projectile is in flight: the next shot finds none.
        CGameClocks::AdvanceGameClock();
        const size_t playsBefore = Plays();
        weapon->Fire(&owner);
        EXPECT_EQ(Plays(), playsBefore) << c.pool;
        EXPECT_EQ(weapon->GetAmmo(), 3) << c.pool;
        EXPECT_EQ(goal->GetShots(), shots + 1) << c.pool;
        EXPECT_EQ(Active(c.pool), 1) << c.pool;
    }
}

TEST_F(WeaponsTest, AStandingOwnerThrowsTheBombWithItsForwardAxisAsCarrierVelocity)
{
    Pool("CSmartBomb", "SmartBomb", 1);
    CWeaponCollection weapons(&owner);
    weapons.SelectWeapon(Settings(CWeaponBase::KIND_SMARTBOMB, 0, 1));
    AdvanceMs(100);
    weapons.GetWeapon(CWeaponBase::KIND_SMARTBOMB)->Fire(&owner);
    auto *const bomb = dynamic_cast<CSmartBomb *>(EntityRegistry::FindByName("SmartBomb"));
    ASSERT_NE(bomb, nullptr);
    ASSERT_TRUE(bomb->IsActive());
    // (0, 0.1, 1) normalised times 60, plus the "at" axis (0, 0, 1).
    const float n = 1.0f / std::sqrt(1.01f);
    EXPECT_NEAR(bomb->GetVelocity().y, 6.0f * n, 1e-4f);
    EXPECT_NEAR(bomb->GetVelocity().z, 60.0f * n + 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(bomb->GetBlastRadius(), 10.0f);
    const pkVector4 *const p = bomb->GetBody()->GetPosition();
    EXPECT_NEAR(p->y, 1.5f, 1e-4f);  // half a unit up and ahead of the owner
    EXPECT_NEAR(p->z, 0.5f, 1e-4f);
    EXPECT_EQ(weapons.GetCurrentWeapon(), 3);  // its one bomb thrown
}

TEST_F(WeaponsTest, SelectingAWeaponKeepsTheOthersAmmunition)
{
    CWeaponCollection weapons(&owner);
    EXPECT_EQ(weapons.GetCurrentWeapon(), 3);
    EXPECT_EQ(weapons.GetCurrentAmmo(), 0);
    weapons.SelectWeapon(Settings(CWeaponBase::KIND_MACHINEGUN, 50, 30));
    weapons.SelectWeapon(Settings(CWeaponBase::KIND_SMARTBOMB, 0, 2));
    EXPECT_EQ(weapons.GetCurrentWeapon(), 2);
    EXPECT_EQ(weapons.GetCurrentAmmo(), 2);
    weapons.SetCurrentWeapon(0);
    EXPECT_EQ(weapons.GetCurrentWeapon(), 0);
    EXPECT_EQ(weapons.GetCurrentAmmo(), 30);
    weapons.SetCurrentWeapon(7);  // no such weapon: none
    EXPECT_EQ(weapons.GetCurrentWeapon(), 3);
    EXPECT_EQ(weapons.GetCurrentAmmo(), 0);
}

TEST_F(WeaponsTest, APadsWordsBecomeTheWeaponsSettings)
{
    uint32_t words[10] = {1, 0, 7, 2500, 300, 0, 2000, 0, 800, 12};
    const float radius = 12.5f, speed = 45.0f, turn = 3.0f;
    std::memcpy(&words[1], &radius, 4);
    std::memcpy(&words[5], &speed, 4);
    std::memcpy(&words[7], &turn, 4);
    const WeaponSettings s = WeaponSettings::FromWords(words);
    EXPECT_EQ(s.index, 1);
    EXPECT_FLOAT_EQ(s.blastRadius, 12.5f);
    EXPECT_EQ(s.damage, 7);
    EXPECT_EQ(s.life, 2500u);
    EXPECT_EQ(s.fireInterval, 300u);
    EXPECT_FLOAT_EQ(s.speed, 45.0f);
    EXPECT_EQ(s.mountBone, 2000);
    EXPECT_FLOAT_EQ(s.turnRate, 3.0f);
    EXPECT_EQ(s.steerTime, 800u);
    EXPECT_EQ(s.ammo, 12);
    const uint32_t nan = 0x7FC00000u;  // a number that is none is taken as 0
    words[5] = nan;
    EXPECT_FLOAT_EQ(WeaponSettings::FromWords(words).speed, 0.0f);
}

TEST_F(WeaponsTest, AWeaponPadInAnySensorStateSelectsAndLoadsTheBoardsWeapon)
{
    CBoostBoard *const board = Pooled<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, 0});
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->GetActiveWeapon(), 3);
    EXPECT_EQ(board->GetActiveWeaponAmmoAmount(), 0);
    const float speed = 60.0f;
    CPad *const pad = Make<CPad>("CMachineGunPad", "Guns", {0, 0, 0}, [&](AttributePacketWriter &w) {
        w.Section("CPad")
            .CommandUInt32(CPad::kCmdAmmunition, 25)
            .CommandUInt32(CPad::kCmdDamage, 2)
            .CommandFloats(CPad::kCmdSpeed, &speed, 1);
    });
    ASSERT_NE(pad, nullptr);
    for (int32_t state : {CBoostBoard::SENSOR_SPEED, CBoostBoard::SENSOR_SHIELD, CBoostBoard::SENSOR_JUMP}) {
        board->SelectSensorState(state);
        // The handler's order: the effect first, then the pad's begin hands over the settings.
        board->ReceivePadEffect(pad->GetPadEffect(board));
        pad->OnCollision(board);
        EXPECT_EQ(board->GetActiveWeapon(), 0) << state;
        EXPECT_EQ(board->GetActiveWeaponAmmoAmount(), 25) << state;
        EXPECT_FLOAT_EQ(board->GetWeapons()->GetWeapon(0)->GetSettings().speed, 60.0f);
        EXPECT_EQ(board->GetWeapons()->GetWeapon(0)->GetSettings().damage, 2);
    }
    // Only the player's touch hands the settings over.
    weapon_test::Target other(17);
    board->GetWeapons()->GetWeapon(0)->SetAmmo(1);
    pad->OnCollision(&other);
    EXPECT_EQ(board->GetActiveWeaponAmmoAmount(), 1);
}


// A level stream's weapon pad whose values are of no use as they stand still hands the board
// weapons that fly finite shots: a speed or turn rate that is no number reads 0, a number of
// seconds (life, interval, steer time) that is no number keeps the value the pad had and a
// negative one reads 0, a missile without a steer time flies at full speed at once, a bomb without a blast radius still blasts a small sphere,
// and a weapon index outside the three selects nothing and leaves every weapon as it was.
TEST_F(WeaponsTest, UnusableWeaponPadValuesStillGiveSafeWeapons)
{
    CBoostBoard *const board = Pooled<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 1, 0});
    ASSERT_NE(board, nullptr);
    CWeaponCollection *const weapons = board->GetWeapons();
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    constexpr uint32_t kNan = 0x7FC00000u, kInfinity = 0x7F800000u;
    constexpr int32_t kPadsOwn = 100;  // the pad hands over its own weapon index
    enum Expect { FiniteBullet, FiniteMissile, FullSpeedMissile, SmallestBlast, NothingSelected, SecondsKept, NoSeconds };
    struct Row {
        const char *what;
        const char *padClass;
        uint32_t command;  // the pad command the stream gives, after the pad's usual values
        uint32_t word;
        int32_t index;
        Expect expect;
    };
    const Row rows[] = {
        {"speed no number", "CMachineGunPad", CPad::kCmdSpeed, kNan, kPadsOwn, FiniteBullet},
        {"infinite speed", "CMachineGunPad", CPad::kCmdSpeed, kInfinity, kPadsOwn, FiniteBullet},
        {"missile speed no number", "CMissilePad", CPad::kCmdSpeed, kNan, kPadsOwn, FiniteMissile},
        {"turn rate no number", "CMissilePad", CPad::kCmdTurnRate, kNan, kPadsOwn, FiniteMissile},
        {"infinite turn rate", "CMissilePad", CPad::kCmdTurnRate, kInfinity, kPadsOwn, FiniteMissile},
        {"steer time 0", "CMissilePad", CPad::kCmdSteerTime, bits(0.0f), kPadsOwn, FullSpeedMissile},
        {"negative steer time", "CMissilePad", CPad::kCmdSteerTime, bits(-2.0f), kPadsOwn, FullSpeedMissile},
        {"steer time no number", "CMissilePad", CPad::kCmdSteerTime, kNan, kPadsOwn, SecondsKept},
        {"infinite steer time", "CMissilePad", CPad::kCmdSteerTime, kInfinity, kPadsOwn, SecondsKept},
        {"life no number", "CMachineGunPad", CPad::kCmdLife, kNan, kPadsOwn, SecondsKept},
        {"infinite life", "CMachineGunPad", CPad::kCmdLife, kInfinity, kPadsOwn, SecondsKept},
        {"negative life", "CMachineGunPad", CPad::kCmdLife, bits(-3.0f), kPadsOwn, NoSeconds},
        {"interval no number", "CMachineGunPad", CPad::kCmdInterval, kNan, kPadsOwn, SecondsKept},
        {"infinite interval", "CMachineGunPad", CPad::kCmdInterval, kInfinity, kPadsOwn, SecondsKept},
        {"negative interval", "CMachineGunPad", CPad::kCmdInterval, bits(-0.5f), kPadsOwn, NoSeconds},
        {"blast radius 0", "CSmartBombPad", CPad::kCmdBlastRadius, bits(0.0f), kPadsOwn, SmallestBlast},
        {"negative blast radius", "CSmartBombPad", CPad::kCmdBlastRadius, bits(-4.0f), kPadsOwn, SmallestBlast},
        {"blast radius no number", "CSmartBombPad", CPad::kCmdBlastRadius, kNan, kPadsOwn, SmallestBlast},
        {"index -1", "CMissilePad", CPad::kCmdAmmunition, 9, -1, NothingSelected},
        {"index 3", "CMissilePad", CPad::kCmdAmmunition, 9, 3, NothingSelected},
        {"index 7", "CMissilePad", CPad::kCmdAmmunition, 9, 7, NothingSelected},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "Pad" + std::to_string(++n);
        const float speed = 20.0f, turn = 5.0f, radius = 10.0f, life = 2.0f, interval = 0.05f, steer = 1.0f;
        CPad *const pad = Make<CPad>(row.padClass, name.c_str(), {0, 0, 0}, [&](AttributePacketWriter &w) {
            w.Section("CPad")
                .CommandUInt32(CPad::kCmdAmmunition, 5)
                .CommandUInt32(CPad::kCmdDamage, 2)
                .CommandFloats(CPad::kCmdLife, &life, 1)
                .CommandFloats(CPad::kCmdInterval, &interval, 1)
                .CommandFloats(CPad::kCmdSpeed, &speed, 1)
                .CommandFloats(CPad::kCmdTurnRate, &turn, 1)
                .CommandFloats(CPad::kCmdBlastRadius, &radius, 1)
                .CommandFloats(CPad::kCmdSteerTime, &steer, 1)
                .CommandUInt32(row.command, row.word);
        });
        ASSERT_NE(pad, nullptr);
        AdvanceMs(100);
        if (row.expect == NothingSelected) {
            // Every weapon loaded, the machine gun current; then the words with the bad index.
            for (int32_t kind = 0; kind < 3; ++kind) {
                uint32_t words[10];
                std::memcpy(words, pad->GetWeaponSettings(), sizeof words);
                words[0] = uint32_t(kind);
                words[9] = uint32_t(10 + kind);
                board->SetWeaponFromPad(words);
            }
            weapons->SetCurrentWeapon(0);
            uint32_t words[10];
            std::memcpy(words, pad->GetWeaponSettings(), sizeof words);
            words[0] = uint32_t(row.index);
            board->SetWeaponFromPad(words);
            EXPECT_EQ(weapons->GetCurrentWeapon(), 3);
            EXPECT_EQ(board->GetActiveWeapon(), 3);
            EXPECT_EQ(board->GetActiveWeaponAmmoAmount(), 0);
            for (int32_t kind = 0; kind < 3; ++kind)
                EXPECT_EQ(weapons->GetWeapon(kind)->GetAmmo(), 10 + kind) << kind;
            continue;
        }
        pad->OnCollision(board);  // the board's touch hands the pad's settings over
        const int32_t kind = weapons->GetCurrentIndex();
        ASSERT_EQ(board->GetActiveWeapon(), kind);
        CWeaponProjectile *const weapon = weapons->GetWeapon(kind);
        ASSERT_NE(weapon, nullptr);
        const WeaponSettings &s = weapon->GetSettings();
        EXPECT_TRUE(std::isfinite(s.speed) && std::isfinite(s.turnRate) && std::isfinite(s.blastRadius));
        CProjectile *shot = nullptr;
        if (kind == CWeaponBase::KIND_MACHINEGUN)
            shot = Pooled<CBullet>("CBullet", "Bullet");
        else if (kind == CWeaponBase::KIND_MISSILE)
            shot = Pooled<CMissile>("CMissile", "Missile");
        else
            shot = Pooled<CSmartBomb>("CSmartBomb", "SmartBomb");
        ASSERT_NE(shot, nullptr);
        weapon->Fire(&owner);
        ASSERT_TRUE(shot->IsActive());
        EXPECT_EQ(weapon->GetAmmo(), 4);
        pkVector4 v;
        switch (row.expect) {
        case FiniteBullet:
            EXPECT_FLOAT_EQ(s.speed, 0.0f);
            shot->GetBody()->GetLinearVelocity(v);
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            break;
        case FiniteMissile:
        case FullSpeedMissile: {
            auto *const missile = static_cast<CMissile *>(shot);
            for (int i = 0; i < 3; ++i) {
                CGameClocks::AdvanceGameClock();
                missile->Steer();
            }
            shot->GetBody()->GetLinearVelocity(v);
            ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
            if (row.expect == FullSpeedMissile) {
                EXPECT_EQ(missile->GetSteerTime(), 0u);
                // The launch velocity (the unit direction from a standing owner) plus all its speed.
                EXPECT_NEAR(v.Length3(), 1.0f + 20.0f, 1e-3f);
            }
            break;
        }
        case SmallestBlast: {
            auto *const bomb = static_cast<CSmartBomb *>(shot);
            bomb->Expire();
            ASSERT_NE(bomb->GetBlastSphere(), nullptr);
            const auto *const sphere = static_cast<const pkSphereShape *>(bomb->GetBlastSphere()->GetShape());
            EXPECT_FLOAT_EQ(sphere->GetRadius(), 0.01f);
            bomb->OnPrePhysicsStep();  // the blast's query runs on the small sphere
            EXPECT_TRUE(bomb->IsExploding());
            break;
        }
        case SecondsKept:
        case NoSeconds: {
            // The pad's usual values: a life of 2 s, an interval of 50 ms and a steer time of 1 s.
            const uint32_t kept = row.command == CPad::kCmdLife ? 2000u
                                  : row.command == CPad::kCmdInterval ? 50u
                                                                       : 1000u;
            const uint32_t read = row.command == CPad::kCmdLife       ? s.life
                                  : row.command == CPad::kCmdInterval ? s.fireInterval
                                                                       : s.steerTime;
            EXPECT_EQ(read, row.expect == SecondsKept ? kept : 0u);
            break;
        }
        case NothingSelected:
            break;
        }
    }
}

}  // namespace
