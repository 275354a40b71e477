// Launcher settings: the installer's and the launcher's registry values for a product code and
// one value of a settings file in the installed folder.
#include "platform/application_proxy.h"
#include "platform/aw_registry_key.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Stores registry values and settings files in a scratch folder, then builds a proxy and checks
// what it makes of them. The values come from two keys: the autorun key describes the
// installation, the product key holds video and input settings, and either may be missing without
// disturbing the other. Each test stores its values and closes the key before it constructs the
// proxy. Single settings are looked up later, by ReadIntSetting, in files of the installed folder.
class ApplicationProxyTest : public ::testing::Test {
protected:
    void SetUp() override { OsRegistrySetFolder(dir.path() / "registry"); }
    void TearDown() override { OsRegistrySetFolder({}); }
    // Closes the previous key first, since a key object opens one key at a time. The result is the
    // member itself, so later lines may go on with `key`.
    CAWRegistryKey &Key(const char *path)
    {
        key.Close();
        EXPECT_TRUE(key.Create(path, HKEY_CURRENT_USER_ROOT));
        return key;
    }
    // Declared before the key, so it is destroyed after it.
    testing_support::ScratchDir dir;
    CAWRegistryKey key;
};

constexpr const char *kAutorun = "Software\\QEL\\Autorun\\4729PCG";
constexpr const char *kProduct = "Software\\QEL\\4729PCG";

TEST_F(ApplicationProxyTest, NothingStoredReadsEmpty)
{
    CApplicationProxy proxy("4729PCG");
    EXPECT_FALSE(proxy.IsInstalled());
    EXPECT_FALSE(proxy.IsSettingsRead());
    EXPECT_EQ(proxy.GetAppName(), "");
    int32_t k = 0, d = 0;
    // Even index 0 is refused while no binding is stored.
    EXPECT_FALSE(proxy.GetInputBinding(0, k, d));
    bool aa, none, windowed;
    proxy.GetVideoOptions(aa, none, windowed);
    // No video device is stored here; with one stored, as in the GUID test below, this flag is
    // false.
    EXPECT_TRUE(none);
}

TEST_F(ApplicationProxyTest, NoAutorunKeyStillReadsTheProductKey)
{
    Key(kProduct).SetDWordValue("Video_Width", 1024);
    key.SetDWordValue("Video_Windowed", 1);
    key.Close();
    CApplicationProxy proxy("4729PCG");
    EXPECT_FALSE(proxy.IsInstalled());
    EXPECT_EQ(proxy.GetAppName(), "");
    EXPECT_EQ(proxy.GetInstalledFolder(), "");
    EXPECT_EQ(proxy.GetCurrentLanguage(), "");
    EXPECT_TRUE(proxy.IsSettingsRead());
    int32_t w, h, depth;
    proxy.GetVideoMode(w, h, depth);
    EXPECT_EQ(w, 1024);
    // A value missing from a key that exists reads 0.
    EXPECT_EQ(h, 0);
    bool aa, none, windowed;
    proxy.GetVideoOptions(aa, none, windowed);
    EXPECT_TRUE(windowed);
    EXPECT_FALSE(aa);
}

TEST_F(ApplicationProxyTest, AutorunValues)
{
    Key(kAutorun).SetDWordValue("AppInstalled", 1);
    key.SetStringValue("AppName", "Brontavax");
    key.SetStringValue("InstalledFolder", "C:\\Games\\Brontavax");
    key.SetStringValue("CurrentLanguage", "English");
    key.Close();
    CApplicationProxy proxy("4729PCG");
    EXPECT_TRUE(proxy.IsInstalled());
    EXPECT_EQ(proxy.GetAppName(), "Brontavax");
    EXPECT_EQ(proxy.GetInstalledFolder(), "C:\\Games\\Brontavax");
    EXPECT_EQ(proxy.GetCurrentLanguage(), "English");
    // This flag follows the product key alone, which was not made here.
    EXPECT_FALSE(proxy.IsSettingsRead());
}

TEST_F(ApplicationProxyTest, InputPairsStopAtTheFirstGap)
{
    CAWRegistryKey &k = Key(kProduct);
    // Pairs 1, 2 and 4 are complete and pair 3 has no device. Reading ends at the gap, so the
    // count is 2 and pair 4 is left out.
    for (int i = 1; i <= 4; ++i) {
        k.SetDWordValue(("Input_Key" + std::to_string(i)).c_str(), uint32_t(10 * i));
        if (i != 3)
            k.SetDWordValue(("Input_Device" + std::to_string(i)).c_str(), uint32_t(i));
    }
    k.Close();
    CApplicationProxy proxy("4729PCG");
    EXPECT_EQ(proxy.GetInputBindingCount(), 2);
    int32_t keyCode = 0, device = 0;
    // Stored names count from 1 and indices from 0: index 1 is Input_Key2, with key 20 and device
    // 2.
    ASSERT_TRUE(proxy.GetInputBinding(1, keyCode, device));
    EXPECT_EQ(keyCode, 20);
    EXPECT_EQ(device, 2);
    EXPECT_FALSE(proxy.GetInputBinding(2, keyCode, device));
    EXPECT_FALSE(proxy.GetInputBinding(-1, keyCode, device));
}

TEST_F(ApplicationProxyTest, GuidEntriesMissingAPartAreSkippedAndBadTextsReadZero)
{
    CAWRegistryKey &k = Key(kProduct);
    k.SetDWordValue("Input_GUIDCount", 3);
    k.SetStringValue("Input_GUID1", "{00000000-0000-0000-0000-000000000001}");
    k.SetDWordValue("Input_GUID1Type", 7);
    // The second entry gets no type, so it is dropped from both lists, which keeps them aligned.
    k.SetStringValue("Input_GUID2", "{00000000-0000-0000-0000-000000000002}");
    k.SetStringValue("Input_GUID3", "not a guid");
    k.SetDWordValue("Input_GUID3Type", 9);
    k.SetStringValue("Video_Device", "{11111111-2222-3333-4444-555555555555}");
    k.SetStringValue("Video_Driver", "garbage");
    k.Close();
    CApplicationProxy proxy("4729PCG");
    ASSERT_EQ(proxy.GetInputGuidTypes().size(), 2u);
    ASSERT_EQ(proxy.GetInputGuids().size(), 2u);
    EXPECT_EQ(proxy.GetInputGuidTypes()[0], 7u);
    // The third entry moves up to index 1. Its unreadable text becomes a zero GUID, but the entry
    // is kept for its type.
    EXPECT_EQ(proxy.GetInputGuidTypes()[1], 9u);
    EXPECT_EQ(proxy.GetInputGuids()[0].GetBytes()[15], 1);
    EXPECT_TRUE(proxy.GetInputGuids()[1].IsZero());
    EXPECT_EQ(proxy.GetVideoDevice().ToString(), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_TRUE(proxy.GetVideoDriver().IsZero());
    bool aa, none, windowed;
    proxy.GetVideoOptions(aa, none, windowed);
    EXPECT_FALSE(none);
}

// The stored count of input GUIDs is looked at up to the most bindings there are: a count of four
// billion does not keep the start-up asking the registry four billion times, and entries past
// the bound are not read.
TEST_F(ApplicationProxyTest, TheInputGuidCountIsReadUpToTheMostBindings)
{
    // The indices 256 and 257 below sit on either side of this bound and have to move with it.
    static_assert(CApplicationProxy::kMaxInputBindings == 256);
    for (const uint32_t count : {300u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        CAWRegistryKey &k = Key(kProduct);
        k.SetDWordValue("Input_GUIDCount", count);
        // Entry 300 lies within the first stored count, so only the bound can leave it out. The
        // unstored entries 2 to 255 are passed over and do not end the reading, unlike a gap in
        // the input pairs.
        for (const int i : {1, 256, 257, 300}) {
            const std::string name = "Input_GUID" + std::to_string(i);
            k.SetStringValue(name.c_str(), "{00000000-0000-0000-0000-000000000001}");
            k.SetDWordValue((name + "Type").c_str(), uint32_t(i));
        }
        k.Close();
        CApplicationProxy proxy("4729PCG");
        EXPECT_TRUE(proxy.IsSettingsRead());
        EXPECT_EQ(proxy.GetInputGuidTypes(), (std::vector<uint32_t>{1, 256}));
        EXPECT_EQ(proxy.GetInputGuids().size(), 2u);
    }
}

TEST_F(ApplicationProxyTest, ReadIntSettingFromTheInstalledFolder)
{
    const auto folder = dir.path() / "game";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // proxy reads it. The second Volume, inside a group, must not be taken for the outer one.
    std::ofstream(folder / "Launcher.cfg")
        << "Volume = 7 ;\nname = \"  42abc\" ;\nneg = int -3 ;\ng { Volume = 9 ; }\n";
    std::ofstream(folder / "Broken.cfg") << "x = = ;";
    // The folder may be stored with or without a closing backslash.
    for (const std::string &stored : {folder.string(), folder.string() + "\\"}) {
        Key(kAutorun).SetStringValue("InstalledFolder", stored.c_str());
        key.Close();
        CApplicationProxy proxy("4729PCG");
        EXPECT_EQ(proxy.ReadIntSetting("Launcher.cfg", "VOLUME"), 7) << stored;
        // File and setting names match in any case. The text "  42abc" reads as 42: leading blanks
        // and trailing letters are dropped.
        EXPECT_EQ(proxy.ReadIntSetting("launcher.CFG", "name"), 42) << stored;
        EXPECT_EQ(proxy.ReadIntSetting("Launcher.cfg", "neg"), -3);
        // A missing setting, a malformed file and a missing file all read -1.
        EXPECT_EQ(proxy.ReadIntSetting("Launcher.cfg", "missing"), -1);
        EXPECT_EQ(proxy.ReadIntSetting("Broken.cfg", "x"), -1);
        EXPECT_EQ(proxy.ReadIntSetting("Nothing.cfg", "x"), -1);
    }
}

}  // namespace
