// Keyboard scan codes: the numbers stored bindings carry (0..255, the PC keyboard's set 1 with
// 0x80 added for the extended keys), their names, and how SDL's keys and the Windows virtual
// keys land on them.
#pragma once

#include <cstdint>
#include <string>

enum InputKey : uint8_t {
    INPUT_KEY_ESCAPE = 0x01,
    INPUT_KEY_1 = 0x02,
    INPUT_KEY_0 = 0x0B,
    INPUT_KEY_BACK = 0x0E,
    INPUT_KEY_TAB = 0x0F,
    INPUT_KEY_Q = 0x10,
    INPUT_KEY_W = 0x11,
    INPUT_KEY_E = 0x12,
    INPUT_KEY_RETURN = 0x1C,
    INPUT_KEY_LCONTROL = 0x1D,
    INPUT_KEY_A = 0x1E,
    INPUT_KEY_S = 0x1F,
    INPUT_KEY_D = 0x20,
    INPUT_KEY_LSHIFT = 0x2A,
    INPUT_KEY_Z = 0x2C,
    INPUT_KEY_C = 0x2E,
    INPUT_KEY_RSHIFT = 0x36,
    INPUT_KEY_LMENU = 0x38,
    INPUT_KEY_SPACE = 0x39,
    INPUT_KEY_F1 = 0x3B,
    INPUT_KEY_RCONTROL = 0x9D,
    INPUT_KEY_RMENU = 0xB8,
    INPUT_KEY_UP = 0xC8,
    INPUT_KEY_LEFT = 0xCB,
    INPUT_KEY_RIGHT = 0xCD,
    INPUT_KEY_DOWN = 0xD0,
};

// The key's name ("UP", "LCONTROL", "A"); null for a code without a key.
const char *InputKeyName(uint8_t key);
// A name (any letter case) or a number (decimal or 0x hex, 1..255) as a scan code.
bool InputKeyFromName(const std::string &name, uint8_t &key);
// The scan code of an SDL scan code; 0 when the key has none.
uint8_t InputKeyFromSdlScancode(int sdlScancode);
// The scan code of a Windows virtual key (letters, digits, the editing and cursor keys, the
// function keys, shift, control and alt); 0 when there is none. Shift, control and alt name
// the left key.
uint8_t InputKeyFromVirtualKey(uint32_t virtualKey);
// The keyboard layout's answer to "which virtual key types this character": its Windows virtual
// key, on the US layout the desktop build assumes (letters in either case, digits, the blank);
// -1 for a character no key of the layout types.
int16_t InputVirtualKeyOfCharacter(uint8_t character);
