// The fixed action map: which input code drives each of the 44 actions, and which two codes
// push each of the 6 axes down and up; twelve entries come from the player's bindings, read
// from the registry with their display names.
//
// An input code is 0 (unbound), a keyboard scan code (0..255 in the low 16 bits), or, with bit
// 16 set, a game-pad button index in the low 16 bits.
#pragma once

#include "platform/input_manager_base.h"

#include <cstdint>
#include <string>

constexpr uint32_t kInputPadBit = 0x10000;
constexpr int kBindingCount = 12;

class CInputMap {
public:
    CInputMap() = default;
    virtual ~CInputMap() = default;

    // Every action and axis key from the twelve binding codes (index 0 is binding 1).
    void Fill(const int32_t bindings[kBindingCount]);

    int32_t GetActionCode(int32_t action) const;
    // The negative (0) or positive (1) key of an axis.
    int32_t GetAxisKey(int32_t axis, int side) const;

    int32_t actionCodes[CInputManagerBase::kActionCount] = {};
    int32_t axisKeys[CInputManagerBase::kAxisCount][2] = {};
};

// The default code of each binding.
extern const int32_t kDefaultBindings[kBindingCount];

// The registry key the bindings live under, and their value names ("P1Input%i", "P1Input%iName").
constexpr const char *kBindingsKey = "Software\\QEL\\TovrandelBrontavax";

// Starts from the defaults and "UNKNOWN"; a binding whose "P1Input<i>" is a 32-bit value takes
// it, a name stored as a string is upper-cased in the code page and taken. Missing values, and
// values of another type, keep the defaults.
void LoadBindings(int32_t codes[kBindingCount], std::u16string names[kBindingCount]);
