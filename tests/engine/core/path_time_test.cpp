/*
 * Checks the test for absolute paths and the text form of the current date and time. The paths run
 * through a table that includes an empty string, with null tried separately. The date tests check
 * the fixed positions of the separators and the smallest buffer that is accepted.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/path_time.h"

namespace {

TEST(PathIsAbsolute, DriveLettersAndLeadingBackslashesOnly)
{
    const struct {
        const char *path;
        bool absolute;
    } cases[] = {
        {"c:\\textures\\a.png", true},
        {"Z:a.png", true},
        {"\\textures\\a.png", true},
        {"textures\\a.png", false},
        {"/textures/a.png", false},
        {"1:\\a.png", false},
        {"", false},
        {"c", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RwPathIsAbsolute(c.path) != 0, c.absolute) << c.path;
    }
    EXPECT_FALSE(RwPathIsAbsolute(nullptr));
}

TEST(CurrentDateTimeString, TwentyFourCharactersAndANewline)
{
    char buffer[32];
    ASSERT_EQ(RwCurrentDateTimeString(nullptr, buffer, sizeof buffer), buffer);
    ASSERT_EQ(std::strlen(buffer), 25u);
    EXPECT_EQ(buffer[3], ' ');
    EXPECT_EQ(buffer[7], ' ');
    EXPECT_EQ(buffer[13], ':');
    EXPECT_EQ(buffer[16], ':');
    EXPECT_EQ(buffer[24], '\n');
    // The text (25 characters) must stay below size - 1.
    char tight[27];
    // With size 26 the limit is 25, which 25 characters do not stay below; size 27 raises it to
    // 26.
    EXPECT_EQ(RwCurrentDateTimeString(nullptr, tight, 26), nullptr);
    EXPECT_EQ(RwCurrentDateTimeString(nullptr, tight, 27), tight);
}

}  // namespace
