// The works level (WORKS) through the real start-up and scripted input files: the rider walks
// under the on-foot camera, whose view the look keys turn; it steps onto the board, which rides
// through the trigger-box checker's boxes and the spline box, is knocked aside by the hammer's
// sweeping arm (a moving hazard whose hull follows its bones) and dies in the electric fence;
// and from the overview the camera cuts to, the belt's texture runs (its UV animation
// controller), the fence's wires flicker and the hammer sweeps, each frame laid half over the
// next (the motion blur). West of the start two robots stand on navigators of their own: the
// keeper heads for the board across its yard, the sentry holds its post.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct WorksPlace {
    float x = 0, z = 0, speed = 0;
    std::string cycle;  // the rider's: "running", "walking", "standing" or "still"
};

// The places the level's script reported for the rider ("rider") or the board ("board").
std::vector<WorksPlace> WorksPlaces(const std::string &out, const std::string &who)
{
    std::vector<WorksPlace> places;
    std::istringstream lines(out);
    const std::string prefix = "WORKS: the " + who + " at (";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        WorksPlace p;
        char cycle[16] = {};
        if (std::sscanf(line.c_str() + prefix.size(), "%f, %f), speed %f", &p.x, &p.z, &p.speed) >= 2) {
            if (std::sscanf(line.c_str() + prefix.size(), "%*f, %*f), %15[a-z]", cycle) == 1 &&
                std::string(cycle) != "speed")
                p.cycle = cycle;
            places.push_back(p);
        }
    }
    return places;
}

// Plays the input lines on the level and quits at the tick given.
testing_support::CommandResult PlayWorks(const ScratchDir &dir, const std::string &input, int quitTick)
{
    const auto file = dir / "works.txt";
    std::ofstream(file) << input << quitTick << " quit\n";
    return app_test::RunGameHeadless(dir, app_test::DemoData(),
                                     "--frames 100000 --level WORKS --input " + file.string());
}

TEST(WorksRun, TheRiderWalksUnderTheOnFootCameraAndTheLookKeysTurnItsWay)
{
    ScratchDir dir;
    // Up walks the rider away from the camera (east, towards the board); A held for 15 ticks
    // turns the view a quarter round (six degrees a tick), and Up then walks the rider south.
    const auto r = PlayWorks(dir,
                             "250 key UP down\n285 key UP up\n300 key A down\n315 key A up\n330 key UP down\n"
                             "420 key UP up\n",
                             460);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("WORKS: the player walks the rider, the on-foot camera follows it"), std::string::npos)
        << r.output;
    // The level's debug renderer took the script's four marks without an error.
    EXPECT_NE(r.output.find("WORKS: the debug renderer marks the run"), std::string::npos) << r.output;
    const std::vector<WorksPlace> rider = WorksPlaces(r.output, "rider");
    ASSERT_GE(rider.size(), 10u) << r.output;
    EXPECT_FLOAT_EQ(rider.front().x, -4.0f);
    EXPECT_FLOAT_EQ(rider.front().z, -16.0f);
    // The rider's figure stands before the walk and plays its walk cycle as the player walks it.
    EXPECT_EQ(rider.front().cycle, "standing") << r.output;
    size_t walking = 0;
    for (size_t i = 1; i < rider.size(); ++i)
        if (rider[i].x != rider[i - 1].x || rider[i].z != rider[i - 1].z)
            walking += rider[i].cycle == "walking" || rider[i].cycle == "running" ? 1 : 0;
    EXPECT_GE(walking, 5u) << r.output;
    EXPECT_EQ(rider.back().cycle, "standing") << r.output;
    // The first walk: east along the run, the rider still short of the board.
    size_t turned = 0;
    float stoppedAt = -4.0f;
    for (size_t i = 0; i < rider.size() && turned == 0; ++i) {
        if (rider[i].z < -16.05f)
            turned = i;
        else
            stoppedAt = rider[i].x;
    }
    EXPECT_GT(stoppedAt, -3.0f) << r.output;
    ASSERT_GT(turned, 0u) << r.output;
    // The second: south, across the run, where the x it stopped at stays.
    EXPECT_LT(rider.back().z, -18.5f) << r.output;
    EXPECT_NEAR(rider.back().x, stoppedAt, 0.3f) << r.output;
    EXPECT_EQ(r.output.find("WORKS: the rider steps onto the board"), std::string::npos) << r.output;

    // West of the start the keeper heads across its yard for the point nearest to the board,
    // which stands in the yard the whole walk: every report finds it nearer the board. The
    // sentry holds its post.
    const std::vector<WorksPlace> keeper = WorksPlaces(r.output, "keeper");
    ASSERT_GE(keeper.size(), 10u) << r.output;
    EXPECT_NEAR(keeper.front().x, -20.0f, 0.3f);
    EXPECT_NEAR(keeper.front().z, -2.0f, 0.3f);
    const auto toBoard = [](const WorksPlace &p) { return std::hypot(p.x - 0.0f, p.z + 16.0f); };
    for (size_t i = 2; i < keeper.size(); ++i)
        EXPECT_LT(toBoard(keeper[i]), toBoard(keeper[i - 1])) << "report " << i << "\n" << r.output;
    EXPECT_LT(toBoard(keeper.back()), toBoard(keeper.front()) - 4.0f) << r.output;
    const std::vector<WorksPlace> sentry = WorksPlaces(r.output, "sentry");
    ASSERT_GE(sentry.size(), 10u) << r.output;
    for (const WorksPlace &p : sentry) {
        EXPECT_NEAR(p.x, -16.0f, 0.3f) << r.output;
        EXPECT_NEAR(p.z, -12.0f, 0.3f) << r.output;
    }
}

TEST(WorksRun, TheRiderStepsOntoTheBoardWhichSwingsRoundIntoTheElectricFence)
{
    ScratchDir dir;
    // The rider walks onto the board; a push of just over a second with the right arrow held
    // for its first quarter second swings the board through the checker's first box and round
    // north into the fence.
    const auto r = PlayWorks(dir,
                             "250 key UP down\n320 key UP up\n400 key UP down\n400 key RIGHT down\n"
                             "413 key RIGHT up\n460 key UP up\n",
                             800);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    app_test::ExpectLinesInOrder(r.output, {
                                               "WORKS: the player walks the rider, the on-foot camera follows it",
                                               "WORKS: the rider steps onto the board, the camera follows the board",
                                               "CCollisionTriggerMatricesChecker Ramp: the board is in Ramp_Box1",
                                               "CCollisionTriggerMatricesChecker Ramp: the board is out of the boxes",
                                               // Electrocuted.
                                               "WORKS: the player died, cause 4",
                                               "WORKS: the board is back at (0.0, -16.0)",
                                           });
}

TEST(WorksRun, TheBoardRidesThroughTheCheckersBoxesAndTheSplineBoxAndTheHammerKnocksItAside)
{
    ScratchDir dir;
    // Up held from the walk on for four seconds: the rider steps onto the board, which rides
    // straight east, gathering speed.
    const auto r = PlayWorks(dir, "250 key UP down\n450 key UP up\n", 700);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    app_test::ExpectLinesInOrder(r.output, {
                                               "WORKS: the rider steps onto the board",
                                               "CCollisionTriggerMatricesChecker Ramp: the board is in Ramp_Box1",
                                               "CCollisionTriggerMatricesChecker Ramp: the board is in Ramp_Box2",
                                               "CCollisionTriggerMatricesChecker Ramp: the board is out of the boxes",
                                               "CSplineBox TrackGate: the main track goes on from spline 0, point 2",
                                           });
    EXPECT_EQ(r.output.find("WORKS: the player died"), std::string::npos) << r.output;
    // Straight along the run until the hammer's arm sweeps across it; then knocked off it and
    // slowed, though nothing else stands there.
    const std::vector<WorksPlace> board = WorksPlaces(r.output, "board");
    ASSERT_GE(board.size(), 5u) << r.output;
    float fastest = 0.0f, slowestPast = 100.0f, furthestOff = 0.0f;
    for (const WorksPlace &p : board) {
        if (p.x < 17.0f) {
            EXPECT_NEAR(p.z, -16.0f, 0.1f) << r.output;
            fastest = std::max(fastest, p.speed);
        } else {
            slowestPast = std::min(slowestPast, p.speed);
            furthestOff = std::max(furthestOff, std::abs(p.z + 16.0f));
        }
    }
    EXPECT_GT(fastest, 10.0f) << r.output;
    EXPECT_LT(slowestPast, fastest / 3.0f) << r.output;
    EXPECT_GT(furthestOff, 1.0f) << r.output;
}

// A frame of the run, by the tick it was kept at.
struct WorksFrames {
    ScratchDir dir;
    gfx::Image Frame(int tick) const
    {
        gfx::Image image;
        EXPECT_TRUE(gfx::ReadPng((dir / ("frame" + std::to_string(tick) + ".png")).string(), &image)) << tick;
        return image;
    }
    std::string Shot(int tick) const
    {
        return std::to_string(tick) + " shot " + (dir / ("frame" + std::to_string(tick) + ".png")).string() + "\n";
    }
};

int WorksChannelDifference(uint32_t a, uint32_t b, int shift)
{
    return std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
}

int WorksDifference(uint32_t a, uint32_t b)
{
    return WorksChannelDifference(a, b, 16) + WorksChannelDifference(a, b, 8) + WorksChannelDifference(a, b, 0);
}

// Pixels of the rectangle whose colour changed by more than a little between the frames.
int WorksChangedIn(const gfx::Image &a, const gfx::Image &b, uint32_t left, uint32_t top, uint32_t right,
                   uint32_t bottom)
{
    int count = 0;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x)
            count += WorksDifference(a.At(x, y), b.At(x, y)) > 30 ? 1 : 0;
    return count;
}

// Of the pixels where the frames before and long after a cut differ clearly, the share that the
// frame shows as weight x before + (1 - weight) x after, within a few levels a channel.
double WorksBlendedShare(const gfx::Image &frame, const gfx::Image &before, const gfx::Image &after, double weight)
{
    int clear = 0, blended = 0;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x) {
            const uint32_t o = before.At(x, y), n = after.At(x, y), f = frame.At(x, y);
            if (WorksDifference(o, n) <= 90)
                continue;
            ++clear;
            bool near = true;
            for (const int shift : {16, 8, 0}) {
                const double expected =
                    weight * double((o >> shift) & 0xFF) + (1 - weight) * double((n >> shift) & 0xFF);
                near = near && std::abs(double((f >> shift) & 0xFF) - expected) <= 20.0;
            }
            blended += near ? 1 : 0;
        }
    }
    return clear ? double(blended) / clear : 0.0;
}

// The fence's wires glowing in the overview: bright blue over the grass.
int WorksGlowIn(const gfx::Image &image)
{
    int count = 0;
    for (uint32_t y = 185; y < 235; ++y) {
        for (uint32_t x = 340; x < 420; ++x) {
            const uint32_t p = image.At(x, y);
            const int red = int((p >> 16) & 0xFF), blue = int(p & 0xFF);
            count += blue > 140 && blue > red + 50 ? 1 : 0;
        }
    }
    return count;
}

TEST(WorksRun, TheOverviewShowsTheBeltRunningTheFenceFlickeringAndTheHammerSweepingThroughTheMotionBlur)
{
    WorksFrames frames;
    // The rider stands; Return pressed at tick 150 cuts to the overview on the next tick, when the
    // level's script, which runs before the input is read, sees it. Frames just before and after
    // the cut, and every fourth tick once the overview has settled.
    std::string input = frames.Shot(150) + "150 key RETURN down\n";
    for (int tick = 151; tick <= 153; ++tick)
        input += frames.Shot(tick);
    input += "153 key RETURN up\n";
    for (int tick = 200; tick <= 320; tick += 4)
        input += frames.Shot(tick);
    const auto r = PlayWorks(frames.dir, input, 330);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("WORKS: the camera looks over the works"), std::string::npos) << r.output;

    // The cut: the new view comes in under half of the last frame, and the frame after under a
    // quarter of it (the blur's alpha 128: a weight of 128/255 a frame).
    const gfx::Image before = frames.Frame(150), after = frames.Frame(320);
    const double weight = 128.0 / 255.0;
    EXPECT_GT(WorksBlendedShare(frames.Frame(151), before, after, weight), 0.85);
    EXPECT_GT(WorksBlendedShare(frames.Frame(152), before, after, weight * weight), 0.85);
    // Without the blur the first frame would show the new view alone: most of it does not.
    EXPECT_LT(WorksBlendedShare(frames.Frame(151), before, after, 0.0), 0.4);

    // The belt's top runs while the grass beside it stands still.
    const gfx::Image at260 = frames.Frame(260), at264 = frames.Frame(264);
    EXPECT_GT(WorksChangedIn(at260, at264, 270, 298, 460, 322), 300);
    EXPECT_EQ(WorksChangedIn(at260, at264, 480, 380, 640, 480), 0);
    // The hammer's arm has swept on in under a second.
    EXPECT_GT(WorksChangedIn(at260, frames.Frame(300), 0, 230, 260, 400), 800);
    // The fence's wires go dark and light up again.
    int dark = 0, lit = 0;
    for (int tick = 200; tick <= 320; tick += 4) {
        const int glow = WorksGlowIn(frames.Frame(tick));
        dark += glow == 0 ? 1 : 0;
        lit += glow > 100 ? 1 : 0;
    }
    EXPECT_GE(dark, 3);
    EXPECT_GE(lit, 3);
}

// Eight seconds into the overview the script has the render manager draw nothing for a second:
// the picture holds while the belt and the hammer go on, and then shows them where they are.
TEST(WorksRun, TheOverviewsPictureHoldsWhileTheRenderManagerIsDisabled)
{
    WorksFrames frames;
    std::string input = "150 key RETURN down\n153 key RETURN up\n";
    for (int tick : {540, 548, 560, 590, 610, 620, 640})
        input += frames.Shot(tick);
    const auto r = PlayWorks(frames.dir, input, 650);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    app_test::ExpectLinesInOrder(r.output, {"WORKS: the camera looks over the works", "WORKS: the picture holds",
                                            "WORKS: the picture moves again"});
    // Before the hold and after it the belt's top moves from shot to shot; during it the whole
    // picture stands.
    EXPECT_GT(WorksChangedIn(frames.Frame(540), frames.Frame(548), 270, 298, 460, 322), 300);
    const gfx::Image held = frames.Frame(560);
    EXPECT_EQ(frames.Frame(590).pixels, held.pixels);
    EXPECT_GT(WorksChangedIn(frames.Frame(620), frames.Frame(640), 270, 298, 460, 322), 300);
    EXPECT_GT(WorksChangedIn(held, frames.Frame(610), 0, 0, 640, 480), 300);
}

}  // namespace

namespace {

// The average of the red, green and blue bytes over the picture.
double WorksBrightness(const gfx::Image &image)
{
    double sum = 0;
    for (uint32_t p : image.pixels)
        sum += double((p >> 16) & 0xFF) + double((p >> 8) & 0xFF) + double(p & 0xFF);
    return image.pixels.empty() ? -1.0 : sum / (3.0 * double(image.pixels.size()));
}

// The works start covered by the level's fader, which the game flow fades in over half a second
// (25 ticks) as the level is entered: black first, half-way after a quarter of a second, clear
// after the half.
TEST(WorksRun, TheWorksFadeInFromBlackThroughTheLevelsFader)
{
    WorksFrames frames;
    const auto r = PlayWorks(frames.dir, frames.Shot(1) + frames.Shot(13) + frames.Shot(60), 61);
    ASSERT_EQ(r.status, 0) << r.output;
    const double covered = WorksBrightness(frames.Frame(1)), halfway = WorksBrightness(frames.Frame(13)),
                 clear = WorksBrightness(frames.Frame(60));
    EXPECT_GT(clear, 40.0);
    EXPECT_LT(covered, clear * 0.15);
    EXPECT_GT(halfway, clear * 0.25);
    EXPECT_LT(halfway, clear * 0.8);
}

}  // namespace
