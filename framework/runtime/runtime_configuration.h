// Run-time configuration: the switches of this run, set once at start-up from the marker files
// in the working directory, "version.dat" and the created window.
#pragma once

#include "framework/shared/singleton.h"

#include <cstdint>
#include <filesystem>
#include <string>

// How the path mapper lays the game's fixed folders onto the platform (file_path_mapper.h). The
// numbers are the configuration's stored values.
enum class PlatformMode : int {
    Pc = 0,               // the desktop layout ("Streams/" is "bin/DirectX/")
    Disc = 1,             // a console disc: its devices, names in upper case
    DevelopmentHost = 2,  // a console reading from the development host ("host0:")
    NoMapping = 3,        // paths pass as they are, separators aside
};

// Instructions each call of the game into its scripts may run before it fails with "script
// ran too long": a few seconds of work.
constexpr int64_t kDefaultScriptBudget = 1000000000;

class CRuntimeConfiguration : public CSingleton<CRuntimeConfiguration, 20> {
public:
    // Longest version text kept; a longer "version.dat" is cut to it.
    static constexpr size_t kVersionCapacity = 257;

    PlatformMode GetPlatformMode() const { return m_platformMode; }
    void SetPlatformMode(PlatformMode mode);  // reinstalls the path rules
    bool IsDesignMode() const { return m_designMode; }
    void SetDesignMode(bool on) { m_designMode = on; }
    bool IsDevelopmentMode() const { return m_developmentMode; }
    void SetDevelopmentMode(bool on) { m_developmentMode = on; }
    bool IsSoundEnabled() const { return m_soundEnabled; }
    void SetSoundEnabled(bool on) { m_soundEnabled = on; }
    bool IsSpeakEnabled() const { return m_speakEnabled; }
    void SetSpeakEnabled(bool on) { m_speakEnabled = on; }
    bool IsMusicEnabled() const { return m_musicEnabled; }
    void SetMusicEnabled(bool on) { m_musicEnabled = on; }
    bool IsGeometryBoundary() const { return m_geometryBoundary; }
    void SetGeometryBoundary(bool on) { m_geometryBoundary = on; }
    bool IsAnyAudioEnabled() const { return m_speakEnabled || m_musicEnabled || m_soundEnabled; }
    const char *GetVersionString() const { return m_version; }
    void SetVersionString(const char *text);
    int GetScreenWidth() const { return m_screenWidth; }
    void SetScreenWidth(int width) { m_screenWidth = width; }
    int GetScreenHeight() const { return m_screenHeight; }
    void SetScreenHeight(int height) { m_screenHeight = height; }
    // The instruction budget of each call into the game's scripts (0: none).
    int64_t GetScriptBudget() const { return m_scriptBudget; }
    void SetScriptBudget(int64_t instructions) { m_scriptBudget = instructions > 0 ? instructions : 0; }

private:
    friend class CSingleton<CRuntimeConfiguration, 20>;
    CRuntimeConfiguration() = default;

    PlatformMode m_platformMode = PlatformMode::Pc;
    bool m_designMode = false;
    bool m_developmentMode = false;
    bool m_soundEnabled = true;
    bool m_speakEnabled = true;
    bool m_musicEnabled = true;
    bool m_geometryBoundary = false;
    char m_version[kVersionCapacity + 1] = {};
    int m_screenWidth = 0;
    int m_screenHeight = 0;
    int64_t m_scriptBudget = kDefaultScriptBudget;
};

// True when the path is a regular file that can be opened for reading. It is never opened (a
// FIFO of that name would hold the start-up), and its content is never read.
bool MarkerFileExists(const std::filesystem::path &path);

// Tests the marker files of the directory in their fixed order and sets the configuration's
// switches. Design mode lets any program that can connect to the workspace link run scripts in
// the game, so it is on only when the user asked for it (designAsked: the command line or the
// design setting); "design.txt" alone turns nothing on, and "release.txt" keeps it off whatever
// was asked.
void ApplyMarkerFiles(CRuntimeConfiguration &config, const std::filesystem::path &directory, bool designAsked);
