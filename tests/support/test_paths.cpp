#include "tests/support/test_paths.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every game a test starts inherits this: its saves go to the build tree, never to the folder
// of the user running the tests. A test that looks at saves points the variable at its own
// scratch folder.
[[maybe_unused]] const bool g_scratchDataHome = [] {
    return ::setenv("XDG_DATA_HOME", BRONTAVAX_BINARY_DIR "/test-data-home", 1) == 0;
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
