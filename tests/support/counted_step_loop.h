// The loop the script budget's tests and benchmarks repeat a step in.
#pragma once

#include <string>

namespace test_support {

// A loop of the step: at most `times` steps (endless when times is 0), counting those done in the
// global "done", which the script sets to 0 before it.
inline std::string CountedStepLoop(const std::string &step, long times)
{
    return times > 0 ? "for i = 1, " + std::to_string(times) + " do " + step + " done = i end"
                     : "while true do " + step + " done = done + 1 end";
}

}  // namespace test_support
