// Loops whose every step makes the interpreter work on data that has grown large: fresh keys
// placed in a large table (and the old ones removed), tables grown past their node part and
// placed again, strings interned into a large string table and released from it, reads at
// random places of a large table. Each step reaches memory far from what the step before
// touched, which takes the time of tens of instructions; a loop of them under an instruction
// budget must stop about as soon as an endless loop of plain instructions does, since the
// interpreter pays for those reads from the budget.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/counted_step_loop.h"

namespace test_support {

struct DataWorkLoop {
    const char *name;
    // Builds the data, with "#" standing for the count of its entries; run without a budget.
    const char *setup;
    // One step, repeated by the loop ("#" as in the setup).
    const char *step;
    // The reads at random places of a large structure a step makes, at the least and on
    // average once the data is large: what the step must cost the budget, at kFarReadCost each,
    // beyond its instructions.
    int64_t leastFarReads;
};

inline const DataWorkLoop kDataWorkLoops[] = {
    // A key added, and the one # steps back removed: the new key looked up and placed, the old
    // one's text interned again (its bucket and its string read), looked up twice (to clear its
    // value and to remove it) and its string released (its bucket read); every few thousand
    // steps the whole table is placed again.
    {"fresh_string_keys", "t = {} for i = 1, # do t['k' .. i] = i end n = #",
     "n = n + 1 t['k' .. n] = n t['k' .. (n - #)] = nil", 6},
    {"fresh_number_keys", "t = {} for i = 1, # do t[i + 0.5] = i end n = #",
     "n = n + 1 t[n + 0.5] = n t[n - # + 0.5] = nil", 3},
    // A table that keeps growing: each key placed, and the table placed again as it doubles.
    {"growing_string_keys", "t = {} for i = 1, # do t['k' .. i] = i end n = #", "n = n + 1 t['k' .. n] = n", 3},
    {"growing_number_keys", "t = {} for i = 1, # do t[i + 0.5] = i end n = #", "n = n + 1 t[n + 0.5] = n", 1},
    // Strings among many: each new one interned (its bucket read) and, as the string table
    // doubles, placed again; one made again (its bucket and its twin read) and dropped.
    {"fresh_strings_kept", "a = {} for i = 1, # do a[i] = 's' .. i end n = #", "n = n + 1 a[n] = 's' .. n", 1},
    {"strings_of_a_large_table", "keep = {} for i = 1, # do keep[i] = 's' .. i end j = 0",
     "j = j + 7919 if j > # then j = j - # end local s = 's' .. j", 2},
    {"strings_made_and_dropped", "keep = {} for i = 1, # do keep[i] = 's' .. i end n = 0",
     "n = n + 1 local s = 'x' .. n", 2},
    // Reads at random places of a large table: its node part, its array part.
    {"string_keys_read_at_random", "t = {} keys = {} for i = 1, # do local k = 'k' .. i keys[i] = k t[k] = i end j = 0 s = 0",
     "j = j + 7919 if j > # then j = j - # end s = s + t[keys[j]]", 2},
    {"array_read_at_random", "a = {} for i = 1, # do a[i] = i end j = 0 s = 0",
     "j = j + 7919 if j > # then j = j - # end s = s + a[j]", 1},
};

// Text with every "#" replaced by n.
inline std::string WithCount(std::string text, long n)
{
    for (size_t at; (at = text.find('#')) != std::string::npos;)
        text.replace(at, 1, std::to_string(n));
    return text;
}

// The script that repeats a loop's step: at most `times` steps (endless when times is 0),
// counting those done in the global "done", over data of `count` entries.
inline std::string DataWorkLoopScript(const DataWorkLoop &c, long count, long times)
{
    return "done = 0 " + CountedStepLoop(WithCount(c.step, count), times);
}

}  // namespace test_support
