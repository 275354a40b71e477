// The C interface's read for the call functions of bound game-object methods, apart from
// script.h: only the class binder includes it.
#pragma once

#include "script/script.h"

// The two pointers a call of a bound method carries, read (raw) in one step: the block of the
// full userdata that the table at index 1 holds under the key in upvalue 1 of the running C
// function, and the address of the light userdata that the table at index 2 holds under the
// key in upvalue 2. Both null when either is not there as such: the caller then asks the
// slower way what is wrong. Returned by value, so that both come back in registers.
struct scr_CallPointers {
    void *block;
    void *pointer;
};
scr_CallPointers scr_rawgetcallpointers(scr_State *L);
