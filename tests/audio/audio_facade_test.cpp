// The second front end: categories, banks and their queue, the request state machine, the
// update's pace and the claim that keeps two threads out of it at once.
#include "audio_fixture.h"

#include "audio/audio_facade.h"
#include "framework/levels/load_progress_stream.h"
#include "host/os/clock.h"
#include "tests/support/tone_amplitude.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace audio_test {
namespace {

// Puts a manual clock under the facade, so that the tests and not real time decide when an update
// is due. The clock goes in before the facade is created and comes out after the facade is
// destroyed, so the facade works on it for its whole life.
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
        // The facade goes first, while its clock and what the base fixture set up are still there.
        CAudioFacade::DestroyInstance();
        OsSetClockSource(m_previousClock);
        AudioFixture::TearDown();
    }

    // Updates with the clock moved on past the facade's pace.
    void Update(int count = 1)
    {
        // Each step of 20 ms is longer than the 15 ms pace, so no call is skipped and `count` is
        // the number of updates really run.
        for (int i = 0; i < count; ++i) {
            m_clock.AdvanceMilliseconds(20);
            m_facade->Update();
        }
    }

    snd::SoundCallLog &FacadeLog() { return m_facade->GetSystem()->GetCallLog(); }

    // The facade's mix over the next `seconds`: the strength of each of the tones, in order.
    std::vector<double> ToneLevels(double seconds, const std::vector<double> &tones)
    {
        // Rendering moves playback on by the same time, so calls one after the other hear
        // successive stretches of sound. With no tones asked for, the call only lets the time
        // pass.
        const int rate = m_facade->GetSystem()->GetSampleRate();
        const size_t frames = size_t(seconds * rate);
        std::vector<float> out(frames * 2);
        m_facade->GetSystem()->RenderLoopback(out.data(), int(frames));
        std::vector<double> levels;
        for (const double hertz : tones)
            levels.push_back(
                testing_support::ToneAmplitude([&](size_t i) { return double(out[i * 2]); }, frames, rate, hertz));
        // The strengths were measured on the first of each frame's two samples, so only one side
        // of the stereo mix is judged.
        return levels;
    }

    // A bank sound of two sounds: 400 Hz for half a second, then 500 Hz for a second.
    const std::vector<uint8_t> m_twoSounds = ChainedOgg({0.5, 1.0});

    OsManualClock m_clock;
    OsClockSource *m_previousClock = nullptr;
    CAudioFacade *m_facade = nullptr;
};

TEST_F(AudioFacadeTest, CategoryVolumes)
{
    // The setter counts from the first category volume and the getter is one higher: setting 0
    // shows at 1, and setting 2 shows at 3. Category 0 stays at full volume, and a number outside
    // 0 to 3 reads as -1.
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
    // The call at 14 ms is refused and does not restart the wait. One more millisecond makes 15
    // since the update that ran, and the next call gets through.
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
    // Index 0 of the setter is category 1, the one the sound is queued in, so the volume sent is
    // 0.8 * 0.5 = 0.4.
    m_facade->SetCategoryVolume(0, 0.5f);
    m_facade->QueueBankSound("fx", 7, 1, 0.8f);
    m_facade->QueueBankSound("fx", 99, 1, 0.8f);  // no such sound: nothing starts
    // Cleared just before the update, so the single volume call counted below belongs to the start
    // of the queued sound.
    FacadeLog().Clear();
    Update();
    EXPECT_EQ(m_facade->GetPlayingQueueCount(), 1);
    const std::vector<snd::SoundCall> volumes = FacadeLog().Named("Channel::setVolume");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_FLOAT_EQ(float(volumes[0].values[0]), 0.4f);
    // Releasing the bank also ends the queued sound that is playing from it, so the queue's count
    // drops to zero without another update.
    m_facade->ReleaseBank("fx");
    EXPECT_FALSE(m_facade->HasBankSound("fx", 7));
    EXPECT_EQ(m_facade->GetPlayingQueueCount(), 0);
}

TEST_F(AudioFacadeTest, AStreamRequestOpensStartsPlaysAndIsDroppedWhenItEnds)
{
    WriteChainedOgg(m_scratch / "Music.ogg", {0.1});
    m_facade->RequestStream("music", "Music.ogg", 0, 1.0f, false);
    std::vector<int> states;
    // A request moves on by at most one state per update and stays at 4 while it plays; the fifth
    // update shows that it rests there.
    for (int i = 0; i < 5; ++i) {
        Update();
        states.push_back(m_facade->GetRequestState("music"));
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4, 4}));
    EXPECT_EQ(FacadeLog().Named("System::createStream")[0].values[0], double(0x2010028 | snd::MODE_CREATESTREAM));
    // A quarter of a second of stereo samples, longer than the 0.1 s stream, so its channel is
    // over when the updates below look at it.
    std::vector<float> out(size_t(m_facade->GetSystem()->GetSampleRate()) / 4 * 2);
    m_facade->GetSystem()->RenderLoopback(out.data(), int(out.size() / 2));
    Update(3);
    EXPECT_EQ(m_facade->GetRequestState("music"), -1);
}

TEST_F(AudioFacadeTest, AStreamThatCannotBeOpenedIsDropped)
{
    m_facade->RequestStream("missing", "Missing.ogg", 0, 1.0f, false);
    Update(3);
    // A failed request reads the same as one that has ended: its name is forgotten and the state
    // is -1.
    EXPECT_EQ(m_facade->GetRequestState("missing"), -1);
}

TEST_F(AudioFacadeTest, ASubSoundRequestWaitsForItsBankSoundAndAnEmptyBankIsDropped)
{
    m_facade->RequestSubSound("line", "speech", 1, 0, 0, 1.0f, false);
    m_facade->RequestSubSound("orphan", "", 1, 0, 0, 1.0f, false);
    // More updates do not carry the request past waiting while its bank sound is absent; it
    // neither fails nor times out here.
    Update(3);
    EXPECT_EQ(m_facade->GetRequestState("line"), CAudioFacade::StateWaiting);
    EXPECT_EQ(m_facade->GetRequestState("orphan"), -1);
    // Its bank sound arrives: the request goes on and starts.
    m_facade->AddBankSound("speech", 1, m_twoSounds.data(), uint32_t(m_twoSounds.size()), false);
    // Four updates are what a request needs to get from waiting to playing once its sound is
    // there.
    Update(4);
    EXPECT_EQ(m_facade->GetRequestState("line"), CAudioFacade::StatePlaying);
}

TEST_F(AudioFacadeTest, ASubSoundRequestOfABankPlaysTheRequestedSubSoundAndEndsWithIt)
{
    ASSERT_TRUE(m_facade->AddBankSound("speech", 1, m_twoSounds.data(), uint32_t(m_twoSounds.size()), false));
    // Sub-sounds count from 0, so index 1 is the second sound, the 500 Hz one that lasts a second.
    m_facade->RequestSubSound("line", "speech", 1, 1, 0, 1.0f, false);
    std::vector<int> states;
    for (int i = 0; i < 4; ++i) {
        Update();
        states.push_back(m_facade->GetRequestState("line"));
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4}));
    const std::vector<snd::SoundCall> fetched = FacadeLog().Named("Sound::getSubSound");
    // The sub-sound is fetched once and kept for the start, not fetched again on each update.
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].values[0], 1.0);
    EXPECT_EQ(fetched[0].result, snd::OK);
    // The second sound is heard, not the first.
    const std::vector<double> heard = ToneLevels(0.25, {500, 400});
    // A strong 500 Hz and almost no 400 Hz prove which sound plays; the call log alone would show
    // only what was asked for.
    EXPECT_GT(heard[0], 0.1);
    EXPECT_LT(heard[1], 0.01);
    // Past its second the channel is over and the request with it.
    ToneLevels(0.8, {});
    // With the 0.25 s heard before, 1.05 s have been rendered, just past the sound's one second.
    // The updates then find the channel over and drop the request.
    Update(3);
    EXPECT_EQ(m_facade->GetRequestState("line"), -1);
}

TEST_F(AudioFacadeTest, ASubSoundTheBankSoundLacksEndsTheRequestWithoutAStart)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int subSound;
    };
    // The index must name a sub-sound that exists: a plain wave has none, so even 0 fails, and a
    // chain of two accepts only 0 and 1.
    const Case cases[] = {
        {"a wave holds one sound and no sub-sounds", ToneWave(100), 0},
        {"a chain of two has no third", m_twoSounds, 2},
        {"no index below the first", m_twoSounds, -1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(m_facade->AddBankSound("bank", 1, c.bytes.data(), uint32_t(c.bytes.size()), false)) << c.what;
        m_facade->RequestSubSound("line", "bank", 1, c.subSound, 0, 1.0f, false);
        FacadeLog().Clear();
        // Four updates would bring a good request to playing, so a start that wrongly happened
        // would be in the log by now.
        Update(4);
        EXPECT_EQ(m_facade->GetRequestState("line"), -1) << c.what;
        EXPECT_EQ(FacadeLog().Count("System::playSound"), 0u) << c.what;
        // The same bank name and id serve each case, so the bank is emptied before the next one.
        m_facade->ReleaseBank("bank");
    }
}

TEST_F(AudioFacadeTest, ReplacingABankSoundEndsTheRequestsOfItsSubSounds)
{
    ASSERT_TRUE(m_facade->AddBankSound("speech", 1, m_twoSounds.data(), uint32_t(m_twoSounds.size()), false));
    m_facade->RequestSubSound("line", "speech", 1, 1, 0, 1.0f, false);
    m_facade->RequestSubSound("other", "speech", 2, 0, 0, 1.0f, false);
    // Three updates bring the request to the point where it holds its sub-sound but has not
    // started it, the moment at which replacing the sound matters most.
    Update(3);
    ASSERT_EQ(m_facade->GetRequestState("line"), CAudioFacade::StateStart);
    // The sub-sound the request holds goes with the sound it belongs to.
    ASSERT_TRUE(m_facade->AddBankSound("speech", 1, m_twoSounds.data(), uint32_t(m_twoSounds.size()), false));
    // The replacement itself marks the request done, before any update, so nothing can start a
    // sub-sound that has gone. Only requests for the same id are touched.
    EXPECT_EQ(m_facade->GetRequestState("line"), CAudioFacade::StateDone);
    EXPECT_EQ(m_facade->GetRequestState("other"), CAudioFacade::StateWaiting);  // another id
    FacadeLog().Clear();
    // The next update removes the finished request, and the empty log shows that it was not
    // started on the way out.
    Update();
    EXPECT_EQ(m_facade->GetRequestState("line"), -1);
    EXPECT_EQ(FacadeLog().Count("System::playSound"), 0u);
}

TEST_F(AudioFacadeTest, TheUpdateRunsOnALoadsStartAndProgressAndOnRunningAndPausedTicks)
{
    struct Case {
        const char *what;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {"a level load's start", [] { LoadStartedEvent.Raise(); }},
        {"a level load's progress", [] { LoadProgressEvent.Raise(0.5f); }},
        {"a running tick", [] { RunningTickEvent.Raise(); }},
        {"a paused tick", [] { PausedTickEvent.Raise(); }},
    };
    for (const Case &c : cases) {
        // Moved on first, since an event raised within 15 ms of the last update would be swallowed
        // by the pace and the count would be zero.
        m_clock.AdvanceMilliseconds(20);
        FacadeLog().Clear();
        c.raise();
        EXPECT_EQ(FacadeLog().Count("System::update"), 1u) << c.what;
    }
}

TEST_F(AudioFacadeTest, ARequestGoesOnWhileALevelLoads)
{
    ASSERT_TRUE(m_facade->AddBankSound("speech", 1, m_twoSounds.data(), uint32_t(m_twoSounds.size()), false));
    m_facade->RequestSubSound("line", "speech", 1, 1, 0, 1.0f, false);
    // A level stream is read: its start, then its whole percents, and no logic tick meanwhile.
    LoadStartedEvent.Raise();
    // Four progress events 20 ms apart each pass the pace, enough by themselves to take the
    // request through its states to playing without a direct call to Update().
    for (const float fraction : {0.12f, 0.25f, 0.37f, 0.5f}) {
        m_clock.AdvanceMilliseconds(20);
        LoadProgressEvent.Raise(fraction);
    }
    EXPECT_EQ(m_facade->GetRequestState("line"), CAudioFacade::StatePlaying);
    EXPECT_GT(ToneLevels(0.25, {500})[0], 0.1);
}

TEST_F(AudioFacadeTest, ARefusedReleaseIsAskedAgainEachMillisecondAThousandTimesAtMost)
{
    struct Case {
        int refusals;
        size_t calls;
        uint64_t slept;
        int lastResult;
    };
    // Three refusals mean four calls with a 1 ms sleep between them. With 5000 refusals the facade
    // gives up after 1000 sleeps and the 1001st call, whose result is still the refusal.
    for (const Case c : {Case{3, 4, 3, snd::OK}, Case{5000, 1001, 1000, snd::ERR_NOTREADY}}) {
        // The options take effect when the sound system is created, so the facade has to be made
        // anew for each case.
        CAudioFacade::DestroyInstance();
        snd::CreateOptions options = snd::GetCreateOptions();
        options.refusedReleases = c.refusals;
        snd::SetCreateOptions(options);
        m_facade = CAudioFacade::Create();
        const std::vector<uint8_t> wave = ToneWave(100);
        ASSERT_TRUE(m_facade->AddBankSound("fx", 1, wave.data(), uint32_t(wave.size()), false));
        FacadeLog().Clear();
        // The clock's total runs on over both cases, so only the difference is compared.
        const uint64_t slept = m_clock.GetTotalSlept();
        m_facade->ReleaseBank("fx");
        const std::vector<snd::SoundCall> releases = FacadeLog().Named("Sound::release");
        ASSERT_EQ(releases.size(), c.calls) << c.refusals;
        EXPECT_EQ(releases.back().result, c.lastResult) << c.refusals;
        EXPECT_EQ(m_clock.GetTotalSlept() - slept, c.slept) << c.refusals;
        // The bank forgets the sound even when the release was refused to the end.
        EXPECT_FALSE(m_facade->HasBankSound("fx", 1)) << c.refusals;
    }
}

TEST_F(AudioFacadeTest, ChannelVolumeIsSentOnlyWhenItChangesByAHundredthOrMore)
{
    WriteChainedOgg(m_scratch / "Music.ogg", {1.0});
    m_facade->RequestStream("music", "Music.ogg", 0, 1.0f, true);
    // The channel exists only once the request has started, which takes four updates. The
    // request's last argument makes it start paused.
    Update(4);
    CAudioFacade::Channel *const channel = m_facade->GetRequestChannel("music");
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->IsPaused());
    FacadeLog().Clear();
    // Each volume is compared with the last one sent, not the last one asked for. From 1.0 the
    // step to 0.995 is too small, 0.98 is sent, and 0.975 is only 0.005 away from that.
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
        // Seven ids over 200 rounds mean that each sound is replaced many times while sounds are
        // being queued. The threads use different banks, so what they contend for is the facade's
        // own state.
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

// A clock that holds the thread it was given inside its reading until it is let go; every other
// thread reads it at once.
class HoldingClock final : public OsClockSource {
public:
    // The wait lets go of the mutex, so other threads can still read the clock and Release() can
    // get in. Until Hold() is called the held id matches no running thread. After the release the
    // held thread passes straight through.
    uint32_t Milliseconds() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() == m_held) {
            m_inside = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        return 100000;
    }
    uint64_t Ticks() override { return 0; }
    uint64_t TicksPerSecond() override { return 1000000; }
    void Sleep(uint32_t) override {}

    void Hold(std::thread::id thread)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_held = thread;
    }
    // The flag is tested under the mutex, so it does not matter whether the held thread arrives
    // before or after this call.
    void WaitUntilInside()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_inside; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread::id m_held;
    bool m_inside = false;
    bool m_released = false;
};

// One thread stands inside an operation (its update, held in its reading of the clock): another
// thread's operation waits until it has left, and then runs.
TEST_F(AudioFacadeTest, AnOperationWaitsWhileAnotherThreadIsInside)
{
    // Local to the test, so the fixture's clock has to be put back before this one goes.
    HoldingClock clock;
    OsSetClockSource(&clock);
    std::thread inside([&] {
        // The thread names itself before it enters the facade, so it is the only one the clock
        // holds.
        clock.Hold(std::this_thread::get_id());
        m_facade->Update();
    });
    // The second thread must not start earlier, or it could enter the facade first and finish
    // without having to wait.
    clock.WaitUntilInside();
    std::atomic<bool> done{false};
    std::thread other([&] {
        m_facade->SetCategoryVolume(0, 0.5f);  // the first category volume: category 1
        done = true;
    });
    // Gives the second thread time to finish if nothing keeps it out; the flag still being false
    // afterwards shows that it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    // The held thread must be let go before the joins, or neither thread could end.
    clock.Release();
    inside.join();
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_FLOAT_EQ(m_facade->GetCategoryVolume(1), 0.5f);
    // Tear-down still destroys the facade, which must not be left with a clock that no longer
    // exists.
    OsSetClockSource(&m_clock);
}

class AudioFacadeDisabled : public AudioFixture {
protected:
    // Set in the constructor because it runs before SetUp(), so the base fixture already finds all
    // three switches off.
    AudioFacadeDisabled() { m_sound = m_music = m_speak = false; }
};

TEST_F(AudioFacadeDisabled, NothingIsMadeAndEveryOperationDoesNothing)
{
    // Creation still returns an object when audio is off, so callers can go on using it without a
    // null check; only its sound system is null.
    CAudioFacade *const facade = CAudioFacade::Create();
    EXPECT_FALSE(facade->IsEnabled());
    EXPECT_EQ(facade->GetSystem(), nullptr);
    const std::vector<uint8_t> wave = ToneWave(100);
    EXPECT_FALSE(facade->AddBankSound("fx", 1, wave.data(), uint32_t(wave.size()), false));
    facade->RequestStream("music", "Music.ogg", 0, 1.0f, false);
    facade->Update();
    // The request was not recorded, so it reads like a name that was never asked for.
    EXPECT_EQ(facade->GetRequestState("music"), -1);
    // This fixture has no tear-down for the facade, so the test destroys it itself.
    CAudioFacade::DestroyInstance();
}

}  // namespace
}  // namespace audio_test
