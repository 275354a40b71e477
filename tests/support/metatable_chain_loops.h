// Loops whose every step walks a long chain of metatables: lookups and stores through 99
// tables linked by "__index" or "__newindex" (empty ones, and ones of 1000 keys each, together
// larger than the nearer caches), a method or a global found at the chain's end, a userdata's
// lookups through one, a chain of userdata, the same lookups and stores made from C. A step is a handful of
// instructions, but each of its steps through a metatable takes about as long as two plain
// instructions or more; a loop of them under an instruction budget must stop about as soon as
// an endless loop of plain instructions does, since every step through a metatable is paid
// from the budget. The loops of metamethod calls (an operator, a call or a lookup answered by a
// function) are the one-step neighbours.
#pragma once

#include <string>

#include "script/script.h"
#include "tests/support/counted_step_loop.h"
#include "tests/support/script_userdata.h"

namespace test_support {

struct MetatableChainLoop {
    const char *name;
    // Builds the chain; run without a budget.
    const char *setup;
    // One step, repeated by the loop.
    const char *step;
    // Steps through a metatable each step of the loop makes.
    int links;
};

// Chain(event, keys): a table `top' whose metatable's `event' names a table, whose metatable's
// names another, 99 tables in all, each holding the keys k1..k<keys>; returns top and the last.
#define BRONTAVAX_CHAIN                                                                                                \
    "function Chain(event, keys) "                                                                                     \
    "  local top = {} local t = top "                                                                                  \
    "  for i = 1, 99 do "                                                                                              \
    "    local u = {} for j = 1, keys do u['k' .. j] = j end "                                                         \
    "    setmetatable(t, {[event] = u}) t = u "                                                                        \
    "  end "                                                                                                           \
    "  return top, t "                                                                                                 \
    "end "

inline const MetatableChainLoop kMetatableChainLoops[] = {
    {"index_chain", BRONTAVAX_CHAIN "top, last = Chain('__index', 0) last.key = 1", "local x = top.key", 99},
    {"index_chain_missing_key", BRONTAVAX_CHAIN "top = Chain('__index', 0)", "local x = top.key", 99},
    {"index_chain_of_large_tables", BRONTAVAX_CHAIN "top, last = Chain('__index', 1000) last.key = 1",
     "local x = top.key", 99},
    {"index_chain_by_number", BRONTAVAX_CHAIN "top, last = Chain('__index', 0) last[5] = 1", "local x = top[5]", 99},
    {"method_chain", BRONTAVAX_CHAIN "top, last = Chain('__index', 0) function last.m() end", "top:m()", 99},
    // The globals of f: the chain from its second table on, then the table of globals.
    {"global_chain",
     BRONTAVAX_CHAIN "local top, last = Chain('__index', 0) setmetatable(last, {__index = _G}) "
                     "f = function() return print end setfenv(f, getmetatable(top).__index)",
     "local x = f()", 99},
    // A userdata whose metatable's "__index" is the chain from its second table on.
    {"userdata_index_chain",
     BRONTAVAX_CHAIN "local top, last = Chain('__index', 0) last.key = 1 "
                     "u = UserdataIndexedBy(getmetatable(top).__index)",
     "local x = u.key", 99},
    {"newindex_chain", BRONTAVAX_CHAIN "top = Chain('__newindex', 0)", "top.key = 1", 99},
    {"newindex_chain_of_large_tables", BRONTAVAX_CHAIN "top = Chain('__newindex', 1000)", "top.key = 1", 99},
    {"index_chain_from_c", BRONTAVAX_CHAIN "top, last = Chain('__index', 0) last.key = 1",
     "local x = GetFromC(top, 'key')", 99},
    {"newindex_chain_from_c", BRONTAVAX_CHAIN "top = Chain('__newindex', 0)", "SetFromC(top, 'key', 1)", 99},
    // Thirty functions, each indexing the next table (a call nests in the one before it).
    // A userdata whose metatable's "__index" is another userdata, and so on, 99 in all; the
    // last one's "__index" holds the key.
    {"userdata_chain", "local u = {key = 1} for i = 1, 99 do u = UserdataIndexedBy(u) end top = u",
     "local x = top.key", 99},
    {"index_function_chain",
     "local t = {key = 1} "
     "for i = 1, 30 do local u = t t = setmetatable({}, {__index = function(_, k) return u[k] end}) end top = t",
     "local x = top.key", 30},
    // Thirty functions, each storing into the next table.
    {"newindex_function_chain",
     "local t = {} "
     "for i = 1, 30 do local u = t t = setmetatable({}, {__newindex = function(_, k, v) u[k] = v end}) end top = t",
     "top.key = 1", 30},
};

// One step through a metatable each, with a function at its end: an operator's metamethod, a
// call through "__call", a lookup or a store answered by a function, a text from "__tostring".
inline const MetatableChainLoop kMetamethodCallLoops[] = {
    {"index_function", "t = setmetatable({}, {__index = function(t, k) return 1 end})", "local x = t.k", 1},
    {"index_c_function", "t = setmetatable({}, {__index = rawget})", "local x = t.k", 1},
    {"newindex_function", "t = setmetatable({}, {__newindex = function(t, k, v) end})", "t.k = 1", 1},
    {"newindex_c_function", "t = setmetatable({}, {__newindex = rawequal})", "t.k = 1", 1},
    {"call", "t = setmetatable({}, {__call = function() end})", "t()", 1},
    {"call_c_function", "t = setmetatable({}, {__call = type})", "t()", 1},
    {"eq", "local mt = {__eq = function() return true end} a, b = setmetatable({}, mt), setmetatable({}, mt)",
     "local x = a == b", 1},
    {"lt", "local mt = {__lt = function() return true end} a, b = setmetatable({}, mt), setmetatable({}, mt)",
     "local x = a < b", 1},
    {"le_by_lt", "local mt = {__lt = function() return true end} a, b = setmetatable({}, mt), setmetatable({}, mt)",
     "local x = a <= b", 1},
    {"add", "a = setmetatable({}, {__add = function() return 1 end})", "local x = a + 1", 1},
    {"add_c_function", "a = setmetatable({}, {__add = rawequal})", "local x = a + 1", 1},
    {"concat", "a = setmetatable({}, {__concat = function() return 1 end})", "local x = a .. 's'", 1},
    {"unm", "a = setmetatable({}, {__unm = function() return 1 end})", "local x = -a", 1},
    {"tostring", "a = setmetatable({}, {__tostring = function() return 'a' end})", "local x = tostring(a)", 1},
};

// The lookup and the store of a host function called by a script: (t, key) -> t[key] and
// (t, key, value) -> t[key] = value, through the metamethods of t as the script's own would.
inline int ChainGetFromC(scr_State *L)
{
    scr_settop(L, 2);
    scr_gettable(L, 1);
    return 1;
}
inline int ChainSetFromC(scr_State *L)
{
    scr_settop(L, 3);
    scr_settable(L, 1);
    return 0;
}
// (t) -> a userdata whose metatable's "__index" is t.
inline int ChainUserdataIndexedBy(scr_State *L)
{
    scr_settop(L, 1);
    PushUserdataWithMetafield(L, 1, "__index", 1);
    return 1;
}
// Sets the globals GetFromC, SetFromC and UserdataIndexedBy the loops call.
inline void OpenChainFunctions(scr_State *L)
{
    scr_pushstring(L, "UserdataIndexedBy");
    scr_pushcfunction(L, ChainUserdataIndexedBy);
    scr_settable(L, SCR_GLOBALSINDEX);
    scr_pushstring(L, "GetFromC");
    scr_pushcfunction(L, ChainGetFromC);
    scr_settable(L, SCR_GLOBALSINDEX);
    scr_pushstring(L, "SetFromC");
    scr_pushcfunction(L, ChainSetFromC);
    scr_settable(L, SCR_GLOBALSINDEX);
}

// The script that repeats a loop's step: at most `times` steps (endless when times is 0),
// counting those done in the global "done".
inline std::string MetatableChainLoopScript(const MetatableChainLoop &c, long times)
{
    return "done = 0 " + CountedStepLoop(c.step, times);
}

}  // namespace test_support
