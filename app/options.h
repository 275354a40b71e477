// The game's command-line options, as one table: the parse reads it, and the usage text is
// printed from it, so the two cannot disagree.
#pragma once

#include "app/startup/game_startup.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// What the options fill: the run, and what main keeps for itself.
struct CommandLine {
    int argc = 0;
    char **argv = nullptr;
    GameRun run;
    bool dataGiven = false;
    int framesInLevel = -1;                 // -1: no limit
    int heapReport = 0;                     // 0: no report
    bool traceBoard = false;                // --trace-board
    bool traceCamera = false;               // --trace-camera
    bool traceHealthBars = false;           // --trace-health-bars
    bool traceTexts = false;                // --trace-texts
    std::vector<std::string> traceObjects;  // named by --trace-object, for --trace-camera's lines
    bool done = false;                      // an option answered the whole run (--version, --help)
};

struct AppOption {
    const char *name;   // "--data"
    const char *value;  // the value's name in the usage text ("DIR"); null: the option takes none
    const char *usage;  // its lines in the usage text, '\n' between them
    const char *needs;  // what a missing or wrong value needs ("a folder"), or null
    // Takes the value (null for an option without one). False when it is wrong: with a message
    // of its own in `error`, else the message is "'NAME' needs NEEDS".
    bool (*take)(CommandLine &line, const char *value, std::string &error);
};

// The options in the order the usage text lists them.
const AppOption *GetAppOptions(size_t &count);
const AppOption *FindAppOption(const char *name);

// Reads every argument into the line; false after a message of what was wrong (the caller
// prints the usage text after it).
bool ParseCommandLine(CommandLine &line, std::string &error);

// The options' part of the usage text.
void PrintOptionUsage(FILE *out);

// The built demo content when it is there, else the working folder.
std::filesystem::path DefaultDataRoot();
// Why the folder cannot be the data folder, as the line that refuses it says it ("no data
// folder 'DIR'", "cannot use the data folder 'DIR': REASON"); empty when it can: it is there, it
// is a folder, and the game may look into it and read it (it matches file names in any case, and
// so lists its folders).
std::string DataFolderProblem(const std::filesystem::path &folder);
