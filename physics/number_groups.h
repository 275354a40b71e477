// Groups of decimal numbers from the spring and floater texts. A number is an optional '-',
// digits and at most one '.', where a '-' or '.' anywhere inside applies to the whole number
// (as the framework's number reader reads them); any other character separates. A group
// counts only when a separator (not the end of the text) follows its last number. The reader
// keeps its position itself, so two texts read at once do not disturb each other.
#pragma once

#include <cstddef>
#include <vector>

// The complete groups of `size` numbers at the start of the text, at most `maxGroups`.
std::vector<std::vector<float>> ReadNumberGroups(const char *text, int size, size_t maxGroups);
