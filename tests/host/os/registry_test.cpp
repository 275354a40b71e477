#include "host/os/registry.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { OsRegistrySetFolder(dir.path()); }
    void TearDown() override { OsRegistrySetFolder({}); }
    testing_support::ScratchDir dir;
};

TEST_F(RegistryTest, MissingKeyDoesNotOpenAndCreatesNothing)
{
    OsRegKey key;
    EXPECT_FALSE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    EXPECT_FALSE(key.open);
    EXPECT_FALSE(std::filesystem::exists(OsRegistryHiveFile(OsRegHive::CurrentUser)));
}

TEST_F(RegistryTest, ValuesKeepTheirTypesAcrossReopen)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    ASSERT_TRUE(OsRegSetDword(key, "VideoResWidth", 800));
    ASSERT_TRUE(OsRegSetString(key, "Title", "say \"hi\"\\now"));
    OsRegCloseKey(key);

    OsRegKey again;
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "software\\qel\\tovrandelbrontavax", again));
    uint32_t width = 0;
    EXPECT_TRUE(OsRegQueryDword(again, "videoreswidth", width));
    EXPECT_EQ(width, 800u);
    OsRegValue value;
    ASSERT_TRUE(OsRegQueryValue(again, "Title", value));
    EXPECT_EQ(value.type, OS_REG_SZ);
    EXPECT_EQ(value.data.back(), 0);  // stored with its terminating zero
    std::string text;
    EXPECT_TRUE(OsRegQueryText(again, "Title", text));
    EXPECT_EQ(text, "say \"hi\"\\now");
    uint32_t notDword = 0;
    EXPECT_FALSE(OsRegQueryDword(again, "Title", notDword));
    EXPECT_FALSE(OsRegQueryValue(again, "Missing", value));
}

TEST_F(RegistryTest, HivesAreSeparate)
{
    OsRegKey machine;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::LocalMachine, "Software\\QEL\\Autorun\\4729PCG", machine));
    OsRegSetString(machine, "Language", "de");
    OsRegKey user;
    EXPECT_FALSE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\Autorun\\4729PCG", user));
}

TEST_F(RegistryTest, OtherTypesRoundTripAsBytes)
{
    OsRegKey key;
    ASSERT_TRUE(OsRegCreateKey(OsRegHive::CurrentUser, "Software\\Test", key));
    OsRegValue blob;
    blob.type = OS_REG_BINARY;
    blob.data = {0, 1, 0xFE, 0xFF};
    ASSERT_TRUE(OsRegSetValue(key, "Blob", blob));
    OsRegValue back;
    ASSERT_TRUE(OsRegQueryValue(key, "Blob", back));
    EXPECT_EQ(back.type, OS_REG_BINARY);
    EXPECT_EQ(back.data, blob.data);
}

TEST_F(RegistryTest, DamagedLinesAreSkipped)
{
    std::filesystem::create_directories(dir.path());
    std::ofstream(OsRegistryHiveFile(OsRegHive::CurrentUser)) << "[Software\\QEL\\TovrandelBrontavax]\n"
                                                              << "\"VideoResWidth\"=dword:zz\n"
                                                              << "\"VideoResHeight\"=dword:123456789\n"
                                                              << "\"Broken=\"x\n"
                                                              << "\"Blob\"=hex(3):0,\n"
                                                              << "\"VideoResDepth\"=dword:00000010\n"
                                                              << "garbage\n[unclosed\n";
    OsRegKey key;
    ASSERT_TRUE(OsRegOpenKey(OsRegHive::CurrentUser, "Software\\QEL\\TovrandelBrontavax", key));
    uint32_t value = 0;
    EXPECT_FALSE(OsRegQueryDword(key, "VideoResWidth", value));
    EXPECT_FALSE(OsRegQueryDword(key, "VideoResHeight", value));
    OsRegValue blob;
    EXPECT_FALSE(OsRegQueryValue(key, "Blob", blob));
    EXPECT_TRUE(OsRegQueryDword(key, "VideoResDepth", value));
    EXPECT_EQ(value, 16u);
}

}  // namespace
