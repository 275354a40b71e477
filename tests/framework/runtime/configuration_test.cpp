/*
 * Checks how marker files in a folder set the runtime switches, how the path mapper rewrites paths
 * for each platform mode, and how level streams are found on disk. The configuration and the
 * mapper are single shared instances, so the tests that create them also destroy them, and the
 * next test starts from fresh defaults. Marker files and level folders are made in a ScratchDir,
 * while the mapping tests work on path text alone.
 */
#include "framework/runtime/file_path_mapper.h"
#include "framework/runtime/runtime_configuration.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using testing_support::ScratchDir;

// The temporary stream closes at the end of the statement, so the file is on disk when the
// function returns.
void Touch(const std::filesystem::path &path) { std::ofstream(path) << "x"; }

class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { config = CRuntimeConfiguration::Create(); }
    // Destroys the shared instance, so switches set by one test cannot reach the next.
    void TearDown() override { CRuntimeConfiguration::DestroyInstance(); }
    CRuntimeConfiguration *config = nullptr;
    ScratchDir dir;
};

TEST_F(ConfigurationTest, NoMarkersGiveTheDefaults)
{
    ApplyMarkerFiles(*config, dir.path(), false);
    EXPECT_EQ(config->GetPlatformMode(), PlatformMode::Pc);
    EXPECT_FALSE(config->IsDesignMode());
    EXPECT_FALSE(config->IsDevelopmentMode());
    EXPECT_TRUE(config->IsSoundEnabled());
    EXPECT_TRUE(config->IsSpeakEnabled());
    EXPECT_TRUE(config->IsMusicEnabled());
    EXPECT_FALSE(config->IsGeometryBoundary());
    EXPECT_TRUE(config->IsAnyAudioEnabled());
}

TEST_F(ConfigurationTest, EachMarkerSetsItsSwitch)
{
    // Every marker used here except design.txt and release.txt, so design mode has to stay off
    // while the other switches change.
    for (const char *name : {"devel.txt", "nosound.txt", "nomusic.txt", "nospeak.txt", "geometryboundary.txt"})
        Touch(dir / name);
    ApplyMarkerFiles(*config, dir.path(), false);
    EXPECT_FALSE(config->IsDesignMode());
    EXPECT_TRUE(config->IsDevelopmentMode());
    EXPECT_FALSE(config->IsSoundEnabled());
    EXPECT_FALSE(config->IsMusicEnabled());
    EXPECT_FALSE(config->IsSpeakEnabled());
    EXPECT_FALSE(config->IsAnyAudioEnabled());
    EXPECT_TRUE(config->IsGeometryBoundary());
}

// Design mode opens the game to scripts from the workspace link: only the user's ask turns it
// on, never a file that came with the data.
TEST_F(ConfigurationTest, DesignModeIsOnOnlyWhenAskedAndNeverWithTheReleaseMarker)
{
    // The rows show that design.txt changes nothing with or without the ask, and that release.txt
    // wins over the ask.
    const struct {
        bool designMarker;
        bool releaseMarker;
        bool asked;
        bool designMode;
    } cases[] = {
        {false, false, false, false}, {true, false, false, false}, {false, false, true, true},
        {true, false, true, true},    {true, true, true, false},   {false, true, true, false},
    };
    for (const auto &c : cases) {
        // The folder is kept across rows, so markers of the previous row must go. Removing a file
        // that does not exist is no error; remove just returns false.
        std::filesystem::remove(dir / "design.txt");
        std::filesystem::remove(dir / "release.txt");
        if (c.designMarker)
            Touch(dir / "design.txt");
        if (c.releaseMarker)
            Touch(dir / "release.txt");
        // Starts from the opposite of the expected value, so a row fails if ApplyMarkerFiles
        // leaves the switch as it was.
        config->SetDesignMode(!c.designMode);
        ApplyMarkerFiles(*config, dir.path(), c.asked);
        EXPECT_EQ(config->IsDesignMode(), c.designMode)
            << "design.txt " << c.designMarker << ", release.txt " << c.releaseMarker << ", asked " << c.asked;
    }
}

TEST_F(ConfigurationTest, OneAudioSwitchLeftKeepsAudioOn)
{
    // Sound and music are off, but speech is still on, and one switch is enough to count as audio.
    Touch(dir / "nosound.txt");
    Touch(dir / "nomusic.txt");
    ApplyMarkerFiles(*config, dir.path(), false);
    EXPECT_TRUE(config->IsAnyAudioEnabled());
}

TEST_F(ConfigurationTest, VersionTextIsCutToItsBuffer)
{
    config->SetVersionString("1.02");
    EXPECT_STREQ(config->GetVersionString(), "1.02");
    const std::string longText(400, 'v');
    config->SetVersionString(longText.c_str());
    // The capacity counts characters without the terminating zero: a longer text keeps its first
    // kVersionCapacity characters.
    EXPECT_EQ(std::string(config->GetVersionString()), longText.substr(0, CRuntimeConfiguration::kVersionCapacity));
    config->SetVersionString(nullptr);
    EXPECT_STREQ(config->GetVersionString(), "");
}

struct PathCase {
    PlatformMode mode;
    const char *path;
    const char *expected;
};

class PathMapping : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override
    {
        // Both instances must exist and the mode must be set before the test body maps its path,
        // since the mode decides which form the result takes.
        CRuntimeConfiguration::Create();
        CFilePathMapper::Create();
        CRuntimeConfiguration::GetExisting()->SetPlatformMode(GetParam().mode);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of creation.
        CFilePathMapper::DestroyInstance();
        CRuntimeConfiguration::DestroyInstance();
    }
};

TEST_P(PathMapping, MapsAsTheRulesSay) { EXPECT_EQ(MapFilePath(GetParam().path), GetParam().expected); }

// Prefixes match in any letter case and with either slash, and the part behind the prefix keeps
// its case, except on the disc, where the result is upper case. The longer prefix counts:
// Localiza/SysTxt/ loses its subfolder, while Localiza/ alone keeps the rest. A path without a
// folder rule, such as GameScript.scr, stays as it is on the PC but gets the device name and ;1 on
// the disc. NoMapping changes just the slashes.
INSTANTIATE_TEST_SUITE_P(
    Rules, PathMapping,
    ::testing::Values(PathCase{PlatformMode::Pc, "Streams/GLOBAL.RWS", "bin\\DirectX\\GLOBAL.RWS"},
                      PathCase{PlatformMode::Pc, "localiza\\fnt\\Big15.fnt", "Resources\\Localiza\\Win\\Big15.fnt"},
                      PathCase{PlatformMode::Pc, "Localiza/lang.def", "Resources\\Localiza\\lang.def"},
                      PathCase{PlatformMode::Pc, "Localiza/SysTxt/sys_en.txt", "Resources\\Localiza\\sys_en.txt"},
                      PathCase{PlatformMode::Pc, "GameScript.scr", "GameScript.scr"},
                      PathCase{PlatformMode::Pc, "Speaks/en/list.txt", "Resources\\Sound\\Win32\\Speaks\\en\\list.txt"},
                      PathCase{PlatformMode::Disc, "Streams/level.rws", "dvd:STREAMS\\LEVEL.RWS"},
                      PathCase{PlatformMode::Disc, "GameScript.scr", "cdrom0:\\GAMESCRIPT.SCR;1"},
                      PathCase{PlatformMode::DevelopmentHost, "Video/intro.bik",
                               "host0:Resources\\Video\\PS2\\intro.bik"},
                      PathCase{PlatformMode::NoMapping, "Streams/a.rws", "Streams\\a.rws"}));

TEST(PathMapper, ExactRuleMatchesOnlyTheWholePath)
{
    CFilePathMapper *mapper = CFilePathMapper::Create();
    mapper->InstallRules();
    // Added after the standard rules. The match ignores letter case, but a name that merely begins
    // with the pattern, such as data/config2, is not replaced and only has its slashes turned.
    mapper->AddRule("Data/Config", "Other/File");
    EXPECT_EQ(mapper->MapPath("data/config"), "Other\\File");
    EXPECT_EQ(mapper->MapPath("data/config2"), "data\\config2");
    CFilePathMapper::DestroyInstance();
}

TEST(PathMapper, NewestRuleIsTriedFirst)
{
    CFilePathMapper *mapper = CFilePathMapper::Create();
    mapper->InstallRules();
    // Fatal, because front and back may not be called on an empty list.
    ASSERT_EQ(mapper->GetRules().size(), 11u);
    EXPECT_EQ(mapper->GetRules().front().pattern, "video/");
    // The empty pattern sits at the end, so the more specific rules get their turn before it.
    EXPECT_EQ(mapper->GetRules().back().pattern, "");
    CFilePathMapper::DestroyInstance();
}

// The levels of a data folder are the streams in its level folder ("bin/DirectX" under the PC
// rules), found in any letter case, sorted; the persistent stream GLOBAL is no level.
TEST(LevelStreams, AreFoundInTheLevelFolderOfTheDataFolder)
{
    testing_support::ScratchDir data;
    // Spelt differently from bin/DirectX, so the folder is found only if the search ignores letter
    // case on file systems that do not.
    std::filesystem::create_directories(data / "Bin" / "directx");
    // Only the first two are levels: GLOBAL is excluded by name, notes.txt has another extension
    // and .RWS has no name before it.
    for (const char *file : {"DEMO.RWS", "sounds.rws", "GLOBAL.RWS", "notes.txt", ".RWS"})
        std::ofstream(data / "Bin" / "directx" / file) << "x";
    // A directory with a fitting name must not be taken for a stream.
    std::filesystem::create_directories(data / "Bin" / "directx" / "FOLDER.RWS");
    EXPECT_EQ(FindLevelStreams(data.path()), (std::vector<std::string>{"DEMO", "sounds"}));
    struct Case {
        const char *level;
        bool found;
    };
    // A level is a bare name. The path ../directx/DEMO would lead to the existing stream, yet it
    // is refused because it contains folder parts.
    for (const Case &c : {Case{"DEMO", true}, Case{"demo", true}, Case{"SOUNDS", true}, Case{"NOWHERE", false},
                          Case{"FOLDER", false}, Case{"", false}, Case{"../directx/DEMO", false},
                          Case{"..\\DEMO", false}})
        EXPECT_EQ(HasLevelStream(data.path(), c.level), c.found) << c.level;
    // A data folder without a level folder has none.
    testing_support::ScratchDir empty;
    EXPECT_TRUE(FindLevelStreams(empty.path()).empty());
    EXPECT_FALSE(HasLevelStream(empty.path(), "DEMO"));
    // The search leaves no path mapper behind.
    EXPECT_EQ(CFilePathMapper::GetExisting(), nullptr);
}

}  // namespace
