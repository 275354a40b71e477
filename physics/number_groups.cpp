/*
 * Collects number groups by calling ParseFloats until it fails or maxGroups is reached, resetting
 * the reader before the first group and after the last.
 */
#include "physics/number_groups.h"

#include "framework/maths/shared_maths.h"

std::vector<std::vector<float>> ReadNumberGroups(const char *text, int size, size_t maxGroups)
{
    std::vector<std::vector<float>> groups;
    if (!text || size <= 0)
        return groups;
    ResetParseFloats();
    std::vector<float> group(size_t(size), 0.0f);
    while (groups.size() < maxGroups && ParseFloats(text, size, group.data()))
        groups.push_back(group);
    ResetParseFloats();
    return groups;
}
