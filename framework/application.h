// The application shell: start-up order, settings and marker files, the main window, the
// message loop and the window procedure, shut-down order, and the design-mode window settings.
#pragma once

#include "host/os/events.h"
#include "host/os/registry.h"

#include <filesystem>
#include <string>

class IShellWindow;

struct ApplicationOptions {
    std::filesystem::path dataRoot = ".";  // "version.dat" and the marker files live here
    int frames = -1;                       // close after this many frames; -1 never
    std::filesystem::path screenshot;      // the last frame as PNG when quitting; empty: none
    bool headless = false;                 // no window on screen
    std::string level;                     // the first level; empty: the game's own choice
    std::string instanceName = "brontavax";
};

// The whole run: -1 when another instance runs, 0 when start-up fails, else the quit code.
int RunApplication(const ApplicationOptions &options);

int RunMessageLoop();
void WindowProc(const OsMessage &message);
// The scripts' "Quit": while set, every loop pass sends a close to the main window.
void RequestClose();
IShellWindow *GetShellWindow();
// The level asked for on the command line ("" when none); the game flow's first level.
const std::string &GetRequestedLevel();
// Frames run by the message loop of this run.
int GetFramesRun();

std::string GetDesignSetting(const std::string &section, const std::string &subSection, const std::string &name,
                             const std::string &defaultText);
void SetDesignSetting(const std::string &section, const std::string &subSection, const std::string &name,
                      const std::string &text);
bool ReadRegistryText(const OsRegKey &key, const std::string &name, std::string &text);
bool SaveWindowPlacement(IShellWindow *window);
bool ResizeCameraRasters(int width, int height, int depth);

// The whole file up to its first zero; false (text unchanged) when it cannot be read.
bool ReadTextFile(const std::filesystem::path &path, std::string &text);
// Decimal text; the fallback when the text is not a number.
int ParseDecimal(const std::string &text, int fallback);
std::string FormatDecimal(int value);
bool IsTrueText(const std::string &text);

constexpr const char *kWindowTitle = "Tovrandel Brontavax";
constexpr const char *kDisplayKey = "Software\\QEL\\TovrandelBrontavax";
constexpr const char *kDesignSection = "GameFrameWork";
constexpr const char *kDesignSubSection = "GameSettings";
