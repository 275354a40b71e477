// What the game says about how to run it: the options, the levels a data folder holds, the
// keys it reads and the environment variables it looks at.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// The whole text; the levels are those under dataRoot (none are listed when it is empty).
void PrintUsage(FILE *out, const std::filesystem::path &dataRoot);
// The levels of the data folder on one line: "DEMO, SOUNDS", or "none".
std::string LevelList(const std::filesystem::path &dataRoot);
