// The game's data folder, watched: a file below it that the game asks to read and cannot open, or
// opens and cannot use (empty, cut short, or holding what its reader refuses), is named once on
// the standard error with the reason, whoever asked for it (the level loader, a picture, a font,
// the speech, the music, a video, a text), so that what the data lacks never goes unsaid; so is a
// file a reader uses but for some of its bytes (a stream with bytes after its end). Every
// open for reading of host/os (whole_file.h, file.h) passes here, and every reader of a data file
// tells here what it refuses; files elsewhere (the save, the settings, an input file) stay their
// callers' to tell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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
// failure: named on the standard error ("brontavax: cannot open the file PATH: REASON") when it
// lies in the watched folder and was not named yet.
void OsTellUnopenedFile(const std::filesystem::path &path, int error);

// A reader calls it for a file it opened and cannot use, with what it found ("not a PNG
// picture", "cut short: ..."): named on the standard error ("brontavax: cannot use the file
// PATH: REASON") when it lies in the watched folder and was not named yet. An empty file is named
// as empty, whatever its reader found. Quiet opens make it quiet too.
void OsTellUnusableFile(const std::filesystem::path &path, const std::string &reason);

// A reader calls it for a file it uses, of which it leaves some out ("64 bytes that are no part
// of its stream follow its end"): named on the standard error ("brontavax: using the file PATH:
// WHAT") when it lies in the watched folder and was not named yet. The file
// was used: it counts as no failure. Quiet opens make it quiet too.
void OsTellPartlyUsedFile(const std::filesystem::path &path, const std::string &what);

// How many times on this thread, outside quiet opens, a file in the watched folder could not be
// opened or was not used, each named now or before: one who names what a read could not find (a
// texture, a clip) says nothing more where the read met such a file, which was named for it.
uint64_t OsDataFolderFailures();
