// Calls of the script libraries with the inputs that make each do the most work for a script:
// searches that find nothing, patterns that backtrack, long sets, texts built, quoted,
// formatted, converted and joined, tables sorted and moved, deep stacks walked. A loop of any of
// them under an instruction budget must stop about as soon as an endless loop does, since all
// that work is paid from the budget.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/counted_step_loop.h"

namespace test_support {

struct LibraryWorstCase {
    const char *name;
    // Sets the globals the call uses; run without a budget.
    const char *setup;
    // One call, repeated by the loop.
    const char *call;
    // The least the call should cost the budget, in its units: what its work on the arguments
    // takes at the price of its kind (bytes scanned by the C library at 16 a unit, bytes handled
    // one at a time at one a unit, and so on).
    int64_t leastCost;
    // Calls deep: the loop runs this many script calls down the stack.
    int depth = 0;
};

// The subject of the searches: 256 KiB without a "b".
#define BRONTAVAX_WORST_SUBJECT "s = string.rep('a', 262144) "
// For the sets: a subject of 64 KiB, and a set of 1 KiB that holds "b" at its end.
#define BRONTAVAX_WORST_SETS "m = string.rep('a', 65536) setb = '[' .. string.rep('c', 1024) .. 'b]' "

inline const LibraryWorstCase kLibraryWorstCases[] = {
    // Searches that find nothing read the whole subject.
    {"find_plain_absent", BRONTAVAX_WORST_SUBJECT, "string.find(s, 'b', 1, true)", 262144 / 16},
    {"find_absent", BRONTAVAX_WORST_SUBJECT, "string.find(s, 'b')", 262144 / 16},
    {"find_plain_absent_from_start", BRONTAVAX_WORST_SUBJECT, "string.find(s, 'ab', -262144, true)", 262144 / 16},
    // Each place the first byte is found compares the rest.
    {"find_plain_near_misses", BRONTAVAX_WORST_SUBJECT "p = string.rep('a', 255) .. 'b'",
     "string.find(s, p, 1, true)", 262144 * 255 / 16},
    // A pattern is read for its special characters even where the subject is too short for it.
    {"find_long_plain_pattern", "p = string.rep('x', 262144)", "string.find('a', p)", 262144 / 16},
    {"find_long_pattern", "p = string.rep('x', 262144) .. '.'", "string.find('a', p)", 262144 / 16},
    {"find_pattern_absent", BRONTAVAX_WORST_SUBJECT, "string.find(s, '[b]')", 262144},
    {"find_class_absent", BRONTAVAX_WORST_SUBJECT, "string.find(s, '%d')", 262144},
    // A long set is read for each subject byte it is tried on.
    {"find_long_set", BRONTAVAX_WORST_SETS, "string.find(m, setb)", 65536 * 1024 / 16},
    // From each start the run takes the rest of the subject, then gives it back byte by byte.
    {"find_long_set_run", "s = string.rep('a', 512) p = '[' .. string.rep('c', 256) .. 'a]*b'", "string.find(s, p)",
     512 * 512 / 2 * 256 / 16},
    {"find_long_set_lazy", "s = string.rep('a', 4096) p = '^[' .. string.rep('c', 1024) .. 'a]-b'",
     "string.find(s, p)", 4096 * 1024 / 16},
    {"find_long_frontier", BRONTAVAX_WORST_SETS, "string.find(m, '%f' .. setb)", 65536 * 1024 / 16},
    // Backtracking: every start tries every split.
    {"find_backtracking", "s = string.rep('a', 4096) p = string.rep('a*', 20) .. 'b'", "pcall(string.find, s, p)",
     4096 * 64},
    {"find_lazy_absent", "s = string.rep('a', 4096)", "string.find(s, '.-b')", 4096 * 4096 / 2},
    {"find_balance_absent", "s = string.rep('(', 4096)", "string.find(s, '%b()')", 4096 * 4096 / 2},
    {"find_back_reference", "s = string.rep('a', 4096)", "string.find(s, '(a*)%1b')", 4096 * 4096 / 16},
    {"gfind_absent", BRONTAVAX_WORST_SUBJECT, "for w in string.gfind(s, 'b') do end", 262144 / 16},
    {"gfind_pattern_absent", BRONTAVAX_WORST_SUBJECT, "for w in string.gfind(s, '[b]') do end", 262144},
    {"gfind_long_set", BRONTAVAX_WORST_SETS, "for w in string.gfind(m, setb) do end", 65536 * 1024 / 16},
    {"gsub_absent", BRONTAVAX_WORST_SUBJECT, "string.gsub(s, 'b', 'c')", 262144},
    {"gsub_long_set", BRONTAVAX_WORST_SETS, "string.gsub(m, setb, '')", 65536 * 1024 / 16},
    {"gsub_long_replacement", "s = string.rep('a', 1024) r = string.rep('x', 1024)", "string.gsub(s, 'a', r)",
     1024 * 1024},
    {"gsub_long_captures", "s = string.rep('a', 262144)", "string.gsub(s, '(.*)', '%1%1%1%1%1%1%1%1')",
     8 * 262144 / 16},
    // Building text.
    {"rep", "", "string.rep('ab', 131072)", 262144 / 16},
    // Large results: their blocks (the one built and the string's) cost a unit for every two
    // bytes, memory fresh from the system being touched page by page.
    {"rep_1mb", "", "string.rep('ab', 500000)", 1000000},
    {"rep_10mb", "", "string.rep('ab', 5000000)", 10000000},
    {"sub", BRONTAVAX_WORST_SUBJECT, "string.sub(s, 2)", 262144 / 16},
    {"upper", BRONTAVAX_WORST_SUBJECT, "string.upper(s)", 262144},
    {"lower", BRONTAVAX_WORST_SUBJECT, "string.lower(s)", 262144},
    {"char", "t = {} for i = 1, 150 do t[i] = 97 end", "string.char(unpack(t))", 150},
    {"byte", BRONTAVAX_WORST_SUBJECT, "string.byte(s, 262144)", 10},
    {"len", BRONTAVAX_WORST_SUBJECT, "string.len(s)", 10},
    {"format_quoted", BRONTAVAX_WORST_SUBJECT, "string.format('%q', s)", 262144},
    // Kept whole: the string itself is the result.
    {"format_long_string", BRONTAVAX_WORST_SUBJECT, "string.format('%s', s)", 10},
    {"format_long_text", BRONTAVAX_WORST_SUBJECT, "string.format(s)", 262144},
    {"format_wide_numbers", "f = string.rep('%99.99f', 150) t = {} for i = 1, 150 do t[i] = 1e38 end",
     "string.format(f, unpack(t))", 150 * 140},
    {"format_numbers", "f = string.rep('%g', 150) t = {} for i = 1, 150 do t[i] = i / 7 end",
     "string.format(f, unpack(t))", 150 * 64},
    {"format_padded_strings", "f = string.rep('%99s', 150) t = {} for i = 1, 150 do t[i] = 'x' end",
     "string.format(f, unpack(t))", 150 * 99},
    {"dump", "f = loadstring(string.rep('a = 1 ', 20000))", "string.dump(f)", 20000 * 2},
    // Tables.
    {"concat_strings", "t = {} for i = 1, 32768 do t[i] = 'abcdefgh' end", "table.concat(t)", 32768 * 4},
    {"concat_numbers", "t = {} for i = 1, 32768 do t[i] = i / 7 end", "table.concat(t, ',')", 32768 * 8},
    {"concat_separator", "t = {} for i = 1, 4096 do t[i] = '' end sep = string.rep(',', 1024)",
     "table.concat(t, sep)", 4096 * 1024 / 16},
    {"sort", "t = {} for i = 1, 4096 do t[i] = i end", "table.sort(t)", 4096 * 12 * 10},
    {"sort_long_strings",
     "t = {} local p = string.rep('x', 4096) for i = 1, 256 do t[i] = p .. string.format('%05d', 1000 - i) end",
     "table.sort(t)", 256 * 8 * 4096 / 16},
    {"insert_front", "t = {} for i = 1, 32768 do t[i] = i end", "table.insert(t, 1, 0) table.remove(t, 1)",
     2 * 32768 * 4},
    {"getn_counted", "t = {} for i = 1, 32768 do t[i] = i end", "table.getn(t)", 32768},
    {"foreachi", "t = {} table.setn(t, 4096)", "table.foreachi(t, collectgarbage)", 4096 * 10},
    {"foreach", "t = {} for i = 1, 4096 do t[i + 0.5] = i end", "table.foreach(t, collectgarbage)", 4096 * 10},
    {"unpack", "t = {} table.setn(t, 150)", "unpack(t)", 150},
    {"next_sparse", "t = {} for i = 1, 32768 do t[i] = i end for i = 2, 32768 do t[i] = nil end", "next(t, 1)",
     32768 / 4},
    // Base library.
    {"tonumber_long", "d = string.rep('1', 262144)", "tonumber(d)", 262144},
    {"tonumber_long_base", "d = string.rep('1', 262144)", "tonumber(d, 16)", 262144},
    {"tonumber_spaces", "d = string.rep(' ', 262144) .. '1'", "tonumber(d)", 262144},
    {"tonumber_fraction", "d = '0.' .. string.rep('0', 262144) .. '1'", "tonumber(d)", 262144},
    {"tostring_number", "", "tostring(1 / 3)", 10 + 8},
    {"print_long", BRONTAVAX_WORST_SUBJECT, "print(s)", 262144 / 16},
    {"loadstring", "src = string.rep('a = 1 ', 20000)", "loadstring(src)", 120000 * 8},
    // A compile that fails deep in nested brackets unwinds the parser's recursion, about a
    // microsecond a level.
    {"loadstring_nested_20", "src = string.rep('(', 20)", "loadstring(src)", 20 * 100},
    {"loadstring_nested_190", "src = string.rep('(', 190)", "loadstring(src)", 190 * 100},
    // Walks the compiler makes longer with what came before: each alternative's jump goes to
    // the end of those before it; each global's name is searched for among the locals of every
    // enclosing function (here 40 with 199 each).
    {"loadstring_alternatives", "src = 'x = a' .. string.rep(' or a', 3000)", "loadstring(src)", 3000 * 3000 / 2},
    {"loadstring_names_nested",
     "local locals = {} for i = 1, 199 do locals[i] = 'a' .. i end "
     "local head = 'local function f() local ' .. table.concat(locals, ',') .. ' ' "
     "src = string.rep(head, 40) .. string.rep('x = y ', 500) .. string.rep(' end', 40)",
     "loadstring(src)", 1000 * 40 * 199},
    {"error_long", BRONTAVAX_WORST_SUBJECT, "pcall(error, s)", 262144 / 16 + 500},
    // An error raised unwinds the native stack to the protected call: about a thousand
    // instructions' time.
    {"pcall_error", "", "pcall(error, 'x')", 500},
    {"pcall_bad_argument", "", "pcall(string.rep)", 500},
    // Each template is a file asked of the system: some microseconds.
    {"require_long_path", "SCRIPT_PATH = string.rep('?;', 4096)", "pcall(require, 'nothing-here')", 4096 * 500},
    {"math_max", "t = {} for i = 1, 150 do t[i] = i end", "math.max(unpack(t))", 150},
    // Walking a deep stack.
    {"traceback_deep", "", "debug.traceback()", 40 * 100, 40},
    {"getinfo_deep", "", "debug.getinfo(40)", 40, 40},
    {"getlocal_deep", "", "debug.getlocal(40, 1)", 40, 40},
    {"getfenv_deep", "", "getfenv(40)", 40, 40},
    {"error_level_deep", "", "pcall(error, 'x', 40)", 40 + 500, 40},
    {"resume_many_arguments",
     "t = {} for i = 1, 150 do t[i] = i end co = coroutine.wrap(function() while true do coroutine.yield() end end)",
     "co(unpack(t))", 150},
};

#undef BRONTAVAX_WORST_SUBJECT
#undef BRONTAVAX_WORST_SETS

// The script that repeats a case's call: at most `times` calls (endless when times is 0),
// counting those done in the global "done", and at the case's depth.
inline std::string LibraryWorstLoop(const LibraryWorstCase &c, long times)
{
    const std::string loop = CountedStepLoop(c.call, times);
    if (c.depth == 0)
        return "done = 0 " + loop;
    return "done = 0 local function deep(n) if n > 0 then return 1 + deep(n - 1) end " + loop + " return 0 end deep(" +
           std::to_string(c.depth) + ")";
}

}  // namespace test_support
