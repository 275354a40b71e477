// The loading screen and the requesters in runs of the game on the demo content: the screen
// shows while the demo level loads (its picture, bar, title and a tip of the screen's range), and
// the demo level's requesters, opened by Escape, take their answers from scripted input. A run in
// this process on a data folder of its own shows the bar and the picture's fade at the progress
// a load reports.
#include "app/startup/game_startup.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/shell/main_loop.h"
#include "game/flow/progress_indicator.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "host/gfx/image.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/app/screen_ink.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct Counts {
    int brick = 0;  // the demo picture (content/demo/loading.pictures: bricks of c87a3a)
    int fill = 0;   // the bar's green fill
    int title = 0;  // the title (93, 230, 8)
    int tip = 0;    // the tip (41, 255, 41)
};

int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

// Where the screen's parts stand for a W-pixel-wide frame: the picture in the middle 0.7 W from
// 0.048 W down, the bar 0.48 W wide from 0.53 W to 0.58 W down, the title from 0.207 W across and
// 0.107 W down, the tips from 0.83 of the height down.
Counts CountScreen(const gfx::Image &image)
{
    Counts counts;
    const int W = int(image.width), H = int(image.height);
    for (int y = int(0.2f * float(W)); y < int(0.45f * float(W)); ++y) {
        for (int x = int(0.3f * float(W)); x < int(0.7f * float(W)); ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            counts.brick += Channel(p, 16) > 150 && Channel(p, 8) > 80 && Channel(p, 8) < 160 && Channel(p, 0) < 100;
        }
    }
    for (int y = int(0.535f * float(W)); y < int(0.575f * float(W)); ++y) {
        for (int x = int(0.27f * float(W)); x < int(0.4f * float(W)); ++x) {
            const uint32_t p = image.At(uint32_t(x), uint32_t(y));
            counts.fill += Channel(p, 8) > Channel(p, 16) + 60 && Channel(p, 8) > Channel(p, 0) + 60;
        }
    }
    // The texts' glyphs are filtered and blended at their edges: their cores are counted, green
    // well above red and blue (the bricks under the title are orange, the tips stand on black).
    const auto green = [](uint32_t p) {
        return Channel(p, 8) > 150 && Channel(p, 8) > Channel(p, 16) + 60 && Channel(p, 8) > Channel(p, 0) + 100;
    };
    for (int y = int(0.107f * float(W)); y < int(0.107f * float(W)) + 30 && y < H; ++y)
        for (int x = int(0.207f * float(W)); x < int(0.5f * float(W)); ++x)
            counts.title += green(image.At(uint32_t(x), uint32_t(y)));
    for (int y = int(0.83f * float(H)); y < H; ++y)
        for (int x = 0; x < W; ++x)
            counts.tip += green(image.At(uint32_t(x), uint32_t(y)));
    return counts;
}

TEST(LoadingScreenRun, TheLoadingScreenShowsWhileTheDemoLevelLoads)
{
    ScratchDir dir;
    const auto shot = dir / "loading.png";
    // The level's loading time is 200 frames of a headless run: frame 30 is well inside it.
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 30 --screenshot " + shot.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
    ASSERT_GE(image.width, 320u);
    const Counts counts = CountScreen(image);
    EXPECT_GT(counts.brick, 5000);  // the stream is read: the picture has faded in whole
    EXPECT_GT(counts.fill, 500);
    EXPECT_GT(counts.title, 30);
    EXPECT_GT(counts.tip, 30);

    // Once the level is in, the game's own frames show it instead.
    const auto later = dir / "level.png";
    const auto s = app_test::RunGameHeadless(
        dir, app_test::DemoData(), "--frames 100000 --frames-in-level 20 --screenshot " + later.string(), 400);
    ASSERT_EQ(s.status, 0) << s.output;
    ASSERT_TRUE(gfx::ReadPng(later.string(), &image));
    const Counts level = CountScreen(image);
    EXPECT_EQ(level.title, 0);
    EXPECT_EQ(level.tip, 0);
}

// Each level's loading screen: its own picture (the main colour of its recipe), with the bar, its
// title and a tip, as the game script names them for the level it asks for.
struct LevelScreen {
    const char *level;
    uint32_t picture;  // 0xRRGGBB
};
constexpr LevelScreen kLevelScreens[] = {
    {"DEMO", 0xC87A3A}, {"ROBOTS", 0x7A8A9C}, {"CHASE", 0x2F8F8A}, {"BOSS", 0x8C2A24}};

TEST(LoadingScreenRun, EveryLevelLoadsBehindItsOwnPictureTitleBarAndTip)
{
    for (const LevelScreen &c : kLevelScreens) {
        ScratchDir dir;
        const auto shot = dir / "loading.png";
        const auto r =
            app_test::RunGameHeadless(dir, app_test::DemoData(),
                                      std::string("--level ") + c.level + " --frames 30 --screenshot " + shot.string());
        ASSERT_EQ(r.status, 0) << c.level << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("GameScript: asking for the level ") + c.level), std::string::npos)
            << r.output;
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << c.level;
        for (const LevelScreen &other : kLevelScreens) {
            const int count = app_test::CountLoadingPicture(image, other.picture);
            if (&other == &c)
                EXPECT_GT(count, 3000) << c.level;
            else
                EXPECT_LT(count, 300) << c.level << " shows the picture of " << other.level;
        }
        const Counts counts = CountScreen(image);
        EXPECT_GT(counts.fill, 500) << c.level;
        EXPECT_GT(counts.title, 15) << c.level;  // "Geekdorf" is the shortest
        EXPECT_GT(counts.tip, 30) << c.level;
    }
}

// How far the bar's green fill reaches, in pixels from the bar's left end (0.26 W across), along
// the middle of the bar (0.555 W down); 0 where nothing of it shows.
int BarFillReach(const gfx::Image &image)
{
    const int W = int(image.width);
    const int y = int(0.555f * float(W));
    const int left = int(0.26f * float(W));
    int reach = 0;
    for (int x = left; x < int(0.75f * float(W)); ++x) {
        const uint32_t p = image.At(uint32_t(x), uint32_t(y));
        if (Channel(p, 8) > Channel(p, 16) + 60 && Channel(p, 8) > Channel(p, 0) + 60)
            reach = x - left + 1;
    }
    return reach;
}

// The bar and the picture's fade show the part of the level's stream read. The demo levels'
// streams are read before the first loading frame is drawn: from then on to the end of the
// loading time (frames 1, 100 and 195) the bar stands full and the picture shows whole.
TEST(LoadingScreenRun, TheBarAndThePictureShowTheWholeReadThroughTheLoadingTime)
{
    for (const int frames : {1, 100, 195}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        ScratchDir dir;
        const auto shot = dir / "loading.png";
        const auto r = app_test::RunGameHeadless(
            dir, app_test::DemoData(), "--frames " + std::to_string(frames) + " --screenshot " + shot.string());
        ASSERT_EQ(r.status, 0) << r.output;
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shot.string(), &image));
        const float width = 0.48f * float(image.width);
        EXPECT_NEAR(float(BarFillReach(image)), width, 0.02f * width);
        EXPECT_GT(CountScreen(image).brick, 5000);
    }
}

// The texts of the lines "NNNN 000 text" of a game-text file (UTF-16 with a byte-order mark),
// as UTF-8, by id.
std::map<int, std::string> GameTexts(const std::string &language)
{
    std::ifstream in(testing_support::SourcePath("content/localiza/lang_" + language + ".txt"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string utf8;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const uint32_t c = uint8_t(bytes[i]) | uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | c >> 6);
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xE0 | c >> 12);
            utf8 += char(0x80 | (c >> 6 & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    std::map<int, std::string> texts;
    std::istringstream lines(utf8);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        int id = 0, entry = 0, used = 0;
        if (std::sscanf(line.c_str(), "%4d %3d %n", &id, &entry, &used) == 2 && used > 0)
            texts[id] = line.substr(size_t(used));
    }
    return texts;
}

// The tip range of the loading screen the persistent stream places (its commands 0 and 1).
std::pair<int, int> ScreenTipRange()
{
    std::ifstream in(testing_support::SourcePath("content/demo/global.level"));
    int first = -1, count = -1;
    for (std::string line; std::getline(in, line);) {
        int command = -1, value = -1;
        if (std::sscanf(line.c_str(), " u32 CProgressIndicator %d %d", &command, &value) == 2)
            (command == 0 ? first : count) = value;
    }
    return {first, count};
}

// The tip a run's loading screen draws, as --trace-texts reports the texts under the bar (from
// 0.83 of the height down: 398 pixels at 640 by 480), its lines joined by blanks.
std::string TipShown(const std::string &output)
{
    std::string tip;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t open = line.find("the screen shows \"");
        const size_t close = line.rfind("\" at (");
        int x = 0, y = 0;
        if (open == std::string::npos || close == std::string::npos ||
            std::sscanf(line.c_str() + close, "\" at (%d, %d)", &x, &y) != 2 || y < 398)
            continue;
        const size_t from = open + 18;
        tip += (tip.empty() ? "" : " ") + line.substr(from, close - from);
    }
    return tip;
}

// Every level's loading screen draws its tip from the screen's own range (1400 and 1401 never),
// so each tip of the range, in either language, may show on any level: none names a pad, a gate,
// a weapon or a foe that some level lacks.
TEST(LoadingScreenRun, EveryLevelsTipComesFromTheScreensRangeAndHoldsOnEveryLevel)
{
    const auto [first, count] = ScreenTipRange();
    ASSERT_GT(count, 0);
    std::set<std::string> range;
    for (const char *language : {"en", "de"}) {
        const std::map<int, std::string> texts = GameTexts(language);
        const std::vector<const char *> lacking =
            std::string(language) == "en"
                ? std::vector<const char *>{"pad", "gate", "gun", "missile", "bomb", "robot", "drum", "Geekdorf"}
                : std::vector<const char *>{"feld",  "Tor",     "gewehr",  "Rakete",
                                            "Bombe", "Roboter", "Trommel", "Geekdorf"};
        for (int id = first; id < first + count; ++id) {
            if (id == 1400 || id == 1401)
                continue;
            ASSERT_EQ(texts.count(id), 1u) << language << " " << id;
            const std::string &tip = texts.at(id);
            for (const char *word : lacking)
                EXPECT_EQ(tip.find(word), std::string::npos) << language << " " << id << ": " << tip;
            if (std::string(language) == "en")
                range.insert(tip);
        }
    }
    for (const char *level : {"DEMO", "ROBOTS", "CHASE", "BOSS"}) {
        SCOPED_TRACE(level);
        ScratchDir dir;
        const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                                 std::string("--level ") + level + " --frames 5 --trace-texts");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string tip = TipShown(r.output);
        EXPECT_EQ(range.count(tip), 1u) << "a tip from outside the screen's range: " << tip;
    }
}

// A data folder of the test's own for the loading screen: the pictures "half" (red) and "halfb"
// (blue) and the bar's grey and green; GLOBAL with the screen "LoadingScreen" and a game script
// that names the picture and asks for BIG, whose stream of two resources nothing claims and the
// entity that names the level is read up to its half as the first resource ends.
const RwsGuid kScreenId{{0x5C41, 0x10AD, 1, 1}};

void WritePicture(const std::filesystem::path &data, const std::string &name, uint32_t width, uint32_t height,
                  uint32_t colour)
{
    const auto folder = data / "Resources/Graphics/LoadScr/Win";
    std::filesystem::create_directories(folder);
    gfx::Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(size_t(width) * height, 0xFF000000u | colour);
    ASSERT_TRUE(gfx::WritePng((folder / (name + ".png")).string(), image));
}

void WriteHalfWayLoad(const std::filesystem::path &data)
{
    WritePicture(data, "half", 64, 48, 0xFF0000);
    WritePicture(data, "halfb", 64, 48, 0x0000FF);
    WritePicture(data, "lgrey", 32, 8, 0x808080);
    WritePicture(data, "lgreen", 32, 8, 0x00FF00);

    LevelStreamWriter global;
    app_test::AddSaveData(global, {{kScreenId, "LoadingScreen"}});
    AttributePacketWriter screen("CProgressIndicator");
    screen.InstanceId(kScreenId);
    screen.Section("CProgressIndicator");
    screen.CommandUInt32(CProgressIndicator::kCmdFirstTipId, 1398);
    screen.CommandUInt32(CProgressIndicator::kCmdTipCount, 4);
    global.CreateEntity(screen.Finish(), true);
    const std::string script = "Root = { EnterState = function()\n"
                               "    LoadingScreen:InitProgressBar('half', 200)\n"
                               "    SceneManager:LoadLevel('BIG')\n"
                               "end }\n"
                               "Root._State = ParseState(Root)\n"
                               "return Root\n";
    LevelResourceHeader header;
    header.name = "GameScript.scr";
    header.guid = RwsGuid{{0x5C41, 0x10AD, 1, 3}};
    header.type = "SCRIPT";
    header.lock = true;
    global.EmbeddedResource(header, std::vector<uint8_t>(script.begin(), script.end()));
    app_test::WriteLevelStream(data, "GLOBAL", global);

    // The first resource's chunk a whole number of 16-byte blocks, and the second with the
    // level-settings entity after it as long, so that the end of the first is the half of the
    // stream to the byte, and the whole more than the 512000 bytes below which a stream reports no
    // progress.
    const auto resource = [](int n, size_t size) {
        LevelResourceHeader part;
        part.name = "part" + std::to_string(n);
        part.guid = RwsGuid{{0x5C41, 0x10AD, 2, uint32_t(n)}};
        part.type = "TEXT";  // any bytes make a text, which loads
        LevelStreamWriter writer;
        writer.EmbeddedResource(part, std::vector<uint8_t>(size, uint8_t(n)));
        return writer.Bytes();
    };
    size_t size = 300000;
    while (resource(1, size).size() % 16 != 0)
        ++size;
    LevelStreamWriter named;
    const std::vector<uint8_t> settings = test_support::AddLevelSettings(named, "BIG").Bytes();
    std::vector<uint8_t> bytes = resource(1, size);
    const std::vector<uint8_t> second = resource(2, size - settings.size());
    ASSERT_EQ(second.size() + settings.size(), bytes.size());
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.insert(bytes.end(), settings.begin(), settings.end());
    std::filesystem::create_directories(data / "bin/DirectX");
    std::ofstream(data / "bin/DirectX/BIG.RWS", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The loading clock of the half-way run: the test moves it.
uint32_t g_halfWayNow = 0;
uint32_t HalfWayClock() { return g_halfWayNow; }

// What the window shows at the first progress event of a half or more: the loading frame the
// shell draws on a progress event, drawn there, with the loading clock 0.4 s on from the load's
// start.
struct HalfWayProbe {
    void OnProgress(float fraction)
    {
        if (taken || fraction < 0.5f)
            return;
        taken = true;
        reported = fraction;
        g_halfWayNow += 400;
        RenderLoadingFrame();
        RwCamera *const camera = GetMainCamera();
        RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
        const RwUInt8 *const pixels = raster ? RwRasterLock(raster, 0, rwRASTERLOCKREAD) : nullptr;
        if (!pixels)
            return;
        frame.width = uint32_t(RwRasterGetWidth(raster));
        frame.height = uint32_t(RwRasterGetHeight(raster));
        frame.pixels.resize(size_t(frame.width) * frame.height);
        for (uint32_t y = 0; y < frame.height; ++y) {
            const RwUInt8 *row = pixels + size_t(y) * size_t(RwRasterGetStride(raster));
            for (uint32_t x = 0; x < frame.width; ++x, row += 4)
                frame.pixels[size_t(y) * frame.width + x] =
                    0xFF000000u | uint32_t(row[2]) << 16 | uint32_t(row[1]) << 8 | uint32_t(row[0]);
        }
        RwRasterUnlock(raster);
    }
    bool taken = false;
    float reported = 0.0f;
    gfx::Image frame;
};

// A progress event of 50 % draws the bar filled over its left half and the picture over its back
// picture at alpha 127, however little of the loading time has passed (here 0.4 s of 4).
TEST(LoadingScreenRun, AHalfWayProgressEventDrawsAHalfBarAndTheHalfFadedPicture)
{
    LinkGameClasses();
    ScratchDir dir;
    WriteHalfWayLoad(dir / "data");
    g_halfWayNow = 100000;
    GetGameplayServices().loadingClock = &HalfWayClock;
    HalfWayProbe probe;
    LoadProgressEvent.AddDelegate(&probe, &HalfWayProbe::OnProgress, 1000);
    GameRun run;
    run.options = app_test::InProcessRun::Options("loading-half", 40);
    // The loading time passes once the frame is taken.
    run.options.onFrame = [](int) { g_halfWayNow += 1000; };
    int status = -1;
    {
        const app_test::InProcessRun process(dir / "data", dir / "config");
        status = RunGame(run);
    }
    LoadProgressEvent.RemoveDelegate(&probe, &HalfWayProbe::OnProgress);
    GetGameplayServices().loadingClock = nullptr;
    snd::SetCreateOptions(snd::CreateOptions{});
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(probe.taken);
    EXPECT_FLOAT_EQ(probe.reported, 0.5f);
    ASSERT_GE(probe.frame.width, 320u);

    // The fill reaches half of the bar's 0.48 W.
    const float width = 0.48f * float(probe.frame.width);
    EXPECT_NEAR(float(BarFillReach(probe.frame)), width / 2.0f, 0.02f * width);
    // The picture's middle: red at alpha 127 over the blue back picture.
    const uint32_t middle = probe.frame.At(probe.frame.width / 2, uint32_t(0.3f * float(probe.frame.width)));
    EXPECT_NEAR(Channel(middle, 16), 127, 3);
    EXPECT_NEAR(Channel(middle, 8), 0, 3);
    EXPECT_NEAR(Channel(middle, 0), 128, 3);
}

// Escape opens the demo level's requesters, one after another; Return answers each. The
// requesters' frames count as ticks of the input file.
TEST(LoadingScreenRun, TheDemoLevelsRequestersTakeTheirAnswersFromTheInputFile)
{
    ScratchDir dir;
    std::ofstream(dir / "input.txt") << app_test::kEndBriefing << "10 key ESCAPE down\n12 key ESCAPE up\n"
                                     << app_test::AnswerEveryRequester(14) << "100 quit\n";
    const auto shot = dir / "answered.png";
    const auto r = app_test::RunGameHeadless(
        dir, app_test::DemoData(),
        "--frames 100000 --input " + (dir / "input.txt").string() + " --screenshot " + shot.string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    const size_t asked = r.output.find("DEMO: Escape shows the game's requesters");
    ASSERT_NE(asked, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("DEMO: the requesters have gone", asked), std::string::npos) << r.output;
    // The presses went to the requesters, not to the level.
    EXPECT_EQ(r.output.find("DEMO: the OK action fired"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// A run whose frames run out while a requester waits ends without an answer: the rest of the
// series is not shown.
TEST(LoadingScreenRun, ARunThatEndsWhileTheRequesterWaitsEndsCleanly)
{
    ScratchDir dir;
    std::ofstream(dir / "input.txt") << app_test::kEndBriefing << "10 key ESCAPE down\n12 key ESCAPE up\n";
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--frames 400 --input " + (dir / "input.txt").string(), 400);
    ASSERT_EQ(r.status, 0) << r.output;
    app_test::ExpectLinesInOrder(r.output, {"DEMO: Escape shows the game's requesters", "DEMO: the requesters have gone"});
}

}  // namespace
