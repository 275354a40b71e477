// The languages built by content-build: the baked font draws "Hello, world" legibly through the
// text renderer on the software device. The picture is written to
// build/test-output/hello_world_24.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/main_camera.h"
#include "host/gfx/adapter.h"
#include "host/gfx/image.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "tests/support/scratch_drive.h"
#include "tests/support/test_paths.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::SourcePath;

// The window, the camera and the picture read back share this size, and the box map below is
// indexed with it as y * kWidth + x.
constexpr int kWidth = 240;
constexpr int kHeight = 64;

// The strongest of the three colour channels, with alpha ignored: 0xFF204060 gives 0x60, or 96.
int Brightness(uint32_t pixel) { return std::max({(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF}); }

TEST(FontBake, HelloWorldIsDrawnInsideTheGlyphBoxes)
{
    engine_test::ScratchDrive drive;
    const auto built =
        RunCommand(BinaryPath("content-build").string() + " --source " + SourcePath("content/localiza").string() +
                   " --out " + (drive / "loc").string() + " 2>&1");
    ASSERT_EQ(built.status, 0) << built.output;
    // Samples of what the build writes: the language list, system and language texts, and fonts
    // and textures of several sizes in the Win folder.
    for (const char *name : {"lang.def", "sys_en.txt", "lang_de.txt", "Win/en15.fnt", "Win/en24.txd", "Win/de36.fnt"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(drive / ("loc/" + std::string(name)))) << name;
    }

    // The default adapter is global, so the old setting is kept here and put back as the last step
    // of the test.
    const gfx::AdapterConfig saved = gfx::DefaultAdapterConfig();
    gfx::AdapterConfig config;
    config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
    gfx::SetDefaultAdapterConfig(config);
    os::WindowDesc desc;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.memoryOnly = true;
    auto window = os::Window::Create(desc);
    // The driver is installed before the engine is initialised, opened on the window and started.
    // The end of the test goes back through stop, close and term in the opposite order.
    RwD3D9Install();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 4 << 20));
    const RwEngineOpenParams params = {window.get()};
    ASSERT_TRUE(RwEngineOpen(&params));
    ASSERT_TRUE(RwEngineStart());
    ASSERT_TRUE(drive.Mount());
    RwCamera *const camera = CreateMainCamera(kWidth, kHeight, 32);
    ASSERT_NE(camera, nullptr);
    // This width is only what the configuration reports, not the 240-pixel window. It is set
    // before the localization manager is created, which then has the font whose height is checked
    // below.
    CRuntimeConfiguration::Create()->SetScreenWidth(1024);  // the 24-pixel font
    CFilePathMapper *const mapper = CFilePathMapper::Create();
    mapper->InstallRules();
    // The rules lead the game's virtual folders to the flat layout of the build: fonts and their
    // textures lie in loc/Win, both kinds of text directly in loc.
    mapper->AddRule("Localiza/*", "T:/loc/*");
    mapper->AddRule("Localiza/Fnt/*", "T:/loc/Win/*");
    mapper->AddRule("Localiza/Txd/*", "T:/loc/Win/*");
    mapper->AddRule("Localiza/SysTxt/*", "T:/loc/*");
    mapper->AddRule("Localiza/LangTxt/*", "T:/loc/*");
    Rt2dOpen(camera);
    {
        // The inner block ends the life of the text and picture objects before the 2D toolkit and
        // the engine are shut down.
        CLocalizationManager *const manager = CLocalizationManager::Create();
        ASSERT_STREQ(manager->GetLanguageId(), "en");
        const Rt2dFont *const font = manager->GetFont();
        ASSERT_NE(font, nullptr);
        EXPECT_FLOAT_EQ(font->height, 24.0f);
        EXPECT_EQ(Rt2dFontFind(CLocalizationManager::kFontName), font);
        CTextRenderer *const renderer = CTextRenderer::Create();
        // The 1 is a text's number, looked up in the current language; the same number gives the
        // German text further down.
        const WideText hello(1);
        ASSERT_EQ(hello.ToU16(), u"Hello, world");

        const int x0 = 16, y0 = 20;
        // This only queues the text. It is drawn by DrawQueuedTexts, which has to run between the
        // camera's begin and end of update.
        renderer->RenderFormattedText(1, {}, static_cast<float>(x0), static_cast<float>(y0), {255, 255, 255, 255});
        RwRGBA black = {0, 0, 0, 255};
        // Clearing to black first means that any lit pixel counted below comes from the text.
        RwCameraClear(camera, &black, 3);
        ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
        renderer->DrawQueuedTexts(camera);
        RwCameraEndUpdate(camera);
        const gfx::Image image = rwD3D9Device.device->ReadBackBuffer();
        ASSERT_EQ(image.width, static_cast<uint32_t>(kWidth));
        // The picture goes to the build folder and not to the scratch drive, so it can still be
        // looked at after the test.
        const std::filesystem::path output = std::filesystem::path(BRONTAVAX_BINARY_DIR) / "test-output";
        std::filesystem::create_directories(output);
        EXPECT_TRUE(gfx::WritePng((output / "hello_world_24.png").string(), image));

        // The boxes the font's metrics give: each glyph its advance wide, the cell 24 high.
        std::vector<int> inBox(kWidth * kHeight, 0);
        // The pen stays a fraction, so rounding does not add up along the line. Boxes are rounded
        // outwards: with the pen at 16 and an advance of 10.4 the box covers columns 16 to 26, and
        // the next one starts at 26 too, sharing a column.
        float pen = static_cast<float>(x0);
        for (size_t i = 0; i < hello.Length(); ++i) {
            const Rt2dFontChar *const glyph = renderer->GetGlyph(hello[i]);
            ASSERT_NE(glyph, nullptr) << char(hello[i]);
            // The advance is stored relative to the font's height, so 0.5 means 12 pixels at
            // height 24.
            const float advance = 24.0f * glyph->advance;
            const int left = static_cast<int>(pen), right = static_cast<int>(std::ceil(pen + advance));
            int lit = 0;
            for (int y = y0; y < y0 + 24; ++y) {
                for (int x = left; x < right && x < kWidth; ++x) {
                    inBox[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = 1;
                    lit += Brightness(image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) > 128 ? 1 : 0;
                }
            }
            if (hello[i] == u' ') {
                EXPECT_EQ(lit, 0) << "the blank draws nothing";
            } else {
                // Every glyph covers a fair part of its box, and none fills it.
                const int area = (right - left) * 24;
                EXPECT_GT(lit, 6) << char(hello[i]);
                // For a box 12 pixels wide the area is 288, so fewer than 216 pixels may be lit; a
                // solid block in place of a letter would fail.
                EXPECT_LT(lit, area * 3 / 4) << char(hello[i]);
            }
            pen += advance;
        }
        // Nothing is drawn outside the boxes (one pixel of filtering aside).
        int stray = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy) {
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const int nx = x + dx, ny = y + dy;
                        // The bounds are tested before the map is read, so pixels at the picture's
                        // edge do not index outside it.
                        near = nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight &&
                               inBox[static_cast<size_t>(ny) * kWidth + static_cast<size_t>(nx)];
                    }
                }
                // The limit of 16 is much lower than the 128 used for lit pixels, so even a faint
                // smear outside the boxes is counted.
                if (!near && Brightness(image.At(static_cast<uint32_t>(x), static_cast<uint32_t>(y))) > 16) {
                    ++stray;
                }
            }
        }
        EXPECT_EQ(stray, 0);
        // The letters differ: 'l' is a narrow stem, 'w' is wide.
        EXPECT_LT(renderer->GetGlyph(u'l')->advance, renderer->GetGlyph(u'w')->advance);
        // A number equal to its own truncation has no fraction, so the renderer must report the
        // width in whole pixels.
        EXPECT_FLOAT_EQ(renderer->GetTextWidth(hello), std::trunc(renderer->GetTextWidth(hello)));

        // German through the script's language change.
        manager->SetLanguage(1);
        // A new WideText is made so that the text is looked up again after the change of language.
        EXPECT_EQ(WideText(1).ToU16(), u"Hallo, Welt");
        EXPECT_NE(manager->GetFont(), nullptr);
        EXPECT_TRUE(manager->CheckLanguages());
        // The renderer goes first and the localization manager second, the reverse of their
        // creation.
        CTextRenderer::DestroyInstance();
        CLocalizationManager::DestroyInstance();
    }
    Rt2dClose();
    CFilePathMapper::DestroyInstance();
    CRuntimeConfiguration::DestroyInstance();
    DestroyMainCamera(camera);
    drive.Unmount();
    EXPECT_TRUE(RwEngineStop());
    EXPECT_TRUE(RwEngineClose());
    EXPECT_TRUE(RwEngineTerm());
    // Takes the driver out again, so a later test in the same process starts without one and
    // installs its own.
    RwEngineSetDriver(nullptr, nullptr);
    gfx::SetDefaultAdapterConfig(saved);
}

}  // namespace
