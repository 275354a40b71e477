// Windows paths on Linux. Stored data and the engine name files the Windows way: an
// optional drive ("C:"), backslashes or slashes, any letter case. OsResolvePath turns such
// a path into a real one, matching each component case-insensitively against the real
// directory (an exact match wins; among several case-insensitive matches the first in
// byte order). Components that do not exist yet (a file about to be created) keep their
// spelling.
//
// Drive letters map to configured roots:
//   - By default drive C maps to "/" and is the current drive, so "C:\tmp\Data.TXT" can
//     be /tmp/data.txt. OsSetDriveRoot('D', "/srv/game") makes "D:\Levels\x" a path under
//     /srv/game; an empty root removes the mapping. Letters without a root do not exist.
//   - "X:\a\b" is absolute on drive X. "X:a\b" is relative: to the working directory when
//     X is the current drive, else to X's root.
//   - Without a drive, "\a\b" is absolute on the current drive and "a\b" is relative to the
//     working directory. A path starting with "/" is a real absolute path and is used as
//     it stands (apart from the case matching).
#pragma once

#include <filesystem>
#include <string>

// The real path for a Windows path.
std::string OsResolvePath(const char *windowsPath);

void OsSetDriveRoot(char letter, const std::filesystem::path &root);
std::filesystem::path OsGetDriveRoot(char letter);  // empty when the drive has no root
void OsSetCurrentDrive(char letter);
char OsGetCurrentDrive();  // upper case

// As the engine's start-up asks of a drive ("C:\"): 0 unknown, 1 no root directory,
// 3 fixed disk.
enum OsDriveType { OsDriveUnknown = 0, OsDriveNoRootDir = 1, OsDriveFixed = 3 };
OsDriveType OsGetDriveType(const char *rootPath);

// Bytes per sector of the disk holding the path, 0 when unknown.
uint32_t OsGetDiskSectorSize(const char *windowsPath);
