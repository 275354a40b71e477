// The second front end: categories, banks and their queue, the request state machine, the
// update's pace and the claim that keeps two threads out of it at once.
#include "audio_fixture.h"

#include "audio/audio_facade.h"
#include "host/os/clock.h"

#include <thread>

namespace audio_test {
namespace {

class AudioFacadeTest : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        m_previousClock = OsSetClockSource(&m_clock);
        m_facade = CAudioFacade::Create();
        ASSERT_TRUE(m_facade->IsEnabled());
    }

    void TearDown() override
    {
        CAudioFacade::DestroyInstance();
        OsSetClockSource(m_previousClock);
        AudioFixture::TearDown();
    }

    // Updates with the clock moved on past the facade's pace.
    void Update(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_clock.AdvanceMilliseconds(20);
            m_facade->Update();
        }
    }

    snd::SoundCallLog &FacadeLog() { return m_facade->GetSystem()->GetCallLog(); }

    OsManualClock m_clock;
    OsClockSource *m_previousClock = nullptr;
    CAudioFacade *m_facade = nullptr;
};

TEST_F(AudioFacadeTest, CategoryVolumes)
{
    m_facade->SetCategoryVolume(0, 0.5f);
    m_facade->SetCategoryVolume(2, 0.25f);
    struct Case {
        int category;
        float volume;
    };
    for (const Case c : {Case{0, 1.0f}, Case{1, 0.5f}, Case{2, 1.0f}, Case{3, 0.25f}, Case{4, -1.0f}, Case{-1, -1.0f}})
        EXPECT_EQ(m_facade->GetCategoryVolume(c.category), c.volume) << c.category;
}

TEST_F(AudioFacadeTest, TheUpdateRunsAtMostOncePerFifteenMilliseconds)
{
    FacadeLog().Clear();
    m_facade->Update();
    m_clock.AdvanceMilliseconds(14);
    m_facade->Update();
    EXPECT_EQ(FacadeLog().Count("System::update"), 1u);
    m_clock.AdvanceMilliseconds(1);
    m_facade->Update();
    EXPECT_EQ(FacadeLog().Count("System::update"), 2u);
}

TEST_F(AudioFacadeTest, AQueuedBankSoundStartsOnTheUpdateAtItsCategoryVolume)
{
    const std::vector<uint8_t> wave = ToneWave(4000);
    ASSERT_TRUE(m_facade->AddBankSound("fx", 7, wave.data(), uint32_t(wave.size()), false));
    EXPECT_TRUE(m_facade->HasBankSound("fx", 7));
    m_facade->SetCategoryVolume(0, 0.5f);
    m_facade->QueueBankSound("fx", 7, 1, 0.8f);
    m_facade->QueueBankSound("fx", 99, 1, 0.8f);  // no such sound: nothing starts
    FacadeLog().Clear();
    Update();
    EXPECT_EQ(m_facade->GetPlayingQueueCount(), 1);
    const std::vector<snd::SoundCall> volumes = FacadeLog().Named("Channel::setVolume");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_FLOAT_EQ(float(volumes[0].values[0]), 0.4f);
    m_facade->ReleaseBank("fx");
    EXPECT_FALSE(m_facade->HasBankSound("fx", 7));
    EXPECT_EQ(m_facade->GetPlayingQueueCount(), 0);
}

TEST_F(AudioFacadeTest, AStreamRequestOpensStartsPlaysAndIsDroppedWhenItEnds)
{
    WriteChainedOgg(m_scratch / "Music.ogg", {0.1});
    m_facade->RequestStream("music", "Music.ogg", 0, 1.0f, false);
    std::vector<int> states;
    for (int i = 0; i < 5; ++i) {
        Update();
        states.push_back(m_facade->GetRequestState("music"));
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4, 4}));
    EXPECT_EQ(FacadeLog().Named("System::createStream")[0].values[0], double(0x2010028 | snd::MODE_CREATESTREAM));
    std::vector<float> out(size_t(m_facade->GetSystem()->GetSampleRate()) / 4 * 2);
    m_facade->GetSystem()->RenderLoopback(out.data(), int(out.size() / 2));
    Update(3);
    EXPECT_EQ(m_facade->GetRequestState("music"), -1);
}

TEST_F(AudioFacadeTest, AStreamThatCannotBeOpenedIsDropped)
{
    m_facade->RequestStream("missing", "Missing.ogg", 0, 1.0f, false);
    Update(3);
    EXPECT_EQ(m_facade->GetRequestState("missing"), -1);
}

TEST_F(AudioFacadeTest, ASubSoundRequestWaitsForItsBankSoundAndAnEmptyBankIsDropped)
{
    m_facade->RequestSubSound("line", "speech", 1, 0, 0, 1.0f, false);
    m_facade->RequestSubSound("orphan", "", 1, 0, 0, 1.0f, false);
    Update(3);
    EXPECT_EQ(m_facade->GetRequestState("line"), CAudioFacade::StateWaiting);
    EXPECT_EQ(m_facade->GetRequestState("orphan"), -1);
    // A memory sound has no sub-sounds: the request ends without a start.
    const std::vector<uint8_t> wave = ToneWave(100);
    m_facade->AddBankSound("speech", 1, wave.data(), uint32_t(wave.size()), false);
    Update(4);
    EXPECT_EQ(m_facade->GetRequestState("line"), -1);
}

TEST_F(AudioFacadeTest, ChannelVolumeIsSentOnlyWhenItChangesByAHundredthOrMore)
{
    WriteChainedOgg(m_scratch / "Music.ogg", {1.0});
    m_facade->RequestStream("music", "Music.ogg", 0, 1.0f, true);
    Update(4);
    CAudioFacade::Channel *const channel = m_facade->GetRequestChannel("music");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->IsPaused());
    FacadeLog().Clear();
    channel->SetVolume(0.995f);
    channel->SetVolume(0.98f);
    channel->SetVolume(0.975f);
    EXPECT_EQ(FacadeLog().Count("Channel::setVolume"), 1u);
    EXPECT_FLOAT_EQ(channel->GetSentVolume(), 0.98f);
}

TEST_F(AudioFacadeTest, TwoThreadsNeverRunInsideAtOnce)
{
    const std::vector<uint8_t> wave = ToneWave(100);
    auto work = [&](int base) {
        for (int i = 0; i < 200; ++i) {
            m_facade->AddBankSound("bank" + std::to_string(base), uint32_t(i % 7), wave.data(), uint32_t(wave.size()),
                                   false);
            m_facade->QueueBankSound("bank" + std::to_string(base), uint32_t(i % 7), 0, 1.0f);
            m_facade->Update();
        }
    };
    std::thread other(work, 1);
    work(2);
    other.join();
    EXPECT_TRUE(m_facade->HasBankSound("bank1", 6));
    EXPECT_TRUE(m_facade->HasBankSound("bank2", 6));
}

class AudioFacadeDisabled : public AudioFixture {
protected:
    AudioFacadeDisabled() { m_sound = m_music = m_speak = false; }
};

TEST_F(AudioFacadeDisabled, NothingIsMadeAndEveryOperationDoesNothing)
{
    CAudioFacade *const facade = CAudioFacade::Create();
    EXPECT_FALSE(facade->IsEnabled());
    EXPECT_EQ(facade->GetSystem(), nullptr);
    const std::vector<uint8_t> wave = ToneWave(100);
    EXPECT_FALSE(facade->AddBankSound("fx", 1, wave.data(), uint32_t(wave.size()), false));
    facade->RequestStream("music", "Music.ogg", 0, 1.0f, false);
    facade->Update();
    EXPECT_EQ(facade->GetRequestState("music"), -1);
    CAudioFacade::DestroyInstance();
}

}  // namespace
}  // namespace audio_test
