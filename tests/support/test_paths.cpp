#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every game a test starts, and the save manager under test, inherit XDG_DATA_HOME: saves go to
// a folder of the test's own, never to the folder of the user running the tests, and no test
// finds what an earlier test or an earlier run saved. The process has a fresh folder from its
// start (removed at its exit); each GoogleTest test gets a fresh one inside it for its run. A
// test that looks at saves may still point the variable at its own scratch folder.
class ScratchDataHome : public ::testing::EmptyTestEventListener {
public:
    ScratchDataHome() : owner_(::getpid())
    {
        std::error_code error;
        std::string base = std::filesystem::temp_directory_path(error).string();
        if (error)
            base = "/tmp";
        base += "/brontavax-data-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) != nullptr)
            process_ = name.data();
        Use(process_);
    }
    ~ScratchDataHome() override
    {
        // A child forked without exec (a death test) exits through here too: only the process
        // that made the folder removes it.
        if (::getpid() == owner_ && !process_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(process_, ignored);
        }
    }
    void OnTestStart(const ::testing::TestInfo &) override
    {
        if (process_.empty())
            return;
        test_ = process_ / ("test-" + std::to_string(++count_));
        std::error_code ignored;
        std::filesystem::create_directory(test_, ignored);
        Use(test_);
    }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        if (test_.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(test_, ignored);
        test_.clear();
        Use(process_);
    }

private:
    // Without a folder of its own (no temporary folder could be made) the process falls back to
    // one in the build tree.
    static void Use(const std::filesystem::path &folder)
    {
        if (!folder.empty())
            ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        else
            ::setenv("XDG_DATA_HOME", BRONTAVAX_BINARY_DIR "/test-data-home", 1);
    }

    pid_t owner_;
    std::filesystem::path process_;
    std::filesystem::path test_;
    unsigned count_ = 0;
};

ScratchDataHome g_scratchDataHome;

// GoogleTest owns and deletes the listeners it is given: it gets one that forwards to the
// process's, which outlives it.
class ForwardingListener : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &info) override { g_scratchDataHome.OnTestStart(info); }
    void OnTestEnd(const ::testing::TestInfo &info) override { g_scratchDataHome.OnTestEnd(info); }
};

[[maybe_unused]] const bool g_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForwardingListener);
    return true;
}();

}  // namespace

namespace testing_support {

std::filesystem::path SourcePath(const std::string &relative)
{
    return std::filesystem::path(BRONTAVAX_SOURCE_DIR) / relative;
}

std::filesystem::path BinaryPath(const std::string &name)
{
    return std::filesystem::path(BRONTAVAX_BINARY_DIR) / "bin" / name;
}

CommandResult RunCommand(const std::string &command)
{
    CommandResult result{-1, {}};
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

ScratchDir::ScratchDir()
{
    static std::atomic<unsigned> counter{0};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        std::filesystem::path candidate =
            base / ("brontavax-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_support
