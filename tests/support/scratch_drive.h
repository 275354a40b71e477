// Drive T mapped to a fresh scratch folder, with a Windows file system rooted at "T:"
// registered as the default, for tests that name files the engine's way. Mount it in
// SetUp and unmount it in TearDown; the destructor unmounts what is still mounted.
#pragma once

#include <filesystem>
#include <string>

#include "engine/core/filesystem.h"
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
    std::filesystem::path operator/(const std::string &name) const { return folder / name; }

    RtFileSystem *fileSystem = nullptr;

private:
    testing_support::ScratchDir folder;
    bool mounted = false;
};

}  // namespace engine_test
