// Userdata made from C for the script tests: a block with a metatable of one field.
#pragma once

#include <cstddef>

#include "script/script.h"

namespace test_support {

// Pushes a userdata of size bytes whose metatable holds the value at the stack index idx (an
// absolute index) under the event's name.
inline void PushUserdataWithMetafield(scr_State *L, size_t size, const char *event, int idx)
{
    scr_newuserdata(L, size);
    scr_newtable(L);
    scr_pushstring(L, event);
    scr_pushvalue(L, idx);
    scr_rawset(L, -3);
    scr_setmetatable(L, -2);
}

}  // namespace test_support
