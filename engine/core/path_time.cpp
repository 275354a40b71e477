/*
 * Classifies a path from its first two characters and formats the current local time into a
 * caller's buffer; the two functions share no state.
 */
#include "engine/core/path_time.h"

#include <cstdio>
#include <cstring>
#include <ctime>

RwBool RwPathIsAbsolute(const RwChar *path)
{
    if (!path) {
        return 0;
    }
    if (path[0] == '\\') {
        return 1;
    }
    const bool letter = (path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z');
    // The second character is read just when the first is a letter, so an empty string is not read
    // past its end.
    return letter && path[1] == ':' ? 1 : 0;
}

RwChar *RwCurrentDateTimeString(void *, RwChar *buffer, RwInt32 size)
{
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!buffer || size <= 0) {
        return nullptr;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (!localtime_r(&now, &local)) {
        return nullptr;
    }
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %4d\n", days[local.tm_wday % 7],
                                     months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                                     local.tm_sec, local.tm_year + 1900);
    // The text is normally 25 characters with its newline, so 27 is the smallest size accepted;
    // the copy below includes the terminator.
    if (length < 0 || length >= size - 1) {
        return nullptr;
    }
    std::memcpy(buffer, text, static_cast<size_t>(length) + 1);
    return buffer;
}
