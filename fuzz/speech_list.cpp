// Arbitrary bytes as a speech list. Every line read holds at most 29 characters and a "#";
// every name read has a file and a sub-sound index, and the index never exceeds its file's
// count.
//
// Seeds (fuzz/corpus/speech_list): plain text lists, written by hand.
#include "audio/speech_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SpeechList list;
    ParseSpeechList(
        data, size, [](const std::string &file) { return file; }, list);
    for (const auto &[number, name] : list.lines) {
        if (number < 0 || name.size() > 28)
            std::abort();
        const auto file = list.files.find(name);
        const auto index = list.subSoundIndices.find(name);
        if (file == list.files.end() || index == list.subSoundIndices.end())
            std::abort();
        const auto count = list.fileCounts.find(file->second);
        if (count == list.fileCounts.end() || index->second < 0 || index->second > count->second)
            std::abort();
    }
    return 0;
}
