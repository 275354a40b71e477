// The engine on the fake device with the 2-D toolkit open, a scratch drive holding the
// language files under "Localiza/", a registry folder of its own, and logs of the immediate
// 2-D quads and render states the text code sends to the device.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"
#include "host/os/registry.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/recording_2d_test.h"
#include "tests/support/scratch_drive.h"
#include "ui/text/localization_manager.h"
#include "ui/text/special_character_renderer.h"
#include "ui/text/text_renderer.h"

namespace text_test {

// UTF-16 text in a file with its byte-order mark.
inline std::string Utf16File(const std::u16string &text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

class TextTest : public test_support::Recording2dTest {
protected:
    void SetUp() override
    {
        Recording2dTest::SetUp();
        ASSERT_TRUE(drive.Mount());
        OsRegistrySetFolder(drive / "registry");
        config = CRuntimeConfiguration::Create();
        config->SetScreenWidth(1024);  // font size 24
        CFilePathMapper *const mapper = CFilePathMapper::Create();
        mapper->InstallRules();
        mapper->AddRule("Localiza/*", "T:/loc/*");
        std::filesystem::create_directories(drive / "loc");
        Rt2dOpen(nullptr);
        engine_test::TakeError();
    }
    void TearDown() override
    {
        CTextRenderer::DestroyInstance();
        CSpecialCharacterRenderer::DestroyInstance();
        CLocalizationManager::DestroyInstance();
        Rt2dClose();
        CFilePathMapper::DestroyInstance();
        CRuntimeConfiguration::DestroyInstance();
        OsRegistrySetFolder("");
        drive.Unmount();
        Recording2dTest::TearDown();
    }
    void Write(const std::string &name, const std::string &bytes)
    {
        const std::filesystem::path path = drive / ("loc/" + name);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Two languages, English (default) and German, with a few texts each.
    void WriteLanguages()
    {
        Write("lang.def", "LANGUAGES list\r\n*en English\r\nde Deutsch\r\n");
        Write("SysTxt/sys_en.txt", Utf16File(u"0000 000 zero\n0007 000 Seven\n"));
        Write("LangTxt/lang_en.txt",
              Utf16File(u"0001 000 Hello, world\n0002 004 one $SYSARG$7 two\n0003 000 \u00A71 of \u00A72\n"));
        Write("SysTxt/sys_de.txt", Utf16File(u"0000 000 null\n0007 000 Sieben\n"));
        Write("LangTxt/lang_de.txt",
              Utf16File(u"0001 000 Hallo, Welt\n0002 004 eins $SYSARG$7 zwei\n0003 000 \u00A71 von \u00A72\n"));
    }

    // A 24-pixel bitmap font on one page: 'a' 0.5, 'b' 0.25, 'c' 0.5, ' ' 0.25, 'x' 0.7896.
    Rt2dFont *MakeFont()
    {
        Rt2dFont *const font = Rt2dFontCreate();
        font->type = rt2dFONTTYPEBITMAP;
        font->height = 24.0f;
        RwRaster *const r = RwRasterCreate(64, 64, 0, rwRASTERTYPETEXTURE);
        font->pages[0] = RwTextureCreate(r);
        const std::pair<char, float> glyphs[] = {{'a', 0.5f}, {'b', 0.25f}, {'c', 0.5f}, {' ', 0.25f}, {'x', 0.7896f}};
        for (const auto &[code, advance] : glyphs) {
            auto *const g = static_cast<Rt2dFontChar *>(RwGrowableArrayGetNewEntry(font->glyphs, 0));
            *g = Rt2dFontChar{advance, font->pages[0], 0.1f, 0.2f, 0.3f, 0.4f, nullptr, 0};
            font->charMap[static_cast<int>(code)] = static_cast<RwInt16>(font->glyphCount++);
        }
        return font;
    }
    // The manager with the two languages and the test font.
    CLocalizationManager *Manager()
    {
        WriteLanguages();
        CLocalizationManager *const manager = CLocalizationManager::Create();
        manager->UseFont(MakeFont());
        return manager;
    }

    engine_test::ScratchDrive drive;
    CRuntimeConfiguration *config = nullptr;
};

}  // namespace text_test
