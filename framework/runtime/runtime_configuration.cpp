/*
 * Stores the path layout and version text of the run, and turns the presence of marker files into
 * switches. A switch whose marker is absent keeps its value, except design mode, which is set anew
 * on each call.
 */
#include "framework/runtime/runtime_configuration.h"

#include "framework/runtime/file_path_mapper.h"
#include "host/os/whole_file.h"

#include <cstring>

void CRuntimeConfiguration::SetPlatformMode(PlatformMode mode)
{
    m_platformMode = mode;
    // The mode is stored before the rules are installed, and a mapper that does not exist yet is
    // not created here.
    if (CFilePathMapper *mapper = CFilePathMapper::GetExisting())
        mapper->InstallRules();
}

void CRuntimeConfiguration::SetVersionString(const char *text)
{
    // Null gives length 0 and so an empty version. A text of 300 characters is cut to 257, and its
    // terminator goes to index 257, the last of the array.
    const size_t length = text ? strnlen(text, kVersionCapacity) : 0;
    if (length)
        std::memcpy(m_version, text, length);
    m_version[length] = '\0';
}

bool MarkerFileExists(const std::filesystem::path &path) { return OsIsReadableRegularFile(path); }

void ApplyMarkerFiles(CRuntimeConfiguration &config, const std::filesystem::path &directory, bool designAsked)
{
    config.SetDesignMode(designAsked);
    if (MarkerFileExists(directory / "devel.txt"))
        config.SetDevelopmentMode(true);
    if (MarkerFileExists(directory / "release.txt"))
        config.SetDesignMode(false);
    if (MarkerFileExists(directory / "nosound.txt"))
        config.SetSoundEnabled(false);
    if (MarkerFileExists(directory / "nomusic.txt"))
        config.SetMusicEnabled(false);
    if (MarkerFileExists(directory / "nospeak.txt"))
        config.SetSpeakEnabled(false);
    if (MarkerFileExists(directory / "geometryboundary.txt"))
        config.SetGeometryBoundary(true);
}
