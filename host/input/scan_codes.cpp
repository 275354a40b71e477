/*
 * Translates keys between PC scan codes, their names, SDL scan codes and Windows virtual keys. One
 * table carries code, name and SDL value, and the lookups search it from top to bottom. Virtual
 * keys have a mapping of their own, which borrows the table for letters and digits. Nothing here
 * keeps state between calls, and 0 stands for no key wherever a scan code is returned.
 */
#include "host/input/scan_codes.h"

#include <SDL_scancode.h>

#include <cerrno>
#include <cstdlib>
#include <strings.h>

namespace {

// Codes, names and SDL values each occur once in the table, so the first match is the only one.
// Some keys lie 0x80 above their twin: RETURN is 0x1C and NUMPADENTER 0x9C.
struct KeyEntry {
    uint8_t key;
    const char *name;
    int sdl;  // SDL_Scancode, SDL_SCANCODE_UNKNOWN for none
};

// Every key a PC keyboard reports, with its SDL counterpart.
const KeyEntry kKeys[] = {
    {0x01, "ESCAPE", SDL_SCANCODE_ESCAPE},
    {0x02, "1", SDL_SCANCODE_1},
    {0x03, "2", SDL_SCANCODE_2},
    {0x04, "3", SDL_SCANCODE_3},
    {0x05, "4", SDL_SCANCODE_4},
    {0x06, "5", SDL_SCANCODE_5},
    {0x07, "6", SDL_SCANCODE_6},
    {0x08, "7", SDL_SCANCODE_7},
    {0x09, "8", SDL_SCANCODE_8},
    {0x0A, "9", SDL_SCANCODE_9},
    {0x0B, "0", SDL_SCANCODE_0},
    {0x0C, "MINUS", SDL_SCANCODE_MINUS},
    {0x0D, "EQUALS", SDL_SCANCODE_EQUALS},
    {0x0E, "BACK", SDL_SCANCODE_BACKSPACE},
    {0x0F, "TAB", SDL_SCANCODE_TAB},
    {0x10, "Q", SDL_SCANCODE_Q},
    {0x11, "W", SDL_SCANCODE_W},
    {0x12, "E", SDL_SCANCODE_E},
    {0x13, "R", SDL_SCANCODE_R},
    {0x14, "T", SDL_SCANCODE_T},
    {0x15, "Y", SDL_SCANCODE_Y},
    {0x16, "U", SDL_SCANCODE_U},
    {0x17, "I", SDL_SCANCODE_I},
    {0x18, "O", SDL_SCANCODE_O},
    {0x19, "P", SDL_SCANCODE_P},
    {0x1A, "LBRACKET", SDL_SCANCODE_LEFTBRACKET},
    {0x1B, "RBRACKET", SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, "RETURN", SDL_SCANCODE_RETURN},
    {0x1D, "LCONTROL", SDL_SCANCODE_LCTRL},
    {0x1E, "A", SDL_SCANCODE_A},
    {0x1F, "S", SDL_SCANCODE_S},
    {0x20, "D", SDL_SCANCODE_D},
    {0x21, "F", SDL_SCANCODE_F},
    {0x22, "G", SDL_SCANCODE_G},
    {0x23, "H", SDL_SCANCODE_H},
    {0x24, "J", SDL_SCANCODE_J},
    {0x25, "K", SDL_SCANCODE_K},
    {0x26, "L", SDL_SCANCODE_L},
    {0x27, "SEMICOLON", SDL_SCANCODE_SEMICOLON},
    {0x28, "APOSTROPHE", SDL_SCANCODE_APOSTROPHE},
    {0x29, "GRAVE", SDL_SCANCODE_GRAVE},
    {0x2A, "LSHIFT", SDL_SCANCODE_LSHIFT},
    {0x2B, "BACKSLASH", SDL_SCANCODE_BACKSLASH},
    {0x2C, "Z", SDL_SCANCODE_Z},
    {0x2D, "X", SDL_SCANCODE_X},
    {0x2E, "C", SDL_SCANCODE_C},
    {0x2F, "V", SDL_SCANCODE_V},
    {0x30, "B", SDL_SCANCODE_B},
    {0x31, "N", SDL_SCANCODE_N},
    {0x32, "M", SDL_SCANCODE_M},
    {0x33, "COMMA", SDL_SCANCODE_COMMA},
    {0x34, "PERIOD", SDL_SCANCODE_PERIOD},
    {0x35, "SLASH", SDL_SCANCODE_SLASH},
    {0x36, "RSHIFT", SDL_SCANCODE_RSHIFT},
    {0x37, "MULTIPLY", SDL_SCANCODE_KP_MULTIPLY},
    {0x38, "LMENU", SDL_SCANCODE_LALT},
    {0x39, "SPACE", SDL_SCANCODE_SPACE},
    {0x3A, "CAPITAL", SDL_SCANCODE_CAPSLOCK},
    {0x3B, "F1", SDL_SCANCODE_F1},
    {0x3C, "F2", SDL_SCANCODE_F2},
    {0x3D, "F3", SDL_SCANCODE_F3},
    {0x3E, "F4", SDL_SCANCODE_F4},
    {0x3F, "F5", SDL_SCANCODE_F5},
    {0x40, "F6", SDL_SCANCODE_F6},
    {0x41, "F7", SDL_SCANCODE_F7},
    {0x42, "F8", SDL_SCANCODE_F8},
    {0x43, "F9", SDL_SCANCODE_F9},
    {0x44, "F10", SDL_SCANCODE_F10},
    {0x45, "NUMLOCK", SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, "SCROLL", SDL_SCANCODE_SCROLLLOCK},
    {0x47, "NUMPAD7", SDL_SCANCODE_KP_7},
    {0x48, "NUMPAD8", SDL_SCANCODE_KP_8},
    {0x49, "NUMPAD9", SDL_SCANCODE_KP_9},
    {0x4A, "SUBTRACT", SDL_SCANCODE_KP_MINUS},
    {0x4B, "NUMPAD4", SDL_SCANCODE_KP_4},
    {0x4C, "NUMPAD5", SDL_SCANCODE_KP_5},
    {0x4D, "NUMPAD6", SDL_SCANCODE_KP_6},
    {0x4E, "ADD", SDL_SCANCODE_KP_PLUS},
    {0x4F, "NUMPAD1", SDL_SCANCODE_KP_1},
    {0x50, "NUMPAD2", SDL_SCANCODE_KP_2},
    {0x51, "NUMPAD3", SDL_SCANCODE_KP_3},
    {0x52, "NUMPAD0", SDL_SCANCODE_KP_0},
    {0x53, "DECIMAL", SDL_SCANCODE_KP_PERIOD},
    {0x56, "OEM_102", SDL_SCANCODE_NONUSBACKSLASH},
    {0x57, "F11", SDL_SCANCODE_F11},
    {0x58, "F12", SDL_SCANCODE_F12},
    {0x9C, "NUMPADENTER", SDL_SCANCODE_KP_ENTER},
    {0x9D, "RCONTROL", SDL_SCANCODE_RCTRL},
    {0xB5, "DIVIDE", SDL_SCANCODE_KP_DIVIDE},
    {0xB7, "SYSRQ", SDL_SCANCODE_PRINTSCREEN},
    {0xB8, "RMENU", SDL_SCANCODE_RALT},
    {0xC5, "PAUSE", SDL_SCANCODE_PAUSE},
    {0xC7, "HOME", SDL_SCANCODE_HOME},
    {0xC8, "UP", SDL_SCANCODE_UP},
    {0xC9, "PRIOR", SDL_SCANCODE_PAGEUP},
    {0xCB, "LEFT", SDL_SCANCODE_LEFT},
    {0xCD, "RIGHT", SDL_SCANCODE_RIGHT},
    {0xCF, "END", SDL_SCANCODE_END},
    {0xD0, "DOWN", SDL_SCANCODE_DOWN},
    {0xD1, "NEXT", SDL_SCANCODE_PAGEDOWN},
    {0xD2, "INSERT", SDL_SCANCODE_INSERT},
    {0xD3, "DELETE", SDL_SCANCODE_DELETE},
    {0xDB, "LWIN", SDL_SCANCODE_LGUI},
    {0xDC, "RWIN", SDL_SCANCODE_RGUI},
    {0xDD, "APPS", SDL_SCANCODE_APPLICATION},
};

// Gives null for a code in one of the table's gaps, such as 0x54.
const KeyEntry *FindKey(uint8_t key)
{
    for (const KeyEntry &entry : kKeys)
        if (entry.key == key)
            return &entry;
    return nullptr;
}

// Ignores case and matches whole names, so f1 finds F1 but not F11. 0 can mean not found because
// the lowest code in the table is 0x01.
uint8_t KeyByName(const char *name)
{
    for (const KeyEntry &entry : kKeys)
        if (strcasecmp(entry.name, name) == 0)
            return entry.key;
    return 0;
}

}  // namespace

const char *InputKeyName(uint8_t key)
{
    const KeyEntry *const entry = FindKey(key);
    return entry ? entry->name : nullptr;
}

// Tries names before numbers and leaves key alone on failure. Unlike a script's ParseKey, which
// refuses a single digit, this takes 1 as the 1 key, 0x02.
bool InputKeyFromName(const std::string &name, uint8_t &key)
{
    if (name.empty())
        return false;
    if (const uint8_t named = KeyByName(name.c_str())) {
        key = named;
        return true;
    }
    // A number: the digit keys' names are taken first, so "1" is the key 1, not the code 1.
    errno = 0;
    char *end = nullptr;
    // Base 0 lets the prefix choose: 0x1C is 28, 12 is 12, and 010 is octal and gives 8.
    const unsigned long value = std::strtoul(name.c_str(), &end, 0);
    // strtoul accepts a minus sign and wraps the value, so a leading sign is refused by hand. A
    // word that is no number leaves end at its start, and 0 is out of range because it means no
    // key.
    if (*end != '\0' || errno == ERANGE || name[0] == '-' || name[0] == '+' || value < 1 || value > 255)
        return false;
    key = uint8_t(value);
    return true;
}

uint8_t InputKeyFromSdlScancode(int sdlScancode)
{
    // A table entry may hold SDL_SCANCODE_UNKNOWN for no counterpart, and the search would match
    // it, so the unknown code is turned away first.
    if (sdlScancode == SDL_SCANCODE_UNKNOWN)
        return 0;
    for (const KeyEntry &entry : kKeys)
        if (entry.sdl == sdlScancode)
            return entry.key;
    return 0;
}

uint8_t InputKeyFromVirtualKey(uint32_t vk)
{
    // Letter virtual keys equal the capital letters, but scan codes follow the keyboard's rows (A
    // is 0x1E, B is 0x30), so the table is searched by name. Small letters must be raised first:
    // 'a' is 0x61, which is the number pad's 1 here.
    if (vk >= 'A' && vk <= 'Z') {
        const char name[2] = {char(vk), '\0'};
        return KeyByName(name);
    }
    if (vk >= '0' && vk <= '9') {
        const char name[2] = {char(vk), '\0'};
        return KeyByName(name);
    }
    // Both runs rise by one, so 0x74 gives 0x3B + 4 = 0x3F, F5. F11 and F12 lie apart at 0x57 and
    // 0x58 and are in the switch.
    if (vk >= 0x70 && vk <= 0x79)  // F1..F10
        return uint8_t(0x3B + (vk - 0x70));
    if (vk >= 0x60 && vk <= 0x69) {  // the number pad's digits
        // Indexed by the digit. The codes go by the pad's rows, with 7 to 9 at 0x47 to 0x49, so no
        // single offset would do.
        static const uint8_t kPad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return kPad[vk - 0x60];
    }
    switch (vk) {
    case 0x08:
        return 0x0E;  // back
    case 0x09:
        return 0x0F;  // tab
    case 0x0D:
        return 0x1C;  // return
    // The codes for shift, control and alt without a side give the left key; the sided codes for
    // shift and control come further down.
    case 0x10:
        return 0x2A;  // shift
    case 0x11:
        return 0x1D;  // control
    case 0x12:
        return 0x38;  // alt
    case 0x1B:
        return 0x01;  // escape
    case 0x20:
        return 0x39;  // space
    case 0x21:
        return 0xC9;  // page up
    case 0x22:
        return 0xD1;  // page down
    case 0x23:
        return 0xCF;  // end
    case 0x24:
        return 0xC7;  // home
    case 0x25:
        return 0xCB;  // left
    case 0x26:
        return 0xC8;  // up
    case 0x27:
        return 0xCD;  // right
    case 0x28:
        return 0xD0;  // down
    case 0x2D:
        return 0xD2;  // insert
    case 0x2E:
        return 0xD3;  // delete
    case 0x7A:
        return 0x57;  // F11
    case 0x7B:
        return 0x58;  // F12
    case 0xA0:
        return 0x2A;  // left shift
    case 0xA1:
        return 0x36;  // right shift
    case 0xA2:
        return 0x1D;  // left control
    case 0xA3:
        return 0x9D;  // right control
    case 0xBD:
        return 0x0C;  // minus
    case 0xBB:
        return 0x0D;  // equals
    case 0xBC:
        return 0x33;  // comma
    case 0xBE:
        return 0x34;  // period
    default:
        return 0;
    }
}

// Both cases of a letter give one virtual key: 'q' is 113 - 97 + 65 = 81, 'Q'. Digits and the
// space are their own codes. -1 marks a character without one and cannot be mistaken for a result,
// since those are positive.
int16_t InputVirtualKeyOfCharacter(uint8_t character)
{
    if (character >= 'a' && character <= 'z')
        return int16_t(character - 'a' + 'A');
    if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') || character == ' ')
        return int16_t(character);
    return -1;
}
