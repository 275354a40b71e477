// Reading what a run printed.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

// How often the text stands in the output (overlapping occurrences count).
inline int CountOccurrences(const std::string &output, const std::string &text)
{
    int count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
        ++count;
    return count;
}

}  // namespace testing_support
