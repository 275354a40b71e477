// The save file through the game's real start-up: the demo's game script loads its progress
// when the first level is entered and saves it back, so a save written by one run is read by
// the next. The save folder is a scratch folder's, through XDG_DATA_HOME.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class SaveRun : public app_test::SaveRunTest {
protected:
    // A short run: the level is left after 20 frames.
    testing_support::CommandResult ShortRun() { return RunGame("--frames 100000 --frames-in-level 20"); }
};

TEST_F(SaveRun, ASaveWrittenByOneRunIsReadByTheNext)
{
    const auto first = ShortRun();
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output.find("script error"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("GameScript: there is no save of this version to load"), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("GameScript: saved: levels entered 1\n"), std::string::npos) << first.output;
    const std::string file = SaveFile();
    ASSERT_EQ(file.size(), 12328u);
    EXPECT_EQ(file.substr(0, 17), std::string("levels entered 1\0", 17));

    const auto second = ShortRun();
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("GameScript: the save says 1 levels were entered before"), std::string::npos)
        << second.output;
    EXPECT_NE(second.output.find("GameScript: saved: levels entered 2\n"), std::string::npos) << second.output;
    EXPECT_EQ(SaveFile().substr(0, 17), std::string("levels entered 2\0", 17));
}

TEST_F(SaveRun, ASaveThatCannotBeWrittenIsReportedAndTheGameGoesOn)
{
    // A folder where the save file should be: nothing can replace it.
    std::filesystem::create_directories(SavePath());
    const auto r = ShortRun();
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("GameScript: the save was not written"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: "), std::string::npos) << r.output;
}

}  // namespace
