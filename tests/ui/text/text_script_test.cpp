// The text renderer and the localisation manager as scripts see them.
#include <string>

#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "script/auxlib.h"
#include "tests/support/script_chunks.h"
#include "tests/ui/text/text_fixture.h"

using namespace text_test;

namespace {

// Opens a script state, then makes the manager and the renderer, so the tests can drive both
// through their script globals and check the result on the C++ side.
class TextScriptTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // The state is opened first here; AStateOpenedAfterTheManagerGetsItAndItsLanguages covers
        // the other order.
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        Manager();
        renderer = CTextRenderer::Create();
    }
    void TearDown() override
    {
        // Both objects go while the state is still open, because destroying them clears their
        // globals in it. TextTest::TearDown then asks for the same again, so DestroyInstance must
        // accept that there is no instance left.
        CTextRenderer::DestroyInstance();
        CLocalizationManager::DestroyInstance();
        ScriptCloseGameState(L);
        TextTest::TearDown();
    }
    // Runs the chunk; "" when it succeeds, else the error message.
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }
    // Evaluates a script expression as a number. A chunk that does not compile or that raises an
    // error gives -1, so no test should expect -1 as a real result.
    double Number(const std::string &expression)
    {
        const int top = scr_gettop(L);
        const std::string code = "return " + expression;
        double value = -1.0;
        if (scrL_loadbuffer(L, code.c_str(), code.size(), "=test") == 0 && scr_pcall(L, 0, 1, 0) == 0) {
            value = scr_tonumber(L, -1);
        }
        // Drops the result or the error message, whichever was left, so repeated calls do not grow
        // the script stack.
        scr_settop(L, top);
        return value;
    }
    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
    CTextRenderer *renderer = nullptr;
};

TEST_F(TextScriptTest, RenderFormattedTextReadsItsTables)
{
    // Arguments may be strings or numbers. The fraction of x is cut off, and a y that is not a
    // number counts as 0.
    ASSERT_EQ(Run("CTextRenderer:RenderFormattedText(3, {'2', 5}, {x = 10.9, y = 'no'}, {r = 1, a = 2})"), "");
    ASSERT_EQ(renderer->GetQueue().size(), 1u);
    const TextRequest &request = renderer->GetQueue()[0];
    EXPECT_EQ(request.text.ToU16(), u"2 of 5");
    EXPECT_EQ(request.x, 10);
    EXPECT_EQ(request.y, 0);
    EXPECT_EQ(request.colour.red, 1);
    EXPECT_EQ(request.colour.green, 255);  // a missing channel is 255
    EXPECT_EQ(request.colour.alpha, 2);
    ASSERT_EQ(Run("CTextRenderer:RenderScaledFormattedText(1, {}, {x = 1, y = 2, w = 30, h = 40})"), "");
    // Index 1, as the first request is still queued: nothing has ticked or cleared the queue in
    // between.
    EXPECT_EQ(renderer->GetQueue()[1].width, 30);
    EXPECT_EQ(renderer->GetQueue()[1].colour.blue, 255);  // no colour table: opaque white
    ASSERT_EQ(Run("CTextRenderer:Clear()"), "");
    EXPECT_TRUE(renderer->GetQueue().empty());
}

TEST_F(TextScriptTest, MeasuresReachScripts)
{
    // Text 3 is "§1 of §2": a 12, blank 6, o and f without glyphs, blank 6, b 6, c 12.
    EXPECT_DOUBLE_EQ(Number("CTextRenderer:GetFontHeight()"), 24.0);
    // 12 + 6 + 6 + 6 + 12 = 42.
    EXPECT_DOUBLE_EQ(Number("CTextRenderer:GetFormattedTextWidth(3, {'a', 'bc'})"), 42.0);
}

TEST_F(TextScriptTest, LanguagesAndTheLanguageChange)
{
    // Number reads only numbers, so the comparison is turned into 2 or 0. An empty third entry
    // shows that the list ends after two languages.
    EXPECT_DOUBLE_EQ(Number("CLocalizationManager.Languages[3] == nil and 2 or 0"), 2.0);
    ASSERT_EQ(Run("assert(CLocalizationManager.Languages[1] == 'en' and CLocalizationManager.Languages[2] == 'de')"),
              "");
    EXPECT_DOUBLE_EQ(Number("CLocalizationManager:GetFontSize()"), 24.0);
    // SetLanguage counts from 0 while the script table counts from 1: language 1 is Languages[2],
    // German.
    ASSERT_EQ(Run("CLocalizationManager:SetLanguage(1)"), "");
    EXPECT_DOUBLE_EQ(Number("CLocalizationManager:GetLanguage()"), 1.0);
    // Built from the id alone, the text comes from the language now chosen.
    EXPECT_EQ(WideText(1).ToU16(), u"Hallo, Welt");
}

TEST_F(TextScriptTest, TheLanguagesTableIsBuiltAgainOnRequest)
{
    // Takes the table away from the script side, so that only the rebuild can bring it back.
    ASSERT_EQ(Run("CLocalizationManager.Languages = nil"), "");
    CLocalizationManager::GetExisting()->BuildLanguagesTable();
    ASSERT_EQ(Run("assert(CLocalizationManager.Languages[1] == 'en' and CLocalizationManager.Languages[2] == 'de')"),
              "");
}

TEST_F(TextScriptTest, GlobalsGoWithTheirObjects)
{
    CTextRenderer::DestroyInstance();
    CLocalizationManager::DestroyInstance();
    EXPECT_DOUBLE_EQ(Number("(CTextRenderer == nil and CLocalizationManager == nil) and 1 or 0"), 1.0);
}

}  // namespace

TEST_F(TextScriptTest, AStateOpenedAfterTheManagerGetsItAndItsLanguages)
{
    // The manager made before any state exists is still a global of the state opened later.
    CLocalizationManager::DestroyInstance();
    // The new state goes into L as well, so TearDown closes that one and not the state closed
    // here.
    ScriptCloseGameState(L);
    Manager();
    L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(Run("assert(CLocalizationManager.Languages[1] == 'en' and CLocalizationManager.Languages[2] == 'de')"),
              "");
    EXPECT_DOUBLE_EQ(Number("CLocalizationManager:GetFontSize()"), 24.0);
}
