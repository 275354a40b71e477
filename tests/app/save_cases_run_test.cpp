// The save file as a player's folder may hold it, through the game's real start-up: a save that
// does not load as this game's progress (fields written over, cut, random, lengthened, of another
// version) and places a save cannot be written to (a folder, a FIFO, a symbolic link, no
// permission, the file-size limit, a full or read-only disk). For each: what the player is told
// (on screen, once), and that nothing of the old save or of the player's own files beside it is
// lost.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::CommandResult;
using testing_support::RunCommand;

// The progress of a player half-way through the game, as the game writes it.
const std::string kProgress = "levels entered 4; completed DEMO,ROBOTS; best DEMO=120,ROBOTS=75; scores "
                              "DEMO=QEL:120/AAA:0/AAA:0/AAA:0/AAA:0,ROBOTS=KIM:75/AAA:0/AAA:0/AAA:0/AAA:0";

// Files of the player's beside the save, named like it: the game did not make them.
const std::map<std::string, std::string> kPlayersFiles = {
    {"TovrandelBrontavax.sav.backup", "the player's copy"},
    {"TovrandelBrontavax.sav.notes1", "the player's notes"},
    {"TovrandelBrontavax.sav.a1B2c3", "six letters, as an unfinished save's"},
    {"notes.txt", "mine"},
};

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The requester's green (35, 215, 0), as the player sees its message.
int MessagePixels(const gfx::Image &image)
{
    int count = 0;
    for (uint32_t pixel : image.pixels) {
        const int r = int((pixel >> 16) & 0xFF), g = int((pixel >> 8) & 0xFF), b = int(pixel & 0xFF);
        count += g > 110 && r < 60 && b < 50 ? 1 : 0;
    }
    return count;
}

// What the player is told, as the game writes it beside the screen.
const std::string kTold = "CDiskErrorHandler: the player is told: ";
const std::string kDamaged = "The saved game is damaged.";
const std::string kOtherVersion = "The saved game is from another version of the game.";
const std::string kNotSaved = "The game could not be saved. ";

class SaveCasesRun : public app_test::SaveRunTest {
public:
    using app_test::SaveRunTest::dir;
    using app_test::SaveRunTest::SaveFile;
    using app_test::SaveRunTest::SavePath;

    // The save this version writes, holding kProgress; made by a first run of the game.
    static const std::string &GoodSave()
    {
        static const std::string save = [] {
            const testing_support::ScratchDir first;
            app_test::RunGameHeadless(first, app_test::DemoData(), "--frames 100000 --frames-in-level 20", 400,
                                      "XDG_DATA_HOME=" + (first / "share").string());
            std::string bytes = ReadFile(first / "share" / "brontavax" / "TovrandelBrontavax.sav");
            if (bytes.size() == 12328)
                bytes.replace(0, kProgress.size() + 1, kProgress + '\0');
            return bytes;
        }();
        return save;
    }

    fs::path Folder() const { return SavePath().parent_path(); }

    // The save folder with the save's bytes and the player's files.
    void PlaceSave(const std::string &bytes)
    {
        fs::create_directories(Folder());
        std::ofstream(SavePath(), std::ios::binary) << bytes;
        for (const auto &[name, text] : kPlayersFiles)
            std::ofstream(Folder() / name, std::ios::binary) << text;
    }

    // A short run on the demo, with a shot while the game tells the player unless told not to:
    // at the tick given, 0 for a save that cannot be loaded (the game tells it as it starts, before
    // its first tick); `wrapper` is an env wrapper of the run's command (see RunGameHeadless).
    CommandResult Run(const std::string &wrapper = "", bool shot = true, int shotTick = 10)
    {
        fs::remove(dir / "told.png");
        std::ofstream(dir / "shot.txt") << (shot ? std::to_string(shotTick) + " shot " + (dir / "told.png").string() +
                                                       "\n"
                                                 : "");
        return app_test::RunGameHeadless(dir, app_test::DemoData(),
                                         "--frames 100000 --frames-in-level 20 --input " + (dir / "shot.txt").string(),
                                         400, "XDG_DATA_HOME=" + (dir / "share").string() + " " + wrapper);
    }

    // The player was told the message once, and saw it (when the run took a shot).
    void ExpectToldOnce(const CommandResult &r, const std::string &message, bool shot = true)
    {
        EXPECT_EQ(testing_support::CountOccurrences(r.output, kTold), 1) << r.output;
        EXPECT_EQ(testing_support::CountOccurrences(r.output, kTold + message + "\n"), 1) << r.output;
        if (!shot)
            return;
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng((dir / "told.png").string(), &image)) << r.output;
        EXPECT_GT(MessagePixels(image), 150);
    }

    // The player's files are where they were, as they were.
    void ExpectPlayersFiles(const fs::path &folder)
    {
        for (const auto &[name, text] : kPlayersFiles)
            EXPECT_EQ(ReadFile(folder / name), text) << name;
    }
};

// The save file the game writes after what the run printed: an image of zeros with each text the
// run saved laid over its start in turn with its terminator (a shorter text leaves the end of a
// longer one before it), and the build's version text in its field. Nothing else: no byte of a
// file the run read.
std::string SaveWrittenBy(const std::string &output)
{
    std::string image(12328, '\0');
    const std::string saved = "\nGameScript: saved: ";
    for (size_t at = output.find(saved); at != std::string::npos; at = output.find(saved, at + 1)) {
        const size_t start = at + saved.size();
        const std::string text = output.substr(start, output.find('\n', start) - start);
        image.replace(0, text.size() + 1, text + '\0');
    }
    const std::string version = ReadFile(fs::path(app_test::DemoData()) / "version.dat");
    image.replace(12289, version.size() + 1, version + '\0');
    return image;
}

// Where two saves first differ, for a message; "none" when they are the same.
std::string FirstDifference(const std::string &file, const std::string &expected)
{
    if (file == expected)
        return "none";
    size_t at = 0;
    while (at < file.size() && at < expected.size() && file[at] == expected[at])
        ++at;
    return "at byte " + std::to_string(at) + " of " + std::to_string(file.size()) + " (expected " +
           std::to_string(expected.size()) + "): \"" + file.substr(at, 40) + "\"";
}

// A save of this version with the bytes at the offset written over.
std::string Overwritten(std::string save, size_t offset, const std::string &bytes)
{
    return save.replace(offset, bytes.size(), bytes);
}

// The build stamps the data folder and so every save with the version the game prints.
TEST_F(SaveCasesRun, ASaveCarriesTheVersionTheGamePrints)
{
    const CommandResult printed = RunCommand(testing_support::BinaryPath("brontavax").string() + " --version");
    ASSERT_EQ(printed.status, 0) << printed.output;
    ASSERT_EQ(printed.output.rfind("brontavax ", 0), 0u) << printed.output;
    const std::string version = printed.output.substr(10, printed.output.find('\n') - 10);
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(ReadFile(fs::path(app_test::DemoData()) / "version.dat"), version);
    const std::string &save = GoodSave();
    ASSERT_EQ(save.size(), 12328u);
    EXPECT_EQ(save.substr(12289, version.size() + 1), version + '\0');
}

// A save that does not load as this game's progress is told once as what it is and kept aside
// with all its bytes; the game starts afresh, or, from a text of which it can read a part, with
// that part. The player's files beside it stay.
TEST_F(SaveCasesRun, ASaveThatDoesNotLoadAsProgressIsToldOnceAndKeptWhole)
{
    const std::string good = GoodSave();
    ASSERT_EQ(good.size(), 12328u);
    std::string random(12328, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = char((i * 2654435761u) >> 11);
    const std::string eight = std::string("\x7F\x01XX\xFF\x10\x20Z", 8);
    const size_t version = 12289;
    std::string noVersion = good;
    noVersion.replace(version, 39, std::string(39, '\0'));
    const std::string fresh = "levels entered 1";
    const std::string tables = "; scores DEMO=QEL:120/AAA:0/AAA:0/AAA:0/AAA:0,ROBOTS=KIM:75/AAA:0/AAA:0/AAA:0/AAA:0";
    const struct {
        const char *name;
        std::string bytes;
        const std::string &told;
        const char *suffix;
        std::string savedBack;  // the first save of the run
    } cases[] = {
        {"its text's first 8 bytes written over", Overwritten(good, 0, eight), kDamaged, "damaged", fresh},
        {"a text that is no progress", Overwritten(good, 0, std::string("hello\0", 6)), kDamaged, "damaged", fresh},
        {"the start of its completed levels written over", Overwritten(good, kProgress.find("; completed"), eight),
         kDamaged, "damaged", "levels entered 5; best DEMO=120,ROBOTS=75" + tables},
        {"the start of its best scores written over", Overwritten(good, kProgress.find("; best"), eight), kDamaged,
         "damaged", "levels entered 5; completed DEMO,ROBOTS" + tables},
        {"the start of its tables written over", Overwritten(good, kProgress.find("; scores"), eight), kDamaged,
         "damaged", "levels entered 5; completed DEMO,ROBOTS; best DEMO=120,ROBOTS=75"},
        {"its version's first 8 bytes written over", Overwritten(good, version, "01234567"), kOtherVersion,
         "other-version", fresh},
        {"its version written over by bytes that are no text", Overwritten(good, version, eight), kDamaged, "damaged",
         fresh},
        {"zero length", "", kDamaged, "damaged", fresh},
        {"cut at 8 bytes", good.substr(0, 8), kDamaged, "damaged", fresh},
        {"cut before its version", good.substr(0, version), kDamaged, "damaged", fresh},
        {"cut after its version", good.substr(0, version + 20), kDamaged, "damaged", fresh},
        {"cut by one byte", good.substr(0, 12327), kDamaged, "damaged", fresh},
        {"random bytes", random, kDamaged, "damaged", fresh},
        {"bytes added", good + "extra bytes", kDamaged, "damaged", fresh},
        {"of a build without a version text", noVersion, kOtherVersion, "other-version", fresh},
        {"of another version", Overwritten(good, version, std::string("0.0-older\0", 10)), kOtherVersion,
         "other-version", fresh},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "share");
        PlaceSave(c.bytes);
        const CommandResult r = Run("", true, 0);
        ASSERT_EQ(r.status, 0) << r.output;
        ExpectToldOnce(r, c.told);
        EXPECT_NE(r.output.find("GameScript: saved: " + c.savedBack + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(ReadFile(SavePath() += std::string(".") + c.suffix), c.bytes);
        EXPECT_EQ(SaveText(), c.savedBack);
        // The new save holds what this run wrote, and nothing of the file it refused.
        EXPECT_EQ(FirstDifference(SaveFile(), SaveWrittenBy(r.output)), "none");
        ExpectPlayersFiles(Folder());
    }
}

// A save that loads is saved over, and only the game's own file changes.
TEST_F(SaveCasesRun, ASaveLeavesThePlayersFilesNamedLikeItAlone)
{
    PlaceSave(GoodSave());
    const CommandResult r = Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(testing_support::CountOccurrences(r.output, kTold), 0) << r.output;
    EXPECT_NE(r.output.find("GameScript: saved: levels entered 5; completed DEMO,ROBOTS"), std::string::npos)
        << r.output;
    ExpectPlayersFiles(Folder());
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(Folder()))
        files +=
            entry.path().filename() == "TovrandelBrontavax.sav" || kPlayersFiles.count(entry.path().filename().string())
                ? 1
                : 0;
    EXPECT_EQ(files, kPlayersFiles.size() + 1);
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(Folder()), {})), files);
}

// The files in the folder whose names start with the game's naming for a save it has not
// finished.
std::vector<fs::path> UnfinishedSaves(const fs::path &folder)
{
    std::vector<fs::path> found;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("TovrandelBrontavax.sav.unfinished-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// A file of the game's naming for a save it has not finished, left beside the save by a run that
// died, is removed by the next run. Whatever else is there stays as it was: the player's files,
// named like the save or almost like the game's unfinished files, and what is no file (a
// symbolic link, a folder) even under that naming.
TEST_F(SaveCasesRun, AnUnfinishedSaveOfTheGamesNamingIsRemovedByTheNextRunAndNothingElse)
{
    PlaceSave(GoodSave());
    const std::string unfinished = "TovrandelBrontavax.sav.unfinished-Ab3dE6fG9hJk";
    std::ofstream(Folder() / unfinished, std::ios::binary) << GoodSave();
    const std::map<std::string, std::string> alike = {
        {"TovrandelBrontavax.sav.old", "the player's old save"},
        {"TovrandelBrontavax.sav.unfinished-Ab3dE6fG9hJ", "eleven letters"},
        {"TovrandelBrontavax.sav.unfinished-Ab3dE6fG9hJkL", "thirteen letters"},
        {"TovrandelBrontavax.sav.unfinished-Ab3dE6fG9h-k", "a sign among the letters"},
        {"TovrandelBrontavax.sav.unfinished-Ab3dE6fG9hJk.txt", "something after them"},
        {"TovrandelBrontavax.sav.Unfinished-Ab3dE6fG9hJk", "another case"},
        {"tovrandelbrontavax.sav.unfinished-Ab3dE6fG9hJk", "another case of the save's name"},
        {"Other.sav.unfinished-Ab3dE6fG9hJk", "another file's"},
    };
    for (const auto &[name, text] : alike)
        std::ofstream(Folder() / name, std::ios::binary) << text;
    const fs::path link = Folder() / "TovrandelBrontavax.sav.unfinished-LinkToBackup";
    fs::create_symlink(Folder() / "TovrandelBrontavax.sav.backup", link);
    const fs::path folder = Folder() / "TovrandelBrontavax.sav.unfinished-AFolder12345";
    fs::create_directory(folder);
    std::ofstream(folder / "inside.txt") << "the player's";

    const CommandResult r = Run();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(testing_support::CountOccurrences(r.output, "CSaveGameManager: removed " +
                                                              (Folder() / unfinished).string() +
                                                              ", a save an earlier run did not finish\n"),
              1)
        << r.output;
    EXPECT_EQ(testing_support::CountOccurrences(r.output, "CSaveGameManager: removed "), 1) << r.output;
    EXPECT_NE(r.output.find("GameScript: saved: levels entered 5; completed DEMO,ROBOTS"), std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(Folder() / unfinished));
    ExpectPlayersFiles(Folder());
    for (const auto &[name, text] : alike)
        EXPECT_EQ(ReadFile(Folder() / name), text) << name;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), Folder() / "TovrandelBrontavax.sav.backup");
    EXPECT_EQ(ReadFile(folder / "inside.txt"), "the player's");
}

// A run stopped between naming its finished new save and putting it in the save's place (killed
// as it asks for the rename) leaves that file, whole, beside the old save, under the game's
// naming for a save it has not finished; the next run removes it and saves.
TEST_F(SaveCasesRun, ASaveStoppedBeforeItsRenameLeavesAFileTheNextRunRemoves)
{
    // A run from the same folders every time, under strace: the runs are alike (a fixed step, the
    // same data and save), so the rename that puts the save in its place comes at the same count.
    const auto runUnder = [this](const std::string &strace) {
        fs::remove_all(dir / "share");
        fs::remove_all(dir / "config");
        PlaceSave(GoodSave());
        return app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --frames-in-level 20", 400,
                                         "XDG_DATA_HOME=" + (dir / "share").string() + " strace -f -qq " + strace +
                                             " -e trace=rename,renameat,renameat2 env");
    };
    if (RunCommand("strace -f -qq -o /dev/null true 2>&1").status != 0) {
        std::printf("skipped: a run stopped at its rename (no strace that may follow a process here)\n");
        return;
    }
    const fs::path log = dir / "renames.txt";
    const CommandResult counted = runUnder("-o " + log.string());
    ASSERT_EQ(counted.status, 0) << counted.output;
    // The save's rename, counted among the calls of its kind in its thread (whether it names the
    // save by its path or within its folder).
    std::map<std::string, int> renames;
    int saveRename = 0;
    std::string saveCall;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line) && saveRename == 0;) {
        for (const char *kind : {"rename", "renameat", "renameat2"}) {
            const size_t call = line.find(std::string(" ") + kind + "(");
            if (call == std::string::npos)
                continue;
            const int count = ++renames[line.substr(0, call) + " " + kind];
            const size_t target = line.find(SavePath().filename().string() + "\")");
            if (target != std::string::npos && (line[target - 1] == '"' || line[target - 1] == '/')) {
                saveRename = count;
                saveCall = kind;
            }
        }
    }
    ASSERT_GT(saveRename, 0) << ReadFile(log);

    const CommandResult stopped =
        runUnder("-o /dev/null -e inject=" + saveCall + ":signal=KILL:when=" + std::to_string(saveRename));
    EXPECT_NE(stopped.status, 0) << stopped.output;
    EXPECT_EQ(stopped.output.find("GameScript: saved"), std::string::npos) << stopped.output;
    const std::vector<fs::path> left = UnfinishedSaves(Folder());
    ASSERT_EQ(left.size(), 1u) << stopped.output;
    EXPECT_EQ(left[0].filename().string().size(), std::string("TovrandelBrontavax.sav.unfinished-").size() + 12);
    const std::string written = ReadFile(left[0]);
    ASSERT_EQ(written.size(), 12328u);
    EXPECT_EQ(written.substr(0, 40), "levels entered 5; completed DEMO,ROBOTS;");
    EXPECT_EQ(SaveFile(), GoodSave());
    ExpectPlayersFiles(Folder());

    const CommandResult next = Run();
    ASSERT_EQ(next.status, 0) << next.output;
    EXPECT_NE(next.output.find("CSaveGameManager: removed " + left[0].string()), std::string::npos) << next.output;
    EXPECT_TRUE(UnfinishedSaves(Folder()).empty());
    EXPECT_NE(next.output.find("GameScript: saved: levels entered 5; completed DEMO,ROBOTS"), std::string::npos)
        << next.output;
    ExpectPlayersFiles(Folder());
}

// A save that cannot be written leaves the old save, the thing in its place and the player's
// files as they were, and the player is told once, on screen, that the game was not saved and why.
class SaveCasesUnwritable : public SaveCasesRun {
    // How this process can mount a small file system of its own (a mount namespace, the user's
    // own when it is not the superuser); empty when it cannot.
    std::string MountingWrapper()
    {
        fs::create_directories(dir / "probe");
        for (const char *unshare : {"unshare -m", "unshare -rm"}) {
            const auto r = RunCommand(std::string(unshare) + " sh -c 'mount -t tmpfs -o size=16k tmpfs " +
                                      (dir / "probe").string() + "' 2>&1");
            if (r.status == 0)
                return unshare;
        }
        return "";
    }

public:
    // The save folder after a run on a disk of its own: the disk's content is copied out.
    fs::path SmallDiskAfter() const { return dir / "after"; }
    // The save folder as it is now moves onto a small disk of its own for the run, which the
    // disk fills up or turns read-only; the wrapper of the run's command.
    enum class Disk { Full, ReadOnly };
    std::string PrepareSmallDisk(Disk disk, std::string *skip)
    {
        const std::string unshare = MountingWrapper();
        if (unshare.empty()) {
            *skip = "a disk of its own (no mount namespace for a small file system)";
            return "";
        }
        fs::rename(Folder(), dir / "before");
        fs::create_directories(Folder());
        fs::create_directories(SmallDiskAfter());
        const std::string folder = "'" + Folder().string() + "'";
        const fs::path script = dir / "small-disk.sh";
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "mount -t tmpfs -o size=64k tmpfs " << folder << " || exit 99\n"
            << "cp -a '" << (dir / "before").string() << "/.' " << folder << "/\n";
        if (disk == Disk::Full)
            out << "dd if=/dev/zero of=" << folder << "/filler bs=1024 2>/dev/null\n";
        else
            out << "mount -o remount,ro " << folder << " || exit 99\n";
        out << "\"$@\"; status=$?\n"
            << "rm -f " << folder << "/filler\n"
            << "cp -a " << folder << "/. '" << SmallDiskAfter().string() << "/'\n"
            << "exit $status\n";
        out.close();
        fs::permissions(script, fs::perms::owner_all);
        return unshare + " " + script.string() + " env";
    }
};

// Where the save cannot be written: what the run needs, and what must stay as it was.
struct UnwritablePlace {
    const char *name;
    const char *reason;  // after "The game could not be saved. "
    // Prepares the place in the test's folders; the wrapper of the run's command ("" for none).
    // Empty optional text in *skip when the machine cannot make the place.
    std::function<std::string(SaveCasesUnwritable &test, std::string *skip)> prepare;
    // Checks that nothing was lost, in the folder where the save lives after the run.
    std::function<void(SaveCasesUnwritable &test)> check;
    // The run can write a shot of the message: under a file-size limit below a save's size no
    // picture of the game's frame (the message is over the game) fits.
    bool shot = true;
};

TEST_F(SaveCasesUnwritable, ASaveThatCannotBeWrittenIsToldOnceAndLosesNothing)
{
    const std::string good = GoodSave();
    ASSERT_EQ(good.size(), 12328u);
    const auto oldSaveStays = [good](SaveCasesUnwritable &t) {
        EXPECT_EQ(t.SaveFile(), good);
        t.ExpectPlayersFiles(t.Folder());
    };
    const UnwritablePlace places[] = {
        {"a folder in its place", "A folder stands where the saved game belongs.",
         [](SaveCasesUnwritable &t, std::string *) {
             t.PlaceSave("");
             fs::remove(t.SavePath());
             fs::create_directories(t.SavePath());
             std::ofstream(t.SavePath() / "inside.txt") << "the player's";
             return std::string();
         },
         [](SaveCasesUnwritable &t) {
             EXPECT_EQ(ReadFile(t.SavePath() / "inside.txt"), "the player's");
             t.ExpectPlayersFiles(t.Folder());
         }},
        {"a FIFO in its place", "Something that is not a file stands where the saved game belongs.",
         [](SaveCasesUnwritable &t, std::string *) {
             t.PlaceSave("");
             fs::remove(t.SavePath());
             EXPECT_EQ(::mkfifo(t.SavePath().c_str(), 0600), 0);
             return std::string();
         },
         [](SaveCasesUnwritable &t) {
             EXPECT_TRUE(fs::is_fifo(t.SavePath()));
             t.ExpectPlayersFiles(t.Folder());
         }},
        {"a symbolic link to a good save in its place",
         "A symbolic link stands where the saved game belongs, and the game does not write through links.",
         [good](SaveCasesUnwritable &t, std::string *) {
             t.PlaceSave("");
             fs::remove(t.SavePath());
             std::ofstream(t.dir / "elsewhere.sav", std::ios::binary) << good;
             fs::create_symlink(t.dir / "elsewhere.sav", t.SavePath());
             return std::string();
         },
         [good](SaveCasesUnwritable &t) {
             EXPECT_TRUE(fs::is_symlink(t.SavePath()));
             EXPECT_EQ(ReadFile(t.dir / "elsewhere.sav"), good);
             t.ExpectPlayersFiles(t.Folder());
         }},
        {"a folder the game may not write in", "The game may not write in the folder of the saved game.",
         [good](SaveCasesUnwritable &t, std::string *skip) {
             bool available = false;
             const std::string wrapper = app_test::ModeBindingWrapper(t.dir, &available);
             if (!available) {
                 *skip = "a folder without write permission (no way to shut the superuser out)";
                 return std::string();
             }
             t.PlaceSave(good);
             fs::permissions(t.Folder(), fs::perms::owner_read | fs::perms::owner_exec);
             return wrapper;
         },
         [oldSaveStays](SaveCasesUnwritable &t) {
             fs::permissions(t.Folder(), fs::perms::owner_all);
             oldSaveStays(t);
         }},
        {"the file-size limit", "The saved game would be larger than the game may write.",
         [good](SaveCasesUnwritable &t, std::string *) {
             t.PlaceSave(good);
             return std::string("prlimit --fsize=8192 env");
         },
         oldSaveStays, false},
        {"a full disk", "There is not enough room to save.",
         [good](SaveCasesUnwritable &t, std::string *skip) {
             t.PlaceSave(good);
             return t.PrepareSmallDisk(SaveCasesUnwritable::Disk::Full, skip);
         },
         [good](SaveCasesUnwritable &t) {
             EXPECT_EQ(ReadFile(t.SmallDiskAfter() / "TovrandelBrontavax.sav"), good);
             t.ExpectPlayersFiles(t.SmallDiskAfter());
         }},
        {"a read-only disk", "The disk of the saved game is read-only.",
         [good](SaveCasesUnwritable &t, std::string *skip) {
             t.PlaceSave(good);
             return t.PrepareSmallDisk(SaveCasesUnwritable::Disk::ReadOnly, skip);
         },
         [good](SaveCasesUnwritable &t) {
             EXPECT_EQ(ReadFile(t.SmallDiskAfter() / "TovrandelBrontavax.sav"), good);
             t.ExpectPlayersFiles(t.SmallDiskAfter());
         }},
    };
    for (const UnwritablePlace &c : places) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"share", "before", "after", "elsewhere.sav"})
            fs::remove_all(dir / name);
        std::string skip;
        const std::string wrapper = c.prepare(*this, &skip);
        if (!skip.empty()) {
            std::printf("skipped: %s\n", skip.c_str());
            continue;
        }
        const CommandResult r = Run(wrapper, c.shot);
        EXPECT_EQ(r.status, 0) << r.output;
        ExpectToldOnce(r, kNotSaved + c.reason, c.shot);
        EXPECT_NE(r.output.find("GameScript: the save was not written"), std::string::npos) << r.output;
        c.check(*this);
    }
}

}  // namespace
