// Engine start-up, video-mode choice and shut-down, in their fixed orders.
#pragma once

#include <cstdint>

class IShellWindow;

// The flag bits of a video mode, as the engine reports them.
enum VideoModeFlag : int32_t {
    kVideoModeExclusive = 0x1,  // full screen
    kVideoModeInterlace = 0x2,
    kVideoModeFieldInterlace = 0x4,
    kVideoModeFsaa0 = 0x100,  // the two anti-aliasing levels
    kVideoModeFsaa1 = 0x200,
};

struct VideoModeRequest {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 32;
    // kVideoModeExclusive for full screen, 0 windowed: a mode whose flags word equals it
    // exactly scores best.
    int32_t exclusive = kVideoModeExclusive;
};

// A video mode as the engine reports it.
struct VideoModeInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t flags = 0;  // VideoModeFlag bits
    int32_t refreshRate = 0;
    int32_t format = 0;
};

// The engine calls the start-up makes, in one table so that the order and the unwinding can
// be checked without an engine, and so that the engine parts still to come plug in here.
struct EngineLink {
    bool (*engineInit)(uint32_t arenaSize);
    bool (*fileSystemManagerOpen)();
    void (*engineTerm)();
    bool (*registerFileSystems)();
    bool (*animInitialize)();
    bool (*attachPlugin[8])();  // world, material effects, skin, hierarchy
                                // animation, UV animation, random numbers (engine
                                // plug-in 0x10C), spline, user data
    void (*registerCompressedKeyFrameScheme)();
    bool (*engineOpen)(IShellWindow *window);
    int (*getNumSubSystems)();
    bool (*setSubSystem)(int index);
    int (*getNumVideoModes)();
    bool (*getVideoModeInfo)(VideoModeInfo &mode, int index);
    bool (*setVideoMode)(int index);
    void (*setRefreshRate)(int rate);
    bool (*engineStart)();
    void (*setMatrixTolerances)(float normal, float orthogonal, float identity);
    void (*keepStreamFreeListBlocks)();
    void (*engineStop)();
    void (*engineClose)();
    void (*fileSystemManagerClose)();
};

// The table in use: the engine's own calls (GetEngineCoreLink) unless a test put a copy of
// another in place; ResetEngineLink puts the engine's back.
const EngineLink &GetEngineLink();
void SetEngineLink(const EngineLink &link);
void ResetEngineLink();

// Brings the engine and the framework system up on the window. A failed start leaves nothing
// of itself behind (engine, file-system manager, profiler) and names its step in
// GetEngineStartFailure.
bool InitEngine(uint32_t arenaSize, VideoModeRequest &request, int cameraDepth, IShellWindow *window);
void ShutdownEngine();
// Why the last InitEngine failed, as a phrase ("the device offers no video mode"); "" after a
// successful start.
const char *GetEngineStartFailure();

// Score of a mode against the request (depth +1, each larger side +2, each equal side +4,
// flags exactly the exclusive flag +16).
int ScoreVideoMode(const VideoModeInfo &mode, int32_t width, int32_t height, int32_t depth, int32_t exclusive);
// Chooses among every mode of every subsystem; an exclusive choice writes its size back.
bool SelectVideoMode(int32_t &width, int32_t &height, int32_t depth, int32_t exclusive);
bool AttachPlugins();
// Display name of one VideoModeFlag bit when the flags have it ("EXCLUSIVE ", "INTERLACE ", ...);
// "" when they do not.
const char *VideoModeFlagName(int32_t flags, int32_t bit);
