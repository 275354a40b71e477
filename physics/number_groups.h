// Groups of decimal numbers from the spring and floater texts, read by the framework's number
// reader (ParseFloats): a group counts only when a separator (not the end of the text) follows
// its last number, and reading stops at the first group the text does not complete.
#pragma once

#include <cstddef>
#include <vector>

// The complete groups of `size` numbers at the start of the text, at most `maxGroups`. The
// reading starts at the beginning of the text and leaves the reader no position to resume
// from, so two texts read one after the other do not disturb each other.
std::vector<std::vector<float>> ReadNumberGroups(const char *text, int size, size_t maxGroups);
