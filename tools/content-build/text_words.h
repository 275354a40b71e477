// What every description parser of the tool reads a line with: its words (up to a '#'),
// numbers and whole numbers, and the walk over a description's lines.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace content {

inline std::vector<std::string> Words(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// A finite decimal number.
inline bool Number(const std::string &word, float *out)
{
    errno = 0;
    char *end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        return false;
    }
    *out = v;
    return true;
}

// A whole number from lo to hi (decimal, or hexadecimal with 0x).
inline bool Whole(const std::string &word, uint32_t lo, uint32_t hi, uint32_t *out)
{
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    if (word.empty() || word[0] == '-' || end == word.c_str() || *end != '\0' || errno == ERANGE || v < lo || v > hi) {
        return false;
    }
    *out = uint32_t(v);
    return true;
}

inline std::string Where(const std::string &file, int line) { return file + ":" + std::to_string(line) + ": "; }

// The lines of a description that hold words, each with its number; the first the directive
// refuses (bool (words, number, std::string *problem)) stops the walk, and the error names
// the file and the line.
template <class Directive>
bool ForEachLine(const std::string &text, const std::string &file, std::string *error, Directive directive)
{
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::vector<std::string> words = Words(line);
        if (words.empty()) {
            continue;
        }
        std::string problem;
        if (!directive(words, number, &problem)) {
            *error = Where(file, number) + problem;
            return false;
        }
    }
    return true;
}

}  // namespace content
