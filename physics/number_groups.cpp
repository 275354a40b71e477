#include "physics/number_groups.h"

std::vector<std::vector<float>> ReadNumberGroups(const char *text, int size, size_t maxGroups)
{
    std::vector<std::vector<float>> groups;
    if (!text || size <= 0)
        return groups;
    std::vector<float> group;
    float value = 0.0f, scale = 1.0f, sign = 1.0f;
    bool haveDigits = false;
    for (const char *p = text; groups.size() < maxGroups; ++p) {
        const char c = *p;
        if (c == '-') {
            sign = -1.0f;
        } else if (c == '.') {
            scale = 0.1f;
        } else if (c >= '0' && c <= '9') {
            const float digit = float(c - '0');
            if (scale == 1.0f) {
                value = value * 10.0f + digit;
            } else {
                value += digit * scale;
                scale *= 0.1f;
            }
            haveDigits = true;
        } else {
            // The end of the text ends the reading: a number cut off by it completes nothing.
            if (c == '\0')
                break;
            if (haveDigits) {
                group.push_back(sign * value);
                value = 0.0f;
                scale = 1.0f;
                sign = 1.0f;
                haveDigits = false;
                if (int(group.size()) == size) {
                    groups.push_back(group);
                    group.clear();
                }
            }
        }
    }
    return groups;
}
