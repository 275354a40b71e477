// A localisation folder (one holding "lang.def"): the language list, each language's system and
// game text files (UTF-16 with a byte-order mark, checked as the game reads them), and its font
// baked at every size of "fonts.txt" from the TrueType font named there.
#pragma once

#include <filesystem>
#include <string>

namespace content {

// Writes lang.def and the text files to `out` and the fonts to `out`/Win as <id><size>.fnt and
// <id><size>.txd. The engine must be started.
// The TrueType font of that name (a full path, or a file of the folders Debian installs fonts
// to), or "" when there is none.
std::string FindFont(const std::string &name);

bool BuildLocalisation(const std::filesystem::path &source, const std::filesystem::path &out, std::string *error);

}  // namespace content
