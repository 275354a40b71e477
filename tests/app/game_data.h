// Data folders for runs of the game: level streams written where the game looks for them
// (bin/DirectX/NAME.RWS under the data root), the persistent GLOBAL stream with a game script,
// a headless run of the game on such a folder, and a run that plays an input file and keeps the
// last frame.
#pragma once

#include "framework/levels/level_stream_writer.h"
#include "host/gfx/image.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace app_test {

inline void WriteLevelStream(const std::filesystem::path &data, const std::string &level,
                             const LevelStreamWriter &writer)
{
    std::filesystem::create_directories(data / "bin/DirectX");
    std::ofstream(data / "bin/DirectX" / (level + ".RWS"), std::ios::binary)
        .write(reinterpret_cast<const char *>(writer.Bytes().data()), std::streamsize(writer.Bytes().size()));
}

// GLOBAL carrying the text as the locked script resource "GameScript.scr".
inline void WriteGameScript(const std::filesystem::path &data, const std::string &script)
{
    LevelResourceHeader header;
    header.name = "GameScript.scr";
    header.guid = RwsGuid{{0x5C41, 1, 2, 3}};
    header.type = "SCRIPT";
    header.lock = true;
    LevelStreamWriter writer;
    writer.EmbeddedResource(header, std::vector<uint8_t>(script.begin(), script.end()));
    WriteLevelStream(data, "GLOBAL", writer);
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

// Runs the game headless on the data folder, its per-user folders under dir/run and dir/config
// (made here), with the arguments after the usual ones; standard error is joined to the output.
// A run that hangs is ended after the given seconds (status 124); the default leaves a sanitizer
// build on a busy machine room for a level's few hundred frames.
inline testing_support::CommandResult RunGameHeadless(const testing_support::ScratchDir &dir, const std::string &data,
                                                      const std::string &arguments, int seconds = 400)
{
    for (const char *sub : {"run", "config"})
        std::filesystem::create_directories(dir / sub);
    return testing_support::RunCommand(
        "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
        " SDL_AUDIODRIVER=dummy timeout " + std::to_string(seconds) + " " +
        testing_support::BinaryPath("brontavax").string() + " --data " + data + " --headless " + arguments + " 2>&1");
}

// Runs the game headless on dir/data (see WriteGameScriptData) with the options after the usual
// ones and the shell redirections given.
inline testing_support::CommandResult RunGameOnData(const testing_support::ScratchDir &dir, const std::string &options,
                                                    const std::string &redirections = "")
{
    return RunGameHeadless(dir, (dir / "data").string(), options + " " + redirections);
}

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
