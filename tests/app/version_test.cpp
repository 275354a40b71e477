/*
 * Runs the built game once per test with a single option and checks its exit status and printed
 * text.
 */
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::RunCommand;

const std::string kVersionedGame = testing_support::BinaryPath("brontavax").string();

TEST(BrontavaxCommandLine, VersionPrintsNameAndVersion)
{
    auto r = RunCommand(kVersionedGame + " --version");
    EXPECT_EQ(r.status, 0);
    // Searching back from position 0 can match only at the very start, so output before the name
    // fails.
    EXPECT_EQ(r.output.rfind("brontavax ", 0), 0u) << r.output;
}

TEST(BrontavaxCommandLine, UnknownOptionPrintsUsageAndExitsTwo)
{
    auto r = RunCommand(kVersionedGame + " --no-such-option");
    EXPECT_EQ(r.status, 2);
    // A lost level also exits with 2, so the usage text tells the two apart.
    EXPECT_NE(r.output.find("usage:"), std::string::npos) << r.output;
}

}  // namespace
