// Data folders for runs of the game: level streams written where the game looks for them
// (bin/DirectX/NAME.RWS under the data root), the persistent GLOBAL stream with a game script,
// a headless run of the game on such a folder, and a run that plays an input file and keeps the
// last frame.
#pragma once

#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_stream_writer.h"
#include "host/gfx/image.h"
#include "tests/support/level_settings.h"
#include "tests/support/test_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace app_test {

// Writes the stream of the level; a level's (not GLOBAL's) ends with the level-settings entity that
// names the level, as every level the game enters names itself.
inline void WriteLevelStream(const std::filesystem::path &data, const std::string &level,
                             const LevelStreamWriter &writer)
{
    LevelStreamWriter stream = writer;
    if (level != "GLOBAL")
        test_support::AddLevelSettings(stream, level);
    std::filesystem::create_directories(data / "bin/DirectX");
    std::ofstream(data / "bin/DirectX" / (level + ".RWS"), std::ios::binary)
        .write(reinterpret_cast<const char *>(stream.Bytes().data()), std::streamsize(stream.Bytes().size()));
}

// The save data every GLOBAL gives the game (the game does not start without it): its entity of
// class CSaveGameData, persistent, which the stream's entity-name list names "SaveGameData", as
// the scripts know it. `names` are the list's lines for the stream's other entities.
inline void AddSaveData(LevelStreamWriter &global, std::vector<std::pair<RwsGuid, std::string>> names = {})
{
    const RwsGuid save{{0x5C41, 0x5A7E, 1, 1}};
    names.emplace_back(save, "SaveGameData");
    global.EntityNameList("GLOBAL.names", RwsGuid{{0x5C41, 0x5A7E, 1, 2}}, names);
    global.CreateEntity(AttributePacketWriter("CSaveGameData").InstanceId(save).Finish(), true);
}

// GLOBAL carrying the text as the locked script resource "GameScript.scr", and the save data.
inline void WriteGameScript(const std::filesystem::path &data, const std::string &script)
{
    LevelResourceHeader header;
    header.name = "GameScript.scr";
    header.guid = RwsGuid{{0x5C41, 1, 2, 3}};
    header.type = "SCRIPT";
    header.lock = true;
    LevelStreamWriter writer;
    writer.EmbeddedResource(header, std::vector<uint8_t>(script.begin(), script.end()));
    AddSaveData(writer);
    WriteLevelStream(data, "GLOBAL", writer);
}

// A level that loads and holds nothing: its stream carries one text resource (and the entity that
// names it). (A level the game
// asks for whose stream is missing is no level: the run ends there.)
inline void WriteEmptyLevel(const std::filesystem::path &data, const std::string &level)
{
    const std::string text = "a level of nothing";
    LevelStreamWriter writer;
    writer.EmbeddedResource({level + ".txt", RwsGuid{{0x5C41, 0xE4E4, uint32_t(level.size()), 0}}, "TEXT", "", "", false},
                            std::vector<uint8_t>(text.begin(), text.end()));
    WriteLevelStream(data, level, writer);
}

// A data folder that holds a game and nothing of it: the persistent stream with a game script
// whose root state does nothing, and the list of languages every installation holds, empty. The
// game runs on it (the game refuses a folder without that stream, and names the list as a file it
// cannot open when it is missing), and its first level has no stream, so nothing draws into the
// camera raster: the frames show it as it was made, black.
inline void WriteEmptyGame(const std::filesystem::path &data)
{
    WriteGameScript(data, "-- A game of nothing: a root state that asks for no level.\n"
                          "local root = {}\n"
                          "root._State = ParseState(root)\n"
                          "return root\n");
    std::filesystem::create_directories(data / "Resources/Localiza");
    std::ofstream(data / "Resources/Localiza/lang.def", std::ios::binary) << "LANGUAGES list\r\n";
}

// Makes dir/data with the game script in its GLOBAL stream, and dir/run and dir/config for the
// run's own files.
inline void WriteGameScriptData(const testing_support::ScratchDir &dir, const std::string &script)
{
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    WriteGameScript(dir / "data", script);
}

// The demo data folder the build made.
inline std::string DemoData() { return std::string(BRONTAVAX_BINARY_DIR) + "/data"; }

// The demo level opens with a briefing over the picture, which the player's first action ends.
// These input lines end it at once with E, which selects the board's jump state, the state the
// board is in already: nothing else changes.
inline const std::string kEndBriefing = "2 key E down\n3 key E up\n";
// The option that plays just those lines (written into dir), for runs that need no other input.
inline std::string EndBriefingInput(const testing_support::ScratchDir &dir)
{
    const auto input = dir / "end-briefing.txt";
    std::ofstream(input) << kEndBriefing;
    return " --input " + input.string();
}

// Escape in the demo level shows the game's requesters one after another (25 of them, the
// scene manager's series): the input lines that answer each in turn from the tick given, one
// answer every third tick (a requester's frames count as ticks of the input file). Requester i is
// answered by the keys keys[i] names, pressed together ("DOWN RETURN" picks the second choice and
// takes it), and by Return beyond the list.
constexpr int kRequesterSeries = 25;
inline std::string AnswerRequesters(int tick, const std::vector<std::string> &keys)
{
    std::string lines;
    for (size_t i = 0; i < size_t(kRequesterSeries); ++i, tick += 3) {
        const std::string names = i < keys.size() ? keys[i] : "RETURN";
        std::vector<std::string> pressed;
        for (size_t at = 0; at < names.size();) {
            const size_t end = std::min(names.find(' ', at), names.size());
            if (end > at)
                pressed.push_back(names.substr(at, end - at));
            at = end + 1;
        }
        for (const std::string &key : pressed)
            lines += std::to_string(tick) + " key " + key + " down\n";
        for (const std::string &key : pressed)
            lines += std::to_string(tick + 1) + " key " + key + " up\n";
    }
    return lines;
}
// The answers that ask nothing of the game: "Not now" to "Save the game now?" and Cancel to
// "Load the saved game?" (Backspace, their red buttons), the choice "Go on" where the series asks
// whether to save before going on, and Return (their one answer) to the others.
inline const std::vector<std::string> kAskingNothing = {"BACK", "BACK", "RETURN", "DOWN RETURN"};
// Answers every requester so: the series shows and goes, and the game saves and loads nothing.
inline std::string AnswerEveryRequester(int tick) { return AnswerRequesters(tick, kAskingNothing); }

// Runs the game headless on the data folder, its per-user folders under dir/run and dir/config
// (made here), with the arguments after the usual ones; standard error is joined to the output.
// A run that hangs is ended after the given seconds (status 124); the default leaves a sanitizer
// build on a busy machine room for a level's few hundred frames. `environment` adds variables
// ("NAME=value ...") to the run's environment.
inline testing_support::CommandResult RunGameHeadless(const testing_support::ScratchDir &dir, const std::string &data,
                                                      const std::string &arguments, int seconds = 400,
                                                      const std::string &environment = "")
{
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    return testing_support::RunCommand(
        "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
        (environment.empty() ? "" : " " + environment) + " SDL_AUDIODRIVER=dummy timeout " + std::to_string(seconds) +
        " " + testing_support::BinaryPath("brontavax").string() + " --data " + data + " --headless " + arguments +
        " 2>&1");
}

// Runs the game headless on dir/data (see WriteGameScriptData) with the options after the usual
// ones and the shell redirections given.
inline testing_support::CommandResult RunGameOnData(const testing_support::ScratchDir &dir, const std::string &options,
                                                    const std::string &redirections = "")
{
    return RunGameHeadless(dir, (dir / "data").string(), options + " " + redirections);
}

// One of the demo's levels (its .level file's stem) built again from its sources into a copy of
// the built data, one source file (its name in content/demo) given a text of the test's own:
// dir/data holds the copy, dir/content the level's sources. What the level does not take from
// this build (the other levels, the media the build made) is already in the copied data.
inline void RebuildDemoLevel(const testing_support::ScratchDir &dir, const std::string &levelStem,
                             const std::string &file, const std::string &text)
{
    namespace fs = std::filesystem;
    fs::copy(DemoData(), dir / "data", fs::copy_options::recursive);
    fs::create_directories(dir / "content");
    for (const auto &entry : fs::directory_iterator(testing_support::SourcePath("content/demo"))) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".video" || ext == ".music" || ext == ".speech" ||
            (ext == ".level" && entry.path().stem() != levelStem))
            continue;
        fs::copy_file(entry.path(), dir / "content" / entry.path().filename());
    }
    std::ofstream(dir / "content" / file, std::ios::trunc) << text;
    const auto built = testing_support::RunCommand(
        testing_support::BinaryPath("content-build").string() + " --source " + (dir / "content").string() + " --out " +
        (dir / "data/demo").string() + " --data " + (dir / "data").string() + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;
}

// Finds the lines in the output in the order given, each after the one before; fails at the
// first missing.
inline void ExpectLinesInOrder(const std::string &out, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        const size_t next = out.find(line, at);
        ASSERT_NE(next, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
        at = next + line.size();
    }
}

// What a file made unreadable by its mode takes to stay unreadable for the game: nothing for a
// user, and for the superuser (whom modes do not stop) a run without the capabilities that pass
// them by, put in as an `env` wrapper of the run's command (RunGameHeadless's environment).
// Empty when that cannot be had (*available false).
inline std::string ModeBindingWrapper(const testing_support::ScratchDir &dir, bool *available)
{
    *available = true;
    if (::geteuid() != 0)
        return "";
    const std::string wrapper = "setpriv --bounding-set=-dac_override,-dac_read_search env";
    const auto probe = dir / "probe";
    std::ofstream(probe) << "x";
    ::chmod(probe.c_str(), 0);
    const auto r = testing_support::RunCommand("env " + wrapper + " cat " + probe.string());
    std::filesystem::remove(probe);
    *available = r.status != 0 && r.output.find("Permission denied") != std::string::npos;
    return wrapper;
}

// Puts the text into the save the game wrote at the path: the text and its terminator at the
// image's start (12,328 bytes, of which the text may take 12,288), the version stamp left as it was.
inline void PutSaveText(const std::filesystem::path &save, const std::string &text)
{
    std::ifstream in(save, std::ios::binary);
    std::string file(std::istreambuf_iterator<char>(in), {});
    in.close();
    ASSERT_EQ(file.size(), 12328u) << save;
    ASSERT_LE(text.size(), 12288u);
    file.replace(0, text.size() + 1, text + '\0');
    std::ofstream(save, std::ios::binary | std::ios::trunc) << file;
}

// A test whose runs keep the game's save in the scratch folder (XDG_DATA_HOME is dir/share),
// where the test reads it and changes it as the game's own save code would.
class SaveRunTest : public ::testing::Test {
protected:
    // A headless run of the game on the data folder (the demo's unless given).
    testing_support::CommandResult RunGame(const std::string &arguments, const std::string &data = DemoData())
    {
        return RunGameHeadless(dir, data, arguments, 400, "XDG_DATA_HOME=" + (dir / "share").string());
    }
    std::filesystem::path SavePath() const { return dir / "share" / "brontavax" / "TovrandelBrontavax.sav"; }
    // The save's bytes; empty when there is none.
    std::string SaveFile() const
    {
        std::ifstream in(SavePath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The save's text: from the image's start up to its terminator.
    std::string SaveText() const
    {
        const std::string file = SaveFile();
        return file.substr(0, file.find('\0'));
    }
    // Puts the text into the save the game wrote (PutSaveText).
    void SetSaveText(const std::string &text) { PutSaveText(SavePath(), text); }

    testing_support::ScratchDir dir;
};

// A headless run that played an input file and wrote its last frame.
struct ScreenshotRun {
    testing_support::CommandResult result;
    gfx::Image image;
    bool imageRead = false;  // the screenshot was written and read back
};

// Writes the input script to dir/NAME.txt and plays it on the data folder (the demo's unless
// given), the last frame going to dir/NAME.png; more options may follow the usual ones.
inline ScreenshotRun PlayInputWithScreenshot(const testing_support::ScratchDir &dir, const std::string &name,
                                             const std::string &script, const std::string &data = DemoData(),
                                             const std::string &options = "")
{
    const auto input = dir / (name + ".txt");
    const auto shot = dir / (name + ".png");
    std::ofstream(input) << script;
    ScreenshotRun run;
    run.result = RunGameHeadless(dir, data,
                                 "--frames 100000 --input " + input.string() + " --screenshot " + shot.string() +
                                     (options.empty() ? "" : " " + options),
                                 400);
    run.imageRead = gfx::ReadPng(shot.string(), &run.image);
    return run;
}

// The same on the demo data, expecting a clean run (exit status 0, no script error) and a
// screenshot; answers the last frame, the run's output going to *output.
inline gfx::Image PlayInputForScreenshot(const testing_support::ScratchDir &dir, const std::string &name,
                                         const std::string &script, std::string *output)
{
    ScreenshotRun run = PlayInputWithScreenshot(dir, name, script);
    const testing_support::CommandResult &r = run.result;
    EXPECT_EQ(r.status, 0) << name << ": " << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << name << ": " << r.output;
    EXPECT_TRUE(run.imageRead) << name << ": " << r.output;
    *output = r.output;
    return std::move(run.image);
}

}  // namespace app_test
