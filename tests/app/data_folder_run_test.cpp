// The data folder through the game's real start-up: a folder at any depth the system allows
// plays as the built one does, content-build makes the same folder at any such depth, and a
// folder the game cannot use is refused in one line with status 2; a file the game cannot open is
// named once on the standard error; a run started on a level that cannot be loaded (or on a data
// folder whose GLOBAL stream cannot be) ends at once with status 1, and so does any run on a level
// stream that is cut short or empty or holds a resource that does not load (a script that does
// not compile among them, and a resource of any kind whose contents are damaged though its bytes
// read whole), and a whole game on a level whose stream is missing, the player told
// on screen and nothing saved of the level; so does a run on a level whose stream leaves it
// without a name or whose entity refers to a resource that is not there. A GLOBAL that gives the
// scripts no save data stops the start, told on screen. A level that names a texture nobody has is played, the texture named
// once; the demo's own levels name none.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/screen_ink.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace {

using testing_support::CommandResult;
using testing_support::ScratchDir;

// The demo data at the folder: hard links where the file system allows them, else copies. A file
// the test will change is copied whatever the links (a link would change the build's own file).
void PlaceDemoData(const std::filesystem::path &data, const std::vector<std::string> &ownCopies = {})
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(data.parent_path());
    fs::copy(app_test::DemoData(), data, fs::copy_options::recursive | fs::copy_options::create_hard_links, error);
    if (error) {
        fs::remove_all(data);
        fs::copy(app_test::DemoData(), data, fs::copy_options::recursive);
    }
    for (const std::string &file : ownCopies) {
        fs::remove(data / file);
        fs::copy_file(fs::path(app_test::DemoData()) / file, data / file);
    }
}

// A folder path of exactly that many characters under the root.
std::filesystem::path FolderOfLength(const std::filesystem::path &root, size_t length)
{
    std::filesystem::path deep = root;
    while (deep.string().size() < length - 200)
        deep /= std::string(199, 'd');
    deep /= std::string(length - deep.string().size() - 1, 'e');
    return deep;
}

// Every regular file under the folder, by its path below it, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path &root)
{
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().lexically_relative(root).string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

// The data folder as the build makes it for the play command: content-build turns the demo
// content into it (the level streams and the speech where the game's path rules look for them)
// and the languages; the version text is the build's. The output of the first build that fails,
// else the last one's.
CommandResult BuildDataFolder(const std::filesystem::path &data)
{
    const std::string tool = testing_support::BinaryPath("content-build").string();
    const CommandResult demo =
        testing_support::RunCommand(tool + " --source " + testing_support::SourcePath("content/demo").string() +
                                    " --out " + (data / "demo").string() + " --data " + data.string() + " 2>&1");
    if (demo.status != 0)
        return demo;
    const CommandResult languages =
        testing_support::RunCommand(tool + " --source " + testing_support::SourcePath("content/localiza").string() +
                                    " --out " + (data / "Resources" / "Localiza").string() + " 2>&1");
    std::filesystem::copy_file(std::filesystem::path(app_test::DemoData()) / "version.dat", data / "version.dat");
    return languages;
}

// The output with every mention of the folder's path cut out.
std::string WithoutFolder(std::string output, const std::string &folder)
{
    for (size_t at = output.find(folder); at != std::string::npos; at = output.find(folder, at))
        output.erase(at, folder.size());
    return output;
}

// Two runs: one shows the loading screen on its last frame, the other the level for a few frames.
struct DepthRun {
    CommandResult loadingRun, levelRun;
    gfx::Image loading, level;
};

DepthRun RunOn(const ScratchDir &dir, const std::filesystem::path &data)
{
    const std::string environment = "XDG_DATA_HOME=" + (dir / "share").string();
    DepthRun run;
    // The level's loading time is 200 frames of a headless run: frame 195 is inside it, in the last
    // quarter second, where the picture has faded in whole.
    run.loadingRun = app_test::RunGameHeadless(
        dir, data.string(), "--level DEMO --frames 195 --screenshot " + (dir / "loading.png").string(), 400,
        environment);
    run.levelRun = app_test::RunGameHeadless(dir, data.string(),
                                             "--level DEMO --frames 100000 --frames-in-level 20 --screenshot " +
                                                 (dir / "level.png").string(),
                                             400, environment);
    gfx::ReadPng((dir / "loading.png").string(), &run.loading);
    gfx::ReadPng((dir / "level.png").string(), &run.level);
    return run;
}

// The demo field's loading picture (bricks of c87a3a).
constexpr uint32_t kDemoPicture = 0xC87A3A;

TEST(DataFolderRun, ADataFolderAtAnyDepthThePathsAllowPlaysAsTheBuiltOne)
{
    const ScratchDir near, far;
    const DepthRun built = RunOn(near, app_test::DemoData());
    ASSERT_EQ(built.loadingRun.status, 0) << built.loadingRun.output;
    ASSERT_EQ(built.levelRun.status, 0) << built.levelRun.output;
    ASSERT_GT(app_test::CountLoadingPicture(built.loading, kDemoPicture), 3000);

    // A folder path of 4,000 characters: its files' paths stay within the system's 4,095.
    const std::filesystem::path data = FolderOfLength(far.path(), 4000 - 5) / "data";
    ASSERT_EQ(data.string().size(), 4000u);
    PlaceDemoData(data);
    const DepthRun run = RunOn(far, data);
    for (const CommandResult *r : {&run.loadingRun, &run.levelRun}) {
        ASSERT_EQ(r->status, 0) << r->output.substr(0, 4000);
        EXPECT_EQ(testing_support::CountOccurrences(r->output, "brontavax: cannot open"), 0) << r->output;
    }
    EXPECT_EQ(WithoutFolder(run.loadingRun.output, far.path().string()),
              WithoutFolder(built.loadingRun.output, near.path().string()));
    EXPECT_EQ(WithoutFolder(run.levelRun.output, far.path().string()),
              WithoutFolder(built.levelRun.output, near.path().string()));
    EXPECT_FALSE(run.loading.pixels.empty());
    EXPECT_TRUE(run.loading.pixels == built.loading.pixels);
    EXPECT_FALSE(run.level.pixels.empty());
    EXPECT_TRUE(run.level.pixels == built.level.pixels);
}

// The content build works at any depth the game does: a data folder built 4,000 characters deep,
// far past the 255 characters of the engine's full names (with which the spline files are
// written), holds the same files, byte for byte, as one built shallow, and the game plays it.
TEST(DataFolderRun, ADataFolderBuiltAtAnyDepthHoldsTheSameFilesAsAShallowOneAndPlays)
{
    const ScratchDir near, far;
    const CommandResult shallowBuild = BuildDataFolder(near / "data");
    ASSERT_EQ(shallowBuild.status, 0) << shallowBuild.output;
    const std::filesystem::path data = FolderOfLength(far.path(), 4000 - 5) / "data";
    ASSERT_EQ(data.string().size(), 4000u);
    const CommandResult deepBuild = BuildDataFolder(data);
    ASSERT_EQ(deepBuild.status, 0) << WithoutFolder(deepBuild.output, far.path().string());

    const auto shallow = FilesUnder(near / "data"), deep = FilesUnder(data);
    EXPECT_TRUE(std::any_of(shallow.begin(), shallow.end(),
                            [](const auto &file) { return std::filesystem::path(file.first).extension() == ".spl"; }));
    for (const auto &[name, bytes] : shallow) {
        const auto found = deep.find(name);
        EXPECT_TRUE(found != deep.end() && found->second == bytes) << name;
    }
    for (const auto &[name, bytes] : deep)
        EXPECT_TRUE(shallow.count(name)) << name << " is in the deep folder only";

    const CommandResult played =
        app_test::RunGameHeadless(far, data.string(), "--level DEMO --frames 100000 --frames-in-level 20", 400,
                                  "XDG_DATA_HOME=" + (far / "share").string());
    EXPECT_EQ(played.status, 0) << WithoutFolder(played.output, far.path().string());
    EXPECT_EQ(testing_support::CountOccurrences(played.output, "brontavax: cannot open"), 0) << played.output;
}

// A stream the game cannot open: the file is named once, by its real path, and the run started on
// that level (or any run, when it is GLOBAL) ends at once with status 1.
TEST(DataFolderRun, ALevelThatCannotBeLoadedIsNamedAndEndsTheRunWithStatusOne)
{
    const struct {
        const char *stream;
        const char *arguments;
        const char *said;  // the game's line after the file's
    } cases[] = {
        {"DEMO.RWS", "--level DEMO", "brontavax: the level DEMO could not be loaded\n"},
        {"GLOBAL.RWS", "--level DEMO", "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"},
        {"GLOBAL.RWS", "", "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " " + c.arguments);
        const ScratchDir dir;
        bool available = false;
        const std::string wrapper = app_test::ModeBindingWrapper(dir, &available);
        if (!available) {
            std::printf("skipped: a stream made unreadable by its mode (no way to shut the superuser out)\n");
            return;
        }
        const std::string stream = std::string("bin/DirectX/") + c.stream;
        PlaceDemoData(dir / "data", {stream});
        ASSERT_EQ(::chmod((dir / "data" / stream).c_str(), 0), 0);
        const CommandResult r = app_test::RunGameHeadless(
            dir, (dir / "data").string(), std::string(c.arguments) + " --frames 100000 --frames-in-level 20", 400,
            "XDG_DATA_HOME=" + (dir / "share").string() + " " + wrapper);
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string named = "brontavax: cannot open the file " + (dir / "data" / stream).string() +
                                  ": permission denied\n";
        EXPECT_EQ(testing_support::CountOccurrences(r.output, named), 1) << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, c.said), 1) << r.output;
        EXPECT_LT(r.output.find(named), r.output.find(c.said)) << r.output;
    }
}

// A run on a data folder the game cannot use ends before anything starts, with one line that
// names the folder and what is wrong with it, and status 2.
void ExpectRefused(const ScratchDir &dir, const std::filesystem::path &data, const std::string &reason,
                   const std::string &wrapper = "")
{
    for (const char *arguments : {"--frames 100", "--level DEMO --frames 100"}) {
        SCOPED_TRACE(arguments);
        const CommandResult r = app_test::RunGameHeadless(dir, data.string(), arguments, 400, wrapper);
        const std::string line = "brontavax: " + reason + "\n";
        EXPECT_EQ(r.status, 2) << r.output.substr(0, 1000);
        // Paths of thousands of bytes: only the start of either is shown.
        EXPECT_TRUE(r.output == line) << "said: " << r.output.substr(0, 1000) << "\nnot: " << line.substr(0, 1000);
    }
}

TEST(DataFolderRun, AFolderThatIsNotThereOrIsAFileOrHasTooLongAPathIsRefusedInOneLine)
{
    namespace fs = std::filesystem;
    const ScratchDir dir;
    std::ofstream(dir / "file") << "not a folder";
    std::string longPath = dir.path().string();
    while (longPath.size() <= PATH_MAX)
        longPath += "/" + std::string(200, 'p');
    const struct {
        fs::path data;
        const char *problem;  // after the folder's name
    } cases[] = {
        {dir / "nothing", ""},
        {dir / "file", ": it is a file, not a folder"},
        {dir / "file" / "data", ": a part of its path is a file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.string());
        ExpectRefused(dir, c.data, "no data folder '" + c.data.string() + "'" + c.problem);
    }
    const std::string tooLongWhy = "its path, or a name in it, is longer than the system allows (" +
                                   std::to_string(PATH_MAX - 1) + " bytes, " + std::to_string(NAME_MAX) + " a name)";
    for (const fs::path &data : {fs::path(longPath), dir.path() / std::string(NAME_MAX + 1, 'n')}) {
        SCOPED_TRACE(data.string().substr(0, 300));
        ExpectRefused(dir, data, "cannot use the data folder '" + data.string() + "': " + tooLongWhy);
    }
}

// Folders the modes shut: one under a folder that may not be looked into, one that may not be
// looked into itself, one that may not be read (listed), each holding the demo data.
TEST(DataFolderRun, AFolderTheGameMayNotLookIntoOrReadIsRefusedInOneLine)
{
    namespace fs = std::filesystem;
    const ScratchDir dir;
    bool available = false;
    const std::string wrapper = app_test::ModeBindingWrapper(dir, &available);
    if (!available)
        GTEST_SKIP() << "the superuser cannot be shut out by modes here (setpriv cannot drop the capabilities "
                        "that pass them by)";
    const struct {
        fs::path data;
        fs::path shut;  // the folder whose mode changes
        fs::perms mode;
        const char *why;
    } cases[] = {
        {dir / "closed" / "data", dir / "closed", fs::perms::owner_read | fs::perms::owner_write,
         "a folder on its way may not be looked into (permission denied)"},
        {dir / "unsearchable", dir / "unsearchable",
         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
         "the game may not look into it (permission denied)"},
        {dir / "unreadable", dir / "unreadable",
         fs::perms::owner_write | fs::perms::owner_exec | fs::perms::others_exec,
         "the game may not read it (permission denied)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.string());
        PlaceDemoData(c.data);
        fs::permissions(c.shut, c.mode);
        ExpectRefused(dir, c.data, "cannot use the data folder '" + c.data.string() + "': " + c.why,
                      "XDG_DATA_HOME=" + (dir / "share").string() + " " + wrapper);
        fs::permissions(c.shut, fs::perms::owner_all);
    }
}

// The demo data at dir/data with the stream cut to the length (of its own copy).
void PlaceCutStream(const std::filesystem::path &data, const std::string &stream, uintmax_t length)
{
    const std::string file = "bin/DirectX/" + stream;
    PlaceDemoData(data, {file});
    ASSERT_GT(std::filesystem::file_size(data / file), length);
    std::filesystem::resize_file(data / file, length);
}

// The line that names a level stream the game could not read whole.
std::string UnreadStreamLine(const std::filesystem::path &data, const std::string &stream, uintmax_t length)
{
    const std::string level = stream.substr(0, stream.find('.'));
    return "level stream: the file " + (data / "bin/DirectX" / stream).string() +
           (length == 0 ? " is empty" : " was not read whole (see above)") + ": the level " + level +
           " is not loaded\n";
}

// A level stream cut short or emptied is no level: a run started on it ends with status 1 after
// the line that names the file, and a GLOBAL stream so damaged ends any run before the game
// script starts. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamCutShortOrEmptyIsNamedAndEndsTheRunWithStatusOne)
{
    const uintmax_t globalSize =
        std::filesystem::file_size(std::filesystem::path(app_test::DemoData()) / "bin/DirectX/GLOBAL.RWS");
    const struct {
        const char *stream;
        uintmax_t length;
        const char *arguments;
        const char *said;  // the game's line after the file's
    } cases[] = {
        {"DEMO.RWS", 0, "--level DEMO", "brontavax: the level DEMO could not be loaded\n"},
        {"DEMO.RWS", 100, "--level DEMO", "brontavax: the level DEMO could not be loaded\n"},
        {"DEMO.RWS", 200, "--level DEMO", "brontavax: the level DEMO could not be loaded\n"},
        {"DEMO.RWS", 400000, "--level DEMO", "brontavax: the level DEMO could not be loaded\n"},
        {"GLOBAL.RWS", 0, "", "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"},
        {"GLOBAL.RWS", 0, "--level DEMO", "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"},
        {"GLOBAL.RWS", 100, "", "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"},
        {"GLOBAL.RWS", 200, "--level DEMO",
         "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"},
        {"GLOBAL.RWS", globalSize / 2, "", "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " cut to " + std::to_string(c.length) + " bytes, " + c.arguments);
        const ScratchDir dir;
        PlaceCutStream(dir / "data", c.stream, c.length);
        const CommandResult r = app_test::RunGameHeadless(
            dir, (dir / "data").string(), std::string(c.arguments) + " --frames 100000 --frames-in-level 20", 400,
            "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string named = UnreadStreamLine(dir / "data", c.stream, c.length);
        EXPECT_EQ(testing_support::CountOccurrences(r.output, named), 1) << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, c.said), 1) << r.output;
        EXPECT_LT(r.output.find(named), r.output.find(c.said)) << r.output;
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// The bytes of a file, and the bytes written as the file.
std::vector<uint8_t> FileBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

uint32_t WordAt(const std::vector<uint8_t> &bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

void SetWordAt(std::vector<uint8_t> &bytes, size_t at, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(word >> (8 * i));
}

// An embedded resource of a level stream (a chunk at the stream's top level): where its chunk
// and its data size stand, its name, type and data size.
struct EmbeddedResourceAt {
    size_t chunk = 0, sizeAt = 0;
    std::string name, type;
    uint32_t size = 0;
    size_t DataAt() const { return sizeAt + 4; }
};

std::vector<EmbeddedResourceAt> EmbeddedResources(const std::vector<uint8_t> &bytes)
{
    constexpr uint32_t kEmbeddedResource = 0x716;
    std::vector<EmbeddedResourceAt> found;
    for (size_t at = 0; at + 12 <= bytes.size(); at += 12 + WordAt(bytes, at + 4)) {
        if (WordAt(bytes, at) != kEmbeddedResource)
            continue;
        // Header length, then the header: name (counted text), GUID, type (counted text), ...
        const size_t payload = at + 12, header = payload + 4, headerLength = WordAt(bytes, payload);
        EmbeddedResourceAt resource;
        resource.chunk = at;
        const uint32_t nameCount = WordAt(bytes, header);
        resource.name.assign(reinterpret_cast<const char *>(&bytes[header + 4]), nameCount ? nameCount - 1 : 0);
        const size_t typeAt = header + 4 + nameCount + 16;
        const uint32_t typeCount = WordAt(bytes, typeAt);
        resource.type.assign(reinterpret_cast<const char *>(&bytes[typeAt + 4]), typeCount ? typeCount - 1 : 0);
        resource.sizeAt = header + headerLength;
        resource.size = WordAt(bytes, resource.sizeAt);
        found.push_back(resource);
    }
    return found;
}

// Takes the count of bytes off the end of the resource's data, and makes its data size and its
// chunk's length say so: every chunk of the stream reads whole, the resource's own data does not.
void CutResourceData(std::vector<uint8_t> &bytes, const EmbeddedResourceAt &resource, uint32_t count)
{
    const size_t end = resource.DataAt() + resource.size;
    bytes.erase(bytes.begin() + std::ptrdiff_t(end - count), bytes.begin() + std::ptrdiff_t(end));
    SetWordAt(bytes, resource.sizeAt, resource.size - count);
    SetWordAt(bytes, resource.chunk + 4, WordAt(bytes, resource.chunk + 4) - count);
}

// Cuts the data of the stream's first embedded resource of the type to half its length (see
// CutResourceData). The resource's name, or "" when the stream holds none of the type.
std::string CutFirstEmbeddedResource(std::vector<uint8_t> &bytes, const std::string &type)
{
    for (const EmbeddedResourceAt &resource : EmbeddedResources(bytes)) {
        if (resource.type == type && resource.size >= 2) {
            CutResourceData(bytes, resource, resource.size - resource.size / 2);
            return resource.name;
        }
    }
    return "";
}

// A level stream that reads whole but holds a resource that does not load (its data cut inside,
// its lengths whole) is no level, for every kind of resource whose data can be found wanting (a
// text is as whole cut as not, and the navigation mesh's data is never read): a run started on
// the level ends with status 1 after the lines that name the resource and the file (a resource
// that others need takes them with it: a dictionary its textures), and a GLOBAL stream so made
// ends any run before the game script starts. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamWithAResourceThatDoesNotLoadIsNamedAndEndsTheRunWithStatusOne)
{
    const struct {
        const char *level;
        const char *type;
    } cases[] = {
        {"GLOBAL", "rwID_PITEXDICTIONARY"},  {"GLOBAL", "wbID_Texture"},
        {"GLOBAL", "qelID_WAVEDICT"},        {"GLOBAL", "qelID_PARTICLEBANK"},
        {"DEMO", "rwID_PITEXDICTIONARY"},    {"DEMO", "wbID_Texture"},
        {"DEMO", "rwID_CLUMP"},              {"DEMO", "wbID_WORLDGEOMETRY"},
        {"DEMO", "wbID_STATICWORLDCOLLISION"}, {"DEMO", "qelID_WAVEDICT"},
        {"DEMO", "LVO"},                     {"DEMO", "qelID_RAILPATH"},
        {"DEMO", "rwID_SPLINE"},             {"DEMO", "rwID_HANIMANIMATION"},
        {"ROBOTS", "rwID_2DMAESTRO"},        {"WORKS", "UVA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level) + " with its first " + c.type + " cut inside");
        const ScratchDir dir;
        const std::string stream = std::string(c.level) + ".RWS";
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / stream;
        PlaceDemoData(dir / "data", {"bin/DirectX/" + stream});
        std::vector<uint8_t> bytes = FileBytes(file);
        const std::string resource = CutFirstEmbeddedResource(bytes, c.type);
        ASSERT_FALSE(resource.empty());
        WriteBytes(file, bytes);
        const bool global = std::string(c.level) == "GLOBAL";
        const CommandResult r = app_test::RunGameHeadless(
            dir, (dir / "data").string(),
            std::string(global ? "" : "--level ") + (global ? "" : c.level) + " --frames 100000 --frames-in-level 20",
            400, "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(
            r.output,
            {"level stream: embedded resource '" + resource + "' (" + c.type + ") was not loaded\n",
             "level stream: the file " + file.string() + " holds ",
             " that did not load (see above): the level " + std::string(c.level) + " is not loaded\n",
             global ? std::string("brontavax: the game cannot start: its stream GLOBAL could not be loaded\n")
                    : "brontavax: the level " + std::string(c.level) + " could not be loaded\n"});
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// A run on the demo data with the level's stream (its own copy, at `file`) changed by `change`:
// started on the level, or on no level for GLOBAL.
CommandResult RunOnChangedStream(const ScratchDir &dir, const std::string &level, const std::filesystem::path &file,
                                 const std::function<void(std::vector<uint8_t> &)> &change)
{
    PlaceDemoData(dir / "data", {"bin/DirectX/" + level + ".RWS"});
    std::vector<uint8_t> bytes = FileBytes(file);
    change(bytes);
    WriteBytes(file, bytes);
    return app_test::RunGameHeadless(dir, (dir / "data").string(),
                                     (level == "GLOBAL" ? std::string() : "--level " + level) +
                                         " --frames 100000 --frames-in-level 20",
                                     400, "XDG_DATA_HOME=" + (dir / "share").string());
}

// The run ended with status 1 after the lines that say what is wrong (`said`), name the resource
// and the file and say that the level (or the game) could not be loaded; no level was entered and
// nothing saved.
void ExpectRefusedFor(const CommandResult &r, const ScratchDir &dir, const std::string &level,
                      const std::filesystem::path &file, const std::string &said, const std::string &resource,
                      const std::string &type, const std::string &from = "")
{
    EXPECT_EQ(r.status, 1) << r.output;
    app_test::ExpectLinesInOrder(
        r.output, {said,
                   from.empty() ? "level stream: embedded resource '" + resource + "' (" + type + ") was not loaded\n"
                                : "level stream: resource '" + resource + "' (" + type + ") from '" + from +
                                      "' was not loaded\n",
                   "level stream: the file " + file.string() +
                       " holds a resource that did not load (see above): the level " + level + " is not loaded\n",
                   level == "GLOBAL" ? std::string("brontavax: the game cannot start: its stream GLOBAL could not be loaded\n")
                                     : "brontavax: the level " + level + " could not be loaded\n"});
    EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
}

// Adds the count of zero bytes at the end of the resource's data, and makes its data size and its
// chunk's length say so (see CutResourceData).
void GrowResourceData(std::vector<uint8_t> &bytes, const EmbeddedResourceAt &resource, uint32_t count)
{
    bytes.insert(bytes.begin() + std::ptrdiff_t(resource.DataAt() + resource.size), count, uint8_t(0));
    SetWordAt(bytes, resource.sizeAt, resource.size + count);
    SetWordAt(bytes, resource.chunk + 4, WordAt(bytes, resource.chunk + 4) + count);
}

// Adds to the little-endian word of the resource's data at the offset (a count, an index).
void AddToDataWord(std::vector<uint8_t> &bytes, const EmbeddedResourceAt &resource, size_t at, uint32_t by)
{
    SetWordAt(bytes, resource.DataAt() + at, WordAt(bytes, resource.DataAt() + at) + by);
}

// A level stream whose every chunk and every resource's data read whole, but one of whose
// resources is damaged inside (a count that disagrees with the bytes its data holds, negative,
// too large or too small, an index past what it indexes, a name-list line that is no GUID), is
// no level, for every kind of resource: a run started on the level ends with status 1 after the
// lines that say what is wrong, name the resource and the file, and a GLOBAL stream so made ends
// any run before the game script starts. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamWithAResourceWhoseContentsAreDamagedIsNamedAndEndsTheRunWithStatusOne)
{
    using Damage = void (*)(std::vector<uint8_t> &, const EmbeddedResourceAt &);
    const struct {
        const char *level, *type, *how;
        Damage damage;
        const char *said;  // what the handler says of it, before the resource is named
    } cases[] = {
        {"GLOBAL", "wbID_ENTITYNAMELIST", "16 bytes over the GUID of its SaveGameData line",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) {
             const auto data = b.begin() + std::ptrdiff_t(r.DataAt());
             const std::string name = "SaveGameData";
             const auto at = std::search(data, data + r.size, name.begin(), name.end());
             std::fill(at - 38, at - 22, uint8_t('X'));
         },
         "entity-name list 'GLOBAL.names': line 3 does not start with a GUID; the list is refused"},
        {"DEMO", "wbID_ENTITYNAMELIST", "a hyphen of its first GUID made a digit",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { b[r.DataAt() + 9] = '0'; },
         "entity-name list 'DEMO.names': line 1 does not start with a GUID; the list is refused"},
        {"DEMO", "wbID_STATICWORLDCOLLISION", "a subpart count of -1",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { SetWordAt(b, r.DataAt(), 0xFFFFFFFFu); },
         "static world collision: the resource's subpart count is negative; the resource is refused"},
        {"WORKS", "wbID_STATICWORLDCOLLISION", "a subpart count of 0 before its subparts",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { SetWordAt(b, r.DataAt(), 0); },
         "static world collision: the resource holds bytes past its subpart count of 0"},
        {"DEMO", "wbID_NAVIGATIONMESH", "a corner past its vertices",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) {
             SetWordAt(b, r.DataAt() + 8 + 8 * WordAt(b, r.DataAt()), WordAt(b, r.DataAt()));
         },
         "navigation mesh refused: triangle 0 has a corner that is no vertex"},
        {"DEMO", "qelID_RAILPATH", "a rail count of 256 more",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { AddToDataWord(b, r, 4 + 8, 0x100); },
         "rail path 'demo' refused: vertex 0 has an edge count past 255"},
        {"ROBOTS", "qelID_RAILPATH", "a neighbour past 65535 naming a vertex in its low bits",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) {
             AddToDataWord(b, r, 4 + 20 * WordAt(b, r.DataAt()) + 4, 0x10000);
         },
         "rail path 'robots' refused: neighbour "},
        {"DEMO", "rwID_SPLINE", "a point count one short",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { AddToDataWord(b, r, 12 + 32, 0xFFFFFFFFu); },
         "spline resource 'track' holds no spline: its counts account for"},
        {"BOSS", "rwID_SPLINE", "bytes after its chunk",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { GrowResourceData(b, r, 12); },
         "spline resource 'geekdorf_path1_ALT' holds no spline: its chunk of"},
        {"DEMO", "LVO", "one column fewer",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { AddToDataWord(b, r, 16, 0xFFFFFFFFu); },
         "LVO resource demo: grid sizes do not match its bytes"},
        {"DEMO", "qelID_WAVEDICT", "a wave count one short",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { --b[r.DataAt() + 8]; },
         "Wave dictionary demo: its "},
        {"GLOBAL", "qelID_PARTICLEBANK", "an atlas two rows short of its bytes",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) {
             // The atlas's width and height stand before its pixels, which end the bank.
             const size_t end = r.DataAt() + r.size;
             size_t at = end - 16;  // an atlas is at least 2 x 2 pixels
             while (uint64_t(WordAt(b, at - 8)) * WordAt(b, at - 4) * 4 != end - at)
                 --at;
             SetWordAt(b, at - 4, WordAt(b, at - 4) - 2);
         },
         "particle bank 'effects' is not loaded: an atlas of"},
        {"WORKS", "UVA", "an entry count one short",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { AddToDataWord(b, r, 24, 0xFFFFFFFFu); },
         "UVA resource works: no UV animation dictionary: its counts account for"},
        {"DEMO", "wbID_WORLDGEOMETRY", "bytes past its occludee boxes",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { GrowResourceData(b, r, 4); },
         "world geometry 'demo' holds bytes past its occludee boxes that its counts do not account for"},
        {"DEMO", "rwID_PITEXDICTIONARY", "a texture count one short",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { --b[r.DataAt() + 12]; },
         "engine resource 'hud' (rwID_PITEXDICTIONARY): its counts account for"},
        {"DEMO", "rwID_HANIMANIMATION", "a keyframe count one short",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { AddToDataWord(b, r, 12 + 8, 0xFFFFFFFFu); },
         "(rwID_HANIMANIMATION): its counts account for"},
        {"DEMO", "rwID_CLUMP", "an atomic count one over",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { AddToDataWord(b, r, 24, 1); }, ""},
        {"ROBOTS", "rwID_2DMAESTRO", "a label count one short",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) { AddToDataWord(b, r, 12 + 20, 0xFFFFFFFFu); },
         ""},
        {"DEMO", "wbID_Texture", "the dot of its path made a letter",
         [](std::vector<uint8_t> &b, const EmbeddedResourceAt &r) {
             const auto data = b.begin() + std::ptrdiff_t(r.DataAt());
             *std::find(data, data + r.size, uint8_t('.')) = 'x';
         },
         "': the path names no file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level) + "'s first " + c.type + " with " + c.how);
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / (std::string(c.level) + ".RWS");
        std::string resource;
        const CommandResult r = RunOnChangedStream(dir, c.level, file, [&](std::vector<uint8_t> &bytes) {
            for (const EmbeddedResourceAt &at : EmbeddedResources(bytes)) {
                if (at.type == c.type) {
                    resource = at.name;
                    c.damage(bytes, at);
                    return;
                }
            }
        });
        ASSERT_FALSE(resource.empty());
        ExpectRefusedFor(r, dir, c.level, file, c.said, resource, c.type);
    }
}

// Gives the stream's embedded resource of that name and type the type `to`, of any length: its
// header's type text, the header's length and the chunk's length say so, and its data is as it
// was. False when the stream holds no such resource.
bool RetypeEmbeddedResource(std::vector<uint8_t> &bytes, const std::string &name, const std::string &from,
                            const std::string &to)
{
    for (const EmbeddedResourceAt &resource : EmbeddedResources(bytes)) {
        if (resource.name != name || resource.type != from)
            continue;
        // Header length, then the header: name (counted text), GUID, type (counted text), ...
        const size_t header = resource.chunk + 12 + 4;
        const size_t typeAt = header + 4 + WordAt(bytes, header) + 16;
        const uint32_t oldCount = WordAt(bytes, typeAt);
        std::vector<uint8_t> text(to.begin(), to.end());
        text.push_back(0);
        bytes.erase(bytes.begin() + std::ptrdiff_t(typeAt + 4), bytes.begin() + std::ptrdiff_t(typeAt + 4 + oldCount));
        bytes.insert(bytes.begin() + std::ptrdiff_t(typeAt + 4), text.begin(), text.end());
        SetWordAt(bytes, typeAt, uint32_t(text.size()));
        const uint32_t delta = uint32_t(text.size()) - oldCount;  // modulo 2^32, as the words add
        SetWordAt(bytes, resource.chunk + 12, WordAt(bytes, resource.chunk + 12) + delta);
        SetWordAt(bytes, resource.chunk + 4, WordAt(bytes, resource.chunk + 4) + delta);
        return true;
    }
    return false;
}

// A level stream that reads whole but one of whose resources is typed as what it is not (one
// letter of the type changed, so that no handler takes it, or the type of another kind that the
// resource's handler refuses for its data: a script's text typed as a texture is no path, a
// texture dictionary typed as a script, embedded or loaded from its file, no script text) is no
// level, for every kind of resource and for the game script: a run started on the level ends
// with status 1 after the lines that say why, name the resource and the file, and a GLOBAL
// stream so made ends any run before the game script starts. No level is entered and nothing is
// saved.
TEST(DataFolderRun, AStreamWithAResourceOfAnotherTypeIsNamedAndEndsTheRunWithStatusOne)
{
    const auto noHandler = [](const std::string &resource, const std::string &type) {
        return "resource '" + resource + "' (" + type + ") cannot be loaded: no resource handler takes its type\n";
    };
    // A script is no path: it holds line breaks.
    const auto noPath = [](const std::string &resource) {
        return "texture resource '" + resource + "': its data is no path (byte ";
    };
    // A dictionary's first bytes are a '#' and the rest of its chunk's type: byte 1 is a zero.
    const auto noScript = [](const std::string &resource) {
        return "resource '" + resource + "' (SCRIPT) cannot be used: its data is no script text (byte 1 is a control "
                                         "character)\n";
    };
    const auto refused = [](const std::string &resource, const std::string &type, const std::string &chunks) {
        return "engine resource '" + resource + "' (" + type + "): its data holds chunk " + chunks + "; refused\n";
    };
    const struct {
        const char *level, *resource, *from, *to;
        std::string said;
    } cases[] = {
        {"DEMO", "crate", "rwID_CLUMP", "rwID_CLUMQ", noHandler("crate", "rwID_CLUMQ")},
        {"DEMO", "DEMO.scr", "SCRIPT", "SCRIPX", noHandler("DEMO.scr", "SCRIPX")},
        {"DEMO", "crate", "rwID_CLUMP", "rwID_WORLD", refused("crate", "rwID_WORLD", "0x10, not 0xb")},
        {"DEMO", "crate", "rwID_CLUMP", "rwID_ATOMIC", refused("crate", "rwID_ATOMIC", "0x10, not 0x14")},
        {"DEMO", "hud", "rwID_PITEXDICTIONARY", "rwID_CLUMP", refused("hud", "rwID_CLUMP", "0x23, not 0x10")},
        {"DEMO", "DEMO.names", "wbID_ENTITYNAMELIST", "wbID_ENTITYNAMELISU",
         noHandler("DEMO.names", "wbID_ENTITYNAMELISU")},
        {"DEMO", "demo", "wbID_WORLDGEOMETRY", "wbID_WORLDGEOMETRX", noHandler("demo", "wbID_WORLDGEOMETRX")},
        {"DEMO", "track", "rwID_SPLINE", "rwID_SPLINF", noHandler("track", "rwID_SPLINF")},
        {"ROBOTS", "robots", "qelID_WAVEDICT", "qelID_WAVEDICS", noHandler("robots", "qelID_WAVEDICS")},
        {"GLOBAL", "GameScript.scr", "SCRIPT", "SCRIPX", noHandler("GameScript.scr", "SCRIPX")},
        {"GLOBAL", "specials", "rwID_PITEXDICTIONARY", "rwID_WORLD",
         refused("specials", "rwID_WORLD", "0x23, not 0xb")},
        {"BOSSDRILL", "BOSSDRILL.scr", "SCRIPT", "wbID_Texture", noPath("BOSSDRILL.scr")},
        {"DEMO", "LapEnd.scr", "SCRIPT", "wbID_Texture", noPath("LapEnd.scr")},
        {"DEMO", "hud", "rwID_PITEXDICTIONARY", "SCRIPT", noScript("hud")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level) + "'s " + c.resource + " typed " + c.to);
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / (std::string(c.level) + ".RWS");
        bool retyped = false;
        const CommandResult r = RunOnChangedStream(dir, c.level, file, [&](std::vector<uint8_t> &bytes) {
            retyped = RetypeEmbeddedResource(bytes, c.resource, c.from, c.to);
        });
        ASSERT_TRUE(retyped);
        ExpectRefusedFor(r, dir, c.level, file, c.said, c.resource, c.to);
    }
    // The same dictionary loaded from its file by a resource of the level typed as a script.
    {
        SCOPED_TRACE("the demo's dictionary from its file, typed SCRIPT");
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX/DEMO.RWS";
        const std::string path = "demo\\demo.txd";
        const CommandResult r = RunOnChangedStream(dir, "DEMO", file, [&](std::vector<uint8_t> &bytes) {
            const std::vector<EmbeddedResourceAt> resources = EmbeddedResources(bytes);
            ASSERT_FALSE(resources.empty());
            LevelResourceHeader header;
            header.name = "DictionaryScript";
            header.guid = RwsGuid{{0x6C0DE001u, 0x40000000u, 0x00000080u, 0x05FF0000u}};
            header.type = "SCRIPT";
            header.path = path;
            const std::vector<uint8_t> chunk = LevelStreamWriter().FileResource(header).Bytes();
            bytes.insert(bytes.begin() + std::ptrdiff_t(resources.front().chunk), chunk.begin(), chunk.end());
        });
        ASSERT_TRUE(std::filesystem::is_regular_file(dir / "data" / "demo" / "demo.txd"));
        ExpectRefusedFor(r, dir, "DEMO", file, noScript("DictionaryScript"), "DictionaryScript", "SCRIPT", path);
    }
}

// Where the line of an entity-name list that names the entity stands in the list's data: its GUID
// text and the whole line with its line break, as offsets into the stream. None when the
// stream's list of that name has no such line.
struct NameLineAt {
    size_t line = 0, end = 0;  // [line, end) in the stream's bytes
    std::string guid;          // "{...}"
    EmbeddedResourceAt list;
};

std::optional<NameLineAt> FindNameLine(const std::vector<uint8_t> &bytes, const std::string &list,
                                       const std::string &entity)
{
    for (const EmbeddedResourceAt &resource : EmbeddedResources(bytes)) {
        if (resource.name != list || resource.type != "wbID_ENTITYNAMELIST")
            continue;
        const std::string text(bytes.begin() + std::ptrdiff_t(resource.DataAt()),
                               bytes.begin() + std::ptrdiff_t(resource.DataAt() + resource.size));
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(at, end - at);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (line.size() == 38 + entity.size() && line.compare(38, std::string::npos, entity) == 0)
                return NameLineAt{resource.DataAt() + at, resource.DataAt() + end, line.substr(0, 38), resource};
            at = end;
        }
    }
    return std::nullopt;
}

// The 16 bytes a GUID text stands for: the 32-bit and the two 16-bit fields little-endian, then the
// eight bytes in text order.
std::vector<uint8_t> GuidBytes(const std::string &text)
{
    std::string digits;
    for (const char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    const auto number = [&](size_t from, size_t count) {
        return uint32_t(std::stoul(digits.substr(from, count), nullptr, 16));
    };
    std::vector<uint8_t> bytes(16);
    SetWordAt(bytes, 0, number(0, 8));
    const uint32_t second = number(8, 4), third = number(12, 4);
    bytes[4] = uint8_t(second), bytes[5] = uint8_t(second >> 8), bytes[6] = uint8_t(third),
    bytes[7] = uint8_t(third >> 8);
    for (size_t i = 0; i < 8; ++i)
        bytes[8 + i] = uint8_t(number(16 + 2 * i, 2));
    return bytes;
}

// Where the stream's top-level creation chunk (1796 or 1819) of the entity of that GUID stands,
// [chunk, end), and the 16 bytes of its GUID in its packet's instance-id record (24 bytes long,
// command 0x40000000, the 16 bytes). None when the stream creates no such entity.
struct EntityChunkAt {
    size_t chunk = 0, end = 0, guid = 0;
};

std::optional<EntityChunkAt> FindEntityChunk(const std::vector<uint8_t> &bytes, const std::string &guid)
{
    std::vector<uint8_t> record = {24, 0, 0, 0, 0, 0, 0, 0x40};
    const std::vector<uint8_t> id = GuidBytes(guid);
    record.insert(record.end(), id.begin(), id.end());
    for (size_t chunk = 0; chunk + 12 <= bytes.size(); chunk += 12 + WordAt(bytes, chunk + 4)) {
        if (WordAt(bytes, chunk) != 0x704 && WordAt(bytes, chunk) != 0x71B)
            continue;
        const size_t end = chunk + 12 + WordAt(bytes, chunk + 4);
        const auto begin = bytes.begin() + std::ptrdiff_t(chunk + 12);
        const auto found = std::search(begin, bytes.begin() + std::ptrdiff_t(end), record.begin(), record.end());
        if (found != bytes.begin() + std::ptrdiff_t(end))
            return EntityChunkAt{chunk, end, size_t(found - bytes.begin()) + 8};
    }
    return std::nullopt;
}

// How a name that a stream's list gives an entity is damaged: one hexadecimal digit of the line's
// GUID changed (another well-formed GUID), the line dropped (the list's sizes mended), the
// entity's own GUID (in its creation chunk) changed by one bit, or the line's GUID made that of an
// entity of another stream (GLOBAL's loading sound).
enum class NameDamage { DigitOff, LineDropped, EntityBitFlipped, OtherStreamsEntity };

// Damages the name as told; the GUID text the list's line then holds ("" when it holds none).
std::string DamageName(std::vector<uint8_t> &bytes, const std::string &list, const std::string &entity,
                       NameDamage damage)
{
    const std::optional<NameLineAt> at = FindNameLine(bytes, list, entity);
    if (!at)
        return "";
    switch (damage) {
    case NameDamage::DigitOff: {
        uint8_t &digit = bytes[at->line + 35];  // the GUID's second-to-last digit
        digit = digit == 'F' ? 'E' : 'F';
        return std::string(bytes.begin() + std::ptrdiff_t(at->line), bytes.begin() + std::ptrdiff_t(at->line + 38));
    }
    case NameDamage::LineDropped: {
        const uint32_t count = uint32_t(at->end - at->line);
        bytes.erase(bytes.begin() + std::ptrdiff_t(at->line), bytes.begin() + std::ptrdiff_t(at->end));
        SetWordAt(bytes, at->list.sizeAt, at->list.size - count);
        SetWordAt(bytes, at->list.chunk + 4, WordAt(bytes, at->list.chunk + 4) - count);
        return at->guid;
    }
    case NameDamage::EntityBitFlipped: {
        const std::optional<EntityChunkAt> entity = FindEntityChunk(bytes, at->guid);
        if (!entity)
            return "";
        bytes[entity->guid + 15] ^= 0x01;
        return at->guid;
    }
    case NameDamage::OtherStreamsEntity: {
        const std::string loading = "{6C0DE001-0000-4000-8000-000000810004}";
        std::copy(loading.begin(), loading.end(), bytes.begin() + std::ptrdiff_t(at->line));
        return loading;
    }
    }
    return "";
}

// A stream whose entity-name list names something that is not an entity of the stream (a line's
// GUID one digit off, the entity's own GUID one bit off, a GUID of another stream's entity), or
// whose scripts need a name that nothing gives (the list's line dropped), or whose screen that
// the game's scripts show by its name alone is left unnamed (the list's line of the high-score
// table, of the briefing or of the box the screens stand on dropped: the table would never be shown nor its scores saved, though
// the game's scripts read the name only where a level has one), is no level: a run
// started on it ends with status 1 after the lines that name the line or the name and the file,
// and a GLOBAL so made ends any run before the game script starts (a GLOBAL whose entity of the
// save data does not publish it to the scripts among them): neither a level that cannot be won
// nor a game that cannot save is played. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamWhoseNamesReachNothingIsNamedAndEndsTheRunWithStatusOne)
{
    const struct {
        const char *level, *entity;
        NameDamage damage;
        // For a dropped line, the first script of the stream that reads the name, or, for a
        // screen only the game's scripts show, the screen's class.
        const char *script;
    } cases[] = {
        {"GLOBAL", "SaveGameData", NameDamage::DigitOff, ""},
        {"GLOBAL", "SaveGameData", NameDamage::LineDropped, ""},
        {"GLOBAL", "SaveGameData", NameDamage::EntityBitFlipped, ""},
        {"GLOBAL", "LoadingScreen", NameDamage::DigitOff, ""},
        {"ROBOTS", "LevelGoal", NameDamage::DigitOff, ""},
        {"CHASE", "LevelGoal", NameDamage::DigitOff, ""},
        {"BOSS", "LevelGoal", NameDamage::DigitOff, ""},
        {"CHASE", "Chaser", NameDamage::DigitOff, ""},
        {"ROBOTS", "Player", NameDamage::DigitOff, ""},
        {"BOSS", "Geekdorf", NameDamage::DigitOff, ""},
        {"DEMO", "LevelGoal", NameDamage::EntityBitFlipped, ""},
        {"DEMO", "LevelGoal", NameDamage::OtherStreamsEntity, ""},
        {"BOSS", "Geekdorf", NameDamage::LineDropped, "BOSS.scr"},
        {"CHASE", "Chaser", NameDamage::LineDropped, "CHASE.scr"},
        {"ROBOTS", "LevelGoal", NameDamage::LineDropped, "ROBOTS.scr"},
        {"DEMO", "BoostBoard", NameDamage::LineDropped, "DEMO.scr"},
        {"CHASE", "Highscores", NameDamage::LineDropped, "CHighscoreScreen"},
        {"BOSS", "Briefing", NameDamage::LineDropped, "CBriefingScreen"},
        {"DEMO", "ScreenTextBox", NameDamage::LineDropped, "CScreenTextBox"},
    };
    for (const auto &c : cases) {
        const std::string level = c.level, entity = c.entity, list = level + ".names";
        SCOPED_TRACE(level + "'s " + entity + ", damage " + std::to_string(int(c.damage)));
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / (level + ".RWS");
        std::string guid;
        const CommandResult r = RunOnChangedStream(
            dir, level, file, [&](std::vector<uint8_t> &bytes) { guid = DamageName(bytes, list, entity, c.damage); });
        ASSERT_FALSE(guid.empty());
        std::vector<std::string> lines;
        if (c.damage != NameDamage::LineDropped) {
            lines = {"level stream: the entity-name list '" + list + "' names " + guid + " '" + entity +
                         "', which is no entity of the stream\n",
                     "level stream: the file " + file.string() +
                         " names an entity it does not hold (see above): the level " + level + " is not loaded\n"};
        } else if (entity == "SaveGameData") {
            lines = {
                "level stream: the file " + file.string() +
                " gives the scripts no save data (its entity of the save data does not publish it as 'SaveGameData'): "
                "the level GLOBAL is not loaded\n"};
        } else if (!std::string(c.script).ends_with(".scr")) {
            lines = {"level stream: the entity " + guid + " (" + c.script +
                         ") has no name, by which alone the scripts show it\n",
                     "level stream: the file " + file.string() +
                         " holds a screen no script can show (see above): the level " + level + " is not loaded\n"};
        } else {
            lines = {"level stream: the script '" + std::string(c.script) + "' reads the name '" + entity +
                         "', which nothing of the game or the level gives\n",
                     "level stream: the file " + file.string() +
                         " holds a script that needs a name nothing gives (see above): the level " + level +
                         " is not loaded\n"};
        }
        lines.push_back(level == "GLOBAL" ? "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"
                                          : "brontavax: the level " + level + " could not be loaded\n");
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(r.output, lines);
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("GameScript: saved"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// Replaces the bytes [at, at + count) of the list's data with the text, and makes the list's data
// size and its chunk's length say so (the words add modulo 2^32).
void ReplaceInList(std::vector<uint8_t> &bytes, const EmbeddedResourceAt &list, size_t at, size_t count,
                   const std::string &text)
{
    bytes.erase(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + count));
    bytes.insert(bytes.begin() + std::ptrdiff_t(at), text.begin(), text.end());
    const uint32_t delta = uint32_t(text.size()) - uint32_t(count);
    SetWordAt(bytes, list.sizeAt, list.size + delta);
    SetWordAt(bytes, list.chunk + 4, WordAt(bytes, list.chunk + 4) + delta);
}

// How a stream's entity-name list takes a name: the entity's line renamed (`name` the new name),
// a line added that names the entity `name` too, the entity's line moved onto the GUID of the
// entity named `name` (which the list then names twice), or the entity's line renamed to the
// name of another entity of the stream, which comes before it (the list then gives two entities
// one name).
enum class NameTaking { Renamed, LineAdded, MovedOnto, SharedWith };

// Changes the list as told; the GUID text of the line that takes the name ("" when the list has
// no line for the entity or for `name`).
std::string TakeName(std::vector<uint8_t> &bytes, const std::string &list, const std::string &entity,
                     NameTaking how, const std::string &name)
{
    const std::optional<NameLineAt> at = FindNameLine(bytes, list, entity);
    if (!at)
        return "";
    switch (how) {
    case NameTaking::SharedWith:
        if (const std::optional<NameLineAt> other = FindNameLine(bytes, list, name); !other || other->line > at->line)
            return "";
        [[fallthrough]];
    case NameTaking::Renamed:
        ReplaceInList(bytes, at->list, at->line + 38, entity.size(), name);
        return at->guid;
    case NameTaking::LineAdded:
        ReplaceInList(bytes, at->list, at->list.DataAt() + at->list.size, 0, "\n" + at->guid + name + "\n");
        return at->guid;
    case NameTaking::MovedOnto: {
        const std::optional<NameLineAt> onto = FindNameLine(bytes, list, name);
        if (!onto)
            return "";
        std::copy(onto->guid.begin(), onto->guid.end(), bytes.begin() + std::ptrdiff_t(at->line));
        return onto->guid;
    }
    }
    return "";
}

// A stream whose entity-name list takes a name that is not its to give is no level, and a GLOBAL
// so made stops the start: another GLOBAL entity named as the save data (its line renamed, or a
// second line for an entity named otherwise), a level's entity given a name the game gives
// already (the game's functions, a function of the script language, one the game script
// defines, a GLOBAL entity's), one entity named twice (a line moved onto another entity's
// GUID, which leaves the entity it named unnamed), or one name that a script reads given to two
// entities (the level's script reads Camera, the game's reads Briefing: the script would reach
// the later entity, and the earlier would go unreached). A run started on it ends with status 1 after
// the lines that name the line and the file: the game's scripts would reach the level's entity,
// or nothing, where they rely on what they know. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamWhoseNamesTakeANameNotItsToGiveIsNamedAndEndsTheRunWithStatusOne)
{
    const struct {
        const char *level, *entity;
        NameTaking how;
        const char *name;
    } cases[] = {
        {"GLOBAL", "Loading", NameTaking::Renamed, "SaveGameData"},
        {"GLOBAL", "LoadingScreen", NameTaking::LineAdded, "SaveGameData"},
        {"DEMO", "Crate", NameTaking::Renamed, "Global"},
        {"DEMO", "Crate", NameTaking::Renamed, "print"},
        {"ROBOTS", "Scorpid2", NameTaking::Renamed, "ResumeCoroutines"},
        {"ROBOTS", "Scorpid2", NameTaking::Renamed, "LoadingScreen"},
        {"ROBOTS", "Scorpid1", NameTaking::MovedOnto, "Scorpid2"},
        {"CHASE", "Sky", NameTaking::SharedWith, "Camera"},
        {"CHASE", "Highscores", NameTaking::SharedWith, "Briefing"},
    };
    for (const auto &c : cases) {
        const std::string level = c.level, list = level + ".names";
        SCOPED_TRACE(level + "'s " + c.entity + " and " + c.name + ", " + std::to_string(int(c.how)));
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / (level + ".RWS");
        std::string guid, holder;  // the GUID of the line that takes the name, of the entity that had it
        const CommandResult r = RunOnChangedStream(dir, level, file, [&](std::vector<uint8_t> &bytes) {
            if (const std::optional<NameLineAt> other = FindNameLine(bytes, list, c.name))
                holder = other->guid;
            guid = TakeName(bytes, list, c.entity, c.how, c.name);
        });
        ASSERT_FALSE(guid.empty());
        const std::string notLoaded = ": the level " + level + " is not loaded\n";
        std::vector<std::string> lines;
        if (c.how == NameTaking::Renamed && level == "GLOBAL") {
            lines = {"level stream: the file " + file.string() +
                     " gives the scripts no save data (another of its entities takes the name 'SaveGameData')" +
                     notLoaded};
        } else if (c.how == NameTaking::SharedWith) {
            lines = {"level stream: the entity-name list '" + list + "' gives " + guid + " the name '" + c.name +
                         "', which the list '" + list + "' gives " + holder + " already, and a script reads it\n",
                     "level stream: the file " + file.string() +
                         " gives a name a script reads to two entities (see above)" + notLoaded};
        } else if (c.how == NameTaking::Renamed) {
            lines = {"level stream: the entity-name list '" + list + "' gives " + guid + " the name '" + c.name +
                         "', which the game gives already\n",
                     "level stream: the file " + file.string() + " takes a name the game gives already (see above)" +
                         notLoaded};
        } else {
            // The line met first (the entity's own) keeps the entity; the later one is named.
            lines = {"level stream: the entity-name list '" + list + "' names " + guid + " '" + c.name +
                         "', which the list '" + list + "' names '" + c.entity + "' already\n",
                     "level stream: the file " + file.string() + " names an entity twice (see above)" + notLoaded};
        }
        lines.push_back(level == "GLOBAL" ? "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"
                                          : "brontavax: the level " + level + " could not be loaded\n");
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(r.output, lines);
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("GameScript: saved"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// The stream's level-settings entity and its attribute section are both named by the class's
// name, in that order; either is changed by one letter here.
enum class SettingsDamage { ClassRetyped, SectionRetyped };

// Changes the last letter of the n-th (from 0) "CSceneBehavior" text of the stream; false when it
// holds fewer.
bool RetypeSceneBehavior(std::vector<uint8_t> &bytes, SettingsDamage damage)
{
    const std::string name = "CSceneBehavior";
    auto at = bytes.begin();
    for (int n = 0; n <= int(damage); ++n) {
        at = std::search(n == 0 ? at : at + 1, bytes.end(), name.begin(), name.end());
        if (at == bytes.end())
            return false;
    }
    at[std::ptrdiff_t(name.size()) - 1] = 'x';
    return true;
}

// A level whose stream leaves it without a name is no level: the game runs a level's script and
// follows it by the level's name, and without one the level plays with nothing to win or lose and
// never ends. Its level-settings entity's class one letter off (a class nobody registered, made
// nothing without a word) or its attribute section one letter off (the entity made, its name never
// read): a run started on the level ends with status 1 after the line that says why and names the
// file. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamThatLeavesItsLevelWithoutANameIsNamedAndEndsTheRunWithStatusOne)
{
    const std::string noEntity = " makes no scene behaviour (no entity of class CSceneBehavior), so the level has no name";
    const std::string noName = " gives the level no name (its entity of class CSceneBehavior names none)";
    const struct {
        const char *level;
        SettingsDamage damage;
        const std::string &said;
    } cases[] = {
        {"DEMO", SettingsDamage::ClassRetyped, noEntity},
        {"ROBOTS", SettingsDamage::ClassRetyped, noEntity},
        {"BOSSDRILL", SettingsDamage::ClassRetyped, noEntity},
        {"CHASE", SettingsDamage::SectionRetyped, noName},
    };
    for (const auto &c : cases) {
        const std::string level = c.level;
        SCOPED_TRACE(level + ", damage " + std::to_string(int(c.damage)));
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / (level + ".RWS");
        bool changed = false;
        const CommandResult r = RunOnChangedStream(
            dir, level, file, [&](std::vector<uint8_t> &bytes) { changed = RetypeSceneBehavior(bytes, c.damage); });
        ASSERT_TRUE(changed);
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(r.output, {"level stream: the file " + file.string() + c.said + ": the level " +
                                                    level + " is not loaded\n",
                                                "brontavax: the level " + level + " could not be loaded\n"});
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("GameScript: saved"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// Changes, in the creation chunk of the entity of the GUID, its reference to the resource of the
// GUID by one bit (of its eleventh byte: no resource of the demo has such a GUID). The GUID text
// the reference then holds; "" when the entity refers to no such resource.
std::string FlipResourceReference(std::vector<uint8_t> &bytes, const std::string &entity, const std::string &resource)
{
    const std::optional<EntityChunkAt> at = FindEntityChunk(bytes, entity);
    if (!at)
        return "";
    const std::vector<uint8_t> id = GuidBytes(resource);
    const auto end = bytes.begin() + std::ptrdiff_t(at->end);
    const auto found = std::search(bytes.begin() + std::ptrdiff_t(at->chunk + 12), end, id.begin(), id.end());
    if (found == end)
        return "";
    found[10] ^= 0x40;
    std::string text = resource;
    const int digit = std::stoi(text.substr(25, 1), nullptr, 16) ^ 4;
    text[25] = "0123456789ABCDEF"[digit];
    return text;
}

// An entity whose reference to one of its resources (a model, a clip, its script: one bit of the
// GUID off) reaches no resource of the level or of GLOBAL is damage of the level, as a name that
// names nothing is: the entity would go without it (invisible robots, a crate with no look, a door
// with no panel, a crate with no script), and nothing would say so. A run started on the level
// ends with status 1 after the lines that name the entity, the reference and the file. No level
// is entered and nothing is saved. (A reference to a resource the level holds that loads as
// nothing on purpose, a texture nobody has, is played: see the texture test below.)
TEST(DataFolderRun, AStreamWhoseEntityRefersToNoResourceIsNamedAndEndsTheRunWithStatusOne)
{
    const struct {
        const char *level, *entity, *name, *className, *resource;
    } cases[] = {
        {"ROBOTS", "{6C0DE001-0000-4000-8000-0000000E0175}", "ScorpidCostume", "CActorAppearanceTemplate",
         "{6C0DE001-0000-4000-8000-0000000E0160}"},
        {"DEMO", "{6C0DE001-0000-4000-8000-0000000E0001}", "Crate", "CAnimatedProp",
         "{6C0DE001-0000-4000-8000-0000000E0015}"},
        {"DEMO", "{6C0DE001-0000-4000-8000-0000000E0058}", "DemoDoor", "CAnimatedEnvironment",
         "{6C0DE001-0000-4000-8000-0000000E0050}"},
        {"DEMO", "{6C0DE001-0000-4000-8000-0000000E0001}", "Crate", "CAnimatedProp",
         "{6C0DE001-0000-4000-8000-00000000D006}"},
    };
    for (const auto &c : cases) {
        const std::string level = c.level;
        SCOPED_TRACE(level + "'s " + c.name + " referring to " + c.resource);
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / (level + ".RWS");
        std::string reference;
        const CommandResult r = RunOnChangedStream(dir, level, file, [&](std::vector<uint8_t> &bytes) {
            reference = FlipResourceReference(bytes, c.entity, c.resource);
        });
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(
            r.output, {"level stream: the entity " + std::string(c.entity) + " '" + c.name + "' of class " +
                           c.className + " refers to the resource " + reference +
                           ", which is no resource of the level or of GLOBAL\n",
                       "level stream: the file " + file.string() +
                           " holds an entity that refers to a resource it does not hold (see above): the level " +
                           level + " is not loaded\n",
                       "brontavax: the level " + level + " could not be loaded\n"});
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("GameScript: saved"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// A scripted entity runs its main function under its name, the global its script object is: one
// that the stream's lists leave without a name (its line dropped, or moved onto the GUID of an
// entity that has none, the level's settings entity) would run nothing but script errors while
// the level plays on. A run started on the level ends with status 1 after the lines that name the
// entity, its main function and the file. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamWhoseScriptedEntityHasNoNameIsNamedAndEndsTheRunWithStatusOne)
{
    const struct {
        const char *entity, *guid, *main;
        bool moved;  // onto the settings entity's GUID, else dropped
    } cases[] = {
        {"Crate", "{6C0DE001-0000-4000-8000-0000000E0001}", "CrateScript.Main", true},
        {"Lookout", "{6C0DE001-0000-4000-8000-0000000E007A}", "WatchScript.Main", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.entity) + (c.moved ? " moved" : " dropped"));
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX/DEMO.RWS";
        bool changed = false;
        const CommandResult r = RunOnChangedStream(dir, "DEMO", file, [&](std::vector<uint8_t> &bytes) {
            if (!c.moved) {
                changed = DamageName(bytes, "DEMO.names", c.entity, NameDamage::LineDropped) == c.guid;
                return;
            }
            const std::optional<NameLineAt> at = FindNameLine(bytes, "DEMO.names", c.entity);
            const std::string settings = "{6C0DE001-0000-4000-8000-0000000E0002}";
            changed = at.has_value() && at->guid == c.guid && FindEntityChunk(bytes, settings).has_value();
            if (changed)
                std::copy(settings.begin(), settings.end(), bytes.begin() + std::ptrdiff_t(at->line));
        });
        ASSERT_TRUE(changed);
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(
            r.output, {"level stream: the entity " + std::string(c.guid) + " of class CAnimatedProp runs the script "
                       "function '" + c.main + "', but no entity-name list names it, so its script has no object\n",
                       "level stream: the file " + file.string() +
                           " holds a scripted entity without a name (see above): the level DEMO is not loaded\n",
                       "brontavax: the level DEMO could not be loaded\n"});
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// Renames a texture in place inside the data of the stream's embedded resource of that name and
// type: every text `from` that a zero byte or the data's end closes (a texture resource's path, a
// material's texture name) becomes `to`, of the same length, so that every chunk and the
// resource's data still read whole. How many were renamed.
int RenameTextureInResource(std::vector<uint8_t> &bytes, const std::string &name, const std::string &type,
                            const std::string &from, const std::string &to)
{
    int renamed = 0;
    for (const EmbeddedResourceAt &resource : EmbeddedResources(bytes)) {
        if (resource.name != name || resource.type != type)
            continue;
        const auto begin = bytes.begin() + std::ptrdiff_t(resource.DataAt());
        const auto end = begin + std::ptrdiff_t(resource.size);
        for (auto at = std::search(begin, end, from.begin(), from.end()); at != end;
             at = std::search(at + 1, end, from.begin(), from.end())) {
            const auto after = at + std::ptrdiff_t(from.size());
            if (after != end && *after != 0)
                continue;
            std::copy(to.begin(), to.end(), at);
            ++renamed;
        }
    }
    return renamed;
}

// A level stream that names a texture nobody has (its name changed in place: the stream reads
// whole and every resource's data is sound) is played: the texture is null, what names it goes
// without it (a HUD picture, the world's ground or wall, a model), and the unattended run wins,
// with the texture named once however often the level asks for it (the demo world's four
// sectors all name the ground's). The texture's resource, where it has one, is named as one that
// was not loaded; nothing says the level is not loaded.
TEST(DataFolderRun, ALevelThatNamesATextureNobodyHasIsPlayedAndTheTextureIsNamedOnce)
{
    const struct {
        const char *level;
        const char *resource, *type;  // whose data names the texture
        const char *from, *to;
        const char *texture;  // the name the engine looks for
    } cases[] = {
        {"DEMO", "WeaponIcon", "wbID_Texture", "hud\\weapon.png", "hud\\weapox.png", "weapox.png"},
        {"DEMO", "demo", "wbID_WORLDGEOMETRY", "grass", "grasz", "grasz"},
        {"DEMO", "crate", "rwID_CLUMP", "crate", "cratf", "cratf"},
        {"ROBOTS", "weapon_gun.png", "wbID_Texture", "weapon_gun.png", "weapon_gux.png", "weapon_gux.png"},
        {"CHASE", "board", "rwID_CLUMP", "board", "boare", "boare"},
        {"BOSS", "demo", "wbID_WORLDGEOMETRY", "stone", "stonf", "stonf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.level) + ": " + c.resource + " (" + c.type + ") names " + c.to);
        const ScratchDir dir;
        const std::string stream = std::string(c.level) + ".RWS";
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / stream;
        PlaceDemoData(dir / "data", {"bin/DirectX/" + stream});
        std::vector<uint8_t> bytes = FileBytes(file);
        const size_t length = bytes.size();
        ASSERT_GE(RenameTextureInResource(bytes, c.resource, c.type, c.from, c.to), 1);
        ASSERT_EQ(bytes.size(), length);
        WriteBytes(file, bytes);
        const std::string input =
            testing_support::SourcePath("content/runs/" + std::string(c.level) + ".input").string();
        const CommandResult r = app_test::RunGameHeadless(dir, (dir / "data").string(),
                                                          std::string("--level ") + c.level + " --input " + input, 400,
                                                          "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, "level " + std::string(c.level) + ": won, "), 1)
            << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, "texture '" + std::string(c.texture) + "'"), 1)
            << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, c.texture), 1) << r.output;
        if (std::string(c.type) == "wbID_Texture") {
            EXPECT_EQ(testing_support::CountOccurrences(r.output, "level stream: embedded resource '" +
                                                                      std::string(c.resource) + "' (" + c.type +
                                                                      ") was not loaded\n"),
                      1)
                << r.output;
        }
        EXPECT_EQ(r.output.find("is not loaded"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("could not be loaded"), std::string::npos) << r.output;
    }
}

// The demo's own levels name no texture that nobody has: each model and picture finds its
// textures in the dictionaries the level loads before it, so no run names a texture.
TEST(DataFolderRun, EveryLevelOfTheDemoFindsEveryTextureItNames)
{
    for (const char *level : {"DEMO", "ROBOTS", "CHASE", "BOSS", "WORKS", "SOUNDS", "BOSSDRILL"}) {
        SCOPED_TRACE(level);
        const ScratchDir dir;
        const CommandResult r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), std::string("--level ") + level + " --frames 100000 --frames-in-level 5", 400,
            "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(std::string("GameScript: entered the level ") + level), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("texture '"), std::string::npos) << r.output;
    }
}

// How a script's data is damaged inside a stream that reads whole.
enum class ScriptDamage { CutBy40, FirstBytesChanged, MiddleOverwritten };

// Damages the data of the stream's embedded resource of that name; false when there is none. The
// middle's 16 bytes end any comment or long string they land in and then stand where no script
// text may.
bool DamageEmbeddedScript(std::vector<uint8_t> &bytes, const std::string &name, ScriptDamage damage)
{
    for (const EmbeddedResourceAt &resource : EmbeddedResources(bytes)) {
        if (resource.name != name || resource.size < 64)
            continue;
        const auto overwrite = [&](size_t at, const std::string &with) {
            std::copy(with.begin(), with.end(), bytes.begin() + std::ptrdiff_t(at));
        };
        switch (damage) {
        case ScriptDamage::CutBy40:
            CutResourceData(bytes, resource, 40);
            break;
        case ScriptDamage::FirstBytesChanged:
            overwrite(resource.DataAt(), "\x01\x02\x03\x04");
            break;
        case ScriptDamage::MiddleOverwritten:
            overwrite(resource.DataAt() + resource.size / 2, "]]\n" + std::string(13, '@'));
            break;
        }
        return true;
    }
    return false;
}

// A level stream that reads whole but whose script does not compile (its data cut by 40 bytes with
// its sizes mended, its first bytes changed, 16 bytes of its middle overwritten) is no level, on
// every level: a run started on it ends with status 1 after the lines that name the script, with
// the compiler's message (or, for first bytes that no text holds, the first such byte), and the file; with GLOBAL's progress script so damaged the game does not
// start. No level is entered and nothing is saved.
TEST(DataFolderRun, AStreamWhoseScriptDoesNotCompileIsNamedAndEndsTheRunWithStatusOne)
{
    const struct {
        const char *level;
        const char *script;
    } streams[] = {
        {"DEMO", "DEMO.scr"},   {"ROBOTS", "ROBOTS.scr"}, {"CHASE", "CHASE.scr"},         {"BOSS", "BOSS.scr"},
        {"WORKS", "WORKS.scr"}, {"SOUNDS", "SOUNDS.scr"}, {"BOSSDRILL", "BOSSDRILL.scr"}, {"GLOBAL", "Progress.scr"},
    };
    const struct {
        const char *how;
        ScriptDamage damage;
    } damages[] = {
        {"cut by 40 bytes", ScriptDamage::CutBy40},
        {"its first bytes changed", ScriptDamage::FirstBytesChanged},
        {"16 bytes of its middle overwritten", ScriptDamage::MiddleOverwritten},
    };
    for (const auto &s : streams) {
        for (const auto &d : damages) {
            SCOPED_TRACE(std::string(s.level) + "'s " + s.script + " " + d.how);
            const ScratchDir dir;
            const std::filesystem::path file = dir / "data" / "bin/DirectX" / (std::string(s.level) + ".RWS");
            bool damaged = false;
            const CommandResult r = RunOnChangedStream(dir, s.level, file, [&](std::vector<uint8_t> &bytes) {
                damaged = DamageEmbeddedScript(bytes, s.script, d.damage);
            });
            ASSERT_TRUE(damaged);
            const std::string script = s.script;
            // Bytes no text holds are named before anything is compiled.
            ExpectRefusedFor(r, dir, s.level, file,
                             "resource '" + script + "' (SCRIPT) cannot be used: " +
                                 (d.damage == ScriptDamage::FirstBytesChanged
                                      ? std::string("its data is no script text (byte 0 is a control character)\n")
                                      : "[string \"" + script + "\"]:"),
                             script, "SCRIPT");
        }
    }
}

// The player was told on screen: the shot the run took at dir/told.png shows more than `ink`
// pixels of the disk-error requester's green, over its black (nine tenths of the picture and more)
// where `onBlack`.
void ExpectToldOnScreen(const ScratchDir &dir, const CommandResult &r, int ink, bool onBlack = true)
{
    gfx::Image shot;
    ASSERT_TRUE(gfx::ReadPng((dir / "told.png").string(), &shot)) << r.output;
    const int w = int(shot.width), h = int(shot.height);
    EXPECT_GT(app_test::FindInk(shot, app_test::Ink::Green, 0, 0, w, h).count, ink);
    if (onBlack)
        EXPECT_GT(app_test::CountNearColour(shot, 0x000000, 8, 0, 0, w, h), w * h * 9 / 10);
}

// The whole game on a level that does not load (its stream cut short, a resource in it that does
// not load, a stream that leaves the level without a name, its stream missing): the player is told
// on screen (the disk-error requester, for its three seconds), the level is not entered, and no
// save counts it: a player without a save has none after, and a save made before stays as it was.
// The run then ends with status 1.
TEST(DataFolderRun, InTheWholeGameALevelThatCannotBeReadIsToldOnScreenAndNotSaved)
{
    namespace fs = std::filesystem;
    const std::string damaged = "CDiskErrorHandler: the player is told: The disc cannot be read. A file of the level "
                                "is damaged or could not be read, and the game cannot go on.\n";
    const std::string missing = "CDiskErrorHandler: the player is told: The disc cannot be read. A file of the level "
                                "is missing, and the game cannot go on.\n";
    const struct {
        const char *how;
        void (*make)(const fs::path &data);
        std::string (*named)(const fs::path &data);  // the line that names the file
        const std::string &told;
        int ink;  // the least of the requester's green its message shows
    } cases[] = {
        {"its stream cut short", [](const fs::path &data) { PlaceCutStream(data, "DEMO.RWS", 200); },
         [](const fs::path &data) { return UnreadStreamLine(data, "DEMO.RWS", 200); }, damaged, 150},
        {"a clump in it that does not load",
         [](const fs::path &data) {
             PlaceDemoData(data, {"bin/DirectX/DEMO.RWS"});
             std::vector<uint8_t> bytes = FileBytes(data / "bin/DirectX/DEMO.RWS");
             ASSERT_FALSE(CutFirstEmbeddedResource(bytes, "rwID_CLUMP").empty());
             WriteBytes(data / "bin/DirectX/DEMO.RWS", bytes);
         },
         [](const fs::path &data) {
             return "level stream: the file " + (data / "bin/DirectX/DEMO.RWS").string() +
                    " holds a resource that did not load (see above): the level DEMO is not loaded\n";
         },
         damaged, 150},
        {"a script in it that does not compile",
         [](const fs::path &data) {
             PlaceDemoData(data, {"bin/DirectX/DEMO.RWS"});
             std::vector<uint8_t> bytes = FileBytes(data / "bin/DirectX/DEMO.RWS");
             ASSERT_TRUE(DamageEmbeddedScript(bytes, "DEMO.scr", ScriptDamage::MiddleOverwritten));
             WriteBytes(data / "bin/DirectX/DEMO.RWS", bytes);
         },
         [](const fs::path &data) {
             return "level stream: the file " + (data / "bin/DirectX/DEMO.RWS").string() +
                    " holds a resource that did not load (see above): the level DEMO is not loaded\n";
         },
         damaged, 150},
        {"its level-settings entity of a class nobody has",
         [](const fs::path &data) {
             PlaceDemoData(data, {"bin/DirectX/DEMO.RWS"});
             std::vector<uint8_t> bytes = FileBytes(data / "bin/DirectX/DEMO.RWS");
             ASSERT_TRUE(RetypeSceneBehavior(bytes, SettingsDamage::ClassRetyped));
             WriteBytes(data / "bin/DirectX/DEMO.RWS", bytes);
         },
         [](const fs::path &data) {
             return "level stream: the file " + (data / "bin/DirectX/DEMO.RWS").string() +
                    " makes no scene behaviour (no entity of class CSceneBehavior), so the level has no name: the "
                    "level DEMO is not loaded\n";
         },
         damaged, 150},
        {"its stream missing",
         [](const fs::path &data) {
             PlaceDemoData(data, {"bin/DirectX/DEMO.RWS"});
             fs::remove(data / "bin/DirectX/DEMO.RWS");
         },
         [](const fs::path &data) {
             return "level stream: the file " + (data / "bin/DirectX/DEMO.RWS").string() +
                    " is missing: the level DEMO is not loaded\n";
         },
         missing, 100},
    };
    for (const auto &c : cases) {
        for (const bool savedBefore : {false, true}) {
            SCOPED_TRACE(std::string("the demo level with ") + c.how + (savedBefore ? ", a save made before" : ", no save"));
            const ScratchDir dir;
            const std::string environment = "XDG_DATA_HOME=" + (dir / "share").string();
            const fs::path save = dir / "share" / "brontavax" / "TovrandelBrontavax.sav";
            std::string saved;
            if (savedBefore) {
                // A first run on the built data enters the demo level, which the game counts and saves.
                const CommandResult first = app_test::RunGameHeadless(
                    dir, app_test::DemoData(), "--frames 100000 --frames-in-level 20", 400, environment);
                ASSERT_EQ(first.status, 0) << first.output;
                std::ifstream in(save, std::ios::binary);
                saved.assign(std::istreambuf_iterator<char>(in), {});
                ASSERT_EQ(saved.rfind("levels entered 1", 0), 0u) << saved.substr(0, 100);
            }
            c.make(dir / "data");
            // The game loads its first level, and tells the message, as it starts: before its first
            // tick, at time 0 of the input file.
            std::ofstream(dir / "shot.txt") << "0 shot " << (dir / "told.png").string() << "\n";
            const CommandResult r = app_test::RunGameHeadless(
                dir, (dir / "data").string(),
                "--frames 100000 --frames-in-level 20 --input " + (dir / "shot.txt").string(), 400, environment);
            EXPECT_EQ(r.status, 1) << r.output;
            app_test::ExpectLinesInOrder(r.output,
                                         {c.named(dir / "data"), c.told, "brontavax: the level DEMO could not be loaded\n"});
            EXPECT_EQ(testing_support::CountOccurrences(r.output, c.told), 1) << r.output;
            EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("GameScript: saved"), std::string::npos) << r.output;
            // The message in the requester's green on its black: no loading page, no level.
            ExpectToldOnScreen(dir, r, c.ink);
            if (savedBefore) {
                std::ifstream in(save, std::ios::binary);
                EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == saved);
            } else {
                EXPECT_FALSE(fs::exists(save));
            }
        }
    }
}

// A GLOBAL stream that does not load (cut short, its game script of a type no handler takes, the
// line that names its save data dropped, its loading screen's GUID one digit off) is told to the
// player on screen as a level that cannot be read is told (the disk-error requester, for its three
// seconds), whether the run was started on a level or not, and then the game ends with status 1:
// the game script has not started and nothing is saved.
TEST(DataFolderRun, AGlobalStreamThatDoesNotLoadIsToldOnScreenBeforeTheGameEnds)
{
    namespace fs = std::filesystem;
    const std::string told = "CDiskErrorHandler: the player is told: The disc cannot be read. A file the game starts "
                             "from is damaged or could not be read, and the game cannot start.\n";
    const struct {
        const char *how;
        const char *arguments;
        void (*change)(std::vector<uint8_t> &bytes);
        const char *named;  // the start of the line that names the file, after its path
    } cases[] = {
        {"cut short", "", [](std::vector<uint8_t> &bytes) { bytes.resize(200); }, " was not read whole (see above)"},
        {"its game script typed SCRIPX", "--level DEMO",
         [](std::vector<uint8_t> &bytes) {
             ASSERT_TRUE(RetypeEmbeddedResource(bytes, "GameScript.scr", "SCRIPT", "SCRIPX"));
         },
         " holds a resource that did not load (see above)"},
        {"its save data's name dropped", "",
         [](std::vector<uint8_t> &bytes) {
             ASSERT_FALSE(DamageName(bytes, "GLOBAL.names", "SaveGameData", NameDamage::LineDropped).empty());
         },
         " gives the scripts no save data"},
        {"its loading screen's GUID one digit off", "--level ROBOTS",
         [](std::vector<uint8_t> &bytes) {
             ASSERT_FALSE(DamageName(bytes, "GLOBAL.names", "LoadingScreen", NameDamage::DigitOff).empty());
         },
         " names an entity it does not hold (see above)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("GLOBAL ") + c.how + ", " + c.arguments);
        const ScratchDir dir;
        const fs::path file = dir / "data" / "bin/DirectX/GLOBAL.RWS";
        PlaceDemoData(dir / "data", {"bin/DirectX/GLOBAL.RWS"});
        std::vector<uint8_t> bytes = FileBytes(file);
        c.change(bytes);
        WriteBytes(file, bytes);
        // GLOBAL is read, and its failure told, as the game starts: before its first tick.
        std::ofstream(dir / "shot.txt") << "0 shot " << (dir / "told.png").string() << "\n";
        const CommandResult r = app_test::RunGameHeadless(
            dir, (dir / "data").string(),
            std::string(c.arguments) + " --frames 100000 --frames-in-level 20 --input " + (dir / "shot.txt").string(),
            400, "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(
            r.output, {"level stream: the file " + file.string() + c.named, ": the level GLOBAL is not loaded\n", told,
                       "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"});
        EXPECT_EQ(testing_support::CountOccurrences(r.output, told), 1) << r.output;
        EXPECT_EQ(r.output.find("GameScript:"), std::string::npos) << r.output;
        // The message in the requester's green on its black, as a level's is shown.
        ExpectToldOnScreen(dir, r, 150);
        EXPECT_FALSE(fs::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

// A GLOBAL that is there but is no file the game can read (a folder, a FIFO in its place) is the
// game's stream, unreadable: it is named once with what it is, and the player is told on screen,
// as of a damaged one, before the game ends. So is a level's stream so made, in a run started on
// the level (a folder, a FIFO, a socket in its place): it is the level's, which does not load,
// and not a level the data folder lacks; the run ends with status 1.
TEST(DataFolderRun, AGlobalOrLevelStreamThatIsNoFileIsNamedForWhatItIsAndToldOnScreen)
{
    namespace fs = std::filesystem;
    const std::string toldGlobal = "CDiskErrorHandler: the player is told: The disc cannot be read. A file the game "
                                   "starts from is damaged or could not be read, and the game cannot start.\n";
    const std::string toldLevel = "CDiskErrorHandler: the player is told: The disc cannot be read. A file of the level "
                                  "is damaged or could not be read, and the game cannot go on.\n";
    const auto folder = [](const fs::path &path) { return fs::create_directory(path); };
    const auto fifo = [](const fs::path &path) { return ::mkfifo(path.c_str(), 0600) == 0; };
    // A socket bound at the path, closed again: the file stays.
    const auto socketFile = [](const fs::path &path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.string().size() >= sizeof address.sun_path)
            return false;
        std::strcpy(address.sun_path, path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    };
    const std::string notRegular = "not a regular file (a FIFO, a device or a socket)";
    const struct {
        const char *stream, *what;
        std::function<bool(const fs::path &)> make;
        std::string reason;
    } cases[] = {
        {"GLOBAL", "a folder", folder, "a folder, not a file"},
        {"GLOBAL", "a FIFO", fifo, notRegular},
        {"DEMO", "a folder", folder, "a folder, not a file"},
        {"DEMO", "a FIFO", fifo, notRegular},
        {"DEMO", "a socket", socketFile, notRegular},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.stream) + " as " + c.what);
        const bool global = std::string(c.stream) == "GLOBAL";
        const std::string &told = global ? toldGlobal : toldLevel;
        const ScratchDir dir;
        PlaceDemoData(dir / "data", {});
        const fs::path file = fs::weakly_canonical(dir / "data" / "bin/DirectX" / (std::string(c.stream) + ".RWS"));
        ASSERT_TRUE(fs::remove(file));
        ASSERT_TRUE(c.make(file));
        std::ofstream(dir / "shot.txt") << "0 shot " << (dir / "told.png").string() << "\n";
        const CommandResult r = app_test::RunGameHeadless(
            dir, (dir / "data").string(),
            (global ? std::string() : std::string("--level ") + c.stream + " ") +
                "--frames 100000 --frames-in-level 20 --input " + (dir / "shot.txt").string(),
            400, "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(r.output,
                                     {"brontavax: cannot open the file " + file.string() + ": " + c.reason + "\n", told,
                                      global ? std::string("brontavax: the game cannot start: its stream GLOBAL could "
                                                           "not be loaded\n")
                                             : "brontavax: the level " + std::string(c.stream) +
                                                   " could not be loaded\n"});
        EXPECT_EQ(testing_support::CountOccurrences(r.output, file.string()), 1) << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, told), 1) << r.output;
        EXPECT_EQ(r.output.find("no level '"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        ExpectToldOnScreen(dir, r, 150, false);
    }
}

// The changes to GLOBAL's save data below: the demo's entity of the save data, by its GUID, and
// entities made in its place or beside it.
const std::string kSaveDataGuid = "{6C0DE001-0000-4000-8000-0000000E00C8}";
const std::string kLoadingScreenGuid = "{6C0DE001-0000-4000-8000-0000000E00C0}";

RwsGuid GuidOf(const std::string &text)
{
    const std::vector<uint8_t> bytes = GuidBytes(text);
    return RwsGuid{{WordAt(bytes, 0), WordAt(bytes, 4), WordAt(bytes, 8), WordAt(bytes, 12)}};
}

// The creation chunk of a persistent entity of the class, of that GUID, with no attributes.
std::vector<uint8_t> EntityChunk(const char *className, const std::string &guid)
{
    LevelStreamWriter writer;
    writer.CreateEntity(AttributePacketWriter(className).InstanceId(GuidOf(guid)).Finish(), true);
    return writer.Bytes();
}

// Puts the chunk into the stream before the save data's creation chunk (or after it).
void InsertBesideSaveData(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &chunk, bool after)
{
    const std::optional<EntityChunkAt> save = FindEntityChunk(bytes, kSaveDataGuid);
    ASSERT_TRUE(save.has_value());
    bytes.insert(bytes.begin() + std::ptrdiff_t(after ? save->end : save->chunk), chunk.begin(), chunk.end());
}

// Makes the creation chunk of the entity of that GUID (the save data's by default) the chunk given
// (nothing: removed).
void ReplaceSaveData(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &chunk,
                     const std::string &guid = kSaveDataGuid)
{
    const std::optional<EntityChunkAt> save = FindEntityChunk(bytes, guid);
    ASSERT_TRUE(save.has_value());
    bytes.erase(bytes.begin() + std::ptrdiff_t(save->chunk), bytes.begin() + std::ptrdiff_t(save->end));
    bytes.insert(bytes.begin() + std::ptrdiff_t(save->chunk), chunk.begin(), chunk.end());
}

// Adds a line to the stream's entity-name list of that name that gives the entity of the GUID the
// name, as the list's first line (the list's sizes mended).
void AddNameLine(std::vector<uint8_t> &bytes, const std::string &list, const std::string &guid, const std::string &name)
{
    for (const EmbeddedResourceAt &at : EmbeddedResources(bytes)) {
        if (at.name != list || at.type != "wbID_ENTITYNAMELIST")
            continue;
        const std::string line = guid + name + "\n";
        bytes.insert(bytes.begin() + std::ptrdiff_t(at.DataAt()), line.begin(), line.end());
        const uint32_t count = uint32_t(line.size());
        SetWordAt(bytes, at.sizeAt, at.size + count);
        SetWordAt(bytes, at.chunk + 4, WordAt(bytes, at.chunk + 4) + count);
        return;
    }
    ADD_FAILURE() << "no entity-name list " << list;
}

// A GLOBAL that gives the scripts no save data stops the start: its entity of the save data gone
// (with its list's line, or with the line left naming nothing), an entity of another class in its
// place (one that publishes itself under the name, or one that does not), its name one letter off,
// another of its entities named "SaveGameData" too (which the scripts would find in its place),
// or a second entity of the save data before the first (the unnamed one, or the loading screen
// made one, takes the save data; the named one is made nothing). The reason is named on the
// standard error, the player is told on screen (the disk-error requester), the game script does
// not start, nothing is saved and the run ends with status 1. A second entity of the save data
// after the first is named as making nothing, and the game plays and saves through the first; so
// does a GLOBAL whose loading screen the scripts do not reach (its name one letter off: the game
// script goes without one).
TEST(DataFolderRun, AGlobalThatGivesTheScriptsNoSaveDataStopsTheStartAndIsToldOnScreen)
{
    namespace fs = std::filesystem;
    const std::string told = "CDiskErrorHandler: the player is told: The disc cannot be read. A file the game starts "
                             "from is damaged or could not be read, and the game cannot start.\n";
    const std::string second = "{6C0DE001-0000-4000-8000-0000000E00CA}";
    const std::string none = " gives the scripts no save data (it holds no entity of class CSaveGameData)";
    const std::string made = "creates nothing: the creation of class 'CSaveGameData' failed; the stream goes on\n";
    const struct {
        const char *how;
        std::function<void(std::vector<uint8_t> &)> change;
        std::string named;  // after the file's path, up to ": the level GLOBAL is not loaded"; "": the game plays
        bool secondMade;    // the stream names a creation of the save data that made nothing
    } cases[] = {
        {"its save data gone, and its name",
         [](std::vector<uint8_t> &bytes) {
             ReplaceSaveData(bytes, {});
             ASSERT_FALSE(DamageName(bytes, "GLOBAL.names", "SaveGameData", NameDamage::LineDropped).empty());
         },
         none, false},
        {"its save data gone, its name left", [](std::vector<uint8_t> &bytes) { ReplaceSaveData(bytes, {}); },
         " names an entity it does not hold (see above)", false},
        {"an audio object in its save data's place",
         [](std::vector<uint8_t> &bytes) { ReplaceSaveData(bytes, EntityChunk("CAudioObject", kSaveDataGuid)); }, none,
         false},
        {"a progress indicator in its save data's place",
         [](std::vector<uint8_t> &bytes) { ReplaceSaveData(bytes, EntityChunk("CProgressIndicator", kSaveDataGuid)); },
         none, false},
        {"its save data's name one letter off",
         [](std::vector<uint8_t> &bytes) {
             const std::optional<NameLineAt> at = FindNameLine(bytes, "GLOBAL.names", "SaveGameData");
             ASSERT_TRUE(at.has_value());
             bytes[at->line + 38 + 11] = 'b';
         },
         " gives the scripts no save data (its entity of the save data does not publish it as 'SaveGameData')", false},
        {"another of its entities named SaveGameData",
         [](std::vector<uint8_t> &bytes) {
             const std::string other = "{6C0DE001-0000-4000-8000-0000000E00C9}";
             AddNameLine(bytes, "GLOBAL.names", other, "SaveGameData");
             InsertBesideSaveData(bytes, EntityChunk("CGlobalGameplay", other), true);
         },
         " gives the scripts no save data (another of its entities takes the name 'SaveGameData')", false},
        {"a second save data, unnamed, before the first",
         [&](std::vector<uint8_t> &bytes) { InsertBesideSaveData(bytes, EntityChunk("CSaveGameData", second), false); },
         " names an entity it does not hold (see above)", true},
        {"its loading screen made a save data, before the save data",
         [](std::vector<uint8_t> &bytes) {
             ReplaceSaveData(bytes, EntityChunk("CSaveGameData", kLoadingScreenGuid), kLoadingScreenGuid);
         },
         " names an entity it does not hold (see above)", true},
        {"its loading screen's name one letter off",
         [](std::vector<uint8_t> &bytes) {
             const std::optional<NameLineAt> at = FindNameLine(bytes, "GLOBAL.names", "LoadingScreen");
             ASSERT_TRUE(at.has_value());
             bytes[at->line + 38 + 12] = 'X';
         },
         "", false},
        {"a second save data, unnamed, after the first",
         [&](std::vector<uint8_t> &bytes) { InsertBesideSaveData(bytes, EntityChunk("CSaveGameData", second), true); },
         "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("GLOBAL with ") + c.how);
        const ScratchDir dir;
        const fs::path file = dir / "data" / "bin/DirectX/GLOBAL.RWS";
        const fs::path save = dir / "share" / "brontavax" / "TovrandelBrontavax.sav";
        PlaceDemoData(dir / "data", {"bin/DirectX/GLOBAL.RWS"});
        std::vector<uint8_t> bytes = FileBytes(file);
        c.change(bytes);
        WriteBytes(file, bytes);
        std::ofstream(dir / "shot.txt") << "0 shot " << (dir / "told.png").string() << "\n";
        const CommandResult r = app_test::RunGameHeadless(dir, (dir / "data").string(),
                                                          "--level DEMO --frames 100000 --frames-in-level 20 --input " +
                                                              (dir / "shot.txt").string(),
                                                          400, "XDG_DATA_HOME=" + (dir / "share").string());
        EXPECT_EQ(testing_support::CountOccurrences(r.output, made), c.secondMade ? 1 : 0) << r.output;
        if (c.named.empty()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output.find("gives the scripts no save data"), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find(told), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("GameScript: saved: levels entered 1\n"), std::string::npos) << r.output;
            EXPECT_EQ(fs::file_size(save), 12328u);
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(
            r.output, {"level stream: the file " + file.string() + c.named + ": the level GLOBAL is not loaded\n", told,
                       "brontavax: the game cannot start: its stream GLOBAL could not be loaded\n"});
        EXPECT_EQ(testing_support::CountOccurrences(r.output, told), 1) << r.output;
        EXPECT_EQ(r.output.find("GameScript:"), std::string::npos) << r.output;
        // The message in the requester's green on its black.
        ExpectToldOnScreen(dir, r, 150);
        EXPECT_FALSE(fs::exists(save));
    }
}

// A level that gives the name the scripts save the game by, "SaveGameData", to an entity of its
// own (a waypoint, which publishes itself as it is made; a progress indicator, as its attributes
// come), which the scripts would then find in the save data's place for the rest of the game, is
// no level: the run started on it ends with status 1 after the line that says why and names the
// file. No level is entered and nothing is saved.
TEST(DataFolderRun, ALevelThatGivesTheSaveDatasNameToAnEntityOfItsOwnIsNotLoaded)
{
    const struct {
        const char *level, *className;
    } cases[] = {{"DEMO", "CWaypoint"}, {"ROBOTS", "CProgressIndicator"}};
    for (const auto &c : cases) {
        const std::string level = c.level;
        SCOPED_TRACE(level + " with a " + c.className + " named SaveGameData");
        const ScratchDir dir;
        const std::filesystem::path file = dir / "data" / "bin/DirectX" / (level + ".RWS");
        const CommandResult r = RunOnChangedStream(dir, level, file, [&](std::vector<uint8_t> &bytes) {
            const std::string guid = "{6C0DE001-0000-4000-8000-00000005A7E0}";
            AddNameLine(bytes, level + ".names", guid, "SaveGameData");
            const std::vector<uint8_t> chunk = EntityChunk(c.className, guid);
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        });
        EXPECT_EQ(r.status, 1) << r.output;
        app_test::ExpectLinesInOrder(r.output, {"level stream: the file " + file.string() +
                                                    " gives the name 'SaveGameData', by which the scripts save the "
                                                    "game, to an entity of its own: the level " +
                                                    level + " is not loaded\n",
                                                "brontavax: the level " + level + " could not be loaded\n"});
        EXPECT_EQ(r.output.find("GameScript: entered the level"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("GameScript: saved"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(dir / "share" / "brontavax" / "TovrandelBrontavax.sav"));
    }
}

}  // namespace
