// Where tests find their fixtures and scratch space.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A file under the source tree, e.g. SourcePath("tests/engine/core/data/x.bin").
std::filesystem::path SourcePath(const std::string &relative);

// build/bin, where the project's executables live.
std::filesystem::path BinaryPath(const std::string &name);

// Runs a shell command, capturing standard output and standard error together.
struct CommandResult {
    int status;  // exit status, or -1 when the command did not exit normally
    std::string output;
};
CommandResult RunCommand(const std::string &command);

// A fresh, empty directory for one test, removed when the object dies.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace testing_support
