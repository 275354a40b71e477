/*
 * Drives the save data through Lua the way the game script does and checks the answers as text:
 * Run gives back the error message, empty on success, and Eval the value of an expression. The
 * fixture creates the save data and publishes it anew for each test, so no text or error flag
 * carries over.
 */
#include "flow_fixture.h"
#include "framework/binder/script_binder.h"
#include "game/flow/save_game_data.h"
#include "game/flow/save_game_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The save data as the game script sees it, published under "SaveGameData", without a save
// manager (so every save and load fails).
class SaveGameScript : public flow_test::FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        data = CSaveGameData::Create();
        CScriptBinder::GetInstance()->SetGlobal(data, CSaveGameData::GetScriptTypeName(), "SaveGameData");
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the global goes before the object it names is destroyed.
        CScriptBinder::GetInstance()->RemoveGlobal("SaveGameData");
        CSaveGameData::DestroyInstance();
        FlowTest::TearDown();
    }
    CSaveGameData *data = nullptr;
};

TEST_F(SaveGameScript, TheScriptPutsAndGetsItsText)
{
    EXPECT_EQ(Eval("SaveGameData:GetScriptString()"), "");
    EXPECT_EQ(Run("SaveGameData:SetScriptString('abcdef') SaveGameData:SetScriptString('ab')"), "");
    EXPECT_EQ(Eval("SaveGameData:GetScriptString()"), "ab");
    // The shorter text overwrites only 'ab' and its terminator, so 'def' and the first terminator
    // remain. The explicit length 7 keeps the comparison from stopping at the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(data->GetImage().bytes), 7), std::string("ab\0def\0", 7));
}

TEST_F(SaveGameScript, ATextTooLongForTheImageIsAScriptErrorAndTheTextStays)
{
    ASSERT_EQ(Run("SaveGameData:SetScriptString('kept')"), "");
    const std::string error = Run("SaveGameData:SetScriptString(string.rep('x', 12289))");
    EXPECT_NE(error.find("SetScriptString"), std::string::npos) << error;
    EXPECT_NE(error.find("at most 12288"), std::string::npos) << error;
    EXPECT_EQ(Eval("SaveGameData:GetScriptString()"), "kept");
    // Exactly at the limit is still accepted; 12289 above was one character over.
    EXPECT_EQ(Run("SaveGameData:SetScriptString(string.rep('x', 12288))"), "");
    EXPECT_EQ(Eval("string.len(SaveGameData:GetScriptString())"), "12288");
}

TEST_F(SaveGameScript, ThePollsAndTheCardQuestionsAnswerAsTheGameExpects)
{
    struct Case {
        const char *expression;
        const char *value;
    };
    // The order matters: the error flag stays false through the boot-up check, and only PollLoad,
    // which answers true though the load failed, raises it.
    const Case cases[] = {
        {"SaveGameData:PollReturnedError()", "false"},
        {"SaveGameData:IsMemoryCardInserted()", "true"},
        {"SaveGameData:PromptToEnableAutosaveFeature()", "true"},
        {"SaveGameData:SaveGameExistsOnCard()", "false"},
        {"SaveGameData:PollBootupCheck()", "true"},
        {"SaveGameData:PollReturnedError()", "false"},
        {"SaveGameData:PollLoad()", "true"},
        {"SaveGameData:PollReturnedError()", "true"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    // The card settings are there and do nothing.
    EXPECT_EQ(Run("SaveGameData:DisableSaveOnBlankCard() SaveGameData:EnableAutosave(true)"), "");
    // Neither the earlier reading nor the settings calls clear the flag.
    EXPECT_EQ(Eval("SaveGameData:PollReturnedError()"), "true");
}

}  // namespace
