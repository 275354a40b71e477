// content-build's light volumes: the grid and its filled rectangles become the "LVO" bytes the
// game's light volume reads back sample for sample, and mistakes are refused with file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/effects/light_volume.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// Runs content-build on a small text description in a scratch folder and checks either the bytes
// it writes or the message it prints. The good grid goes text, tool, glow.lvo, then through
// CLightVolume itself, so tool and game are held to one format. The volume is a shared instance,
// which is why it is destroyed after each test, even one stopped early by a failed assertion.
class ContentLightVolume : public ::testing::Test {
protected:
    void TearDown() override { CLightVolume::DestroyInstance(); }
    testing_support::CommandResult Build(const std::string &text)
    {
        std::filesystem::create_directories(dir / "src");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the tool starts; the folder has to exist first.
        std::ofstream(dir / "src" / "glow.lightvolume") << text;
        return RunCommand(BinaryPath("content-build").string() + " --source " + (dir / "src").string() + " --out " +
                          (dir / "out").string() + " 2>&1");
    }
    ScratchDir dir;
};

TEST_F(ContentLightVolume, TheGridAndItsFillsReadBackAsTheGameSamplesThem)
{
    const auto r = Build("grid -4 -6 2 4 3 ffffff  # white\nfill 1 1 2 1 ff0080\n");
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir / "out" / "glow.lvo", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 4 columns by 3 rows make 12 samples of 3 bytes, after 24 bytes of header: 60 in all.
    ASSERT_EQ(bytes.size(), 24u + 3 * 12);
    CLightVolume *const volume = CLightVolume::Create();
    ASSERT_TRUE(volume->Read(bytes.data(), bytes.size()));
    EXPECT_EQ(volume->GetColumns(), 4);
    EXPECT_EQ(volume->GetRows(), 3);
    // Sample (1, 1) stands at x = -4 + 2, z = -6 + 2; (0, 0) and (3, 2) stay white.
    const CLightVolume::Rgb filled = volume->Sample(-2.0f, -4.0f);
    EXPECT_EQ(filled.red, 255);
    EXPECT_EQ(filled.green, 0);
    EXPECT_EQ(filled.blue, 128);
    const CLightVolume::Rgb corner = volume->Sample(-4.0f, -6.0f);
    // Green tells the two colours apart: 255 in white ffffff, 0 in the fill ff0080.
    EXPECT_EQ(corner.green, 255);
    // Halfway between a white and a filled sample.
    EXPECT_EQ(volume->Sample(-3.0f, -4.0f).green, 127);
}

TEST_F(ContentLightVolume, MistakesAreRefusedWithTheirFileAndLine)
{
    const struct {
        const char *text, *says;
    } cases[] = {
        {"fill 0 0 1 1 ffffff\n", "glow.lightvolume:1: 'fill' comes after the 'grid'"},
        {"grid 0 0 0 4 4 ffffff\n", "glow.lightvolume:1: 'grid' comes once"},
        {"grid 0 0 1 1 4 ffffff\n", "glow.lightvolume:1: 'grid' comes once"},
        {"grid 0 0 1 4 4 ffffff\ngrid 0 0 1 4 4 ffffff\n", "glow.lightvolume:2: 'grid' comes once"},
        {"grid 0 0 1 4 4 ffffff\nfill 3 0 2 1 000000\n", "glow.lightvolume:2: 'fill' takes"},
        {"grid 0 0 1 4 4 ffffff\nfill 0 4 1 1 000000\n", "glow.lightvolume:2: 'fill' takes"},
        {"grid 0 0 1 4 4 ffffff\nlamp 1\n", "glow.lightvolume:2: unknown directive 'lamp'"},
        {"# nothing\n", "glow.lightvolume: no 'grid'"},
    };
    // Rewriting the same file leaves just the current case in the source folder.
    for (const auto &c : cases) {
        const auto r = Build(c.text);
        EXPECT_NE(r.status, 0) << c.text;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.text << r.output;
    }
}

}  // namespace
