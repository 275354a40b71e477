// The game's data folder, watched: a file below it that the game asks to read and cannot open is
// named once on the standard error with the reason, whoever asked for it (the level loader, a
// picture, a font, the speech, the music, a video), so that what the data lacks never goes
// unsaid. Every open for reading of host/os (whole_file.h, file.h) passes here; files elsewhere
// (the save, the settings, an input file) stay their callers' to tell.
#pragma once

#include <cstdint>
#include <filesystem>

// Watches the folder (taken absolute) from now on, a run's data; an empty path watches none. A
// file told stays told until the next watch begins, whatever its reason is the next time.
void OsWatchDataFolder(const std::filesystem::path &folder);

// While one lives, the failed opens of its thread tell nothing: for a file the data may lack by
// design, which its caller asks for by opening it and tells about as it needs.
class OsQuietOpens {
public:
    OsQuietOpens();
    ~OsQuietOpens();
    OsQuietOpens(const OsQuietOpens &) = delete;
    OsQuietOpens &operator=(const OsQuietOpens &) = delete;

private:
    bool m_wasQuiet;
};

// host/os's opens call it for a file they could not open for reading, with the errno of the
// failure: named on the standard error when it lies in the watched folder and was not named yet.
void OsTellUnopenedFile(const std::filesystem::path &path, int error);

// How many opens of files in the watched folder failed on this thread outside quiet opens, each
// named now or before: one who names what a read could not find (a texture) says nothing more
// where the read met such a file, which was named for it.
uint64_t OsDataFolderOpenFailures();
