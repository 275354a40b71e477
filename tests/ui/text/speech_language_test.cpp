// The speech manager speaks the current language: the localisation manager names it, loads its
// speech list when it starts and loads the new language's list on every language change.
#include "audio/speak_manager.h"
#include "tests/ui/text/text_fixture.h"

namespace text_test {
namespace {

// Runs the speech manager next to the localisation manager and checks which speech list is loaded
// as the text language is chosen or changed. The English and German lists share no line name, so
// ValidLines tells by its answer which of them is in use. The speech manager is created first,
// because the localisation manager loads the list into it when it starts. A test that writes the
// registry, removes the language list or switches speech off therefore does so before it creates
// the localisation manager.
class SpeechLanguageTest : public TextTest {
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        CFilePathMapper::GetExisting()->AddRule("Speaks/*", "T:/speaks/*");
        WriteLanguages();
        // Each line names a sound file and, after the #, the spoken line. The order gives the
        // sub-sound index, counted from 0, so bye has 1.
        WriteList("en", "Speaks/A#hello\r\nSpeaks/A#bye\r\n");
        WriteList("de", "Speaks/B#hallo\r\n");
        speech = CSpeakManager::Create();
    }
    void TearDown() override
    {
        CLocalizationManager::DestroyInstance();
        CSpeakManager::DestroyInstance();
        config->SetSpeakEnabled(true);
        TextTest::TearDown();
    }
    void WriteList(const std::string &language, const std::string &lines)
    {
        const std::filesystem::path path = drive / ("speaks/" + language + ".dat");
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps CR LF as written, and the temporary closes the file at the end of the
        // statement, before a manager reads it.
        std::ofstream(path, std::ios::binary) << lines;
    }
    // The lines of the loaded list that are valid, of those the two languages have.
    std::string ValidLines() const
    {
        std::string valid;
        for (const char *line : {"hello", "bye", "hallo"}) {
            if (speech->IsSpeakValid(line)) {
                valid += valid.empty() ? line : std::string(" ") + line;
            }
        }
        return valid;
    }
    CSpeakManager *speech = nullptr;
};

TEST_F(SpeechLanguageTest, TheListOfTheCurrentLanguageIsLoadedAndReloadedOnEveryChange)
{
    EXPECT_FALSE(speech->IsLoaded());
    CLocalizationManager *const manager = CLocalizationManager::Create();
    EXPECT_TRUE(speech->IsLoaded());
    EXPECT_STREQ(speech->GetSpeechLanguage(), "en");
    EXPECT_EQ(ValidLines(), "hello bye");
    EXPECT_EQ(speech->GetFile("bye"), MapFilePath("Speaks/A.ogg"));
    EXPECT_EQ(speech->GetSubSoundIndex("bye"), 1);
    manager->SetLanguage(1);
    EXPECT_STREQ(speech->GetSpeechLanguage(), "de");
    // The new list takes the place of the old one, so the English lines are gone.
    EXPECT_EQ(ValidLines(), "hallo");
    EXPECT_EQ(speech->GetFile("hallo"), MapFilePath("Speaks/B.ogg"));
    manager->SetLanguage(0);
    EXPECT_EQ(ValidLines(), "hello bye");
}

TEST_F(SpeechLanguageTest, TheRegistryLanguageIsSpokenFromTheStart)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::LocalMachine, CLocalizationManager::kRegistryKey, key));
    ASSERT_TRUE(OsRegSetString(key, CLocalizationManager::kRegistryValue, "Deutsch"));
    OsRegCloseKey(key);
    CLocalizationManager::Create();
    EXPECT_STREQ(speech->GetSpeechLanguage(), "de");
    EXPECT_EQ(ValidLines(), "hallo");
}

TEST_F(SpeechLanguageTest, WithoutTheLocalisationManagerTheLanguageIsEng)
{
    EXPECT_STREQ(speech->GetSpeechLanguage(), "Eng");
    CLocalizationManager::Create();
    EXPECT_STREQ(speech->GetSpeechLanguage(), "en");
    CLocalizationManager::DestroyInstance();
    // The name follows the localisation manager's life and is not kept from the earlier call.
    EXPECT_STREQ(speech->GetSpeechLanguage(), "Eng");
}

TEST_F(SpeechLanguageTest, WithoutALanguageListTheLanguageIsEngToo)
{
    std::filesystem::remove(drive / "loc/lang.def");
    // The fallback name also names the list file, Eng.dat.
    WriteList("Eng", "Speaks/C#hi\r\n");
    CLocalizationManager *const manager = CLocalizationManager::Create();
    ASSERT_EQ(manager->GetLanguageCount(), 0);
    EXPECT_STREQ(speech->GetSpeechLanguage(), "Eng");
    speech->LoadCurrentLanguage();
    EXPECT_TRUE(speech->IsSpeakValid("hi"));
}

TEST_F(SpeechLanguageTest, WithSpeechSwitchedOffNoListIsLoaded)
{
    config->SetSpeakEnabled(false);
    CLocalizationManager *const manager = CLocalizationManager::Create();
    manager->SetLanguage(1);
    EXPECT_FALSE(speech->IsLoaded());
}

}  // namespace
}  // namespace text_test
