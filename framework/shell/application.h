// The application shell: start-up order, settings and marker files, the main window, the
// message loop and the window procedure, shut-down order, and the design-mode window settings.
#pragma once

#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/event.h"
#include "host/os/events.h"
#include "host/os/registry.h"
#include "host/os/whole_file.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

class IShellWindow;

struct ApplicationOptions {
    std::filesystem::path dataRoot = ".";  // "version.dat" and the marker files live here
    int frames = -1;                       // close after this many frames (0: none); -1 never
    std::filesystem::path screenshot;      // the last frame as PNG when quitting; empty: none.
                                           // Written beside and renamed over a regular file or
                                           // nothing; anything else at the path is refused.
    bool headless = false;                 // no window on screen
    // The loop's clock moves exactly one logic tick (20 ms) per frame instead of following the
    // wall clock, so the same data, options and input give the same frames every run; the
    // minimum loading time counts in that clock too. A headless run paces nothing; a windowed
    // one still shows at most one frame per 20 ms of real time.
    bool fixedStep = false;
    // The first level; empty: the game's own choice. The shell keeps nothing of it: the game's
    // start hands it to the scene manager it makes.
    std::string level;
    // Design mode asked for on the command line (--design); the design setting DesignMode asks
    // too. Without either the game never listens for a workspace.
    bool design = false;
    std::string instanceName = "brontavax";
    std::filesystem::path inputScript;  // scripted input played instead of the devices; empty: none
    // Instructions each call into the game's scripts may run (0: no limit).
    int64_t scriptBudget = kDefaultScriptBudget;
    // The parts of the run that live above the framework (the input manager and its devices):
    // started once the engine runs, before the first frame, and stopped after the last frame,
    // before the engine stops. A start that fails (it says why on the standard error) fails the
    // run; the stop is called either way.
    std::function<bool()> onStart;
    std::function<void()> onStop;
    // The parts above the framework that a level needs while it loads (the audio: its singletons
    // and entity classes): called once the engine runs, before the first level loads. onStop is
    // where they are taken down again.
    std::function<void()> onEngineStarted;
    // The parts above the framework that need only the paths and the configuration (the save
    // manager), and the caller's checks of them: called once both are set, before the window
    // opens. False (after saying why on the standard error) fails the run there. The caller takes
    // what it made down after the run.
    std::function<bool()> onConfigured;
    // Called after each frame of the message loop with the count of frames run so far.
    std::function<void(int frames)> onFrame;
};

// What a run returns besides the game's quit code (0). A failed run has printed one line on the
// standard error first; a run that finds another instance running says nothing.
constexpr int kRunAnotherInstance = -1;  // the process exits with 255
constexpr int kRunFailed = 1;            // start-up failed, or the screenshot was not written

// The whole run: kRunAnotherInstance when another instance runs, kRunFailed when start-up
// fails or the screenshot asked for cannot be written, else the quit code. The application
// object holds what the run makes and takes it down in one place when the run ends, the last
// started first; the functions below reach it.
int RunApplication(const ApplicationOptions &options);

int RunMessageLoop();
void WindowProc(const OsMessage &message);
// The scripts' "Quit": while set, every loop pass sends a close to the main window.
void RequestClose();
// Writes the next frame the window shows to the file as PNG, beside and renamed over a regular
// file or nothing, and says so on the standard error, where the scripts' lines go ("brontavax:
// the frame is in FILE"). A shot that cannot be written is said there too and fails the run
// (kRunFailed), as the screenshot does.
void RequestFrameShot(const std::filesystem::path &file);
// The main window loses the focus now and gets it back once that many milliseconds of real time
// have passed, as when the player switches to another window and back: the deactivation and the
// activation reach the window procedure as the window system's would.
void RequestFocusAway(uint32_t milliseconds);
IShellWindow *GetShellWindow();
// Frames run by the message loop of this run.
int GetFramesRun();
// One frame of a modal box's own loop (a requester waiting for its answer), which runs while the
// message loop does not: the window is answered, a fixed-step clock moves one tick (else the frame
// waits one tick of real time), the frame is counted with the loop's and ModalFrameEvent raised
// with whether the box waits for the player's input (a question does; a notice that stands for a
// time of its own does not). False, with nothing else done, once the run is to end (a close or
// quit asked for, the frame limit reached): the box then gives up and the message loop closes.
bool RunModalFrame(bool awaitsInput = true);
extern CEvent<bool> ModalFrameEvent;

std::string GetDesignSetting(const std::string &section, const std::string &subSection, const std::string &name,
                             const std::string &defaultText);
void SetDesignSetting(const std::string &section, const std::string &subSection, const std::string &name,
                      const std::string &text);
bool ReadRegistryText(const OsRegKey &key, const std::string &name, std::string &text);
bool SaveWindowPlacement(IShellWindow *window);
bool ResizeCameraRasters(int width, int height, int depth);

// The file's first maxBytes bytes, up to the first zero; false (text unchanged) when it is
// missing, cannot be read or is not a regular file (which is never waited for), the reason in
// *result when asked.
bool ReadTextFile(const std::filesystem::path &path, std::string &text, size_t maxBytes,
                  OsReadResult *result = nullptr);
// Decimal text; the fallback when the text is not a number.
int ParseDecimal(const std::string &text, int fallback);
std::string FormatDecimal(int value);
bool IsTrueText(const std::string &text);

constexpr const char *kWindowTitle = "Tovrandel Brontavax";
constexpr const char *kDisplayKey = "Software\\QEL\\TovrandelBrontavax";
constexpr const char *kDesignSection = "GameFrameWork";
constexpr const char *kDesignSubSection = "GameSettings";
