/*
 * Turns script stack values into host numbers, strings, small structs and vectors, and builds the
 * tables that carry positions back. The scalar readers resolve the index and ask the interpreter
 * once. The struct readers fix the table's index first, then fetch field by field through one
 * shared helper that pushes and pops around each lookup. The array readers walk the table with the
 * interpreter's own traversal. Readers leave the stack height as they found it, while the two
 * table builders leave one new table on top.
 */
#include "framework/binder/script_readers.h"

#include "script/auxlib.h"

namespace {

// Pushes t[field] (metamethods apply) and pops it again; the number or fallback.
float NumberField(scr_State *L, int table, const char *field, float fallback)
{
    // The key goes on top before the lookup, so a relative index would now point one slot off;
    // callers must pass an absolute one. The lookup replaces the key with the value, and the
    // single pop restores the height.
    scr_pushstring(L, field);
    scr_gettable(L, table);
    const float value = scr_isnumber(L, -1) ? scr_tonumber(L, -1) : fallback;
    scr_pop(L, 1);
    return value;
}

int IntField(scr_State *L, int table, const char *field) { return scrL_toint(NumberField(L, table, field, 0.0f)); }

}  // namespace

int ScriptAbsoluteIndex(scr_State *L, int index)
{
    // With five values on the stack, -1 becomes 5 and -2 becomes 4, while 0 becomes 6, the slot
    // just above the top.
    if (index <= 0 && index >= -9999)
        return scr_gettop(L) + 1 + index;
    return index;
}

int ScriptReadInt(scr_State *L, int index) { return scrL_toint(scr_tonumber(L, ScriptAbsoluteIndex(L, index))); }

int ScriptReadIntOther(scr_State *L, int index) { return ScriptReadInt(L, index); }

float ScriptReadFloat(scr_State *L, int index) { return scr_tonumber(L, ScriptAbsoluteIndex(L, index)); }

const char *ScriptReadString(scr_State *L, int index) { return scr_tostring(L, ScriptAbsoluteIndex(L, index)); }

bool ScriptReadBool(scr_State *L, int index) { return scr_toboolean(L, ScriptAbsoluteIndex(L, index)) != 0; }

ScriptVector2 ScriptReadVector2Table(scr_State *L, int index)
{
    const int t = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, t))
        return {0.0f, 0.0f};
    return {NumberField(L, t, "x", 0.0f), NumberField(L, t, "y", 0.0f)};
}

ScriptVector3 ScriptReadVector3Table(scr_State *L, int index)
{
    const int t = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, t))
        return {0.0f, 0.0f, 0.0f};
    return {NumberField(L, t, "x", 0.0f), NumberField(L, t, "y", 0.0f), NumberField(L, t, "z", 0.0f)};
}

ScriptColor ScriptReadColorTable(scr_State *L, int index)
{
    const int t = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, t))
        return {255, 255, 255, 255};
    // The narrowing wraps instead of clamping: 300 becomes 44 and -1 becomes 255. A table without
    // "a" gets alpha 0, unlike the opaque fallback above.
    return {uint8_t(IntField(L, t, "r")), uint8_t(IntField(L, t, "g")), uint8_t(IntField(L, t, "b")),
            uint8_t(IntField(L, t, "a"))};
}

ScriptRect ScriptReadRectTable(scr_State *L, int index)
{
    const int t = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, t))
        return {0, 0, 0, 0};
    return {IntField(L, t, "x"), IntField(L, t, "y"), IntField(L, t, "w"), IntField(L, t, "h")};
}

ScriptRectFloat ScriptReadRectTableFloat(scr_State *L, int index)
{
    const ScriptRect rect = ScriptReadRectTable(L, index);
    return {float(rect.x), float(rect.y), float(rect.w), float(rect.h)};
}

int ScriptReadIntField(scr_State *L, int index, const char *field)
{
    // Any value is indexed: one that cannot be raises the script's index error.
    return IntField(L, ScriptAbsoluteIndex(L, index), field);
}

std::vector<std::string> ScriptReadStringArray(scr_State *L, int index)
{
    std::vector<std::string> values;
    const int t = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, t))
        return values;
    // Nil starts the traversal. Each step takes the previous key and pushes the next key and
    // value; the last step pushes nothing, so the stack ends level.
    scr_pushnil(L);
    while (scr_next(L, t) != 0) {
        // Converting the value (never the key) leaves the traversal undisturbed.
        if (const char *text = scr_tostring(L, -1))
            values.emplace_back(text, scr_strlen(L, -1));
        // Drops the value only: the key must stay on top for the next step.
        scr_pop(L, 1);
    }
    return values;
}

std::vector<int> ScriptReadIntArray(scr_State *L, int index)
{
    std::vector<int> values;
    const int t = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, t))
        return values;
    scr_pushnil(L);
    while (scr_next(L, t) != 0) {
        // An entry that is not a number still adds a 0, so the result has one element per table
        // entry, unlike the string array.
        values.push_back(scrL_toint(scr_tonumber(L, -1)));
        scr_pop(L, 1);
    }
    return values;
}

namespace {

void SetNumberField(scr_State *L, const char *name, float value)
{
    scr_pushstring(L, name);
    scr_pushnumber(L, value);
    // Key and value sit above the table, which is therefore at -3. Both are popped, leaving the
    // table on top for the next field.
    scr_rawset(L, -3);
}

}  // namespace

void ScriptPushVector2Table(scr_State *L, float x, float y)
{
    scr_newtable(L);
    SetNumberField(L, "x", x);
    SetNumberField(L, "y", y);
}

void ScriptPushVector3Table(scr_State *L, float x, float y, float z)
{
    ScriptPushVector2Table(L, x, y);
    SetNumberField(L, "z", z);
}
