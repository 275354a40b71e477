// The keyboard layout's keys for characters: which virtual key types a character on the layout
// the desktop build assumes, and the characters no key types.
#include "host/input/scan_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyboardLayout, LettersDigitsAndTheBlankHaveKeysAndNothingElseDoes)
{
    struct Case {
        uint8_t character;
        int16_t key;
    };
    const Case cases[] = {
        {'A', 'A'}, {'q', 'Q'}, {'Z', 'Z'}, {'0', '0'}, {'9', '9'}, {' ', 0x20},
        {'-', -1},  {0xC4, -1}, {0x8A, -1}, {0, -1},    {'@', -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InputVirtualKeyOfCharacter(c.character), c.key) << int(c.character);
    // Each key found is one the keyboard has a scan code for.
    for (uint8_t c : {uint8_t('Q'), uint8_t('7'), uint8_t(' ')})
        EXPECT_NE(InputKeyFromVirtualKey(uint32_t(InputVirtualKeyOfCharacter(c))), 0) << int(c);
}

}  // namespace
