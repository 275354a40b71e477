#include "audio/speech_list.h"

#include <cstring>

void ParseSpeechList(const uint8_t *data, size_t size, const std::function<std::string(const std::string &)> &mapPath,
                     SpeechList &out)
{
    int32_t lineNumber = 0;
    size_t at = 0;
    while (at < size) {
        char buffer[kSpeechLineReadLimit + 1];
        size_t length = 0;
        while (at < size && length < kSpeechLineReadLimit) {
            buffer[length++] = char(data[at++]);
            if (length >= 3 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n')
                break;
        }
        const bool terminated = length >= 3 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n';
        const int32_t number = lineNumber++;
        if (length >= kSpeechLineSkipLength || !terminated)
            continue;
        buffer[length - 2] = '\0';
        // A zero byte inside the line ends its text there, as the file's reader saw it.
        const size_t textLength = std::strlen(buffer);
        const char *const hash = static_cast<const char *>(std::memchr(buffer, '#', textLength));
        if (!hash)
            continue;
        const std::string file(buffer, size_t(hash - buffer));
        const std::string name(hash + 1);
        out.lines[number] = name;
        const std::string path = mapPath(file + ".ogg");
        const auto [count, inserted] = out.fileCounts.try_emplace(path, int16_t(0));
        if (!inserted)
            count->second = int16_t(count->second + 1);
        out.files[name] = path;
        out.subSoundIndices[name] = count->second;
    }
}
