#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::RunCommand;

const std::string kGame = testing_support::BinaryPath("brontavax").string();

TEST(BrontavaxCommandLine, VersionPrintsNameAndVersion)
{
    auto r = RunCommand(kGame + " --version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.rfind("brontavax ", 0), 0u) << r.output;
}

TEST(BrontavaxCommandLine, UnknownOptionPrintsUsageAndExitsTwo)
{
    auto r = RunCommand(kGame + " --no-such-option");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << r.output;
}

}  // namespace
