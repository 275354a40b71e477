// The board camera as a player sees it, through the real start-up: on every frame of the demo
// lap (its unattended run, the cut-scene at its end and the ride after it, and steered rides past
// the gates) and of the boss fight, the view's eye lies outside every lap gate's posts and bar,
// the marker over the next gate, the pads' arches and the boss's body, each grown by the near
// clip distance (anything nearer is cut open by the near plane), the board lies in front of
// the eye within the view window, and nothing stands between the eye and the board: no wall or
// block of the world, and by the game's own reckoning (--trace-camera's "sight") nothing else
// either. --trace-camera reports the view frame by frame; the shapes are read from the demo
// content the data folder was built from.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct Vec {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};
Vec operator+(const Vec &a, const Vec &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(const Vec &a, const Vec &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec &a, const Vec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Box {
    Vec lo, hi;
};

// The boxes of a content file's `box` lines, their corners from the given column on (a clump's
// "box TEXTURE x y z x y z", a character's "box BONE TEXTURE x y z x y z").
std::vector<Box> ContentBoxes(const std::string &file, size_t firstCorner)
{
    std::ifstream in(testing_support::SourcePath("content/demo/" + file));
    std::vector<Box> boxes;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word && word[0] != '#';)
            w.push_back(word);
        if (w.size() < firstCorner + 6 || w[0] != "box")
            continue;
        float c[6];
        for (size_t i = 0; i < 6; ++i)
            c[i] = std::stof(w[firstCorner + i]);
        boxes.push_back({{c[0], c[1], c[2]}, {c[3], c[4], c[5]}});
    }
    return boxes;
}

// The position of a level's entity of that name; the entity must stand unturned and unscaled,
// as the shapes here are placed by position alone.
Vec EntityPosition(const std::string &level, const std::string &name)
{
    std::ifstream in(testing_support::SourcePath("content/demo/" + level));
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word && word[0] != '#';)
            w.push_back(word);
        if (w.empty())
            continue;
        if (w[0] == "entity") {
            inside = w.size() >= 4 && w[3] == name;
        } else if (inside && w[0] == "end") {
            break;
        } else if (inside) {
            EXPECT_TRUE(w[0] != "turn" && w[0] != "scale") << name << " is turned or scaled";
            if (w[0] == "position" && w.size() == 4)
                return {std::stof(w[1]), std::stof(w[2]), std::stof(w[3])};
        }
    }
    ADD_FAILURE() << "no position of " << name << " in " << level;
    return {};
}

std::string Text(const Vec &v)
{
    char text[64];
    std::snprintf(text, sizeof text, "(%.3f, %.3f, %.3f)", v.x, v.y, v.z);
    return text;
}

float BoxDistance(const Vec &p, const Box &b)
{
    const float dx = std::fmax(std::fmax(b.lo.x - p.x, 0.0f), p.x - b.hi.x);
    const float dy = std::fmax(std::fmax(b.lo.y - p.y, 0.0f), p.y - b.hi.y);
    const float dz = std::fmax(std::fmax(b.lo.z - p.z, 0.0f), p.z - b.hi.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whether the segment from a to b passes through the box (its inside, not a touch of a face).
bool SegmentCrossesBox(const Vec &a, const Vec &b, const Box &box)
{
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const float lo[3] = {box.lo.x, box.lo.y, box.lo.z}, hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    float enter = 0.0f, leave = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = to[i] - from[i];
        if (std::fabs(d) < 1e-6f) {
            if (from[i] <= lo[i] || from[i] >= hi[i])
                return false;
            continue;
        }
        const float t0 = (lo[i] - from[i]) / d, t1 = (hi[i] - from[i]) / d;
        enter = std::fmax(enter, std::fmin(t0, t1));
        leave = std::fmin(leave, std::fmax(t0, t1));
    }
    return enter < leave;
}

// One frame of --trace-camera.
struct ViewFrame {
    int frame = 0, tick = 0;
    Vec eye, right, up, at, board;
    float windowX = 0.0f, windowY = 0.0f, nearClip = 0.0f;
    std::string sight;  // "clear" or "blocked": the game's own answer for the line from the eye to the board
    std::map<std::string, Vec> objects;
    // The demo lap's marker that stands at the frame (the due gate's, as the level's script last
    // said: "DEMO: the yellow gates standing: gate N (LapGateK)" puts GateMarkerK up, "none" none).
    std::string marker;
};

std::vector<ViewFrame> ViewFrames(const std::string &output)
{
    std::vector<ViewFrame> frames;
    std::istringstream in(output);
    std::string marker;
    const std::string standing = "DEMO: the yellow gates standing: ";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(standing, 0) == 0) {
            const size_t gate = line.find("(LapGate");
            marker = gate == std::string::npos ? "" : "GateMarker" + line.substr(gate + 8, 1);
            continue;
        }
        if (line.rfind("camera ", 0) != 0)
            continue;
        std::istringstream w(line);
        ViewFrame f;
        f.marker = marker;
        std::string word, name;
        auto vec = [&w](Vec &v) { w >> v.x >> v.y >> v.z; };
        w >> word >> f.frame >> word >> f.tick >> word;
        vec(f.eye);
        w >> word;
        vec(f.right);
        w >> word;
        vec(f.up);
        w >> word;
        vec(f.at);
        w >> word >> f.windowX >> f.windowY >> word >> f.nearClip >> word;
        vec(f.board);
        while (w >> name) {
            if (name == "sight")
                w >> f.sight;
            else
                vec(f.objects[name]);
        }
        EXPECT_FALSE(w.bad()) << line;
        frames.push_back(f);
    }
    return frames;
}

// What the eye must keep out of: boxes standing still, and shapes that move with a traced object
// (turning about their upright axis: each box is widened to the circle it sweeps). What stands
// The walls and blocks of the level's world must also keep off the line from the eye to the
// board.
struct FieldShapes {
    std::map<std::string, std::vector<Box>> still;
    std::map<std::string, std::vector<Box>> moving;
    std::vector<Box> walls;
};

// The stone walls and blocks of the world every level stands in (content/demo/demo.world: "box
// TEXTURE x y z x y z"): those that stand on the field, not the slab of earth under it.
std::vector<Box> WorldWalls()
{
    std::vector<Box> walls;
    for (const Box &b : ContentBoxes("demo.world", 2))
        if (b.hi.y > 0.0f)
            walls.push_back(b);
    return walls;
}

void AddStill(FieldShapes &shapes, const std::string &name, const Vec &at, const std::vector<Box> &boxes)
{
    ASSERT_FALSE(boxes.empty()) << name;
    for (const Box &b : boxes)
        shapes.still[name].push_back({b.lo + at, b.hi + at});
}

// Each box widened to the circle it sweeps turning about the upright axis through its origin.
std::vector<Box> Swept(const std::vector<Box> &boxes)
{
    std::vector<Box> swept;
    for (const Box &b : boxes) {
        const float r =
            std::sqrt(std::fmax(b.lo.x * b.lo.x, b.hi.x * b.hi.x) + std::fmax(b.lo.z * b.lo.z, b.hi.z * b.hi.z));
        swept.push_back({{-r, b.lo.y, -r}, {r, b.hi.y, r}});
    }
    return swept;
}

void AddTurning(FieldShapes &shapes, const std::string &name, const std::vector<Box> &boxes)
{
    ASSERT_FALSE(boxes.empty()) << name;
    for (const Box &b : Swept(boxes))
        shapes.moving[name].push_back(b);
}

// Every frame's eye outside every shape grown by the near clip, the board in view, the line from
// the eye to the board clear of the world's walls, and clear by the game's own reckoning, which
// counts every model in the field too (gates, props, crates, the door, figures) but none within
// the board's and its rider's own box (a gate's post the board brushes past hides a sliver of
// it, not the board); the first frames that break any are reported. Answers how many frames were checked.
size_t ExpectClearView(const std::string &run, const std::string &output, const FieldShapes &shapes)
{
    const std::vector<ViewFrame> frames = ViewFrames(output);
    size_t failures = 0;
    for (const ViewFrame &f : frames) {
        const std::string where = run + ", frame " + std::to_string(f.frame) + " (tick " + std::to_string(f.tick) + ")";
        EXPECT_GT(f.nearClip, 0.0f) << where;
        auto check = [&](const std::string &name, const Box &box) {
            const float d = BoxDistance(f.eye, box);
            if (d < f.nearClip && failures++ < 3)
                ADD_FAILURE() << where << ": the eye " << Text(f.eye) << " lies " << d << " from a box of " << name
                              << ", within the near clip " << f.nearClip << "; the board at " << Text(f.board);
        };
        for (const auto &[name, boxes] : shapes.still) {
            // A lap gate's marker stands only while its gate is due.
            if (name.rfind("GateMarker", 0) == 0 && name != f.marker)
                continue;
            for (const Box &b : boxes)
                check(name, b);
        }
        for (const auto &[name, boxes] : shapes.moving) {
            const auto place = f.objects.find(name);
            if (place == f.objects.end()) {
                ADD_FAILURE() << where << ": no place of " << name;
                continue;
            }
            for (const Box &b : boxes)
                check(name, {b.lo + place->second, b.hi + place->second});
        }
        // The board's point in the view: in front of the near plane and within the window.
        const Vec d = f.board - f.eye;
        const float depth = Dot(d, f.at);
        const bool seen = depth > f.nearClip && std::fabs(Dot(d, f.right) / depth) <= f.windowX &&
                          std::fabs(Dot(d, f.up) / depth) <= f.windowY;
        if (!seen && failures++ < 3)
            ADD_FAILURE() << where << ": the board " << Text(f.board) << " is out of the view from " << Text(f.eye)
                          << ", " << depth << " ahead";
        auto hides = [&](const std::string &name, const Box &box) {
            if (SegmentCrossesBox(f.eye, f.board, box) && failures++ < 3)
                ADD_FAILURE() << where << ": a box of " << name << " stands between the eye " << Text(f.eye)
                              << " and the board " << Text(f.board);
        };
        for (const Box &b : shapes.walls)
            hides("the world", b);
        if (f.sight != "clear" && failures++ < 3)
            ADD_FAILURE() << where << ": the game finds the line from the eye " << Text(f.eye) << " to the board "
                          << Text(f.board) << " \"" << f.sight << "\"";
    }
    EXPECT_EQ(failures, 0u) << run << ": frames whose view broke the rules (the first three reported)";
    return frames.size();
}

// The demo lap's three gates, standing (a gate sunk under the field stands nowhere the eye can
// be), and the markers that turn over them.
FieldShapes DemoShapes()
{
    FieldShapes shapes;
    const std::vector<Box> gate = ContentBoxes("lap_gate.character", 3);
    EXPECT_EQ(gate.size(), 8u) << "four posts and four bars";
    for (const char *name : {"LapGate2", "LapGate3"})
        AddStill(shapes, name, EntityPosition("demo.level", name), gate);
    // The last gate is ridden through northwards: its posts stand across the other way.
    const std::vector<Box> across = ContentBoxes("lap_gate_across.character", 3);
    EXPECT_EQ(across.size(), 8u) << "four posts and four bars";
    AddStill(shapes, "LapGate1", EntityPosition("demo.level", "LapGate1"), across);
    // Each marker, turning over its gate while the gate is due (ExpectClearView counts it then).
    const std::vector<Box> marker = Swept(ContentBoxes("gate_marker.character", 3));
    for (const char *name : {"GateMarker1", "GateMarker2", "GateMarker3"})
        AddStill(shapes, name, EntityPosition("demo.level", name), marker);
    shapes.walls = WorldWalls();
    EXPECT_EQ(shapes.walls.size(), 4u) << "a wall behind the crate, two blocks and the east wall";
    return shapes;
}

class CameraViewRun : public ::testing::Test {
protected:
    // A headless run with the camera's trace; the save goes to the scratch folder.
    testing_support::CommandResult Run(const std::string &name, const std::string &input, const std::string &options)
    {
        const auto file = dir / (name + ".input");
        std::ofstream(file) << input;
        return app_test::RunGameHeadless(dir, app_test::DemoData(),
                                         "--frames 30000 --input " + file.string() + " --trace-camera " + options, 400,
                                         "XDG_DATA_HOME=" + (dir / "share").string());
    }
    static std::string RunFile(const std::string &level)
    {
        std::ifstream in(testing_support::SourcePath("content/runs/" + level + ".input"));
        std::ostringstream text;
        text << in.rdbuf() << "\n";
        return text.str();
    }
    ScratchDir dir;
};

// The unattended lap from the game's start (no --level, so the run goes on past the result): the
// lap, its end's cut-scene, and the board camera taking over again by the last gate, whose posts
// the eye swept through as it flew in from the middle of the field.
TEST_F(CameraViewRun, TheDemoLapAndItsEndKeepTheEyeOutOfTheGatesAndTheBoardInView)
{
    const auto r = Run("lap", RunFile("DEMO") + "800 quit\n", "");
    ASSERT_EQ(r.status, 0) << r.output;
    app_test::ExpectLinesInOrder(r.output, {"level DEMO: won", "LapEnd: the cut-scene ends", "camera "});
    EXPECT_GT(ExpectClearView("the demo lap", r.output, DemoShapes()), 250u);
}

// Rides steered past and through the gates (the right arrow from another tick, for another
// while), each on to the frame limit whether the lap is done or not.
struct SteeredRide {
    int rightFrom, rightFor;
};

void PrintTo(const SteeredRide &ride, std::ostream *out) { *out << ride.rightFrom << "+" << ride.rightFor; }

class CameraViewSteered : public CameraViewRun, public ::testing::WithParamInterface<SteeredRide> {};

TEST_P(CameraViewSteered, RidesPastTheGatesKeepTheEyeOutOfThemAndTheBoardInView)
{
    const SteeredRide ride = GetParam();
    std::ostringstream input;
    input << "250 key UP down\n"
          << ride.rightFrom << " key RIGHT down\n"
          << ride.rightFrom + ride.rightFor << " key RIGHT up\n"
          << "560 key UP up\n"
          << "700 quit\n";
    const auto r = Run("steered", input.str(), "--level DEMO");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_GT(ExpectClearView("the ride " + std::to_string(ride.rightFrom) + "+" + std::to_string(ride.rightFor),
                              r.output, DemoShapes()),
              100u);
}

INSTANTIATE_TEST_SUITE_P(Rides, CameraViewSteered,
                         ::testing::Values(SteeredRide{262, 30}, SteeredRide{270, 50}, SteeredRide{280, 15},
                                           SteeredRide{300, 50}));

// The boss fight's unattended run: the eye outside the missile gate's and the shield pad's arches
// and the boss's body (its boxes at rest, turned any way about its upright axis, wherever it
// stands), the board in view. Also the run with a missile fired as soon as the board is armed:
// the fight comes a little sooner, the ram leaves the board further east, and the view pulled
// back at the second phase's end looks past the shield pad's post at it.
TEST_F(CameraViewRun, TheBossFightKeepsTheEyeOutOfTheArchesAndTheBossAndTheBoardInView)
{
    FieldShapes shapes;
    const std::vector<Box> arch = ContentBoxes("pad.clump", 2);
    for (const char *name : {"MissileGate", "ShieldPad"})
        AddStill(shapes, name, EntityPosition("boss.level", name), arch);
    std::vector<Box> body;
    for (const char *state : {"geekdorf_PHASE1.character", "geekdorf_PHASE2.character", "geekdorf_PHASE3.character"})
        for (const Box &b : ContentBoxes(state, 3))
            body.push_back(b);
    AddTurning(shapes, "Geekdorf", body);
    shapes.walls = WorldWalls();
    const std::string run = RunFile("BOSS");
    const std::string push = "254 key UP up\n";
    const size_t armed = run.find(push);
    ASSERT_NE(armed, std::string::npos) << run;
    const struct {
        const char *name;
        std::string input;
    } fights[] = {
        {"the boss fight", run},
        {"the boss fight with a missile as the board is armed",
         run.substr(0, armed + push.size()) + "270 key LCONTROL down\n272 key LCONTROL up\n" +
             run.substr(armed + push.size())},
    };
    for (const auto &fight : fights) {
        SCOPED_TRACE(fight.name);
        std::filesystem::remove_all(dir / "share");  // each fight from a fresh start, no save
        const auto r = Run("boss", fight.input, "--level BOSS --trace-object Geekdorf");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("level BOSS: won"), std::string::npos) << r.output;
        EXPECT_GT(ExpectClearView(fight.name, r.output, shapes), 250u);
    }
}


// The boxes of the model a level's entity stands as: its "model {GUID}" line, the level's
// "clump NAME {GUID}" line of that GUID and NAME.clump's boxes.
std::vector<Box> EntityModelBoxes(const std::string &level, const std::string &name)
{
    std::ifstream in(testing_support::SourcePath("content/demo/" + level));
    std::map<std::string, std::string> clumps;
    std::string model;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word && word[0] != '#';)
            w.push_back(word);
        if (w.empty())
            continue;
        if (w[0] == "clump" && w.size() >= 3)
            clumps[w[2]] = w[1];
        else if (w[0] == "entity")
            inside = w.size() >= 4 && w[3] == name;
        else if (inside && w[0] == "model" && w.size() >= 2 && model.empty())
            model = w[1];
    }
    const auto clump = clumps.find(model);
    if (clump == clumps.end()) {
        ADD_FAILURE() << "no model of " << name << " in " << level;
        return {};
    }
    return ContentBoxes(clump->second + ".clump", 2);
}

// The board camera's eye offset a level gives it ("float CCameraBehaviorBoat 0 X Y Z": Y over the
// board), or (0, 3, -5), the camera's own, without one.
Vec FollowEyeOffset(const std::string &level)
{
    std::ifstream in(testing_support::SourcePath("content/demo/" + level));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word && word[0] != '#';)
            w.push_back(word);
        if (w.size() == 6 && w[0] == "float" && w[1] == "CCameraBehaviorBoat" && w[2] == "0")
            return {std::stof(w[3]), std::stof(w[4]), std::stof(w[5])};
    }
    return {0.0f, 3.0f, -5.0f};
}

// A ride through a weapon gate or pad: the level, the gate and the input that takes the board
// through it (the level's unattended run where that passes it).
struct GateRide {
    const char *level;
    const char *levelFile;
    const char *gate;
    const char *input;  // from the source folder
};

void PrintTo(const GateRide &ride, std::ostream *out) { *out << ride.level << " " << ride.gate; }

class CameraGateRide : public CameraViewRun, public ::testing::WithParamInterface<GateRide> {};

// How near the gate's middle (across the ground) the board counts as riding through it: the
// approach under the arch and the way out, where its bar came between the eye and the board.
constexpr float kAtTheGate = 4.0f;

// As the board rides through the gate, on every frame the board is in the view, the eye outside
// the arch's posts, bar and plate, nothing of the arch on the line from the eye to the board's
// deck, and the game too finds that line clear. While the board is under the arch, the rider
// standing on it (its figure's top, where the player's figure stands) and the camera at the
// height it follows the board at keep below the underside of its bar: the opening clears the
// rider, and the bar cannot come between the camera and the board.
TEST_P(CameraGateRide, TheBoardStaysInViewThroughTheArch)
{
    const GateRide ride = GetParam();
    const Vec at = EntityPosition(ride.levelFile, ride.gate);
    std::vector<Box> arch;
    for (const Box &b : EntityModelBoxes(ride.levelFile, ride.gate))
        arch.push_back({b.lo + at, b.hi + at});
    ASSERT_EQ(arch.size(), 4u) << "two posts, a bar and a plate";
    // The bar is the part that starts highest; its underside tops the opening.
    float opening = 0.0f;
    for (const Box &b : arch)
        opening = std::fmax(opening, b.lo.y);
    // The rider's figure stands on its origin: its top is its highest box.
    float riderHeight = 0.0f;
    for (const Box &b : ContentBoxes("rider.character", 3))
        riderHeight = std::fmax(riderHeight, b.hi.y);
    ASSERT_GT(riderHeight, 1.5f) << "the rider's figure";
    const float followHeight = FollowEyeOffset(ride.levelFile).y;
    ASSERT_GT(followHeight, 0.0f) << ride.levelFile << ": the board camera's eye offset";
    std::ifstream file(testing_support::SourcePath(ride.input));
    ASSERT_TRUE(file) << ride.input;
    std::ostringstream input;
    input << file.rdbuf() << "\n";
    const auto r = Run("gate", input.str(),
                       std::string("--level ") + ride.level + " --trace-object " + ride.gate + " --trace-object PlayerActor");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string run = std::string(ride.level) + " " + ride.gate;
    size_t near = 0, failures = 0, under = 0;
    bool through = false;
    for (const ViewFrame &f : ViewFrames(r.output)) {
        const float dx = f.board.x - at.x, dz = f.board.z - at.z;
        if (dx * dx + dz * dz > kAtTheGate * kAtTheGate)
            continue;
        ++near;
        const std::string where = run + ", frame " + std::to_string(f.frame) + " (tick " + std::to_string(f.tick) + ")";
        // Between the posts, under the bar (the arch stands unturned: its posts across z).
        if (std::fabs(dx) <= 0.5f && std::fabs(dz) < 1.7f) {
            through = true;
            ++under;
            const auto rider = f.objects.find("PlayerActor");
            if (rider == f.objects.end()) {
                if (failures++ < 3)
                    ADD_FAILURE() << where << ": no place of the rider";
            } else if (rider->second.y + riderHeight >= opening && failures++ < 3) {
                ADD_FAILURE() << where << ": the rider's top " << rider->second.y + riderHeight
                              << " reaches the bar's underside " << opening;
            }
            // The camera at the height it follows the board at (over the board here) stays
            // under the bar too.
            if (f.board.y + followHeight >= opening && failures++ < 3)
                ADD_FAILURE() << where << ": the follow's eye height " << f.board.y + followHeight << " over the board "
                              << Text(f.board) << " is not below the bar's underside " << opening;
        }
        const Vec d = f.board - f.eye;
        const float depth = Dot(d, f.at);
        const bool seen = depth > f.nearClip && std::fabs(Dot(d, f.right) / depth) <= f.windowX &&
                          std::fabs(Dot(d, f.up) / depth) <= f.windowY;
        if (!seen && failures++ < 3)
            ADD_FAILURE() << where << ": the board " << Text(f.board) << " is out of the view from " << Text(f.eye);
        for (const Box &b : arch) {
            if (BoxDistance(f.eye, b) < f.nearClip && failures++ < 3)
                ADD_FAILURE() << where << ": the eye " << Text(f.eye) << " lies within the near clip of the arch";
            if (SegmentCrossesBox(f.eye, f.board, b) && failures++ < 3)
                ADD_FAILURE() << where << ": the arch (" << Text(b.lo) << " to " << Text(b.hi)
                              << ") stands between the eye " << Text(f.eye) << " and the board " << Text(f.board);
        }
        if (f.sight != "clear" && failures++ < 3)
            ADD_FAILURE() << where << ": the game finds the line from the eye " << Text(f.eye) << " to the board "
                          << Text(f.board) << " \"" << f.sight << "\"";
    }
    EXPECT_TRUE(through) << run << ": the board never rode through the arch";
    EXPECT_GT(under, 0u) << run << ": frames under the arch";
    EXPECT_GT(near, 20u) << run << ": frames by the gate";
    EXPECT_EQ(failures, 0u) << run << ": frames whose view broke the rules (the first three reported)";
}

INSTANTIATE_TEST_SUITE_P(
    Gates, CameraGateRide,
    ::testing::Values(GateRide{"DEMO", "demo.level", "GunGate", "content/runs/DEMO.input"},
                      GateRide{"DEMO", "demo.level", "JumpPad", "content/runs/DEMO.input"},
                      GateRide{"DEMO", "demo.level", "SpeedPad", "tests/app/runs/DEMO-SpeedPad.input"},
                      GateRide{"DEMO", "demo.level", "ShieldPad", "tests/app/runs/DEMO-ShieldPad.input"},
                      GateRide{"ROBOTS", "robots.level", "GunGate", "tests/app/runs/ROBOTS-GunGate.input"},
                      GateRide{"ROBOTS", "robots.level", "BombPad", "tests/app/runs/ROBOTS-BombPad.input"},
                      GateRide{"CHASE", "chase.level", "ShieldPad", "content/runs/CHASE.input"},
                      GateRide{"BOSS", "boss.level", "MissileGate", "content/runs/BOSS.input"},
                      GateRide{"BOSS", "boss.level", "ShieldPad", "content/runs/BOSS.input"}),
    [](const ::testing::TestParamInfo<GateRide> &info) {
        return std::string(info.param.level) + "_" + info.param.gate;
    });

// The share of the picture's width the board's length (2.4 units) takes at least as each phase
// of the boss fight ends: about a tenth of it, where following it the camera shows it at about a
// sixth; much less and it is a speck the eye loses in the field.
constexpr float kBoardLength = 2.4f;
constexpr float kLeastBoardShare = 0.08f;

// The boss fight's unattended run: from each phase's end (the boss's first death; its death in
// the second phase, until the camera lets go a second into the last phase; the level won) the
// view shows the board, unhidden and large enough to see what it does, with the boss.
TEST_F(CameraViewRun, EachBossPhaseEndsInAViewOfTheBoard)
{
    const auto r = Run("boss", RunFile("BOSS"), "--level BOSS --trace-object Geekdorf");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("level BOSS: won"), std::string::npos) << r.output;
    // The frames of each phase's end, by the lines the level's script prints as the fight goes on.
    std::map<std::string, std::vector<ViewFrame>> ends;
    std::string end;
    bool second = false;
    int afterLast = -1;  // frames still to take once the last phase has begun
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("BOSS: the boss's first death") != std::string::npos) {
            end = "the first phase's end";
        } else if (line.find("BOSS: boss phase 2") != std::string::npos) {
            end.clear();
            second = true;
        } else if (second && line.find("BOSS: Geekdorf is hit, 0 health left") != std::string::npos) {
            end = "the second phase's end";
            second = false;
        } else if (line.find("BOSS: boss phase 3") != std::string::npos && !end.empty()) {
            afterLast = 50;  // the camera lets go a second into the last phase
        } else if (line.find("level BOSS: won") != std::string::npos) {
            end = "the last phase's end";
            afterLast = -1;
        } else if (line.rfind("camera ", 0) == 0 && !end.empty()) {
            for (const ViewFrame &f : ViewFrames(line))
                ends[end].push_back(f);
            if (afterLast > 0 && --afterLast == 0)
                end.clear();
        }
    }
    const std::map<std::string, size_t> least = {
        {"the first phase's end", 30}, {"the second phase's end", 30}, {"the last phase's end", 1}};
    for (const auto &[name, count] : least) {
        const std::vector<ViewFrame> &frames = ends[name];
        EXPECT_GE(frames.size(), count) << name;
        size_t failures = 0;
        float smallest = 1.0f;
        for (const ViewFrame &f : frames) {
            const std::string where = name + ", frame " + std::to_string(f.frame) + " (tick " + std::to_string(f.tick) + ")";
            const Vec d = f.board - f.eye;
            const float depth = Dot(d, f.at);
            const bool seen = depth > f.nearClip && std::fabs(Dot(d, f.right) / depth) <= f.windowX &&
                              std::fabs(Dot(d, f.up) / depth) <= f.windowY;
            if (!seen) {
                if (failures++ < 3)
                    ADD_FAILURE() << where << ": the board " << Text(f.board) << " is out of the view from "
                                  << Text(f.eye);
                continue;
            }
            // The board's length as a share of the picture's width, were it seen across.
            const float share = kBoardLength / (2.0f * depth * f.windowX);
            smallest = std::fmin(smallest, share);
            if (share < kLeastBoardShare && failures++ < 3)
                ADD_FAILURE() << where << ": the board " << Text(f.board) << " seen " << depth << " ahead of the eye "
                              << Text(f.eye) << " takes " << share << " of the picture's width";
            if (f.sight != "clear" && failures++ < 3)
                ADD_FAILURE() << where << ": the game finds the line from the eye to the board \"" << f.sight << "\"";
            // The boss's middle, some two units up its body, in the view too: what happens to it.
            const auto boss = f.objects.find("Geekdorf");
            if (boss == f.objects.end()) {
                if (failures++ < 3)
                    ADD_FAILURE() << where << ": no place of the boss";
                continue;
            }
            const Vec b = boss->second + Vec{0.0f, 2.0f, 0.0f} - f.eye;
            const float bossDepth = Dot(b, f.at);
            if (!(bossDepth > f.nearClip && std::fabs(Dot(b, f.right) / bossDepth) <= f.windowX &&
                  std::fabs(Dot(b, f.up) / bossDepth) <= f.windowY) &&
                failures++ < 3)
                ADD_FAILURE() << where << ": the boss " << Text(boss->second) << " is out of the view from "
                              << Text(f.eye);
        }
        EXPECT_EQ(failures, 0u) << name << ": frames whose view broke the rules (the first three reported); the "
                                << "board took at least " << smallest << " of the picture's width";
    }
}

}  // namespace
