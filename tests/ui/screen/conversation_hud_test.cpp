// The conversation HUD: the panel sliding to its height, the lines of a text inside it, how long
// a text prints, the input focus it holds while open and its script face.
#include "engine/core/texture.h"
#include "render/wb_render.h"
#include "tests/ui/screen/screen_fixture.h"
#include "ui/hud/hud_panel.h"
#include "ui/screen/conversation_hud.h"

#include <cmath>
#include <vector>

namespace screen_test {
namespace {

class ConversationTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        render = CWbRender::Create();
        ASSERT_NE(render, nullptr);
        hud = CHUD::Create();
        // A bottom tile 118 pixels high and no picture: the bottom height is 118 - 18 = 100.
        bottom = RwTextureCreate(RwRasterCreate(64, 118, 0, rwRASTERTYPETEXTURE));
        hud->TakeTexture(bottom, "TILEBOTTOM");
        CScriptBinder::GetInstance()->RegisterType(CConversationHUD::GetScriptTypeName(), CConversationHUD::BindScript);
        conversation = CConversationHUD::Create();
    }
    void TearDown() override
    {
        CConversationHUD::DestroyInstance();
        CHUD::DestroyInstance();
        RwTextureDestroy(bottom);
        CWbRender::DestroyInstance();
        ScreenTest::TearDown();
    }
    // One drawn frame of the render singleton's additive pass.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            texts->Clear();
            render->m_EventRenderAdditive.Raise(camera);
        }
    }
    CWbRender *render = nullptr;
    CHUD *hud = nullptr;
    RwTexture *bottom = nullptr;
    CConversationHUD *conversation = nullptr;
};

TEST_F(ConversationTest, ThePanelSlidesTwentyFivePixelsAFrameToItsTarget)
{
    EXPECT_EQ(hud->GetBottomHeight(), 100.0f);
    conversation->Show(2);
    EXPECT_TRUE(conversation->IsSubscribed());
    EXPECT_TRUE(hud->IsRunning());
    // 24 x 2 + 50 + 60 = 158: 25 a frame for six frames, then the rest.
    std::vector<float> heights;
    for (int i = 0; i < 7; ++i) {
        Frame();
        heights.push_back(conversation->GetPanelHeight());
        EXPECT_FALSE(conversation->IsShown());
    }
    EXPECT_EQ(heights, (std::vector<float>{25, 50, 75, 100, 125, 150, 158}));
    EXPECT_EQ(hud->GetHeight(), 158.0f);
    Frame();
    EXPECT_TRUE(conversation->IsShown());
    // Hidden, it shrinks the same way and then lets everything go.
    conversation->Hide();
    Frame(6);
    EXPECT_EQ(conversation->GetPanelHeight(), 8.0f);
    EXPECT_TRUE(conversation->IsSubscribed());
    Frame();
    EXPECT_EQ(conversation->GetPanelHeight(), 0.0f);
    Frame();
    EXPECT_FALSE(conversation->IsShown());
    EXPECT_FALSE(conversation->IsSubscribed());
    EXPECT_EQ(conversation->GetFocusId(), -1);
    EXPECT_FALSE(hud->IsRunning());
}

TEST_F(ConversationTest, ThreeLinesInAPanelForThreeStartAtThirtyEightAndFollowTwentyTwoApart)
{
    // Each word of the test font's "a" letters is wider than half the wrap width (640 x 0.85 = 544).
    WideText text;
    text.AssignNarrow(std::string(40, 'a').append(" ").append(40, 'b').append(" ").append(40, 'c').c_str());
    conversation->Show(3);
    conversation->SetText(text, "");
    Frame();
    ASSERT_EQ(texts->GetQueue().size(), 3u);
    std::vector<int32_t> ys;
    for (const TextRequest &line : texts->GetQueue())
        ys.push_back(line.y);
    EXPECT_EQ(ys, (std::vector<int32_t>{38, 60, 82}));
    // Centred in the wrap width: 40 'a' are 480 pixels, 'b' 240.
    EXPECT_EQ(texts->GetQueue()[0].x, (544 - 480) / 2 + (640 - 544) / 2 - 2);
    EXPECT_EQ(texts->GetQueue()[1].x, (544 - 240) / 2 + (640 - 544) / 2 - 2);
    EXPECT_EQ(texts->GetQueue()[0].height, 24);
    EXPECT_EQ(texts->GetQueue()[0].colour.red, 172);
}

TEST_F(ConversationTest, ATextPrintsForItsShowTimeOrUntilConfirmed)
{
    conversation->Show(1);
    conversation->PrintTextById(1, "no such speech");
    EXPECT_TRUE(conversation->GetSpeechName().empty());
    Tick(199);
    EXPECT_TRUE(conversation->IsPrinting());
    Tick();
    EXPECT_FALSE(conversation->IsPrinting());
    // A show time that is not positive shows nothing; one beyond the clock's range never ends.
    const struct {
        float seconds;
        bool printing;
    } times[] = {{-3.0f, false}, {0.0f, false}, {std::nanf(""), false}, {1e12f, true}};
    for (const auto &t : times) {
        conversation->SetShowTime(t.seconds);
        conversation->PrintTextById(1, "");
        Tick();
        EXPECT_EQ(conversation->IsPrinting(), t.printing) << t.seconds;
    }
    // Waiting for the confirm action, the clock does not end it.
    conversation->SetPauseAdvance(true);
    conversation->PrintTextById(1, "");
    Tick(500);
    EXPECT_TRUE(conversation->IsPrinting());
    input->Press(DIGITAL_INPUT_ACTION_SHOWTEXT_OK);
    EXPECT_FALSE(conversation->IsPrinting());
    EXPECT_FALSE(conversation->IsPrinting());
    // The next frame clears it.
    Frame();
    EXPECT_TRUE(conversation->GetText().IsEmpty());
    EXPECT_TRUE(texts->GetQueue().empty());
}

TEST_F(ConversationTest, ASecondShowKeepsTheFocusItHoldsAndClosingGivesTheGameItsInputBack)
{
    const int32_t game = input->AcquireFocus();
    EXPECT_FALSE(conversation->IsKeyTrigged(DIGITAL_INPUT_ACTION_SHOWTEXT_OK));  // closed: no focus
    conversation->Show(2);
    const int32_t focus = conversation->GetFocusId();
    EXPECT_GE(focus, 0);
    Frame(3);
    conversation->Show(3);
    EXPECT_EQ(conversation->GetFocusId(), focus);
    input->Press(DIGITAL_INPUT_ACTION_SHOWTEXT_OK);
    EXPECT_TRUE(conversation->IsKeyTrigged(DIGITAL_INPUT_ACTION_SHOWTEXT_OK));
    conversation->Show(0);
    Frame(20);
    EXPECT_FALSE(conversation->IsSubscribed());
    // The game's focus owns the controls again.
    input->Press(DIGITAL_INPUT_ACTION_SHOWTEXT_OK);
    EXPECT_TRUE(input->IsKeyTrigged(game, DIGITAL_INPUT_ACTION_SHOWTEXT_OK));
    input->UnAcquireFocus(game);
}

// The conversation is one of a scene's managers: when the scene goes while the panel is open, the
// conversation goes with it and gives its focus back to the input manager it took it from, so
// that the game's focus owns the controls again, and it no longer draws.
TEST_F(ConversationTest, TheSceneGoingWhileThePanelIsOpenGivesTheGameItsInputBack)
{
    const int32_t game = input->AcquireFocus();
    conversation->Show(2);
    ASSERT_GE(conversation->GetFocusId(), 0);
    Frame(3);
    EXPECT_TRUE(hud->IsRunning());
    // The controls are the conversation's.
    input->Press(DIGITAL_INPUT_ACTION_SHOWTEXT_OK);
    EXPECT_FALSE(input->IsKeyTrigged(game, DIGITAL_INPUT_ACTION_SHOWTEXT_OK));
    // As the scene deletes its managers.
    CConversationHUD::DestroyInstance();
    conversation = nullptr;
    input->Press(DIGITAL_INPUT_ACTION_SHOWTEXT_OK);
    EXPECT_TRUE(input->IsKeyTrigged(game, DIGITAL_INPUT_ACTION_SHOWTEXT_OK));
    input->UnAcquireFocus(game);
    Frame();
    EXPECT_FALSE(hud->IsRunning());
}

TEST_F(ConversationTest, ScriptsDriveItThroughItsGlobal)
{
    struct Case {
        const char *call;
        float noise;
    };
    for (const Case c : {Case{"CConversationHUD:SetNoiseLevel(1.5)", 1.0f}, Case{"CConversationHUD:SetNoiseLevel(-1)", 0.0f},
                         Case{"CConversationHUD:SetNoiseLevel(0.25)", 0.25f}}) {
        ASSERT_EQ(Run(c.call), "");
        EXPECT_EQ(conversation->GetNoiseLevel(), c.noise) << c.call;
    }
    ASSERT_EQ(Run("CConversationHUD:SetCurrentCharacter('HERO') CConversationHUD:Show(2.9)"), "");
    EXPECT_EQ(conversation->GetLines(), 2);
    ASSERT_EQ(Run("CConversationHUD:PrintFormattedTextById(3, {'x', 'y'}, '')"), "");
    EXPECT_EQ(conversation->GetText(), WideText(3, TextArgs{"x", "y"}));
    EXPECT_EQ(Eval("CConversationHUD:IsPrinting()"), "true");
    EXPECT_EQ(Eval("CConversationHUD:IsShown()"), "false");
    ASSERT_EQ(Run("CConversationHUD:SetPaused()"), "");
    EXPECT_FALSE(CLogicManager::IsRunning());
    ASSERT_EQ(Run("CConversationHUD:SetRunning()"), "");
    EXPECT_TRUE(CLogicManager::IsRunning());
    ASSERT_EQ(Run("CConversationHUD:Hide()"), "");
    EXPECT_EQ(conversation->GetLines(), 0);
    EXPECT_TRUE(conversation->GetText().IsEmpty());
}

}  // namespace
}  // namespace screen_test
