/*
 * Splits raw bytes into CR LF lines of the form file#name and adds them to the lookup tables of a
 * SpeechList. The returned text is empty unless no line was usable or the last one was cut short.
 */
#include "audio/speech_list.h"

#include <cstring>

std::string ParseSpeechList(const uint8_t *data, size_t size,
                            const std::function<std::string(const std::string &)> &mapPath, SpeechList &out)
{
    int32_t lineNumber = 0;
    size_t at = 0;
    bool named = false;
    bool cutShort = false;
    while (at < size) {
        char buffer[kSpeechLineReadLimit + 1];
        size_t length = 0;
        // A line needs a character before its CR LF; a bare CR LF does not end one and becomes the
        // start of the next.
        while (at < size && length < kSpeechLineReadLimit) {
            buffer[length++] = char(data[at++]);
            if (length >= 3 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n')
                break;
        }
        const bool terminated = length >= 3 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n';
        // Skipped lines use up a number too, so the keys may have gaps.
        const int32_t number = lineNumber++;
        // The file's end inside a line that was not yet too long to be read.
        cutShort = at == size && !terminated && length < kSpeechLineReadLimit;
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
        // The count is the last index given out: lines a#x, a#y, b#z get 0, 1 and 0. Line order
        // within a file thus decides the sub-sound.
        const auto [count, inserted] = out.fileCounts.try_emplace(path, int16_t(0));
        if (!inserted)
            count->second = int16_t(count->second + 1);
        out.files[name] = path;
        out.subSoundIndices[name] = count->second;
        named = true;
    }
    if (!named)
        return "no line of it names a speech (a file, \"#\" and a name, ended by CR LF)";
    return cutShort ? "cut short: its last line has no CR LF and is not read" : "";
}
