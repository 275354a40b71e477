// content-build's sounds: wave dictionaries from .sounds recipes, speech lists and chained
// speech files from .speech recipes, dictionaries embedded in level streams; mistakes are
// refused with their file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/speech_list.h"
#include "audio/wave_dictionary.h"
#include "framework/runtime/file_path_mapper.h"
#include "host/sound/sound_decoder.h"
#include "tests/support/test_paths.h"
#include "tests/tools/built_demo.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;
using testing_support::SourcePath;

// A file that cannot be opened gives an empty vector, because the iterator over a failed stream
// equals the end iterator at once. The failure then shows in the parse, size or comparison that
// follows, not here.
std::vector<uint8_t> ReadBytes(const std::filesystem::path &path)
{
    // Binary mode keeps line ends as they are on disk; the speech list is compared with its "\r\n"
    // included.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the recipe is complete on disk
// before content-build is started. The parent folder must exist already, since opening a file does
// not create it and a failed open passes silently.
void Write(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs the tool as a child process and waits for its status and text. The "2>&1" folds the error
// stream into the output, which is where the tests search for messages. The text in more is
// appended as it stands, so it has to begin with a space, as " --speech ..." does.
testing_support::CommandResult BuildSounds(const std::filesystem::path &source, const std::filesystem::path &out,
                                     const std::string &more = "")
{
    return RunCommand(BinaryPath("content-build").string() + " --source " + source.string() + " --out " + out.string() +
                      more + " 2>&1");
}

TEST(ContentSounds, ADictionaryHoldsEachRecipesWaveAt22050HertzMono)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    Write(scratch / "src" / "fx.sounds", "# two waves\n"
                                         "wave Click      synth 0.1 square 1000\n"
                                         "wave Drone loop synth 0.5 sine 100  # half a second\n");
    const auto result = BuildSounds(scratch / "src", scratch / "out");
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<uint8_t> bytes = ReadBytes(scratch / "out" / "fx.wdict");
    std::vector<WaveRecord> records;
    std::string error;
    ASSERT_TRUE(ParseWaveDictionary(bytes.data(), bytes.size(), records, error)) << error;
    // This has to stop the test on a mismatch: the lines below index records 0 and 1, and the loop
    // uses the record index for the two-entry table of expected lengths.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "Click");
    EXPECT_FALSE(records[0].loop);
    EXPECT_EQ(records[1].name, "Drone");
    EXPECT_TRUE(records[1].loop);
    struct Expected {
        size_t frames;
    };
    // Lengths follow from the recipe's seconds times the rate: 0.1 * 22050 = 2205 frames for Click
    // and 0.5 * 22050 = 11025 for Drone. The table is in recipe order, as the records are.
    const Expected expected[] = {{2205}, {11025}};
    for (size_t i = 0; i < records.size(); ++i) {
        snd::PcmData pcm;
        ASSERT_EQ(snd::DecodeMemorySound(records[i].data, records[i].size, pcm), snd::OK) << records[i].name;
        EXPECT_EQ(pcm.rate, 22050) << records[i].name;
        EXPECT_EQ(pcm.channels, 1) << records[i].name;
        EXPECT_EQ(pcm.Frames(), expected[i].frames) << records[i].name;
    }
    // The same recipes make the same bytes.
    ASSERT_EQ(BuildSounds(scratch / "src", scratch / "again").status, 0);
    // The second build writes to a folder of its own, so this compares two separately made files
    // and not one file with itself. A time stamp or other varying value in the dictionary would
    // break it.
    EXPECT_EQ(ReadBytes(scratch / "again" / "fx.wdict"), bytes);
}

TEST(ContentSounds, SpeechMakesTheListAndOneLinkPerLineOfEachFile)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    // Two of the three lines share a file on purpose: a and c both go to Speaks/One, with b
    // between them. The build therefore has to gather lines by file and not just by neighbourhood.
    Write(scratch / "src" / "Ger.speech", "line a Speaks/One synth 0.2 sine 300\n"
                                          "line b Speaks/Two synth 0.3 sine 400\n"
                                          "line c Speaks/One synth 0.4 sine 500\n");
    // The folder given to --speech takes the place of the "Speaks/" part of the recipe's paths:
    // Speaks/One ends up as One.ogg directly inside it, beside the list Ger.dat.
    const auto result = BuildSounds(scratch / "src", scratch / "out", " --speech " + (scratch / "speaks").string());
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<uint8_t> list = ReadBytes(scratch / "speaks" / "Ger.dat");
    // The list keeps the recipe's order, one "file#line" entry per line with "\r\n" after it, even
    // where a file comes back later.
    EXPECT_EQ(std::string(list.begin(), list.end()), "Speaks/One#a\r\nSpeaks/Two#b\r\nSpeaks/One#c\r\n");
    SpeechList parsed;
    // The callback turns a listed file name into the path to open. Returning the name unchanged is
    // enough here, as only the indices are checked.
    ParseSpeechList(
        list.data(), list.size(), [](const std::string &file) { return file; }, parsed);
    // The index counts within the line's own file, from zero. Line c is third in the list but
    // second in Speaks/One, after a, so its index is 1.
    EXPECT_EQ(parsed.subSoundIndices.at("c"), 1);
    struct Case {
        const char *file;
        std::vector<int64_t> linkFrames;
    };
    // At 22050 frames a second, One.ogg holds line a (0.2 s, 4410 frames) and then line c (0.4 s,
    // 8820), while Two.ogg holds only line b (0.3 s, 6615). The order of the links is what the
    // list's indices rely on.
    const Case cases[] = {{"One.ogg", {4410, 8820}}, {"Two.ogg", {6615}}};
    for (const Case &c : cases) {
        snd::OggStreamFile file;
        ASSERT_EQ(file.Open((scratch / "speaks" / c.file).string()), snd::OK) << c.file;
        ASSERT_EQ(file.GetLinkCount(), int(c.linkFrames.size())) << c.file;
        for (size_t link = 0; link < c.linkFrames.size(); ++link)
            EXPECT_EQ(file.GetLinkFrames(int(link)), c.linkFrames[link]) << c.file << " link " << link;
    }
}

// Each track of a .music file becomes one Ogg stream of its own, of the recipe's length, where the
// game opens "Sound/TRACK.ogg" under a data root.
TEST(ContentSounds, MusicMakesOneOggStreamPerTrackWhereTheGameLooksForSound)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    Write(scratch / "src" / "tunes.music", "# two tracks\n"
                                           "track Calm synth 2 sine 220\n"
                                           "track Action_2 synth 1 sine 330\n");
    const auto result = BuildSounds(scratch / "src", scratch / "out", " --data " + (scratch / "data").string());
    ASSERT_EQ(result.status, 0) << result.output;
    // The mapper is a shared instance, created here and destroyed at the end of the test, so the
    // rules installed for this test do not carry over into the next one.
    CFilePathMapper *const mapper = CFilePathMapper::Create();
    mapper->InstallRules();
    struct Case {
        const char *track;
        int64_t frames;
    };
    // Two seconds at 22050 frames a second make 44100 frames, and one second makes 22050.
    for (const Case &c : {Case{"Calm", 44100}, Case{"Action_2", 22050}}) {
        std::string mapped = mapper->MapPath(std::string("Sound/") + c.track + ".ogg");
        // The mapped path can hold backslashes, which std::filesystem takes for ordinary
        // characters outside Windows. They are turned into slashes before the path is split or
        // joined.
        std::replace(mapped.begin(), mapped.end(), '\\', '/');
        snd::OggStreamFile file;
        // relative_path() drops a leading root. Without that, joining an absolute path to the data
        // folder would discard the folder and look outside the scratch directory.
        ASSERT_EQ(file.Open((scratch / "data" / std::filesystem::path(mapped).relative_path()).string()), snd::OK)
            << mapped;
        ASSERT_EQ(file.GetLinkCount(), 1) << c.track;
        EXPECT_EQ(file.GetLinkFrames(0), c.frames) << c.track;
    }
    CFilePathMapper::DestroyInstance();
}

TEST(ContentSounds, ALevelEmbedsItsWaveDictionary)
{
    ScratchDir scratch;
    std::filesystem::create_directories(scratch / "src");
    Write(scratch / "src" / "fx.sounds", "wave Click synth 0.1 square 1000\n");
    // The second line names the dictionary by its recipe's base name, fx, and gives the id for the
    // resource. The stream is named after the level line, so the output is FX.RWS although the
    // recipe is fx.level.
    Write(scratch / "src" / "fx.level", "level FX\n"
                                        "waves fx {6C0DE001-0000-4000-8000-00000000B001}\n");
    ASSERT_EQ(BuildSounds(scratch / "src", scratch / "out").status, 0);
    const auto dump = RunCommand(BinaryPath("chunkdump").string() + " " + (scratch / "out" / "FX.RWS").string());
    EXPECT_NE(dump.output.find("type qelID_WAVEDICT"), std::string::npos) << dump.output;
    // The stand-alone fx.wdict gives the expected size, so the test needs no fixed number: the
    // dump must report a data block of exactly as many bytes.
    const size_t dictionary = ReadBytes(scratch / "out" / "fx.wdict").size();
    EXPECT_NE(dump.output.find("data " + std::to_string(dictionary) + " bytes"), std::string::npos) << dump.output;
}

TEST(ContentSounds, MistakesNameTheirFileAndLine)
{
    struct Case {
        const char *file;
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"a.sounds", "\nwave\n", "a.sounds:2: expected 'wave NAME [loop] EFFECTS...'"},
        {"a.sounds", "wave ABCDEFGHIJKLMNOP synth 1 sine 1\n",
         "a.sounds:1: the wave name 'ABCDEFGHIJKLMNOP' is longer"},
        {"a.sounds", "wave Door loop\n", "a.sounds:1: 'Door' has no sox effects"},
        {"a.sounds", "wave Door synth 0.1 sine 1\nwave Door synth 0.1 sine 2\n", "a.sounds:2: 'Door' is listed twice"},
        {"a.sounds", "wave Door nonsense-effect\n", "a.sounds:1: 'Door': sox made no sound"},
        {"E.speech", "line a Voices/One synth 0.1 sine 1\n", "E.speech:1: the speech file 'Voices/One' is not"},
        {"E.speech", "line averyveryverylongname Speaks/One synth 0.1 sine 1\n", "does not fit a speech list line"},
        {"a.level", "level L\nwaves nothing {6C0DE001-0000-4000-8000-00000000B001}\n",
         "a.level:2: no wave dictionary 'nothing'"},
        {"m.music", "track\n", "m.music:1: expected 'track NAME EFFECTS...'"},
        {"m.music", "track Calm/Bed synth 1 sine 110\n", "m.music:1: the track name 'Calm/Bed' is not"},
        {"m.music", "track Bed synth 0.1 sine 1\ntrack Bed synth 0.1 sine 2\n", "m.music:2: 'Bed' is listed twice"},
        {"m.music", "track Bed nonsense-effect\n", "m.music:1: 'Bed': sox made no sound"},
    };
    for (const Case &c : cases) {
        // A fresh folder for every case keeps one case's recipe out of the next build, which reads
        // the whole source folder.
        ScratchDir scratch;
        std::filesystem::create_directories(scratch / "src");
        Write(scratch / "src" / c.file, c.text);
        const auto result = BuildSounds(scratch / "src", scratch / "out");
        EXPECT_NE(result.status, 0) << c.text;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
}

// With a data root the build puts the speech where the game looks for it: the list of each
// language of the language list ("Speaks/" + id + ".dat") and every file a list names, both
// through the game's own path rules under that root (the build's demo data, built with its
// data folder as the root).
TEST(ContentSounds, TheDemoSpeechOfEveryLanguageIsWhereTheGamesPathRulesLook)
{
    CFilePathMapper *const mapper = CFilePathMapper::Create();
    mapper->InstallRules();
    // Applies the game's path rules to a virtual path, turns backslashes into slashes and puts the
    // result under the demo data folder.
    const auto underRoot = [&](const std::string &virtualPath) {
        std::string mapped = mapper->MapPath(virtualPath);
        std::replace(mapped.begin(), mapped.end(), '\\', '/');
        return tools_test::BuiltDemoData() / mapped;
    };
    EXPECT_TRUE(std::filesystem::is_regular_file(underRoot("Streams/DEMO.RWS")));
    std::vector<std::string> introFiles;
    for (const char *language : {"en", "de"}) {
        const std::vector<uint8_t> list = ReadBytes(underRoot(std::string("Speaks/") + language + ".dat"));
        SpeechList parsed;
        // Here the callback maps the names, so parsed.files holds paths on disk that can be opened
        // directly below.
        ParseSpeechList(
            list.data(), list.size(), [&](const std::string &file) { return underRoot(file).string(); }, parsed);
        ASSERT_TRUE(parsed.files.count("intro")) << language;
        introFiles.push_back(parsed.files.at("intro"));
        for (const auto &[name, file] : parsed.files) {
            snd::OggStreamFile ogg;
            ASSERT_EQ(ogg.Open(file), snd::OK) << file;
            // Indices start at zero, so the link count must be strictly greater: a line with index
            // 1 needs a file of at least two links.
            EXPECT_GT(ogg.GetLinkCount(), parsed.subSoundIndices.at(name)) << name;
        }
    }
    // The languages speak from files of their own.
    EXPECT_NE(introFiles[0], introFiles[1]);
    CFilePathMapper::DestroyInstance();
}

}  // namespace
