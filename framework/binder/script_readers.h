// Argument readers: script values turned into host values for bound methods and C functions.
// Every reader accepts an index of -9999 to 0 relative to the stack top (it becomes absolute
// before anything is pushed) and any absolute index; a value of the wrong kind gives the
// documented default instead of an error.
#pragma once

#include "script/script.h"

#include <cstdint>
#include <string>
#include <vector>

struct ScriptVector2 {
    float x, y;
};
struct ScriptVector3 {
    float x, y, z;
};
struct ScriptColor {
    uint8_t r, g, b, a;
};
struct ScriptRect {
    int x, y, w, h;
};
struct ScriptRectFloat {
    float x, y, w, h;
};

// Relative indices from -9999 to 0 become absolute (top + 1 + index); others stay.
int ScriptAbsoluteIndex(scr_State *L, int index);

// Numbers truncated toward zero (0 when not convertible, saturated out of range).
int ScriptReadInt(scr_State *L, int index);
int ScriptReadIntOther(scr_State *L, int index);
float ScriptReadFloat(scr_State *L, int index);
// The string, or a number converted in place; null for anything else. The text lives as long
// as the value stays where it is on the stack.
const char *ScriptReadString(scr_State *L, int index);
// False only for nil and false.
bool ScriptReadBool(scr_State *L, int index);

// Fields "x", "y" ("z"): a field that is not a number gives 0, a non-table gives zeros.
ScriptVector2 ScriptReadVector2Table(scr_State *L, int index);
ScriptVector3 ScriptReadVector3Table(scr_State *L, int index);
// Fields "r", "g", "b", "a", each truncated with its low byte kept (0 when not a number); a
// non-table gives opaque white.
ScriptColor ScriptReadColorTable(scr_State *L, int index);
// Fields "x", "y", "w", "h" truncated (0 when not a number); a non-table gives zeros.
ScriptRect ScriptReadRectTable(scr_State *L, int index);
// The same whole numbers as floats: fractions are dropped.
ScriptRectFloat ScriptReadRectTableFloat(scr_State *L, int index);
// One field of the table at index, truncated; 0 when it is not a number. Like any index in a
// script, a value that cannot be indexed raises an error.
int ScriptReadIntField(scr_State *L, int index, const char *field);

// Every value of a table in traversal order. Strings and numbers are copied (a number's text
// would otherwise die with the popped value); other values are left out. A non-table gives
// an empty array.
std::vector<std::string> ScriptReadStringArray(scr_State *L, int index);
// Every value of a table in traversal order, truncated (0 when not a number).
std::vector<int> ScriptReadIntArray(scr_State *L, int index);

// Pushes a new table {x = x, y = y}, or {x = x, y = y, z = z}: how positions go to scripts.
void ScriptPushVector2Table(scr_State *L, float x, float y);
void ScriptPushVector3Table(scr_State *L, float x, float y, float z);
