// Speech lists ("Speaks/<language>.dat"): lines ended by CR LF, each "file#name", where the
// file is a speech file's path without its ".ogg" and the k-th line naming a file is that
// file's sub-sound k. A line holds at most 29 characters before its CR LF; a line of 30 or 31
// is skipped, and of a longer one the first 33 bytes are skipped and the rest read as a line
// of its own. A last line without CR LF is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct SpeechList {
    std::map<int32_t, std::string> lines;            // line number -> line name
    std::map<std::string, int16_t> subSoundIndices;  // line name -> index in its file
    std::map<std::string, std::string> files;        // line name -> mapped path of its file
    std::map<std::string, int16_t> fileCounts;       // mapped path -> index of its last line
};

constexpr size_t kSpeechLineReadLimit = 33;   // bytes read for one line at most
constexpr size_t kSpeechLineSkipLength = 32;  // a line this long (CR LF included) is skipped

// Reads the list from its bytes; mapPath turns "file.ogg" into the mapped path. Answers what
// keeps the list, or a part of it, from being used, for its file to be named by: a list without
// a line that names a speech, or one whose last line has no CR LF (cut short); "" otherwise.
std::string ParseSpeechList(const uint8_t *data, size_t size,
                            const std::function<std::string(const std::string &)> &mapPath, SpeechList &out);
