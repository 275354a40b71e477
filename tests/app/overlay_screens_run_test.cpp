// The demo level's full-text screens as a player sees them, through the real start-up and a
// scripted input file on the headless 640 x 480 screen (the 15-pixel font): the briefing that
// opens the level, gone at the player's first action, which the level still takes; and, once
// the lap is done, the high-score table, in which the player types three initials. The
// screenshots are checked against the screens' layout at that size.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/app/screen_ink.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using app_test::FindInk;
using app_test::Ink;
using app_test::InkExtent;
using testing_support::ScratchDir;

class OverlayScreensRun : public ::testing::Test {
protected:
    gfx::Image Run(const std::string &name, const std::string &script, std::string *output)
    {
        return app_test::PlayInputForScreenshot(dir, name, script, output);
    }
    ScratchDir dir;
};

TEST_F(OverlayScreensRun, TheLevelOpensWithTheBriefingLaidOutOnItsBox)
{
    std::string out;
    const gfx::Image shot = Run("briefing", "60 quit\n", &out);
    EXPECT_NE(out.find("DEMO: the briefing shows"), std::string::npos) << out;
    EXPECT_EQ(out.find("DEMO: the briefing ends"), std::string::npos) << out;

    // The title "The demo field" and the hint where every briefing has them; the title, a long
    // one, well filled.
    app_test::ExpectBriefingLayout(shot, "the demo level's briefing");
    EXPECT_GT(FindInk(shot, Ink::White, 100, 80, 560, 130).count, 200);
    // The body, wrapped into three lines of the 380-pixel column from x 145, y 225.
    const InkExtent body = FindInk(shot, Ink::White, 100, 200, 560, 300);
    ASSERT_GT(body.count, 60);
    EXPECT_NEAR(body.left, 145, 4);
    EXPECT_LE(body.right, 145 + 380);
    EXPECT_NEAR(body.top, 225, 6);
    EXPECT_GT(body.bottom - body.top, 40);
    // The goal's time limit "10:00" at y 350 (the hint's y less 15), right of the middle.
    const InkExtent goal = FindInk(shot, Ink::White, 300, 340, 460, 385);
    ASSERT_GT(goal.count, 40);
    EXPECT_NEAR(goal.top, 350, 9);  // the font's cell holds room above the digits
    EXPECT_NEAR(goal.left, 320 - 20, 24);
    // Nothing white stands on the box's lower half outside those texts.
    EXPECT_EQ(FindInk(shot, Ink::White, 110, 300, 540, 340).count, 0);
}

// The Return that ends the briefing only ends it: held on a few ticks into the level, it is no
// press of the level's (whose OK shakes the view); the next Return is.
TEST_F(OverlayScreensRun, ThePlayersFirstActionOnlyEndsTheBriefingAndTheNextReachesTheLevel)
{
    std::string out;
    const gfx::Image shot =
        Run("dismissed", "30 key RETURN down\n34 key RETURN up\n40 key RETURN down\n41 key RETURN up\n60 quit\n", &out);
    const size_t ends = out.find("DEMO: the briefing ends");
    ASSERT_NE(ends, std::string::npos) << out;
    const size_t fired = out.find("DEMO: the OK action fired", ends);
    ASSERT_NE(fired, std::string::npos) << out;
    EXPECT_EQ(out.find("DEMO: the OK action fired", fired + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("DEMO: the OK action fired"), fired) << out;
    // The title is gone from the picture.
    EXPECT_LT(FindInk(shot, Ink::White, 100, 80, 560, 130).count, 50);
}

TEST_F(OverlayScreensRun, WithoutAnActionTheBriefingEndsAfterThreeSeconds)
{
    // The run's shot at tick 140 comes before the briefing ends, by tick 160.
    std::string out;
    const auto standing = dir / "standing.png";
    Run("timed", "140 shot " + standing.string() + "\n160 quit\n", &out);
    app_test::ExpectLinesInOrder(out, {"DEMO: the briefing shows\n", "brontavax: the frame is in " + standing.string(),
                                       "DEMO: the briefing ends\n"});
}

TEST_F(OverlayScreensRun, AfterTheLapTheHighScoresTakeThePlayersInitials)
{
    std::string out;
    // The lap of the level's goal run (as the goal's own run rides it), then three initials
    // typed once the table shows, after the lap's cut-scene and statistics screen.
    const gfx::Image shot = Run("highscores",
                                "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n"
                                "430 key UP down\n520 key UP up\n"
                                "1900 key Q down\n1901 key Q up\n1910 key E down\n1911 key E up\n"
                                "1920 key L down\n1921 key L up\n1990 quit\n",
                                &out);
    const size_t complete = out.find("DEMO: the goal is complete: lap 1 of 1, won with ");
    ASSERT_NE(complete, std::string::npos) << out;
    int score = -1;
    const size_t shows = out.find("DEMO: the high scores show, the score ", complete);
    ASSERT_NE(shows, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + shows, "DEMO: the high scores show, the score %d takes row 0", &score), 1)
        << out.substr(shows, 80);
    EXPECT_GT(score, 0);
    EXPECT_NE(out.find("DEMO: the high score " + std::to_string(score) + " goes to QEL", shows), std::string::npos)
        << out;
    EXPECT_EQ(out.find("DEMO: the high scores close"), std::string::npos) << out;

    // The title "New high score!" centred in the band, from y 80 (240 - 160).
    // (The box's top strip ends at y 80.)
    const InkExtent title = FindInk(shot, Ink::White, 100, 80, 560, 118);
    ASSERT_GT(title.count, 200);
    EXPECT_NEAR(title.top, 80, 9);
    EXPECT_NEAR((title.left + title.right) / 2, 330, 8);
    // The new row, first, in the highlight colour: its initials from x 225 (320 - 95), y 150,
    // its score ending at x 425 (225 + 200).
    const InkExtent row = FindInk(shot, Ink::Orange, 200, 145, 460, 168);
    ASSERT_GT(row.count, 8);
    EXPECT_NEAR(row.left, 225, 3);
    EXPECT_NEAR(row.right, 425, 3);
    EXPECT_NEAR(row.top, 150, 5);
    // The other four rows below it, 20 pixels apart, dimmed: nothing bright among them.
    EXPECT_EQ(FindInk(shot, Ink::Orange, 200, 170, 460, 250).count, 0);
    // The hint "Enter your initials" in yellow ends at x 570 (320 + 250), y 370. It is looked
    // for on the box only (its right edge stands at x 607): the level shows round the box, and a
    // yellow gate may stand there.
    const InkExtent hint = FindInk(shot, Ink::Yellow, 400, 362, 600, 392);
    ASSERT_GT(hint.count, 20);
    EXPECT_NEAR(hint.right, 570, 4);
    EXPECT_NEAR(hint.top, 370, 5);
}

// A person's presses, timed in milliseconds of game time: a 10 ms tap over before the tick that
// reads it, a 120 ms press and a 200 ms hold each type their letter once (the demo's key delay
// is 0.5 s), and the letter a sensor-state key typed in play (E, before the table) is none of
// them.
TEST_F(OverlayScreensRun, InitialsTypedWithShortAndLongPressesAreStoredAsTyped)
{
    std::string out;
    Run("typed",
        "250 key UP down\n330 key UP up\n400 key RIGHT down\n427 key RIGHT up\n430 key UP down\n520 key UP up\n"
        "600 key E down\n601 key E up\n"
        "38010ms key B down\n38020ms key B up\n38500ms key R down\n38620ms key R up\n"
        "39000ms key X down\n39200ms key X up\n2000 quit\n",
        &out);
    const size_t shows = out.find("DEMO: the high scores show, the score ");
    ASSERT_NE(shows, std::string::npos) << out;
    int score = -1;
    ASSERT_EQ(std::sscanf(out.c_str() + shows, "DEMO: the high scores show, the score %d takes row 0", &score), 1)
        << out.substr(shows, 80);
    EXPECT_NE(out.find("DEMO: the high score " + std::to_string(score) + " goes to BRX", shows), std::string::npos)
        << out;
}

}  // namespace
