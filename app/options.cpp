/*
 * Turns the program's arguments into settings and words the refusal when one is wrong.
 * ParseCommandLine walks the arguments from left to right, looks each up in kAppOptions and hands
 * its value to that row's handler, which writes into the CommandLine or, for the workspace link,
 * into the design mode's own settings. A handler that returns false ends the parse. The data
 * folder is not examined during the parse: main calls DataFolderProblem afterwards, and only for a
 * folder given with --data.
 */
#include "options.h"

#include "framework/shell/design_mode.h"
#include "usage.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <system_error>

namespace {

// Takes 0 to INT_MAX and leaves `frames` alone on failure. strtol skips leading blanks and a plus
// sign, so "+5" gives 5, while "5x" fails because the parse stops at the x.
bool ParseFrames(const char *text, int &frames)
{
    // Without this an empty text would pass as 0: strtol reads no digits and leaves `end` on the
    // terminating zero.
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Where long has 64 bits, 3000000000 parses without ERANGE and only the INT_MAX test stops it
    // from being cut by the cast.
    if (*end != '\0' || errno == ERANGE || value < 0 || value > INT_MAX)
        return false;
    frames = int(value);
    return true;
}

// The 64-bit counterpart of ParseFrames, and stricter at the start: the first character must be a
// digit, so "+5", "-5" and " 5" are refused and the result cannot be negative.
bool ParseCount(const char *text, int64_t &count)
{
    if (!text || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno == ERANGE)
        return false;
    count = value;
    return true;
}

// The data folder the command line names, else the default one.
std::filesystem::path DataRootOf(int argc, char **argv)
{
    // Searches the arguments itself because --help may stand before --data, which the parse has
    // then not reached: "--help --data demo" still prints with demo. A --data in last place has no
    // value and is passed over.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--data") == 0)
            return argv[i + 1];
    return DefaultDataRoot();
}

bool NonEmpty(const char *value) { return value && *value; }

bool TakeVersion(CommandLine &line, const char *, std::string &)
{
    std::printf("brontavax %s\n", BRONTAVAX_VERSION);
    // Stops the parse after this option, so in "--version --bogus" the second argument is never
    // looked at, while "--bogus --version" is an error.
    line.done = true;
    return true;
}

bool TakeHelp(CommandLine &line, const char *, std::string &)
{
    PrintUsage(stdout, DataRootOf(line.argc, line.argv));
    line.done = true;
    return true;
}

bool TakeData(CommandLine &line, const char *value, std::string &)
{
    // May stay relative, since main enters this folder while still in the one the game was started
    // in. An empty value is not refused here but by DataFolderProblem.
    line.run.options.dataRoot = value;
    // Without this flag main puts DefaultDataRoot() in place of dataRoot.
    line.dataGiven = true;
    return true;
}

bool TakeFrames(CommandLine &line, const char *value, std::string &)
{
    return ParseFrames(value, line.run.options.frames);
}

bool TakeFramesInLevel(CommandLine &line, const char *value, std::string &)
{
    return ParseFrames(value, line.framesInLevel);
}

bool TakeScreenshot(CommandLine &line, const char *value, std::string &)
{
    if (!NonEmpty(value))
        return false;
    // Made absolute now because main later changes the working folder to the data folder:
    // "out.png" given in /tmp/run has to stay /tmp/run/out.png.
    line.run.options.screenshot = std::filesystem::absolute(value);
    return true;
}

bool TakeHeadless(CommandLine &line, const char *, std::string &)
{
    line.run.options.headless = true;
    return true;
}

bool TakeFixedStep(CommandLine &line, const char *, std::string &)
{
    line.run.options.fixedStep = true;
    return true;
}

bool TakeLevel(CommandLine &line, const char *value, std::string &)
{
    if (!NonEmpty(value))
        return false;
    // Only the name is kept. Whether the level exists is asked in main's onGameFound, once the
    // data folder is the working folder.
    line.run.options.level = value;
    return true;
}

bool TakeInput(CommandLine &line, const char *value, std::string &)
{
    if (!NonEmpty(value))
        return false;
    line.run.options.inputScript = std::filesystem::absolute(value);
    return true;
}

bool TakeTraceInput(CommandLine &line, const char *, std::string &)
{
    line.run.input.trace = stdout;
    return true;
}

bool TakeTraceBoard(CommandLine &line, const char *, std::string &)
{
    line.traceBoard = true;
    return true;
}

bool TakeTraceCamera(CommandLine &line, const char *, std::string &)
{
    line.traceCamera = true;
    return true;
}

bool TakeTraceHealthBars(CommandLine &line, const char *, std::string &)
{
    line.traceHealthBars = true;
    return true;
}

bool TakeTraceTexts(CommandLine &line, const char *, std::string &)
{
    line.traceTexts = true;
    return true;
}

bool TakeTraceObject(CommandLine &line, const char *value, std::string &)
{
    if (!NonEmpty(value))
        return false;
    // Repeats add up, in the order given, and a name given twice is printed twice. main passes the
    // list on only when --trace-camera is given too.
    line.traceObjects.emplace_back(value);
    return true;
}

bool TakeSoundOut(CommandLine &line, const char *value, std::string &error)
{
    if (!NonEmpty(value))
        return false;
    line.run.soundFile = std::filesystem::absolute(value);
    std::error_code statusError;
    const auto status = std::filesystem::status(line.run.soundFile, statusError);
    // A file that does not exist yet passes, and so does a regular one, which will be replaced. A
    // folder or a device such as /dev/null is refused.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        // The value is a file name, so the general "needs a file name" would mislead; a message
        // set here is kept by ParseCommandLine.
        error = "the sound file '" + line.run.soundFile.string() + "' would replace something that is not a file";
        return false;
    }
    return true;
}

bool TakeScriptBudget(CommandLine &line, const char *value, std::string &)
{
    // Read as 64 bits, so budgets above INT_MAX, such as 5000000000, are taken.
    return ParseCount(value, line.run.options.scriptBudget);
}

bool TakeHeapReport(CommandLine &line, const char *value, std::string &)
{
    // Zero is refused because heapReport uses it for "no report", and main takes the frame number
    // modulo this value.
    return ParseFrames(value, line.heapReport) && line.heapReport != 0;
}

bool TakeDesign(CommandLine &line, const char *, std::string &)
{
    line.run.options.design = true;
    return true;
}

bool TakeWorkspaceAddress(CommandLine &, const char *value, std::string &) { return SetWorkspaceAddressOption(value); }

bool TakeWorkspacePort(CommandLine &, const char *value, std::string &)
{
    int64_t port = 0;
    // The range is tested before the cast to 16 bits, which would turn 65536 into 0.
    if (!ParseCount(value, port) || port < 1 || port > 65535)
        return false;
    SetWorkspaceLinkPort(uint16_t(port));
    return true;
}

// A row with a value name must also have its `needs` text, which ParseCommandLine appends to a
// string without a null test. A row without one gets a null value in its handler, which must not
// read it.
const AppOption kAppOptions[] = {
    {"--version", nullptr, "print the version and exit", nullptr, TakeVersion},
    {"--help", nullptr, "print this text and exit", nullptr, TakeHelp},
    {"--data", "DIR", "data root (default: the built demo content)", "a folder", TakeData},
    {"--frames", "N", "quit after N frames (0: start up and end without one)", "a count of frames", TakeFrames},
    {"--frames-in-level", "N",
     "quit N frames after the first level has been entered and\n"
     "shown (whatever its loading took); --frames still caps the run",
     "a count of frames", TakeFramesInLevel},
    {"--screenshot", "FILE", "write the last frame as PNG when quitting", "a file name", TakeScreenshot},
    {"--headless", nullptr,
     "no window on screen and no sound device: the sound is mixed\n"
     "in memory at the pace of the game, and the game's clock\n"
     "moves as --fixed-step says, as fast as the machine allows",
     nullptr, TakeHeadless},
    {"--fixed-step", nullptr,
     "the game's clock moves one logic tick (20 ms) per frame instead\n"
     "of following the wall clock, so the same data, options and\n"
     "input give the same frames every run (always so headless)",
     nullptr, TakeFixedStep},
    {"--level", "NAME",
     "the first level (one of the levels below); the run ends once\n"
     "that level's goal is done, in a window once its ending has\n"
     "played (see the exit status below)",
     "a level name", TakeLevel},
    {"--input", "FILE",
     "play scripted input from the file instead of the devices: keys,\n"
     "pad, the keyboard focus, the window's focus lost for a while\n"
     "(TICK away 500ms), quits and shots (README.md)",
     "a file name", TakeInput},
    {"--trace-input", nullptr, "print the actions and axes the game sees, tick by tick", nullptr, TakeTraceInput},
    {"--trace-board", nullptr,
     "print where the player's vehicle is, which way it faces and how\n"
     "fast it goes, frame by frame",
     nullptr, TakeTraceBoard},
    {"--trace-camera", nullptr,
     "print, frame by frame while the camera follows the board, the\n"
     "view's eye, its right, up and at vectors, view window and near\n"
     "clip, the board's position and whether the line from the eye to\n"
     "the board is clear (\"sight clear\") or not (\"sight blocked\")",
     nullptr, TakeTraceCamera},
    {"--trace-object", "NAME",
     "add that object's position to --trace-camera's lines (may be\n"
     "given more than once)",
     "an object's name", TakeTraceObject},
    {"--trace-health-bars", nullptr,
     "print each health bar drawn over a vehicle: the game clock, where\n"
     "the bar's middle stands and how full it is",
     nullptr, TakeTraceHealthBars},
    {"--trace-texts", nullptr,
     "print each text the screen comes to show (the loading screen's,\n"
     "the HUD's, the screens'): the game clock, the text and where it\n"
     "stands; a text is told again once it has been gone a frame",
     nullptr, TakeTraceTexts},
    {"--sound-out", "FILE", "write the sound as a WAV file instead of playing it", "a file name", TakeSoundOut},
    {"--script-budget", "N",
     "instructions each call into the game's scripts may run before it\n"
     "fails with \"script ran too long\" (default: 1000000000, a few\n"
     "seconds of work; 0: no limit)",
     "a count of instructions", TakeScriptBudget},
    {"--heap-report", "N",
     "print the live heap (the bytes the game holds) every N frames\n"
     "and at the end, with the resident memory",
     "a count of frames, 1 or more", TakeHeapReport},
    {"--design", nullptr,
     "design mode: no level of its own; a level-design workspace\n"
     "connects over TCP and can run scripts in the game (also the\n"
     "design setting DesignMode; release.txt keeps it off)",
     nullptr, TakeDesign},
    {"--workspace-address", "ADDR",
     "design mode: the IPv4 address the workspace link listens on\n"
     "(default: the design setting WorkspaceAddress, else 127.0.0.1,\n"
     "this machine only; 0.0.0.0 lets other machines connect)",
     "an IPv4 address such as 127.0.0.1 or 0.0.0.0", TakeWorkspaceAddress},
    {"--workspace-port", "N",
     "design mode: the TCP port the workspace link listens on\n"
     "(default: 5607)",
     "a TCP port from 1 to 65535", TakeWorkspacePort},
};

// The usage text's columns: an option's lines start after its name and value.
constexpr int kUsageIndent = 2;
// The widest head that shares a line with its text: "--workspace-port N" has 18 characters and
// fits, "--trace-object NAME" has 19 and gets a line to itself.
constexpr int kUsageHeadWidth = 18;

}  // namespace

std::filesystem::path DefaultDataRoot()
{
    std::error_code error;
#ifdef BRONTAVAX_DEFAULT_DATA
    // The path is fixed when the program is built, so the folder may be absent where it runs. The
    // error_code forms keep a failed look from throwing.
    if (std::filesystem::is_directory(BRONTAVAX_DEFAULT_DATA, error))
        return BRONTAVAX_DEFAULT_DATA;
#endif
    return std::filesystem::current_path(error);
}

// The order of the tests matters: the cases with a wording of their own come before the general
// error, and the permission tests come last, when the path is known to be a folder.
std::string DataFolderProblem(const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    const std::string named = "'" + folder.string() + "'";
    const std::string cannot = "cannot use the data folder " + named + ": ";
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Asked before not_found, since the library may report this case as not_found too and the
    // reason would be lost. An example is "notes.txt/demo" where notes.txt is a file.
    if (error == std::errc::not_a_directory)
        return "no data folder " + named + ": a part of its path is a file";
    // Asked before the general error test, because a missing path may set `error` as well.
    if (status.type() == fs::file_type::not_found)
        return "no data folder " + named;
    // PATH_MAX counts the terminating zero and NAME_MAX does not, hence the 1 taken off the first
    // alone.
    if (error == std::errc::filename_too_long)
        return cannot + "its path, or a name in it, is longer than the system allows (" + std::to_string(PATH_MAX - 1) +
               " bytes, " + std::to_string(NAME_MAX) + " a name)";
    // Looking up a path needs search permission on the folders above it, not on the last one, so
    // this is about a parent. The folder itself is tested below.
    if (error == std::errc::permission_denied)
        return cannot + "a folder on its way may not be looked into (permission denied)";
    if (error)
        return cannot + error.message();
    if (status.type() == fs::file_type::regular)
        return "no data folder " + named + ": it is a file, not a folder";
    if (status.type() != fs::file_type::directory)
        return "no data folder " + named + ": it is not a folder";
    // Looking into the folder (what it holds is there to see), then reading it (listing its names).
    const auto why = [&error] {
        // `error` is captured by reference, so the text is that of the call made just before
        // why().
        return "(" + (error == std::errc::permission_denied ? std::string("permission denied") : error.message()) + ")";
    };
    // The added "." makes the system search the folder itself, which needs its execute permission;
    // the status above succeeds without it.
    if (!fs::exists(folder / ".", error))
        return cannot + "the game may not look into it " + why();
    // Opening the listing is the test, and no entry is read. A folder with execute but no read
    // permission passes the step above and fails here.
    const fs::directory_iterator listing(folder, error);
    if (error)
        return cannot + "the game may not read it " + why();
    return "";
}

const AppOption *GetAppOptions(size_t &count)
{
    count = std::size(kAppOptions);
    return kAppOptions;
}

const AppOption *FindAppOption(const char *name)
{
    // Only a full match counts: "--frame" and "--data=demo" are both unknown options.
    for (const AppOption &option : kAppOptions)
        if (std::strcmp(option.name, name) == 0)
            return &option;
    return nullptr;
}

bool ParseCommandLine(CommandLine &line, std::string &error)
{
    for (int i = 1; i < line.argc && !line.done; ++i) {
        const char *const arg = line.argv[i];
        const AppOption *const option = FindAppOption(arg);
        if (!option) {
            error = std::string("unknown option '") + arg + "'";
            return false;
        }
        const char *value = nullptr;
        if (option->value) {
            if (i + 1 >= line.argc) {
                error = std::string("'") + arg + "' needs " + option->needs;
                return false;
            }
            // The next argument is the value whatever it looks like, so "--level --headless" asks
            // for a level named "--headless". The increment keeps the loop from reading it again
            // as an option.
            value = line.argv[++i];
        }
        if (!option->take(line, value, error)) {
            // An empty `error` means the handler had no message of its own, so the row's `needs`
            // text supplies one, as in "'--frames' needs a count of frames".
            if (error.empty())
                error = std::string("'") + arg + "' needs " + option->needs;
            return false;
        }
    }
    return true;
}

void PrintOptionUsage(FILE *out)
{
    // 2 + 18 + 1 = 21 blanks, the column where each line of an option's text starts.
    const std::string indent(kUsageIndent + kUsageHeadWidth + 1, ' ');
    for (const AppOption &option : kAppOptions) {
        std::string head = option.name;
        if (option.value)
            head += std::string(" ") + option.value;
        std::string text = std::string(kUsageIndent, ' ') + head;
        // Pads the head to that column: "--data DIR" has 10 characters and gets 18 - 10 + 1 = 9
        // blanks. The extra 1 keeps a gap after a head of full width.
        if (int(head.size()) <= kUsageHeadWidth)
            text += std::string(size_t(kUsageHeadWidth - int(head.size()) + 1), ' ');
        else
            text += "\n" + indent;
        for (const char *c = option.usage; *c; ++c) {
            text += *c;
            if (*c == '\n')
                text += indent;
        }
        std::fprintf(out, "%s\n", text.c_str());
    }
}
