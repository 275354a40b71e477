// The game's window on a virtual X display: it appears with its title and its frames.
#include "host/gfx/image.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kGame = testing_support::BinaryPath("brontavax").string();

// The backdrop the render step shows until the game camera draws (dark blue, breathing).
bool IsBackdrop(uint32_t argb)
{
    const uint32_t blue = argb & 0xFF;
    return (argb & 0xFFFFFF00u) == 0xFF1C2400u && blue >= 0x30 && blue < 0x70;
}

class WindowRun : public ::testing::Test {
protected:
    std::string Env() const
    {
        return "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
               " SDL_AUDIODRIVER=dummy ";
    }
    void SetUp() override
    {
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "config");
        std::filesystem::create_directories(dir / "data");
    }
    ScratchDir dir;
};

TEST_F(WindowRun, WindowUnderXvfbCarriesItsTitleAndShowsTheFrames)
{
    if (RunCommand("command -v xvfb-run && command -v xwininfo").status != 0)
        GTEST_SKIP() << "xvfb-run or xwininfo missing (packages xvfb, x11-utils)";
    const auto shot = dir / "xshot.png";
    const auto screen = dir / "screen.png";
    const auto script = dir / "under_xvfb.sh";
    // On a display SDL brings up the X and D-Bus client libraries, which keep allocations
    // to the end of the process; the sanitizer build must not take those for the game's leaks.
    std::ofstream(script) << Env() << "ASAN_OPTIONS=detect_leaks=0 " << kGame << " --data " << (dir / "data").string()
                          << " --frames 200 --screenshot " << shot.string() << " &\ngame=$!\nfound=1\n"
                          << "for i in $(seq 1 100); do\n"
                          << "  if xwininfo -root -tree | grep -q '\"Tovrandel Brontavax\"'; then found=0; break; fi\n"
                          << "  sleep 0.05\ndone\n"
                          // What the X screen shows while the game runs (ImageMagick's import, when there).
                          << "sleep 0.3\ncommand -v import >/dev/null && import -window root " << screen.string()
                          << "\n"
                          << "wait $game\necho title=$found game=$?\n";
    const auto r = RunCommand("xvfb-run -a -s '-screen 0 800x600x24' sh " + script.string());
    EXPECT_NE(r.output.find("title=0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("game=0"), std::string::npos) << r.output;
    gfx::Image image;
    ASSERT_TRUE(gfx::ReadPng(shot.string(), &image)) << r.output;
    EXPECT_EQ(image.width, 640u);
    EXPECT_TRUE(IsBackdrop(image.At(320, 240))) << std::hex << image.At(320, 240);
    // The full-screen window sits at the top left of the screen.
    gfx::Image shown;
    if (gfx::ReadPng(screen.string(), &shown)) {
        EXPECT_TRUE(IsBackdrop(shown.At(320, 240))) << std::hex << shown.At(320, 240);
        EXPECT_FALSE(IsBackdrop(shown.At(700, 500)));
    }
}

}  // namespace
