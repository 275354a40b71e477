// The audio's script classes in the game's script state.
#include "audio_fixture.h"

#include "audio/audio_entity.h"
#include "audio/audio_stream.h"
#include "framework/scripting/game_script_state.h"
#include "script/auxlib.h"
#include "tests/support/script_chunks.h"

namespace audio_test {
namespace {

// Runs script text against the live audio stack and compares the results, as text, with what is
// expected, along with state read from the C++ side. Managers and entities appear to scripts as
// globals, so the script state has to exist before the audio stack starts and until its entities
// are gone. Run is for statements and gives an empty string on success; Eval gives an expression's
// value. Speech moves on through ticks raised by hand.
class AudioScriptTest : public AudioFixture {
protected:
    void SetUp() override
    {
        // Opened before the stack so that there is a state to register globals in.
        L = ScriptOpenGameState(&m_memory);
        ASSERT_NE(L, nullptr);
        AudioFixture::SetUp();
        // What a scene does while it exists.
        m_system->RegisterScriptGlobal();
    }

    void TearDown() override
    {
        // The base destroys the entities, which take their globals out of the state, so the state
        // is closed after it.
        AudioFixture::TearDown();
        ScriptCloseGameState(L);
    }

    // The value of an expression as text (tostring), or "error: ..." when it fails.
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }

    // Runs a statement; "" when it succeeds, else the error message.
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }

    // Handed to the script state by address, so it must live at least as long as L.
    ScriptMemoryLimit m_memory;
    scr_State *L = nullptr;
};

TEST_F(AudioScriptTest, TheAudioSystemSetsAndReadsGroupGains)
{
    // Group 1 is the music. The script reads back the gain it set, while the channel group gets
    // half of it: 1.0 gives 0.5.
    EXPECT_EQ(Run("CAudioSystem:SetGroupGain(1, 1.0)"), "");
    EXPECT_EQ(Eval("CAudioSystem:GetGroupGain(1)"), "1");
    // A script's group outside the three reads 0.
    EXPECT_EQ(Eval("CAudioSystem:GetGroupGain(7)"), "0");
    EXPECT_EQ(Eval("CAudioSystem:GetGroupGain(-1)"), "0");
    float music = 0;
    m_audio->GetMusicGroup()->getVolume(&music);
    EXPECT_EQ(music, 0.5f);
}

TEST_F(AudioScriptTest, TheAudioSystemDrivesTheLayeredMusic)
{
    Make<CAudioStream>("calm", [](AttributePacketWriter &writer) {
        writer.Section(CAudioStream::TypeName());
        writer.CommandString(CAudioStream::kCmdName, "Calm");
    });
    Make<CAudioStream>("action", [](AttributePacketWriter &writer) {
        writer.Section(CAudioStream::TypeName());
        writer.CommandString(CAudioStream::kCmdName, "Action");
    });
    m_system->SetActionLayer(0, "calm");
    m_system->SetActionLayer(1, "action");
    // State 0 is the calm layer, 1 the action layer and -1 neither, as while a named stream plays.
    // Stopping that stream returns to layer 0, which was on when it began.
    m_system->StartLayer(0);
    EXPECT_EQ(Run("CAudioSystem:TriggerActionStream()"), "");
    EXPECT_EQ(m_system->GetActionState(), 1);
    EXPECT_EQ(Run("CAudioSystem:UnTriggerActionStream()"), "");
    EXPECT_EQ(m_system->GetActionState(), 0);
    EXPECT_EQ(Run("CAudioSystem:PlayNamedStream('action')"), "");
    EXPECT_EQ(m_system->GetActionState(), -1);
    EXPECT_EQ(Run("CAudioSystem:StopNamedStream()"), "");
    EXPECT_EQ(m_system->GetActionState(), 0);
}

TEST_F(AudioScriptTest, PlaySpeakThatIsNotImportantIsRefusedWhileALinePlays)
{
    WriteFile(m_scratch / "Speaks" / "Eng.dat", "Speaks/A#intro\r\nSpeaks/A#hello\r\n");
    WriteChainedOgg(m_scratch / "Speaks" / "A.ogg", {0.3, 0.3});
    Make<CAudioStream>("speech", [](AttributePacketWriter &writer) {
        writer.Section(CAudioStream::TypeName());
        writer.CommandUInt32(CAudioStream::kCmdKind, uint32_t(CAudioStream::kSpeechStreamKind));
    });
    CSpeakManager::GetExisting()->LoadCurrentLanguage();
    EXPECT_EQ(Eval("CSpeakManager:IsSpeakValid('intro')"), "true");
    // Nothing is playing yet, so a line that isn't important is accepted.
    EXPECT_EQ(Eval("CSpeakManager:PlaySpeak('intro', false)"), "true");
    Tick(3);
    EXPECT_EQ(Eval("CSpeakManager:IsSpeakPlaying()"), "true");
    // The refusal leaves intro running; the same request marked important then replaces it.
    EXPECT_EQ(Eval("CSpeakManager:PlaySpeak('hello', false)"), "false");
    EXPECT_EQ(Eval("CSpeakManager:IsNamedSpeakPlaying('intro')"), "true");
    EXPECT_EQ(Eval("CSpeakManager:PlaySpeak('hello', true)"), "true");
    Tick(3);
    EXPECT_EQ(Eval("CSpeakManager:IsNamedSpeakPlaying('hello')"), "true");
}

TEST_F(AudioScriptTest, AnAudioEntityIsAGlobalOfItsNameWithItsPosition)
{
    RwMatrix transform{};
    transform.right = {1, 0, 0};
    transform.up = {0, 1, 0};
    transform.at = {0, 0, 1};
    transform.pos = {1, 2, 3};
    CAudioEntity *const entity = Make<CAudioEntity>("Fountain", [&](AttributePacketWriter &writer) {
        writer.Section(RWS::CSystemCommands::TypeName());
        writer.CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, transform);
    });
    // The 2d position takes x and z: its y is the world's z, so (1, 2, 3) gives 1 and 3.
    EXPECT_EQ(Eval("Fountain:GetPosition2d().x .. ' ' .. Fountain:GetPosition2d().y"), "1 3");
    EXPECT_EQ(Eval("Fountain:GetPosition3d().z"), "3");
    Destroy(entity);
    EXPECT_EQ(Eval("Fountain"), "nil");
}

TEST_F(AudioScriptTest, AnAudioObjectIsAGlobalFromItsFirstStreamToItsDeletion)
{
    CAudioObject *const object = MakeObject("Door", {"wave0"});
    // Making the object isn't enough: the global appears with OnFirstStreamProcessed.
    EXPECT_EQ(Eval("Door"), "nil");
    object->OnFirstStreamProcessed();
    EXPECT_EQ(Eval("type(Door)"), "table");
    object->OnDelete();
    EXPECT_EQ(Eval("Door"), "nil");
}

// Entities of a level may share a name: the global is the later one's, and the earlier one going
// leaves it; only the going of the one it names takes it away.
TEST_F(AudioScriptTest, AnAudioObjectOrEntityGoingLeavesTheGlobalALaterOneOfItsNameTook)
{
    CAudioObject *const firstDoor = MakeObject("Door", {"wave0"});
    firstDoor->OnFirstStreamProcessed();
    CAudioObject *const secondDoor = MakeObject("Door", {"wave0"});
    secondDoor->OnFirstStreamProcessed();
    // The global names secondDoor by now, so firstDoor's deletion and destruction must not clear
    // it.
    firstDoor->OnDelete();
    Destroy(firstDoor);
    EXPECT_EQ(Eval("type(Door)"), "table");
    secondDoor->OnDelete();
    EXPECT_EQ(Eval("Door"), "nil");

    // The x of each position tells which of the two entities the global refers to. An audio entity
    // has its global as soon as it is made, so no first-stream call is needed.
    const auto fountainAt = [&](float x) {
        RwMatrix transform{};
        transform.right = {1, 0, 0};
        transform.up = {0, 1, 0};
        transform.at = {0, 0, 1};
        transform.pos = {x, 0, 0};
        return Make<CAudioEntity>("Fountain", [&](AttributePacketWriter &writer) {
            writer.Section(RWS::CSystemCommands::TypeName());
            writer.CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, transform);
        });
    };
    CAudioEntity *const firstFountain = fountainAt(1);
    CAudioEntity *const secondFountain = fountainAt(2);
    EXPECT_EQ(Eval("Fountain:GetPosition3d().x"), "2");
    Destroy(firstFountain);
    EXPECT_EQ(Eval("Fountain:GetPosition3d().x"), "2");
    Destroy(secondFountain);
    EXPECT_EQ(Eval("Fountain"), "nil");
}

}  // namespace
}  // namespace audio_test
