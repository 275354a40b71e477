// The screens of a level's results end what the play left of its on-screen messages: the
// subtitle or information on show and the messages waiting are gone once the statistics or the
// high-score table shows, so that none stands over them, then or later. The briefing, which
// opens the play, leaves them be.
#include "game/flow/gameplay_flow.h"
#include "tests/ui/overlay/overlay_fixture.h"
#include "ui/screen/show_text_manager.h"

#include <string>

namespace overlay_test {
namespace {

// The texts of the messages: letters of the test font, none of them a screen's own text.
const char16_t *const kMessageTexts = u"0501 000 xxxa\n0502 000 xxxb\n0503 000 xxxc\n0504 000 xxxx\n";

class ResultsMessagesTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        GameTexts(kMessageTexts);
        goal = CGameplayFlow::Create();
        CScriptBinder::GetInstance()->RegisterType(CShowTextManager::GetScriptTypeName(), CShowTextManager::BindScript);
        messages = CShowTextManager::Create();
    }
    void TearDown() override
    {
        level.DeleteMade();
        CShowTextManager::DestroyInstance();
        CGameplayFlow::DestroyInstance();
        OverlayTest::TearDown();
    }
    // The screen of the class as a level places it, under the name its script global takes.
    CFullTextOverlay *Make(const char *className, const char *name)
    {
        Name(7, name);
        AttributePacketWriter writer(className);
        writer.InstanceId(Guid(7));
        writer.Section("CFullTextOverlay");
        return dynamic_cast<CFullTextOverlay *>(Create(writer));
    }
    // Whether a message's text was queued with the text renderer on the last tick.
    bool AMessageShows() const
    {
        for (const char *text : {"xxxa", "xxxb", "xxxc", "xxxx"})
            if (Find(text))
                return true;
        return false;
    }

    CGameplayFlow *goal = nullptr;
    CShowTextManager *messages = nullptr;
};

TEST_F(ResultsMessagesTest, TheStatisticsAndTheHighScoresEndThePlaysMessages)
{
    const struct {
        const char *className;
        const char *name;
        int32_t position;  // of the message on show
        bool ends;
    } cases[] = {
        {"CStatScreen", "StatScreen", CShowTextManager::SHOWTEXTPOS_SUBTITLE, true},
        {"CStatScreen", "StatScreen", CShowTextManager::SHOWTEXTPOS_INFO, true},
        {"CHighscoreScreen", "Highscores", CShowTextManager::SHOWTEXTPOS_SUBTITLE, true},
        {"CHighscoreScreen", "Highscores", CShowTextManager::SHOWTEXTPOS_INFO, true},
        {"CBriefingScreen", "Briefing", CShowTextManager::SHOWTEXTPOS_SUBTITLE, false},
    };
    for (const auto &c : cases) {
        const std::string what = std::string(c.className) + (c.position ? ", subtitle" : ", information");
        // A message on show with two waiting behind it, as the play left them.
        messages->ShowText(501, c.position);
        messages->EnqueueMessage(502, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
        messages->EnqueueMessage(503, CShowTextManager::SHOWTEXTPOS_INFO);
        Tick();
        ASSERT_TRUE(AMessageShows()) << what;
        CFullTextOverlay *const screen = Make(c.className, c.name);
        ASSERT_NE(screen, nullptr) << what;
        screen->Show();
        screen->SetRunning(true);
        if (c.ends) {
            EXPECT_EQ(messages->GetCurrentTextId(), -1) << what;
            EXPECT_EQ(messages->GetQueueLength(), 0u) << what;
            EXPECT_TRUE(messages->IsQueueEmpty()) << what;
        }
        // Over the screen's time (past the three seconds of each message), no message shows.
        bool shown = false;
        for (int i = 0; i < 400; ++i) {
            Tick();
            shown = shown || AMessageShows();
        }
        EXPECT_EQ(shown, !c.ends) << what;
        screen->Hide();
        level.DeleteMade();
        // Whatever the briefing left runs out before the next case.
        for (int i = 0; i < 600 && !messages->IsQueueEmpty(); ++i)
            Tick();
        ASSERT_TRUE(messages->IsQueueEmpty()) << what;
    }
    // After the results, the next level's messages show as ever.
    messages->EnqueueMessage(504, CShowTextManager::SHOWTEXTPOS_SUBTITLE);
    Tick();
    EXPECT_TRUE(Find("xxxx"));
}

}  // namespace
}  // namespace overlay_test
