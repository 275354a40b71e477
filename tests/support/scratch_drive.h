// Drive T mapped to a fresh scratch folder, with a Windows file system rooted at "T:"
// registered as the default, for tests that name files the engine's way. Mount it in
// SetUp and unmount it in TearDown; the destructor unmounts what is still mounted.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/filesystem.h"
#include "host/os/data_files.h"
#include "host/os/path.h"
#include "tests/support/test_paths.h"

namespace engine_test {

class ScratchDrive {
public:
    ScratchDrive() = default;
    ScratchDrive(const ScratchDrive &) = delete;
    ScratchDrive &operator=(const ScratchDrive &) = delete;
    ~ScratchDrive() { Unmount(); }

    // False when the file-system manager or the file system cannot be set up.
    bool Mount()
    {
        OsSetDriveRoot('T', folder.path());
        mounted = true;
        if (!RtFileSystemManagerOpen(-1)) {
            return false;
        }
        fileSystem = RtWinFileSystemCreate(20, "T:", "T");
        if (!fileSystem || !RtFileSystemRegister(fileSystem)) {
            return false;
        }
        RtFileSystemManagerSetDefault(fileSystem);
        return true;
    }

    void Unmount()
    {
        if (mounted) {
            RtFileSystemManagerClose();
            OsSetDriveRoot('T', "");
            mounted = false;
        }
    }

    const std::filesystem::path &path() const { return folder.path(); }

    // Writes the bytes as the file at the path under the folder, making its folders.
    void Put(const std::string &relative, const std::string &bytes) const
    {
        const std::filesystem::path file = folder / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Writes the bytes as the file at the path under the folder and calls read() while the folder
    // is the watched data folder (a watch of its own). Without a reason, expects read() to give
    // something and name nothing; with one, to give nothing and name the file once as one its
    // reader cannot use, for the reason. Answers what read() gave.
    template <class Read>
    auto ReadOrExpectNamed(const std::string &relative, const std::string &bytes, const std::string &reason,
                           Read read) const -> decltype(read())
    {
        Put(relative, bytes);
        OsWatchDataFolder(folder.path());
        ::testing::internal::CaptureStderr();
        const auto result = read();
        const std::string told = ::testing::internal::GetCapturedStderr();
        OsWatchDataFolder({});
        EXPECT_EQ(result != nullptr, reason.empty()) << relative;
        const std::string line =
            "brontavax: cannot use the file " + (folder / relative).string() + ": " + reason + "\n";
        EXPECT_EQ(told, reason.empty() ? "" : line) << relative;
        return result;
    }
    std::filesystem::path operator/(const std::string &name) const { return folder / name; }

    RtFileSystem *fileSystem = nullptr;

private:
    testing_support::ScratchDir folder;
    bool mounted = false;
};

}  // namespace engine_test
