// Speech lists and the speech manager: the line limits of the list, files and sub-sound
// indices, priorities, and lines played through the speech stream.
#include "audio_fixture.h"

#include "audio/audio_stream.h"

namespace audio_test {
namespace {

// Turns list text into a SpeechList with a mapping that puts "mapped/" before each file, so the
// parser is tested without a disk. The later tests write a real list and Ogg files, load the list
// through the speech manager and follow a line from its name to a file and sub-sound, and on to
// the sound system. A list has to be loaded before the manager accepts a line; a request made
// through the speech stream loads it by itself. An accepted line then needs three ticks to sound,
// and a stop needs one.
SpeechList Parse(const std::string &text)
{
    SpeechList list;
    ParseSpeechList(
        reinterpret_cast<const uint8_t *>(text.data()), text.size(),
        [](const std::string &file) { return "mapped/" + file; }, list);
    return list;
}

std::vector<std::string> Names(const SpeechList &list)
{
    std::vector<std::string> names;
    // The number is put before the name so that lines skipped by the parser show up as gaps in the
    // numbering.
    for (const auto &[number, name] : list.lines)
        names.push_back(std::to_string(number) + ":" + name);
    return names;
}

TEST(SpeechList, LinesOfAFileAreItsSubSoundsInOrder)
{
    const SpeechList list = Parse("A#x\r\nA#y\r\nB#z\r\n");
    EXPECT_EQ(list.files.at("x"), "mapped/A.ogg");
    EXPECT_EQ(list.files.at("y"), "mapped/A.ogg");
    EXPECT_EQ(list.files.at("z"), "mapped/B.ogg");
    // The index counts lines within one file, so it starts again at 0 for B. The order of a file's
    // lines in the list must therefore match the order of the sounds in its Ogg file.
    EXPECT_EQ(list.subSoundIndices.at("x"), 0);
    EXPECT_EQ(list.subSoundIndices.at("y"), 1);
    EXPECT_EQ(list.subSoundIndices.at("z"), 0);
}

TEST(SpeechList, LineLengthLimits)
{
    const std::string line29 = "F#" + std::string(27, 'a');  // 29 characters
    const std::string line30 = "F#" + std::string(28, 'b');
    const std::string line31 = "F#" + std::string(29, 'c');
    const std::string line40 = std::string(33, 'd') + "G#tail";  // the rest after 33 bytes is a line
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"29 characters are read", line29 + "\r\n", {"0:" + line29.substr(2)}},
        {"30 are skipped", line30 + "\r\nF#next\r\n", {"1:next"}},
        {"31 are skipped", line31 + "\r\nF#next\r\n", {"1:next"}},
        {"of a longer line the rest counts as a line", line40 + "\r\n", {"1:tail"}},
        {"a last line without CR LF is not read", "F#one\r\nF#two", {"0:one"}},
        {"a line ended by LF alone runs into the next", "F#one\nF#two\r\n", {"0:one\nF#two"}},
        {"a line without # is skipped but counted", "nohash\r\nF#x\r\n", {"1:x"}},
        {"the name is everything after the first #", "F#a#b\r\n", {"0:a#b"}},
        {"an empty file has no lines", "", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Names(Parse(c.text)), c.names) << c.what;
}

// What keeps a list, or a part of it, from being used is answered for its file to be named by;
// the lines it has are read all the same.
TEST(SpeechList, AListThatNamesNoSpeechOrEndsInsideALineIsAnsweredWithTheReason)
{
    const std::string noLine = "no line of it names a speech (a file, \"#\" and a name, ended by CR LF)";
    const std::string cutShort = "cut short: its last line has no CR LF and is not read";
    // An empty reason means that the whole list was read. When both reasons would fit, as for
    // "A#x" alone, the lack of any usable line is the one reported.
    const struct {
        const char *what;
        std::string text;
        std::string reason;
        size_t lines;
    } cases[] = {
        {"whole", "A#x\r\nB#y\r\n", "", 2},
        {"empty", "", noLine, 0},
        {"lines without #", "nohash\r\nnone\r\n", noLine, 0},
        {"a line of 30 characters alone", "F#" + std::string(28, 'b') + "\r\n", noLine, 0},
        {"ended inside its last line", "A#x\r\nB#", cutShort, 1},
        {"ended inside a line after a long one", "A#x\r\n" + std::string(40, 'c'), cutShort, 1},
        {"ended inside its only line", "A#x", noLine, 0},
    };
    for (const auto &c : cases) {
        SpeechList list;
        EXPECT_EQ(ParseSpeechList(
                      reinterpret_cast<const uint8_t *>(c.text.data()), c.text.size(),
                      [](const std::string &file) { return file; }, list),
                  c.reason)
            << c.what;
        EXPECT_EQ(list.lines.size(), c.lines) << c.what;
    }
}

TEST(SpeechList, AnEmptyLineIsReadTogetherWithTheLineAfterIt)
{
    const SpeechList list = Parse("\r\nF#x\r\nF#y\r\n");
    ASSERT_EQ(list.lines.size(), 2u);
    EXPECT_EQ(list.lines.at(0), "x");
    EXPECT_EQ(list.files.at("x"), "mapped/\r\nF.ogg");
    EXPECT_EQ(list.lines.at(1), "y");
}

TEST(SpeechList, ANameListedTwiceKeepsItsLaterFileAndIndex)
{
    const SpeechList list = Parse("A#x\r\nB#x\r\nB#w\r\n");
    EXPECT_EQ(list.files.at("x"), "mapped/B.ogg");
    EXPECT_EQ(list.subSoundIndices.at("x"), 0);
    EXPECT_EQ(list.subSoundIndices.at("w"), 1);
    // Files and indices are kept by name, so the second x overwrites the first; lines are kept by
    // number, so both stay and make three with w.
    EXPECT_EQ(list.lines.size(), 3u);
}

class SpeakManagerTest : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        // This gives intro and hello as sub-sounds 0 and 1 of A.ogg, and boss as sub-sound 0 of
        // B.ogg, matching the links written below.
        WriteFile(m_scratch / "Speaks" / "Eng.dat", "Speaks/A#intro\r\nSpeaks/A#hello\r\nSpeaks/B#boss\r\n");
        WriteChainedOgg(m_scratch / "Speaks" / "A.ogg", {0.2, 0.2});
        WriteChainedOgg(m_scratch / "Speaks" / "B.ogg", {0.2});
        m_speak = CSpeakManager::GetExisting();
        // The kind in the packet is what makes this a speech stream; on being made it registers
        // with the manager, which plays its lines through it.
        m_stream = Make<CAudioStream>("speech", [](AttributePacketWriter &writer) {
            writer.Section(CAudioStream::TypeName());
            writer.CommandUInt32(CAudioStream::kCmdKind, uint32_t(CAudioStream::kSpeechStreamKind));
            writer.CommandString(CAudioStream::kCmdName, "speech");
        });
    }

    // Starts a line and plays it until it sounds.
    bool Say(const char *name, int priority)
    {
        // The answer is taken before the ticks run: it tells that the manager accepted the line,
        // not that the line was heard.
        const bool accepted = m_speak->PlaySpeakWithPriority(name, priority);
        Tick(3);
        return accepted;
    }

    // Hides the fixture's switch of the same name; within this class and its tests, m_speak is the
    // manager.
    CSpeakManager *m_speak = nullptr;
    CAudioStream *m_stream = nullptr;
};

TEST_F(SpeakManagerTest, TheSpeechStreamRegistersItselfAndTheListLoadsOnTheFirstLine)
{
    EXPECT_EQ(m_speak->GetSpeechStream(), m_stream);
    EXPECT_FALSE(m_speak->IsLoaded());
    // Asking about a line doesn't load the list, so even a name that it holds is not valid yet.
    EXPECT_FALSE(m_speak->IsSpeakValid("hello"));  // no list yet
    m_stream->PlaySpeech("hello", 1.0f);
    EXPECT_TRUE(m_speak->IsLoaded());
    EXPECT_TRUE(m_speak->IsSpeakValid("hello"));
    EXPECT_FALSE(m_speak->IsSpeakValid("Hello"));
    // The slash in the list comes out as a backslash, and this form is what is passed on to the
    // sound system.
    EXPECT_EQ(m_speak->GetFile("hello"), "Speaks\\A.ogg");
    EXPECT_EQ(m_speak->GetSubSoundIndex("hello"), 1);
    EXPECT_EQ(m_speak->GetSubSoundIndex("nobody"), -1);
}

TEST_F(SpeakManagerTest, ALinePlaysItsSubSoundOfTheMappedFile)
{
    // Say goes straight to the manager and not through the stream, so the list has to be loaded by
    // hand first.
    m_speak->LoadCurrentLanguage();
    EXPECT_TRUE(Say("hello", 1));
    EXPECT_TRUE(m_speak->IsSpeakPlaying());
    EXPECT_TRUE(m_speak->IsNamedSpeakPlaying("hello"));
    EXPECT_FALSE(m_speak->IsNamedSpeakPlaying("HELLO"));
    EXPECT_EQ(Log().Named("System::createStream")[0].text, "Speaks\\A.ogg");
    EXPECT_EQ(Log().Named("System::playSound")[0].text, "Speaks\\A.ogg#1");
    EXPECT_GT(RenderLevel(2048), 0.01);
}

TEST_F(SpeakManagerTest, PrioritiesDecideWhetherANewLineCutsOffThePlayingOne)
{
    m_speak->LoadCurrentLanguage();
    struct Case {
        int priority;
        bool accepted;
    };
    // Against a playing line of priority 2, a new one needs a higher priority: 1 and 2 are
    // refused, 3 and 5 cut it off.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{5, true}}) {
        m_speak->StopSpeak();
        // The stop is carried out by a tick. Without it the boss line of the round before could
        // still be playing at 3 and refuse intro at 2.
        Tick();
        ASSERT_FALSE(m_speak->IsSpeakPlaying());
        ASSERT_TRUE(Say("intro", 2));
        ASSERT_EQ(m_speak->GetPlayingPriority(), 2);
        EXPECT_EQ(Say("boss", c.priority), c.accepted) << c.priority;
        // After a refusal boss must not be the playing line; an accepted one must have replaced
        // intro.
        EXPECT_EQ(m_speak->IsNamedSpeakPlaying("boss"), c.accepted) << c.priority;
    }
    m_speak->StopSpeak();
    Tick();
    ASSERT_TRUE(Say("intro", 5));
    EXPECT_TRUE(Say("boss", 5));  // 5 cuts off even 5
    EXPECT_TRUE(m_speak->IsNamedSpeakPlaying("boss"));
}

// A speech list is read to its first MiB: lines past it are not read.
TEST_F(SpeakManagerTest, LinesPastTheFirstMiBOfTheListAreNotRead)
{
    std::string list = "Speaks/A#early\r\n";
    // Filling goes on until the text is past the limit, so the line added afterwards lies wholly
    // beyond it. The filler lines stay well under 30 characters, so none is skipped for its
    // length.
    for (int i = 0; list.size() <= CSpeakManager::kListSizeLimit; ++i)
        list += "Speaks/F#filler" + std::to_string(i) + "\r\n";
    WriteFile(m_scratch / "Speaks" / "Eng.dat", list + "Speaks/B#late\r\n");
    m_speak->LoadCurrentLanguage();
    EXPECT_TRUE(m_speak->IsSpeakValid("early"));
    EXPECT_TRUE(m_speak->IsSpeakValid("filler0"));
    EXPECT_FALSE(m_speak->IsSpeakValid("late"));
}

TEST_F(SpeakManagerTest, WhenNoLinePlaysEveryValidRequestStarts)
{
    m_speak->LoadCurrentLanguage();
    // With nothing playing the priority to beat is 0, so even a line of priority 1 gets through.
    EXPECT_EQ(m_speak->GetPlayingPriority(), 0);
    EXPECT_TRUE(Say("intro", 1));
    // The name is what fails here: even priority 5 doesn't help a line that the list lacks.
    EXPECT_FALSE(Say("unknown", 5));
}

TEST_F(SpeakManagerTest, AMissingListCountsAsLoadedWithNoLines)
{
    m_speak->LoadSpeechList("Fra");
    // Loaded means that a load was carried out, not that it found lines, so callers still have to
    // check each name.
    EXPECT_TRUE(m_speak->IsLoaded());
    EXPECT_FALSE(m_speak->PlaySpeakWithPriority("intro", 5));
}

TEST_F(SpeakManagerTest, StopAllSpeaksAlsoStopsTheMusic)
{
    m_speak->LoadCurrentLanguage();
    // The music starts during the ticks inside Say, so both kinds of sound are under way when
    // everything is stopped.
    m_audio->OpenMusicStream("Speaks/B.ogg");
    Say("intro", 1);
    m_speak->StopAllSpeaks();
    Tick();
    EXPECT_FALSE(m_speak->IsSpeakPlaying());
    EXPECT_FALSE(m_audio->GetMusicChannel().IsPlaying());
}

TEST_F(SpeakManagerTest, WithoutASpeechStreamLinesAreAcceptedAndNothingPlays)
{
    m_speak->LoadCurrentLanguage();
    Destroy(m_stream);
    // A destroyed stream takes itself out of the manager, which would otherwise keep a pointer to
    // a dead object.
    EXPECT_EQ(m_speak->GetSpeechStream(), nullptr);
    // Accepted with no stream to play it: a true answer is no promise of sound, so IsSpeakPlaying
    // has to be asked for that.
    EXPECT_TRUE(Say("intro", 1));
    EXPECT_FALSE(m_speak->IsSpeakPlaying());
    EXPECT_EQ(Log().Count("System::playSound"), 0u);
}

TEST_F(SpeakManagerTest, SpeechDisabledReportsSuccessAndNoValidLine)
{
    m_speak->LoadCurrentLanguage();
    // Switched off after loading, so the invalid line below is due to the switch and not to a
    // missing list.
    CRuntimeConfiguration::GetInstance()->SetSpeakEnabled(false);
    EXPECT_TRUE(m_speak->PlaySpeakWithPriority("intro", 1));
    EXPECT_FALSE(m_speak->IsSpeakValid("intro"));
    // The configuration is a shared instance, so the switch is put back for whatever uses it next.
    CRuntimeConfiguration::GetInstance()->SetSpeakEnabled(true);
    EXPECT_EQ(Log().Count("System::createStream"), 0u);
}

TEST_F(SpeakManagerTest, ASpeakEntityPlaysItsLineWhenItsMessageArrives)
{
    m_speak->LoadCurrentLanguage();
    Make<CSpeakEntity>("speaker", [](AttributePacketWriter &writer) {
        writer.Section(CSpeakEntity::TypeName());
        writer.CommandString(CSpeakEntity::kCmdMessage, "iMsgSayHello");
        writer.CommandString(CSpeakEntity::kCmdLine, "hello");
        writer.CommandUInt32(CSpeakEntity::kCmdImportant, 1);
    });
    MessageId message;
    // The name ties this id to the entity, which was given the same text in its packet.
    RegisterMsg(message, "iMsgSayHello", nullptr);
    EXPECT_TRUE(SendMsgIfLinked(message));
    Tick(3);
    EXPECT_TRUE(m_speak->IsNamedSpeakPlaying("hello"));
    EXPECT_EQ(m_speak->GetPlayingPriority(), 5);
    UnRegisterMsg(message);
}

}  // namespace
}  // namespace audio_test
