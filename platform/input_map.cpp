/*
 * Turns twelve binding codes into the tables that say which input code drives each action and
 * axis. LoadBindings overlays the registry's values on the defaults, and CInputMap::Fill then
 * writes every entry of both tables. Nothing here follows later changes, so a changed binding
 * needs another load and Fill.
 */
#include "platform/input_map.h"

#include "host/input/scan_codes.h"
#include "platform/aw_registry_key.h"

// A and D appear twice: bindings 6 and 7 feed axis 5, bindings 11 and 12 feed actions 37 and 36,
// so by default one key works both.
const int32_t kDefaultBindings[kBindingCount] = {
    INPUT_KEY_UP, INPUT_KEY_DOWN, INPUT_KEY_LEFT, INPUT_KEY_RIGHT, INPUT_KEY_LCONTROL, INPUT_KEY_A,
    INPUT_KEY_D,  INPUT_KEY_W,    INPUT_KEY_E,    INPUT_KEY_Q,     INPUT_KEY_A,        INPUT_KEY_D,
};

// Entries written as key constants stay whatever the player binds; only the b[] entries follow.
// One binding may drive several: b[0] feeds actions 32, 41 and 42 and the positive side of axis 0.
void CInputMap::Fill(const int32_t b[kBindingCount])
{
    // b[i] is binding i + 1.
    const int32_t fixed[CInputManagerBase::kActionCount] = {
        INPUT_KEY_UP,     // 0: characters on foot
        INPUT_KEY_DOWN,   // 1
        INPUT_KEY_LEFT,   // 2
        INPUT_KEY_RIGHT,  // 3
        b[4],             // 4
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,                 // 5..13 unbound
        INPUT_KEY_RETURN,  // 14 show-text OK
        INPUT_KEY_ESCAPE,  // 15 show-text cancel
        INPUT_KEY_LEFT,    // 16 menu left
        INPUT_KEY_RIGHT,   // 17 menu right
        INPUT_KEY_UP,      // 18 menu up
        INPUT_KEY_DOWN,    // 19 menu down
        INPUT_KEY_RETURN,  // 20 menu OK
        INPUT_KEY_BACK,    // 21 menu cancel
        INPUT_KEY_BACK,    // 22 menu alternate accept
        INPUT_KEY_ESCAPE,  // 23 menu invoke
        INPUT_KEY_RETURN,  // 24 save menu invoke
        INPUT_KEY_UP,      // 25
        INPUT_KEY_DOWN,    // 26
        INPUT_KEY_LEFT,    // 27
        INPUT_KEY_RIGHT,   // 28
        INPUT_KEY_A,       // 29
        INPUT_KEY_D,       // 30
        0,                 // 31
        b[0],              // 32
        b[1],              // 33
        b[2],              // 34 board, held
        b[3],              // 35 board, held
        b[11],             // 36 board, trigger
        b[10],             // 37 board, trigger
        b[7],              // 38 board, trigger
        b[8],              // 39 board, trigger
        b[9],              // 40 board, trigger
        b[0],              // 41 board, held
        b[0],              // 42 board, held
        b[4],              // 43 weapons
    };
    for (int i = 0; i < CInputManagerBase::kActionCount; ++i)
        actionCodes[i] = fixed[i];
    // Poll subtracts 1 for the first key of a pair and adds 1 for the second, so by default Down
    // lowers axis 0 and Up raises it.
    const int32_t keys[CInputManagerBase::kAxisCount][2] = {
        {b[1], b[0]}, {b[3], b[2]}, {INPUT_KEY_C, INPUT_KEY_Z}, {0, 0}, {0, 0}, {b[6], b[5]},
    };
    for (int axis = 0; axis < CInputManagerBase::kAxisCount; ++axis) {
        axisKeys[axis][0] = keys[axis][0];
        axisKeys[axis][1] = keys[axis][1];
    }
}

// Out of range answers 0, the same as an unbound action.
int32_t CInputMap::GetActionCode(int32_t action) const
{
    return action >= 0 && action < CInputManagerBase::kActionCount ? actionCodes[action] : 0;
}

int32_t CInputMap::GetAxisKey(int32_t axis, int side) const
{
    if (axis < 0 || axis >= CInputManagerBase::kAxisCount || side < 0 || side > 1)
        return 0;
    return axisKeys[axis][side];
}

void LoadBindings(int32_t codes[kBindingCount], std::u16string names[kBindingCount])
{
    // Defaults go in first, so a failed Open below still leaves every entry filled.
    for (int i = 0; i < kBindingCount; ++i) {
        codes[i] = kDefaultBindings[i];
        names[i] = u"UNKNOWN";
    }
    CAWRegistryKey key;
    if (!key.Open(kBindingsKey, true, HKEY_CURRENT_USER_ROOT))
        return;
    CAWString name;
    for (int i = 1; i <= kBindingCount; ++i) {
        name.Format("P1Input%i", i);
        if (key.IsDWordValue(name.c_str()))
            codes[i - 1] = int32_t(key.GetDWordValue(name.c_str()));
        // Code and name are read independently: a binding can take a new code and still show
        // UNKNOWN.
        name.Format("P1Input%iName", i);
        if (key.IsStringValue(name.c_str())) {
            CAWString text = key.GetStringValue(name.c_str());
            text.MakeUpper();
            names[i - 1] = AnsiToWide(text.str());
        }
    }
    key.Close();
}
