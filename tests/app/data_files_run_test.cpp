// brontavax and the files it opens and writes, where the data folder or a crash put something
// else: a FIFO in place of a data file, a data file missing, unreadable, empty, cut short or
// holding garbage, symbolic links where the scripts write, and the files a replace left
// unfinished.
#include "tests/app/game_data.h"
#include "tests/support/output_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using app_test::DemoData;
using app_test::WriteGameScriptData;
using testing_support::CommandResult;
using testing_support::CountOccurrences;
using testing_support::RunCommand;
using testing_support::ScratchDir;

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A headless run on the data folder with the game's per-user folders under dir (the save under
// dir/share), ended by force after the seconds given should it hang (status 124 or 137);
// `wrapper` is an env wrapper of the run's command (see app_test::ModeBindingWrapper).
CommandResult RunGameWithin(const ScratchDir &dir, const fs::path &data, const std::string &arguments,
                            int seconds = 240, const std::string &wrapper = "")
{
    for (const char *sub : {"run", "config", "share"})
        fs::create_directories(dir / sub);
    return RunCommand("env XDG_RUNTIME_DIR=" + (dir / "run").string() +
                      " XDG_CONFIG_HOME=" + (dir / "config").string() + " XDG_DATA_HOME=" + (dir / "share").string() +
                      " SDL_AUDIODRIVER=dummy " + wrapper + " timeout -k 10 " + std::to_string(seconds) + " " +
                      testing_support::BinaryPath("brontavax").string() + " --data " + data.string() + " --headless " +
                      arguments + " 2>&1");
}

// ---------------------------------------------------------------------------------------------
// A FIFO where the game opens a data file: nothing ever writes to it, so an open that waited
// would hold the game for good. Each is refused at once and named, and the run ends or goes on
// as it does for a file it cannot read.

struct FifoCase {
    const char *name;
    const char *file;   // in the data folder
    const char *told;   // the line that names it, up to the path
    const char *after;  // what follows the path
    bool levelEntered;  // the run goes on into the level
};

void PrintTo(const FifoCase &c, std::ostream *out) { *out << c.name; }

class DataFifoRun : public ::testing::TestWithParam<FifoCase> {};

TEST_P(DataFifoRun, IsRefusedAtOnceAndNamed)
{
    const FifoCase &c = GetParam();
    ScratchDir dir;
    const fs::path data = dir / "data";
    fs::copy(DemoData(), data, fs::copy_options::recursive);
    const fs::path fifo = fs::weakly_canonical(data) / c.file;
    ASSERT_TRUE(fs::remove(fifo)) << fifo;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CommandResult r = RunGameWithin(dir, data, "--frames-in-level 60 --frames 3000");
    ASSERT_NE(r.status, 124) << "the run hung\n" << r.output;
    ASSERT_NE(r.status, 137) << "the run hung\n" << r.output;
    EXPECT_EQ(CountOccurrences(r.output, std::string(c.told) + fifo.string() + c.after), 1) << r.output;
    if (c.levelEntered) {
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("GameScript: entered the level DEMO"), std::string::npos) << r.output;
    } else {
        // A level that cannot be read ends the game as a disc error does.
        EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.output;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

const FifoCase kFifoCases[] = {
    {"TheGameStream", "bin/DirectX/GLOBAL.RWS", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", false},
    {"TheLevelStream", "bin/DirectX/DEMO.RWS", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", false},
    {"ALoadingPicture", "Resources/Graphics/LoadScr/Win/demo.png", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", true},
    {"AFont", "Resources/Localiza/Win/en15.fnt", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", true},
    {"TheSpeechList", "Resources/Sound/Win32/Speaks/en.dat", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", true},
    {"TheSpeech", "Resources/Sound/Win32/Speaks/Demo.ogg", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", true},
    {"TheMusic", "Resources/Sound/Win32/CalmBed.ogg", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", true},
    {"TheIntroVideo", "Resources/Video/Win32/intro.bik", "brontavax: cannot open the file ",
     ": not a regular file (a FIFO, a device or a socket)", true},
};

INSTANTIATE_TEST_SUITE_P(EachKindOfDataFile, DataFifoRun, ::testing::ValuesIn(kFifoCases),
                         [](const ::testing::TestParamInfo<FifoCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A data file the game asks for that is missing or may not be read, whatever its kind: named
// once on the standard error, with the reason, and the level plays on without it (the demo
// level's unattended run still wins).

struct UnreadCase {
    const char *name;
    const char *file;  // in the data folder
    bool unreadable;   // its mode 000; else it is removed
    const char *reason;
};

void PrintTo(const UnreadCase &c, std::ostream *out) { *out << c.name; }

class DataFileUnreadRun : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(DataFileUnreadRun, IsNamedOnceWithTheReasonAndTheLevelPlays)
{
    const UnreadCase &c = GetParam();
    ScratchDir dir;
    std::string wrapper;
    if (c.unreadable) {
        bool available = false;
        wrapper = app_test::ModeBindingWrapper(dir, &available);
        if (!available)
            GTEST_SKIP() << "a file made unreadable by its mode: no way to shut the superuser out here";
    }
    const fs::path data = dir / "data";
    fs::copy(DemoData(), data, fs::copy_options::recursive);
    const fs::path file = fs::weakly_canonical(data) / c.file;
    if (c.unreadable)
        ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    else
        ASSERT_TRUE(fs::remove(file)) << file;
    const fs::path input = testing_support::SourcePath("content/runs/DEMO.input");
    const CommandResult r = RunGameWithin(dir, data, "--level DEMO --input " + input.string(), 240, wrapper);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(CountOccurrences(r.output, "level DEMO: won, "), 1) << r.output;
    EXPECT_EQ(CountOccurrences(r.output, "brontavax: cannot open the file " + file.string() + ": " + c.reason + "\n"), 1)
        << r.output;
    EXPECT_EQ(CountOccurrences(r.output, file.filename().string()), 1) << r.output;
}

const UnreadCase kUnreadCases[] = {
    {"TheSpeechMissing", "Resources/Sound/Win32/Speaks/Demo.ogg", false, "no such file"},
    {"TheSpeechUnreadable", "Resources/Sound/Win32/Speaks/Demo.ogg", true, "permission denied"},
    {"TheMusicMissing", "Resources/Sound/Win32/CalmBed.ogg", false, "no such file"},
    {"TheMusicUnreadable", "Resources/Sound/Win32/CalmBed.ogg", true, "permission denied"},
    {"TheSpeechListMissing", "Resources/Sound/Win32/Speaks/en.dat", false, "no such file"},
    {"AFontUnreadable", "Resources/Localiza/Win/en15.fnt", true, "permission denied"},
    {"ALoadingPictureMissing", "Resources/Graphics/LoadScr/Win/demo.png", false, "no such file"},
    {"TheIntroVideoMissing", "Resources/Video/Win32/intro.bik", false, "no such file"},
};

INSTANTIATE_TEST_SUITE_P(EachKindOfDataFile, DataFileUnreadRun, ::testing::ValuesIn(kUnreadCases),
                         [](const ::testing::TestParamInfo<UnreadCase> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A data file the game asks for that opens but holds nothing it can use, whatever its kind: empty,
// cut short (the first half of its bytes, an odd count of them, so that a text of 16-bit units
// ends inside one), or holding bytes that are no file of its kind. Named once on the standard
// error, with the reason, and the level plays on without it (the demo level's unattended run
// still wins).

enum class Damage { Empty, CutShort, Garbage };

struct UnusableKind {
    const char *name;
    const char *file;  // in the data folder
    // The reason it is named with, cut short ("%L" and "%T": the length its first chunk claims and
    // the bytes of it there), and holding garbage (empty: "empty" for every kind).
    const char *cutShort;
    const char *garbage;
};

void PrintTo(const UnusableKind &kind, std::ostream *out) { *out << kind.name; }
void PrintTo(Damage damage, std::ostream *out)
{
    *out << (damage == Damage::Empty ? "empty" : damage == Damage::CutShort ? "cut short" : "garbage");
}

// The reason with its placeholders filled from the file's bytes before it was cut to `kept`.
std::string CutShortReason(const std::string &reason, const std::string &bytes, size_t kept)
{
    std::string told = reason;
    const auto fill = [&told](const char *placeholder, uint64_t value) {
        const size_t at = told.find(placeholder);
        if (at != std::string::npos)
            told.replace(at, 2, std::to_string(value));
    };
    const auto byte = [&bytes](size_t i) { return uint32_t(uint8_t(bytes.at(i))); };
    fill("%L", byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24);
    fill("%T", kept - 12);  // after the chunk's header
    return told;
}

class DataFileUnusableRun : public ::testing::TestWithParam<std::tuple<UnusableKind, Damage>> {};

// Damages the file as asked; answers the reason the kind's file is then named with.
std::string DamageFile(const fs::path &file, const UnusableKind &kind, Damage damage)
{
    const std::string bytes = ReadFile(file);
    std::string damaged;
    if (damage == Damage::CutShort) {
        damaged = bytes.substr(0, bytes.size() / 2 | 1);
    } else if (damage == Damage::Garbage) {
        std::mt19937 random(0x5EED);
        for (size_t i = 0; i < bytes.size(); ++i)
            damaged.push_back(char(random() & 0xFF));
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(damaged.data(), std::streamsize(damaged.size()));
    return damage == Damage::Empty      ? "empty"
           : damage == Damage::CutShort ? CutShortReason(kind.cutShort, bytes, damaged.size())
                                        : kind.garbage;
}

TEST_P(DataFileUnusableRun, IsNamedOnceWithTheReasonAndTheLevelPlays)
{
    const auto &[kind, damage] = GetParam();
    ScratchDir dir;
    const fs::path data = dir / "data";
    fs::copy(DemoData(), data, fs::copy_options::recursive);
    const fs::path file = fs::weakly_canonical(data) / kind.file;
    const std::string reason = DamageFile(file, kind, damage);
    const fs::path input = testing_support::SourcePath("content/runs/DEMO.input");
    const CommandResult r = RunGameWithin(dir, data, "--level DEMO --input " + input.string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(CountOccurrences(r.output, "level DEMO: won, "), 1) << r.output;
    EXPECT_EQ(CountOccurrences(r.output, "brontavax: cannot use the file " + file.string() + ": " + reason + "\n"), 1)
        << r.output;
    EXPECT_EQ(CountOccurrences(r.output, file.filename().string()), 1) << r.output;
}

const UnusableKind kUnusableKinds[] = {
    {"TheSpeech", "Resources/Sound/Win32/Speaks/Demo.ogg", "cut short: it ends before its stream does",
     "not an Ogg Vorbis stream"},
    {"TheSpeechList", "Resources/Sound/Win32/Speaks/en.dat", "cut short: its last line has no CR LF and is not read",
     "no line of it names a speech (a file, \"#\" and a name, ended by CR LF)"},
    {"TheMusic", "Resources/Sound/Win32/CalmBed.ogg", "cut short: it ends before its stream does",
     "not an Ogg Vorbis stream"},
    {"ALoadingPicture", "Resources/Graphics/LoadScr/Win/demo.png", "cut short: it ends inside its picture",
     "not a PNG picture"},
    {"AFont", "Resources/Localiza/Win/en15.fnt", "cut short: its font holds %L bytes, %T of them there",
     "holds no font (chunk 409)"},
    {"AFontsPages", "Resources/Localiza/Win/en15.txd",
     "cut short: its texture dictionary holds %L bytes, %T of them there", "holds no texture dictionary (chunk 35)"},
    {"TheLanguageList", "Resources/Localiza/lang.def",
     "cut short: it names no language before its last line, which has no CR and is not read",
     "holds bytes that are no text (control characters)"},
    {"TheSystemTexts", "Resources/Localiza/sys_en.txt", "cut short: it ends inside a 16-bit unit",
     "it does not start with the byte-order mark U+FEFF (16-bit little-endian text)"},
    {"TheGameTexts", "Resources/Localiza/lang_en.txt", "cut short: it ends inside a 16-bit unit",
     "it does not start with the byte-order mark U+FEFF (16-bit little-endian text)"},
    {"TheIntroVideo", "Resources/Video/Win32/intro.bik", "cut short: its pictures and sound end before the clip does",
     "not a clip in a form the player reads"},
};

INSTANTIATE_TEST_SUITE_P(EachKindOfDataFile, DataFileUnusableRun,
                         ::testing::Combine(::testing::ValuesIn(kUnusableKinds),
                                            ::testing::Values(Damage::Empty, Damage::CutShort, Damage::Garbage)),
                         [](const ::testing::TestParamInfo<std::tuple<UnusableKind, Damage>> &info) {
                             const Damage damage = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + (damage == Damage::Empty ? "Empty"
                                                                                 : damage == Damage::CutShort
                                                                                     ? "CutShort"
                                                                                     : "Garbage");
                         });

// The version text is what the saves carry: with version.dat a FIFO the game would not know its
// version and stamp its saves with none, in place of the player's save. It says so and does not
// start; the save is left as it was.
TEST(DataFifoVersionRun, AVersionFileThatIsNoRegularFileIsToldAndNoSaveIsStamped)
{
    ScratchDir dir;
    const fs::path data = dir / "data";
    fs::copy(DemoData(), data, fs::copy_options::recursive);
    // A save of this version first.
    const CommandResult first = RunGameWithin(dir, data, "--frames-in-level 5 --frames 3000");
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path save = dir / "share" / "brontavax" / "TovrandelBrontavax.sav";
    const std::string saved = ReadFile(save);
    ASSERT_EQ(saved.size(), 12328u) << first.output;

    const fs::path version = fs::weakly_canonical(data) / "version.dat";
    ASSERT_TRUE(fs::remove(version));
    ASSERT_EQ(::mkfifo(version.c_str(), 0600), 0);
    const CommandResult r = RunGameWithin(dir, data, "--frames-in-level 5 --frames 3000");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(CountOccurrences(r.output, "brontavax: the data folder's version file " + version.string() +
                                             " cannot be read: not a regular file; the game does not start "
                                             "without the version its saves carry\n"),
              1)
        << r.output;
    EXPECT_EQ(r.output.find("GameScript:"), std::string::npos) << r.output;
    EXPECT_TRUE(ReadFile(save) == saved) << "the save changed";
    EXPECT_EQ(std::distance(fs::directory_iterator(save.parent_path()), {}), 1);
}

// ---------------------------------------------------------------------------------------------
// Symbolic links where the scripts write: a data folder whose scripts' folder X, or a file in it,
// is a link would lead a write anywhere the user may write (a stand-in ~/.ssh here). No write
// goes through one; the folder the link stands in for is never made; writes without links go on.

constexpr const char *kIntruderScript =
    "ticks = 0\n"
    "function ResumeCoroutines()\n"
    "  ticks = ticks + 1\n"
    "  if ticks ~= 3 then return end\n"
    "  local ok, a, b = pcall(function()\n"
    "    return Global:WriteTextToFile('ssh-ed25519 AAAA intruder', 'authorized_keys') end)\n"
    "  print('write: ' .. tostring(ok) .. ' ' .. tostring(a) .. ' ' .. tostring(b))\n"
    "end\n";

TEST(ScriptWriteLinksRun, NoScriptWriteFollowsASymbolicLinkOutOfTheDataFolder)
{
    const struct {
        const char *name;
        void (*place)(const fs::path &data, const fs::path &ssh);
        const char *heard;  // what the script hears, in part
    } cases[] = {
        {"the scripts' folder a link to a folder outside",
         [](const fs::path &data, const fs::path &ssh) { fs::create_symlink(ssh, data / "X"); }, "write: false "},
        {"the scripts' folder a dangling link",
         [](const fs::path &data, const fs::path &ssh) { fs::create_symlink(ssh.string() + "-new", data / "X"); },
         "write: false "},
        {"the file a link to a file outside",
         [](const fs::path &data, const fs::path &ssh) {
             fs::create_directory(data / "X");
             fs::create_symlink(ssh / "authorized_keys", data / "X" / "authorized_keys");
         },
         "write: true false cannot write 'authorized_keys': a symbolic link is there, which is never written "
         "through"},
        {"the file a dangling link",
         [](const fs::path &data, const fs::path &ssh) {
             fs::create_directory(data / "X");
             fs::create_symlink(ssh / "new_keys", data / "X" / "authorized_keys");
         },
         "write: true false cannot write 'authorized_keys': a symbolic link is there, which is never written "
         "through"},
        {"no link", [](const fs::path &, const fs::path &) {}, "write: true true nil"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteGameScriptData(dir, kIntruderScript);
        const fs::path ssh = dir / "home" / ".ssh";
        fs::create_directories(ssh);
        std::ofstream(ssh / "authorized_keys") << "ssh-ed25519 AAAA the user's own key\n";
        fs::permissions(ssh / "authorized_keys", fs::perms::owner_read | fs::perms::owner_write);
        c.place(dir / "data", ssh);
        const CommandResult r = RunGameWithin(dir, dir / "data", "--frames-in-level 20 --frames 300");
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(CountOccurrences(r.output, c.heard), 1) << r.output;
        // A link in place of the folder is no folder to count.
        if (std::string(c.heard) == "write: false ") {
            EXPECT_NE(r.output.find("WriteTextToFile: the scripts' folder cannot be counted: the folder X: a "
                                    "symbolic link is there, which is never followed"),
                      std::string::npos)
                << r.output;
        }
        EXPECT_EQ(ReadFile(ssh / "authorized_keys"), "ssh-ed25519 AAAA the user's own key\n");
        EXPECT_EQ(fs::status(ssh / "authorized_keys").permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(std::distance(fs::directory_iterator(ssh), {}), 1);
        EXPECT_FALSE(fs::exists(fs::symlink_status(ssh.string() + "-new")));
        if (std::string(c.heard) == "write: true true nil") {
            EXPECT_EQ(ReadFile(dir / "data" / "X" / "authorized_keys"), "ssh-ed25519 AAAA intruder");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Files a replace left unfinished (a run that died between naming its new file and putting it in
// place): the next run removes those of the game's own naming beside its settings files, in the
// scripts' folder and beside its screenshot and sound file, as it does the save's, and nothing
// else.

constexpr const char *kLetters = "Ab3dE6fG9hJk";

// Makes, beside the file, what is almost the naming of an unfinished file and what is of the
// naming but no left-over of the user's own (a link, a folder, a FIFO, a file of two names): all
// of it stays. Answers the names and what each holds (empty for what is no regular file).
std::map<std::string, std::string> PlaceLookAlikes(const fs::path &file)
{
    const fs::path folder = file.parent_path();
    const std::string name = file.filename().string();
    const std::string prefix = name + ".unfinished-";
    std::map<std::string, std::string> alike = {
        {name + ".old", "an old copy"},
        {prefix + "Ab3dE6fG9hJ", "eleven letters"},
        {prefix + "Ab3dE6fG9hJkL", "thirteen letters"},
        {prefix + "Ab3dE6fG9h-k", "a sign among the letters"},
        {prefix + kLetters + ".txt", "something after them"},
        {name + ".Unfinished-" + kLetters, "another case"},
        {"Other" + prefix.substr(prefix.find('.')) + kLetters, "another file's"},
        {prefix + "TwoNames0000", "a file of two names"},
    };
    for (const auto &[entry, text] : alike)
        std::ofstream(folder / entry, std::ios::binary) << text;
    fs::create_hard_link(folder / (prefix + "TwoNames0000"), folder / "second-name");
    fs::create_symlink(folder / (name + ".old"), folder / (prefix + "LinkToOld000"));
    fs::create_directory(folder / (prefix + "AFolder12345"));
    EXPECT_EQ(::mkfifo((folder / (prefix + "AFifo1234567")).c_str(), 0600), 0);
    alike[prefix + "LinkToOld000"] = "";
    alike[prefix + "AFolder12345"] = "";
    alike[prefix + "AFifo1234567"] = "";
    return alike;
}

void ExpectLookAlikesKept(const fs::path &folder, const std::map<std::string, std::string> &alike)
{
    for (const auto &[entry, text] : alike) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / entry))) << entry;
        if (!text.empty()) {
            EXPECT_EQ(ReadFile(folder / entry), text) << entry;
        }
    }
}

TEST(UnfinishedFilesRun, UnfinishedSettingsFilesOfTheGamesNamingAreRemovedByTheNextRunAndNothingElse)
{
    ScratchDir dir;
    app_test::WriteEmptyGame(dir / "data");
    const fs::path store = dir / "config" / "brontavax";
    fs::create_directories(store);
    const fs::path user = store / "HKEY_CURRENT_USER.reg";
    const fs::path machine = store / "HKEY_LOCAL_MACHINE.reg";
    const std::string userText = "[Software\\QEL\\TovrandelBrontavax]\n\"Language\"=dword:00000000\n";
    std::ofstream(user) << userText;
    const std::vector<fs::path> unfinished = {store / ("HKEY_CURRENT_USER.reg.unfinished-" + std::string(kLetters)),
                                              store / "HKEY_LOCAL_MACHINE.reg.unfinished-000000000000"};
    for (const fs::path &file : unfinished)
        std::ofstream(file) << "[Software\\QEL\\TovrandelBrontavax]\n\"Half\"=dword:";
    const std::map<std::string, std::string> alike = PlaceLookAlikes(user);

    const CommandResult r = RunGameWithin(dir, dir / "data", "--frames 5");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const fs::path &file : unfinished) {
        EXPECT_EQ(CountOccurrences(r.output, "brontavax: removed " + file.string() +
                                                 ", a settings file an earlier run did not finish\n"),
                  1)
            << r.output;
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(CountOccurrences(r.output, "brontavax: removed "), 2) << r.output;
    ExpectLookAlikesKept(store, alike);
    EXPECT_NE(ReadFile(user).find(userText), std::string::npos) << ReadFile(user);
}

TEST(UnfinishedFilesRun, UnfinishedScriptFilesGoAtTheRunsFirstWriteAndNothingElse)
{
    ScratchDir dir;
    WriteGameScriptData(dir, "ticks = 0\n"
                             "function ResumeCoroutines()\n"
                             "  ticks = ticks + 1\n"
                             "  if ticks ~= 3 then return end\n"
                             "  print('write: ' .. tostring(Global:WriteTextToFile('whole', 'notes.txt')))\n"
                             "end\n");
    const fs::path folder = dir / "data" / "X";
    fs::create_directories(folder);
    const fs::path unfinished = folder / ("notes.txt.unfinished-" + std::string(kLetters));
    const fs::path otherUnfinished = folder / "log.txt.unfinished-000000000000";
    std::ofstream(unfinished) << "half a te";
    std::ofstream(otherUnfinished) << "half a lo";
    std::map<std::string, std::string> alike = PlaceLookAlikes(folder / "notes.txt");
    // Another file's is as much the scripts' (any name a script may write).
    const fs::path anotherFiles = folder / ("Other.txt.unfinished-" + std::string(kLetters));
    ASSERT_EQ(alike.erase(anotherFiles.filename().string()), 1u);
    // A name no script can write is no script's file left unfinished.
    std::ofstream(folder / (".hidden.unfinished-" + std::string(kLetters))) << "a hidden file";
    alike[".hidden.unfinished-" + std::string(kLetters)] = "a hidden file";

    const CommandResult r = RunGameWithin(dir, dir / "data", "--frames-in-level 20 --frames 300");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(CountOccurrences(r.output, "write: true"), 1) << r.output;
    // Named as the scripts name the folder, in the data folder.
    for (const fs::path &file : {unfinished, otherUnfinished, anotherFiles}) {
        EXPECT_EQ(CountOccurrences(r.output, "Global: removed X/" + file.filename().string() +
                                                 ", a file a script's write in an earlier run did not finish\n"),
                  1)
            << r.output;
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(CountOccurrences(r.output, "Global: removed "), 3) << r.output;
    ExpectLookAlikesKept(folder, alike);
    EXPECT_EQ(ReadFile(folder / "notes.txt"), "whole");
}

TEST(UnfinishedFilesRun, UnfinishedScreenshotsAndSoundFilesGoBeforeTheyAreWritten)
{
    ScratchDir dir;
    app_test::WriteEmptyGame(dir / "data");
    fs::create_directories(dir / "out");
    const fs::path shot = dir / "out" / "shot.png";
    const fs::path sound = dir / "out" / "sound.wav";
    const std::vector<fs::path> unfinished = {dir / "out" / ("shot.png.unfinished-" + std::string(kLetters)),
                                              dir / "out" / "sound.wav.unfinished-Zz9yX8wV7uT6"};
    for (const fs::path &file : unfinished)
        std::ofstream(file) << "half a file";
    const std::map<std::string, std::string> alike = PlaceLookAlikes(shot);

    const CommandResult r =
        RunGameWithin(dir, dir / "data", "--frames 5 --screenshot " + shot.string() + " --sound-out " + sound.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const char *what[] = {"a screenshot", "a sound file"};
    for (size_t i = 0; i < unfinished.size(); ++i) {
        EXPECT_EQ(CountOccurrences(r.output, "brontavax: removed " + unfinished[i].string() + ", " + what[i] +
                                                 " an earlier run did not finish\n"),
                  1)
            << r.output;
        EXPECT_FALSE(fs::exists(unfinished[i]));
    }
    ExpectLookAlikesKept(dir / "out", alike);
    EXPECT_TRUE(fs::is_regular_file(shot));
    EXPECT_TRUE(fs::is_regular_file(sound));
}

}  // namespace
