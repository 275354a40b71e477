// The game's window on a virtual X display: it appears with its title and its frames.
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kGame = testing_support::BinaryPath("brontavax").string();

bool PngWidth(const std::filesystem::path &path, uint32_t &width)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char *>(header), sizeof header) || header[1] != 'P' || header[2] != 'N')
        return false;
    width = uint32_t(header[16]) << 24 | uint32_t(header[17]) << 16 | uint32_t(header[18]) << 8 | header[19];
    return true;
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

TEST_F(WindowRun, WindowUnderXvfbCarriesItsTitle)
{
    if (RunCommand("command -v xvfb-run && command -v xwininfo").status != 0)
        GTEST_SKIP() << "xvfb-run or xwininfo missing (packages xvfb, x11-utils)";
    const auto shot = dir / "xshot.png";
    const auto script = dir / "under_xvfb.sh";
    // On a display SDL brings up the X and D-Bus client libraries, which keep allocations
    // to the end of the process; the sanitizer build must not take those for the game's leaks.
    std::ofstream(script)
        << Env() << "ASAN_OPTIONS=detect_leaks=0 " << kGame << " --data " << (dir / "data").string() << " --frames 150 --screenshot " << shot.string()
        << " &\ngame=$!\nfound=1\n"
        << "for i in $(seq 1 100); do\n"
        << "  if xwininfo -root -tree | grep -q '\"Tovrandel Brontavax\"'; then found=0; break; fi\n"
        << "  sleep 0.05\ndone\n"
        << "wait $game\necho title=$found game=$?\n";
    const auto r = RunCommand("xvfb-run -a -s '-screen 0 800x600x24' sh " + script.string());
    EXPECT_NE(r.output.find("title=0"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("game=0"), std::string::npos) << r.output;
    uint32_t width = 0;
    ASSERT_TRUE(PngWidth(shot, width)) << r.output;
    EXPECT_EQ(width, 640u);
}

} // namespace
