// The ambient audio entity and the global mixer.
#include "audio_fixture.h"

#include "audio/audio_entity.h"

#include <new>
#include <set>
#include <sys/mman.h>
#include <unistd.h>

namespace audio_test {
namespace {

// The wave is added after the base set-up and before any entity is made, because an entity looks
// its sound up by name and gets wave index -1 when there is none.
class AudioEntityTest : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        AddWave("wind", true);
    }

    // Builds an entity through the same attribute packet path that its class reads. The axes are
    // those of the identity, so only the position matters. Interval and spread are in seconds,
    // while GetDelay() answers in milliseconds: an interval of 2 with no spread is a delay of
    // 2000.
    CAudioEntity *MakeEntity(float interval, float spread, RwV3d position = {10, 0, 0})
    {
        RwMatrix transform{};
        transform.right = {1, 0, 0};
        transform.up = {0, 1, 0};
        transform.at = {0, 0, 1};
        transform.pos = position;
        return Make<CAudioEntity>("ambience", [&](AttributePacketWriter &writer) {
            writer.Section(RWS::CSystemCommands::TypeName());
            writer.CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, transform);
            writer.Section(CAudioEntity::TypeName());
            writer.CommandFloats(CAudioEntity::kCmdInterval, &interval, 1);
            writer.CommandFloats(CAudioEntity::kCmdSpread, &spread, 1);
            writer.CommandString(CAudioEntity::kCmdSound, "wind");
        });
    }

    void Listener(RwV3d position) { m_system->SetListener(position, RwV3d{0, 0, -1}, RwV3d{0, 1, 0}); }
};

TEST_F(AudioEntityTest, BeforeTheListenerIsSetNoEntityPlays)
{
    // The entity stands at the origin, so a listener wrongly taken to be there before it is set
    // would be in range and the sound would start.
    CAudioEntity *const entity = MakeEntity(0, 0, {0, 0, 0});
    Tick(5);
    EXPECT_FALSE(entity->GetChannel().IsPlaying());
}

TEST_F(AudioEntityTest, TheRangeEndsAtSeventyFiveUnits)
{
    struct Case {
        float distance;
        bool plays;
    };
    // The limit itself still counts as in range. The entity is at x = 10, so the listener goes to
    // x = 85 for the case that plays and to x = 85.01 for the silent one.
    for (const Case c : {Case{75.0f, true}, Case{75.01f, false}}) {
        CAudioEntity *const entity = MakeEntity(0, 0);
        Listener(RwV3d{10 + c.distance, 0, 0});
        Tick();
        EXPECT_EQ(entity->GetChannel().IsPlaying(), c.plays) << c.distance;
        Destroy(entity);
    }
}

TEST_F(AudioEntityTest, WithIntervalZeroTheSoundStartsOnTheFirstTickInRangeAtItsPlace)
{
    // The spread of 5 is limited to the interval of 0, so the delay is exactly zero and not a
    // value of up to five seconds.
    CAudioEntity *const entity = MakeEntity(0, 5);
    EXPECT_EQ(entity->GetDelay(), 0.0f);
    Listener(RwV3d{0, 0, 0.5f});
    Tick();
    ASSERT_TRUE(entity->GetChannel().IsPlaying());
    // The channel's far distance of 10000 lies well past the 75 units at which the entity falls
    // silent, so that limit comes from the entity and not from this setting.
    EXPECT_EQ(Log().Named("Channel::set3DMinMaxDistance")[0].values, (std::vector<double>{20, 10000}));
    EXPECT_EQ(Log().Named("Channel::set3DAttributes")[0].values, (std::vector<double>{10, 0, 0}));
    EXPECT_EQ(Log().Named("Channel::setMode")[0].values[0], double(snd::MODE_3D_WORLDRELATIVE));
}

TEST_F(AudioEntityTest, TheSoundStopsWhenTheListenerLeavesAndStartsWhenItReturns)
{
    CAudioEntity *const entity = MakeEntity(0, 0);
    Listener(RwV3d{1, 0, 0});
    Tick();
    ASSERT_TRUE(entity->GetChannel().IsPlaying());
    // The entity is at x = 10, so this is 190 units away, against 9 units for the other two
    // places. With interval zero there is no wait on the return either.
    Listener(RwV3d{200, 0, 0});
    Tick();
    EXPECT_FALSE(entity->GetChannel().IsPlaying());
    Listener(RwV3d{1, 0, 0});
    Tick();
    EXPECT_TRUE(entity->GetChannel().IsPlaying());
}

TEST_F(AudioEntityTest, TheDelayLiesWithinTheSpreadAroundTheInterval)
{
    // The delay may differ from one entity to the next, so twenty are made and each is held to the
    // bounds: 2 s less or plus 0.5 s is 1500 to 2500 ms.
    for (int i = 0; i < 20; ++i) {
        CAudioEntity *const entity = MakeEntity(2.0f, 0.5f);
        EXPECT_GE(entity->GetDelay(), 1500.0f);
        EXPECT_LE(entity->GetDelay(), 2500.0f);
        Destroy(entity);
    }
}

TEST_F(AudioEntityTest, ASpreadLargerThanTheIntervalIsLimitedToIt)
{
    // The spread of 50 s is cut to the interval of 1 s, which gives 0 to 2000 ms. Uncut, the lower
    // end would be 49 seconds below zero.
    for (int i = 0; i < 20; ++i) {
        CAudioEntity *const entity = MakeEntity(1.0f, 50.0f);
        EXPECT_GE(entity->GetDelay(), 0.0f);
        EXPECT_LE(entity->GetDelay(), 2000.0f);
        Destroy(entity);
    }
}

TEST_F(AudioEntityTest, TheFirstStartWaitsForTheDelayInTicksOfTwentyMilliseconds)
{
    CAudioEntity *const entity = MakeEntity(1.0f, 0.0f);
    ASSERT_EQ(entity->GetDelay(), 1000.0f);
    Listener(RwV3d{1, 0, 0});
    // Fifty ticks of 20 ms make exactly 1000 ms, and the entity is still silent then; the sound
    // starts on the tick after, the fifty-first.
    Tick(50);
    EXPECT_FALSE(entity->GetChannel().IsPlaying());
    Tick();
    EXPECT_TRUE(entity->GetChannel().IsPlaying());
}

TEST_F(AudioEntityTest, AnUnknownSoundLeavesTheEntitySilent)
{
    CAudioEntity *const entity = Make<CAudioEntity>("ghost", [](AttributePacketWriter &writer) {
        writer.Section(CAudioEntity::TypeName());
        writer.CommandString(CAudioEntity::kCmdSound, "nothing");
    });
    EXPECT_EQ(entity->GetWaveIndex(), -1);
    Listener(RwV3d{1, 0, 0});
    // These ticks are 40 seconds with the listener set, so a late start would show as well as an
    // immediate one.
    Tick(2000);
    EXPECT_EQ(Log().Count("System::playSound"), 0u);
}

// Memory for one object at an address whose low 32 bits equal those of `twin`, 4 GiB (or a
// multiple) away from it; null when no such place is free.
class LowBitsTwin {
public:
    // Tries eight distances, the nearest first, and keeps the first mapping that lands exactly
    // where it was asked for. If none does, Place() stays null and the caller has to check it.
    LowBitsTwin(const void *twin, size_t size)
    {
        const uintptr_t target = reinterpret_cast<uintptr_t>(twin);
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t offset = target % page;
        // Mappings begin on a page, so the object's offset in its page is added before rounding
        // up. With pages of 4096, an offset of 3840 and a size of 400, the object crosses a
        // boundary and 8192 bytes are mapped.
        m_size = (offset + size + page - 1) / page * page;
        for (const int64_t step : {1, -1, 2, -2, 3, -3, 4, -4}) {
            // A negative step wraps in unsigned arithmetic, so adding it moves the base down: step
            // -1 gives 4 GiB below the twin's page.
            const uintptr_t base = target - offset + uintptr_t(step) * (uintptr_t(1) << 32);
            // The flag makes the call fail where something is already mapped; plain MAP_FIXED
            // would replace memory the process is using.
            void *const mapped = mmap(reinterpret_cast<void *>(base), m_size, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (mapped == MAP_FAILED)
                continue;
            // A kernel that does not know the flag treats the address as a hint and may map
            // elsewhere. Such a mapping is given back and the next distance is tried.
            if (mapped == reinterpret_cast<void *>(base)) {
                m_base = mapped;
                m_place = static_cast<char *>(mapped) + offset;
                return;
            }
            munmap(mapped, m_size);
        }
    }
    // Only the memory is given back here. An object built in it must have been destroyed by its
    // user before this runs.
    ~LowBitsTwin()
    {
        if (m_base)
            munmap(m_base, m_size);
    }
    // A copy would unmap the same pages a second time.
    LowBitsTwin(const LowBitsTwin &) = delete;
    LowBitsTwin &operator=(const LowBitsTwin &) = delete;
    void *Place() const { return m_place; }

private:
    // The start of the mapping is kept apart from the object's place, because munmap needs the
    // page address and the whole rounded size.
    void *m_base = nullptr;
    void *m_place = nullptr;
    size_t m_size = 0;
};

// Owner ids are not addresses cut to 32 bits: an entity that lies 4 GiB from the audio system
// stops only what it played itself, not the named sound the system plays.
TEST_F(AudioEntityTest, AnEntityWhoseAddressSharesTheSystemsLowBitsLeavesTheSystemsSoundPlaying)
{
    AddWave("bang", true);
    MakeObject("bang", {"bang"});
    m_system->PlayNamedObject("bang");
    int playing = 0;
    System()->getChannelsPlaying(&playing);
    ASSERT_EQ(playing, 1);

    // Declared before the entity is built, so the memory outlasts it.
    const LowBitsTwin room(m_system, sizeof(CAudioEntity));
    if (!room.Place())
        GTEST_SKIP() << "no free address 4 GiB from the audio system";
    // The packet's bytes are kept in the fixture's list, since the packet opened below reads from
    // them.
    m_packets.push_back(Packet(CAudioEntity::TypeName(), "neighbour", [](AttributePacketWriter &writer) {
        writer.Section(CAudioEntity::TypeName());
        writer.CommandString(CAudioEntity::kCmdSound, "bang");
    }));
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(m_packets.back().data(), m_packets.back().size(), packet));
    // The entity is built in the mapped memory, so it must be ended by an explicit destructor call
    // and never by delete.
    auto *const entity = ::new (room.Place()) CAudioEntity(packet);
    entity->HandleAttributes(packet);
    // The entity has not been ticked and has played nothing, so its end must stop no channel. An
    // owner id made from the low 32 bits of its address would match the system's and stop its
    // sound.
    entity->~CAudioEntity();
    System()->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(Log().Count("Channel::stop"), 0u);
}

TEST(AudioOwnerIds, EveryIdIsNewAndNoneIsZero)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t id = NewAudioOwnerId();
        EXPECT_NE(id, 0u);
        // The insertion reports false for an id already in the set, so this fails on the first
        // repeat.
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
}

class GlobalMixerTest : public AudioFixture {};

TEST_F(GlobalMixerTest, PlacingAMixerResetsTheGainsBeforeItsAttributesApplyItsOwn)
{
    // Gains other than 1 make the reset visible: groups 0 and 2 must return to 1, while group 1
    // takes the 0.6 from the packet. A reset after the attributes would leave group 1 at 1.
    for (int group = 0; group < 3; ++group)
        m_system->SetGroupGain(group, 0.2f);
    const float music = 0.6f, doppler = 2.0f;
    auto *const mixer = Make<RWS::Audio::AudioGlobalMixer>("mix", [&](AttributePacketWriter &writer) {
        writer.Section(RWS::Audio::AudioGlobalMixer::TypeName());
        writer.CommandFloats(RWS::Audio::AudioGlobalMixer::kCmdMusicGain, &music, 1);
        writer.CommandFloats(RWS::Audio::AudioGlobalMixer::kCmdDopplerScale, &doppler, 1);
    });
    EXPECT_EQ(m_system->GetGroupGain(0), 1.0f);
    EXPECT_EQ(m_system->GetGroupGain(1), 0.6f);
    EXPECT_EQ(m_system->GetGroupGain(2), 1.0f);
    const std::vector<snd::SoundCall> settings = Log().Named("System::set3DSettings");
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[1].values, (std::vector<double>{2, 1, 1}));
    EXPECT_EQ(mixer->GetDopplerScale(), 2.0f);
}

TEST_F(GlobalMixerTest, ItsTickMessagesDriveTheAudioSystemUpdate)
{
    // The messages must be registered before the mixer is made, so that it can receive the tick
    // sent below.
    CLogicManager::RegisterMessages();
    AddWave("blip", false, 100);
    CAudioObject *const object = MakeObject("blip", {"blip"});
    object->Play(1, nullptr);
    std::vector<float> out(4096 * 2);
    // Moves the mix on by 4096 frames, two floats each, which runs the short blip out. Its
    // instance stays counted until an update of the audio system collects it.
    System()->RenderLoopback(out.data(), 4096);
    System()->update();
    SendMsgIfLinked(iMsgRunningTick);
    EXPECT_EQ(object->GetInstanceCount(), 1u);  // no mixer: nothing updates the objects
    Make<RWS::Audio::AudioGlobalMixer>("mix", [](AttributePacketWriter &) {});
    SendMsgIfLinked(iMsgRunningTick);
    EXPECT_EQ(object->GetInstanceCount(), 0u);
    // The mixer listens to the tick message, so it is destroyed while the messages are still
    // registered.
    m_entities.clear();
    CLogicManager::UnRegisterMessages();
}

}  // namespace
}  // namespace audio_test
