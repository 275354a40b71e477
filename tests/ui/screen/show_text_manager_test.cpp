// Queued on-screen messages: information and subtitles shown at once or in turn, 3 seconds each
// without speech, skipped by the confirm action, information dropped while the game is paused,
// and the box and the two green copies of each line they queue.
#include "audio/audio_stream.h"
#include "audio/speak_manager.h"
#include "framework/runtime/game_clocks.h"
#include "tests/support/level_sounds.h"
#include "tests/ui/screen/screen_fixture.h"
#include "ui/screen/show_text_manager.h"

#include <memory>
#include <utility>
#include <vector>

namespace screen_test {
namespace {

// Drives the message manager by ticks and compares the current text id, the mode and the image and
// text requests it leaves for drawing. The fixture makes a new manager for each test once the text
// and image managers are set up, and destroys it before them. Messages enter by EnqueueMessage,
// which waits its turn, or by ShowText and ShowTextNoWait, which take the screen at once. A test
// may destroy the manager itself, so the teardown's DestroyInstance has to cope with there being
// none.
class ShowTextTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        texts->Activate();
        images->ConnectEvents(nullptr);
        CScriptBinder::GetInstance()->RegisterType(CShowTextManager::GetScriptTypeName(), CShowTextManager::BindScript);
        messages = CShowTextManager::Create();
    }
    void TearDown() override
    {
        CShowTextManager::DestroyInstance();
        images->DisconnectEvents();
        ScreenTest::TearDown();
    }
    // Ticks until the queue is empty (at most the limit), as runs of (text id, ticks shown).
    std::vector<std::pair<int32_t, int>> RunQueue(int limit)
    {
        std::vector<std::pair<int32_t, int>> runs;
        // The first tick runs even if the queue is already empty. IsQueueEmpty stays false while
        // the last message is on screen, so the loop goes on through its whole time and ends with
        // the tick that turns the id to -1.
        for (int i = 0; i < limit && !(i > 0 && messages->IsQueueEmpty()); ++i) {
            Tick();
            const int32_t id = messages->GetCurrentTextId();
            // Only a change of id opens a new run, so the same id queued twice in a row would
            // count as one.
            if (runs.empty() || runs.back().first != id)
                runs.emplace_back(id, 0);
            ++runs.back().second;
        }
        return runs;
    }
    CShowTextManager *messages = nullptr;
};

TEST_F(ShowTextTest, ThreeQueuedMessagesShowOneAfterAnotherForThreeSecondsEach)
{
    EXPECT_TRUE(messages->IsQueueEmpty());
    for (int32_t id : {1, 2, 3})
        messages->EnqueueMessage(id, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    EXPECT_FALSE(messages->IsQueueEmpty());
    const uint32_t start = GetSystemClockMs();
    const auto runs = RunQueue(1000);
    // 150 ticks of 20 ms each; the queue is empty once the third has run out.
    EXPECT_EQ(runs, (std::vector<std::pair<int32_t, int>>{{1, 150}, {2, 150}, {3, 150}, {-1, 1}}));
    // 3 messages x 150 ticks plus the one tick that finds nothing left to show: 451 ticks, 9020
    // ms.
    EXPECT_EQ(GetSystemClockMs() - start, 451u * 20u);
    EXPECT_TRUE(messages->IsQueueEmpty());
    EXPECT_EQ(messages->GetMode(), CShowTextManager::kNone);
}

// The manager's end stops the speech while messages still wait in its queue, whatever shows; with
// the queue empty it leaves the speech alone.
TEST_F(ShowTextTest, ItsEndStopsTheSpeechWhileMessagesStillWait)
{
    test_support::LevelSounds sounds;
    sounds.Start();
    // A failed assertion inside Start returns only from Start, so the test has to ask for it and
    // stop here.
    ASSERT_FALSE(HasFatalFailure());
    test_support::PacketEntities level;
    AttributePacketWriter writer(CAudioStream::TypeName());
    writer.InstanceId(RwsGuid{{1, 0x5EEC, 0x0105, 0}});
    writer.Section(CAudioStream::TypeName())
        .CommandUInt32(CAudioStream::kCmdKind, uint32_t(CAudioStream::kSpeechStreamKind))
        .CommandString(CAudioStream::kCmdName, "speech");
    const AttributePacket packet = level.Open(writer);
    auto stream = std::make_unique<CAudioStream>(packet);
    stream->HandleAttributes(packet);
    ASSERT_EQ(CSpeakManager::GetExisting()->GetSpeechStream(), stream.get());
    struct Case {
        const char *what;
        int32_t queued;
        bool stopped;
    };
    // One tick takes message 1 out of the queue and shows it. With two queued, message 2 still
    // waits; with one, nothing does, although IsQueueEmpty would still answer false while message
    // 1 shows.
    const Case cases[] = {{"a message waiting behind the one shown", 2, true}, {"only the one shown", 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The case before has destroyed its manager, so the second one needs a new one.
        if (!messages)
            messages = CShowTextManager::Create();
        for (int32_t id = 1; id <= c.queued; ++id)
            messages->EnqueueMessage(id, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
        Tick();
        ASSERT_EQ(messages->GetCurrentTextId(), 1);
        stream->PlaySpeech("line", 1.0f);
        ASSERT_TRUE(stream->HasSpeechLine());
        CShowTextManager::DestroyInstance();
        messages = nullptr;
        EXPECT_EQ(stream->HasSpeechLine(), !c.stopped);
        stream->StopSpeech();
    }
    messages = CShowTextManager::Create();
    stream.reset();
    sounds.Stop();
}

TEST_F(ShowTextTest, TheConfirmActionEndsTheMessageAndTheNextShowsInTheSameTick)
{
    messages->EnqueueMessage(2, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    messages->EnqueueMessage(1, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    Tick(10);
    EXPECT_EQ(messages->GetCurrentTextId(), 2);
    // Ten ticks are far from the 150 a message lasts, so only this press can bring up message 1.
    input->Press(DIGITAL_INPUT_ACTION_SHOWTEXT_OK);
    Tick();
    EXPECT_EQ(messages->GetCurrentTextId(), 1);
    // Drawn already: the dark and the bright copy of its one line.
    ASSERT_EQ(texts->GetQueue().size(), 2u);
    EXPECT_EQ(texts->GetQueue()[0].text, WideText(1));
    EXPECT_EQ(texts->GetQueue()[1].text, WideText(1));
    // The replacement of a shown message leaves the queue; it goes on afterwards.
    messages->EnqueueMessage(3, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    // Takes the place of message 1, while message 3 keeps waiting. The 3 seconds count from this
    // call, not from the next tick: after 149 ticks 2980 ms have passed and message 2 still shows,
    // the 150th makes 3000 and brings message 3.
    messages->ShowText(2, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    Tick(149);
    EXPECT_EQ(messages->GetCurrentTextId(), 2);
    Tick();
    EXPECT_EQ(messages->GetCurrentTextId(), 3);
}

TEST_F(ShowTextTest, AnInformationMessageIsDroppedWhilePausedAndASubtitleStays)
{
    struct Case {
        int32_t position;
        bool kept;
    };
    for (const Case c : {Case{CShowTextManager::SHOWTEXTPOS_INFO, false}, Case{CShowTextManager::SHOWTEXTPOS_SUBTITLE, true}}) {
        SCOPED_TRACE(c.position);
        CLogicManager::Pause();
        messages->ShowText(1, c.position);
        Tick();
        EXPECT_EQ(messages->GetCurrentTextId(), c.kept ? 1 : -1);
        // A kept message draws one line in two copies and one box; a dropped one draws nothing,
        // not even in the tick that drops it.
        EXPECT_EQ(QueuedTexts().size(), c.kept ? 2u : 0u);
        EXPECT_EQ(images->GetQueue().size(), c.kept ? 1u : 0u);
        CLogicManager::Resume();
        messages->ShowText(-1, 0);
        Tick();
    }
}

TEST_F(ShowTextTest, ShowTextNoWaitShowsItsMessageForOneTick)
{
    messages->ShowTextNoWait(1, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    EXPECT_EQ(messages->GetMode(), CShowTextManager::kOneTick);
    Tick();
    EXPECT_EQ(QueuedTexts().size(), 2u);
    // The id is cleared within the tick that drew the text, so after it only the drawing requests
    // show that the message was there.
    EXPECT_EQ(messages->GetCurrentTextId(), -1);
    Tick();
    EXPECT_TRUE(QueuedTexts().empty());
    // The next one is timed again.
    messages->ShowText(1, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    EXPECT_EQ(messages->GetMode(), CShowTextManager::kTimed);
}

TEST_F(ShowTextTest, TheBoxAndTheLinesSitAboveTheMiddleForInformationAndNearTheBottomForSubtitles)
{
    // "Hello, world": only its blank has width in the test font (0.25 x 24 = 6 pixels).
    struct Case {
        int32_t position;
        float top;
    };
    // The tops come to 144 for information and 396 for subtitles, on a screen of 640 x 480.
    for (const Case c : {Case{CShowTextManager::SHOWTEXTPOS_INFO, 240.0f - 12 - 72 - 12},
                         Case{CShowTextManager::SHOWTEXTPOS_SUBTITLE, 480.0f - 72 - 12}}) {
        SCOPED_TRACE(c.position);
        messages->ShowText(1, c.position);
        Tick();
        ASSERT_EQ(images->GetQueue().size(), 1u);
        const ImageRequest &box = images->GetQueue()[0];
        EXPECT_EQ(box.image, -1);
        // The box reaches 6 pixels past the text on the left and right and 2 above and below: x =
        // 317 - 6 = 311, width 6 + 12 = 18, height 24 + 4 = 28.
        EXPECT_FLOAT_EQ(box.destination.x, (640.0f - 6.0f) * 0.5f - 6.0f);
        EXPECT_FLOAT_EQ(box.destination.y, c.top - 2.0f);
        EXPECT_FLOAT_EQ(box.destination.w, 18.0f);
        EXPECT_FLOAT_EQ(box.destination.h, 28.0f);
        EXPECT_EQ(box.colour.alpha, 191);
        ASSERT_EQ(texts->GetQueue().size(), 2u);
        const TextRequest &dark = texts->GetQueue()[0];
        const TextRequest &bright = texts->GetQueue()[1];
        EXPECT_EQ(dark.x, 317);
        EXPECT_EQ(dark.y, int32_t(c.top));
        EXPECT_EQ(dark.width, 6);
        EXPECT_EQ(dark.height, 24);
        EXPECT_EQ(dark.colour.green, 132);
        // The bright copy lies one pixel to the left of the dark one and one pixel below it.
        EXPECT_EQ(bright.x, 316);
        EXPECT_EQ(bright.y, int32_t(c.top) + 1);
        EXPECT_EQ(bright.colour.green, 215);
        EXPECT_FALSE(dark.fixedWidth);
    }
}

TEST_F(ShowTextTest, ScriptsReachTheManagerThroughItsGlobal)
{
    EXPECT_EQ(Eval("ShowTextManager.SHOWTEXTPOS_SUBTITLE"), "1");
    EXPECT_EQ(Eval("ShowTextManager.SHOWTEXTPOS_INFO"), "0");
    // The binding cuts the fraction off and does not round: 2.7 becomes id 2, not 3.
    ASSERT_EQ(Run("ShowTextManager:EnqueueMessage(2.7, ShowTextManager.SHOWTEXTPOS_SUBTITLE)"), "");
    EXPECT_EQ(Eval("ShowTextManager:IsQueueEmpty()"), "false");
    Tick();
    EXPECT_EQ(messages->GetCurrentTextId(), 2);
    EXPECT_EQ(messages->GetPosition(), CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    ASSERT_EQ(Run("ShowTextManager:ShowText(1, 0)"), "");
    EXPECT_EQ(messages->GetCurrentTextId(), 1);
    CShowTextManager::DestroyInstance();
    messages = nullptr;
    EXPECT_EQ(Eval("ShowTextManager"), "nil");
}

}  // namespace
}  // namespace screen_test
