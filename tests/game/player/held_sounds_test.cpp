// The sounds of the board, the weapons and the projectiles are the level's audio objects found
// when each is made: the board's crash, the machine gun's fire, a bullet's hit and a missile's
// flight. One the level makes later is no sound of theirs; one the level's stream takes away
// before the use is not played, and nothing of it is touched.
#include "weapon_fixture.h"

#include "audio/duv_audio.h"
#include "host/sound/sound_encoder.h"
#include "physics/collision_filter.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace {

using weapon_test::WeaponTest;

// Something the board runs into, on a layer.
class WallForTheBoard : public ICollisionEventReceiver {
public:
    uint32_t GetCollisionLayer() override { return kLayerStaticWorld; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
};

class HeldSoundsTest : public WeaponTest {
protected:
    void SetUp() override
    {
        WeaponTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::vector<uint8_t> wave = snd::EncodeWave(snd::MakeTone(1250, 2205, 1, 22050), 1, 22050);
        ASSERT_GE(DUVAudio::GetExisting()->AddWave("CollideMetal", wave.data(), uint32_t(wave.size()), false), 0);
        MakeSound("CollideMetal", NextSoundId());
    }
    uint32_t NextSoundId() { return 0x780 + nextSound++; }
    // The level's audio object of the name taken away, as its stream deletes the entity.
    void DeleteSound(const std::string &name)
    {
        levelSounds.objects.erase(std::remove_if(levelSounds.objects.begin(), levelSounds.objects.end(),
                                    [&](const std::unique_ptr<CAudioObject> &s) { return s->GetInstanceName() == name; }),
                     levelSounds.objects.end());
        ASSERT_EQ(Sound(name.c_str()), nullptr);
    }
    uint32_t nextSound = 0;
};

TEST_F(HeldSoundsTest, EachUserPlaysTheSoundTheLevelHadWhenItWasMade)
{
    // Each user: the sound's name, and its making, which hands back the owner it plays the sound
    // for, its use and its end.
    struct Made {
        uint32_t owner;
        std::function<void()> use;
        std::function<void()> end;
    };
    struct User {
        const char *what;
        const char *sound;
        std::function<Made()> make;
    };
    const User users[] = {
        {"the board's crash into a wall", "CollideMetal",
         [this] {
             CBoostBoard *const board = Make<CBoostBoard>("CBoostBoard", "BoostBoard", {0, 5, 0});
             EXPECT_NE(board, nullptr);
             return Made{board->GetSoundOwner(),
                         [board] {
                             WallForTheBoard wall;
                             board->OnCollision(&wall);
                         },
                         [this, board] { Delete(board); }};
         }},
        {"the machine gun's fire", "FireMGun",
         [] {
             auto gun = std::make_shared<CWeaponMachineGun>();
             return Made{gun->GetSoundOwner(), [gun] { gun->PlayFireSound(); }, [] {}};
         }},
        {"a bullet's hit on the world", "WeaponRicochet",
         [this] {
             CBullet *const bullet = Pooled<CBullet>("CBullet", "Bullet");
             EXPECT_NE(bullet, nullptr);
             BulletLaunch record;
             record.fromPlayer = true;
             record.position = {0, 1, 0};
             record.velocity = {0, 0, 50};
             record.layer = 5;
             record.life = 2000;
             bullet->Launch(record);
             return Made{bullet->GetSoundOwner(), [bullet] { bullet->PlayHitEffect(kLayerStaticWorld); },
                         [this, bullet] { Delete(bullet); }};
         }},
        {"a missile's flight", "WeaponMissileFly",
         [this] {
             CMissile *const missile = Pooled<CMissile>("CMissile", "Missile");
             EXPECT_NE(missile, nullptr);
             return Made{missile->GetSoundOwner(),
                         [missile] {
                             MissileLaunch record;
                             record.fromPlayer = true;
                             record.position = {0, 1, 0};
                             record.launchVelocity = {0, 0, 20};
                             record.speed = 20.0f;
                             record.life = 2000;
                             missile->Launch(record, false);
                         },
                         [this, missile] { Delete(missile); }};
         }},
    };
    enum When { Before, After, BeforeButDeleted };
    const struct {
        const char *what;
        When when;
        bool played;
    } cases[] = {
        {"made before the user", Before, true},
        {"made after the user", After, false},
        {"made before the user, taken away before the use", BeforeButDeleted, false},
    };
    for (const User &user : users) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(user.what) + ", " + c.what);
            if (c.when == After)
                DeleteSound(user.sound);
            const Made made = user.make();
            if (c.when == After)
                MakeSound(user.sound, NextSoundId());
            if (c.when == BeforeButDeleted)
                DeleteSound(user.sound);
            const size_t before = Plays();
            made.use();
            // The audio object the level has now plays it for the user only when it was found.
            const CAudioObject *const now = Sound(user.sound);
            EXPECT_EQ(now && now->GetInstance(made.owner), c.played);
            if (!c.played)
                EXPECT_EQ(Plays(), before);
            made.end();
            if (!Sound(user.sound))
                MakeSound(user.sound, NextSoundId());
        }
    }
}

}  // namespace
