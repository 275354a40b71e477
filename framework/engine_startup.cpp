/*
 * Starts and stops the engine through a replaceable table of calls, g_link, so the same sequence
 * runs on whichever table is installed. InitEngine goes through initialisation, file systems,
 * plug-ins, opening, video mode and start, and on failure closes or terminates the engine as far
 * as it got. SelectVideoMode scores the modes the table reports and may change the requested size.
 * A replacement table has to be set before InitEngine; the default one succeeds without an engine.
 */
#include "framework/engine_startup.h"

#include "framework/main_camera.h"
#include "framework/main_loop.h"
#include "framework/realtime_profiler.h"

namespace {

// Until the engine's device exists, the display offers the usual desktop modes, each windowed
// and exclusive, at 32 bits.
const VideoModeInfo kStandInModes[] = {
    {640, 480, 32, 0, 60, 0},  {640, 480, 32, 1, 60, 0},   {800, 600, 32, 0, 60, 0},
    {800, 600, 32, 1, 60, 0},  {1024, 768, 32, 0, 60, 0},  {1024, 768, 32, 1, 60, 0},
    {1280, 720, 32, 0, 60, 0}, {1280, 720, 32, 1, 60, 0},  {1920, 1080, 32, 0, 60, 0},
    {1920, 1080, 32, 1, 60, 0},
};

int g_standInMode = -1;

bool True() { return true; }
bool TrueArena(uint32_t) { return true; }
void Nothing() {}
bool OpenOn(IShellWindow *) { return true; }
int OneSubSystem() { return 1; }
bool SetSubSystem(int index) { return index == 0; }
int ModeCount() { return int(sizeof kStandInModes / sizeof kStandInModes[0]); }
bool ModeInfo(VideoModeInfo &mode, int index)
{
    if (index < 0 || index >= ModeCount())
        return false;
    mode = kStandInModes[index];
    return true;
}
bool UseMode(int index)
{
    if (index < 0 || index >= ModeCount())
        return false;
    g_standInMode = index;
    return true;
}
void RefreshRate(int) {}
void Tolerances(float, float, float) {}

const EngineLink kStandIn = {
    TrueArena, True, Nothing, True, True,
    {True, True, True, True, True, True, True, True},
    Nothing, OpenOn, OneSubSystem, SetSubSystem, ModeCount, ModeInfo, UseMode, RefreshRate,
    True, Tolerances, Nothing, Nothing, Nothing, Nothing,
};

EngineLink g_link = kStandIn;

} // namespace

const EngineLink &GetEngineLink() { return g_link; }
// Copies the table, so the caller's need not outlive the call. Its functions are called without a
// null test, so they must all be set.
void SetEngineLink(const EngineLink &link) { g_link = link; }
const EngineLink &GetStandInEngineLink() { return kStandIn; }

// A match of flags outweighs everything else, as the other points reach at most 9. For 1024 x 768
// x 32 exclusive, the exact mode scores 1 + 4 + 4 + 16 = 25, 1920 x 1080 exclusive 21, and 1024 x
// 768 windowed 9.
int ScoreVideoMode(const VideoModeInfo &mode, int32_t width, int32_t height, int32_t depth, int32_t exclusive)
{
    int score = 0;
    if (mode.depth == depth)
        score += 1;
    if (mode.width > width)
        score += 2;
    if (mode.height > height)
        score += 2;
    if (mode.width == width)
        score += 4;
    if (mode.height == height)
        score += 4;
    if (mode.flags == exclusive)
        score += 16;
    return score;
}

bool SelectVideoMode(int32_t &width, int32_t &height, int32_t depth, int32_t exclusive)
{
    bool found = false;
    VideoModeInfo best;
    int bestSubSystem = 0, bestIndex = 0;
    const int subSystems = g_link.getNumSubSystems();
    for (int s = 0; s < subSystems; ++s) {
        if (!g_link.setSubSystem(s))
            continue;
        const int modes = g_link.getNumVideoModes();
        for (int i = 0; i < modes; ++i) {
            VideoModeInfo mode;
            if (!g_link.getVideoModeInfo(mode, i))
                continue;
            // The first mode read is taken unscored, so some mode is chosen whenever one can be
            // read at all.
            if (!found) {
                found = true;
                best = mode;
                bestSubSystem = s;
                bestIndex = i;
                continue;
            }
            const int candidate = ScoreVideoMode(mode, width, height, depth, exclusive);
            const int current = ScoreVideoMode(best, width, height, depth, exclusive);
            const int64_t candidateArea = int64_t(mode.width) * mode.height;
            const int64_t bestArea = int64_t(best.width) * best.height;
            // On equal scores the smaller area wins. For 1000 x 700 x 32 windowed, 1024 x 768,
            // 1280 x 720 and 1920 x 1080 all score 21, and 1024 x 768 is taken.
            if (candidate > current || (candidate == current && candidateArea < bestArea)) {
                best = mode;
                bestSubSystem = s;
                bestIndex = i;
            }
        }
    }
    if (!found)
        return false;
    // The search leaves the last subsystem tried selected, and a mode index has meaning only
    // within its own subsystem, so the subsystem is set again first.
    g_link.setSubSystem(bestSubSystem);
    g_link.setVideoMode(bestIndex);
    g_link.setRefreshRate(0);
    // An exclusive mode dictates the size, so the caller's width and height are replaced; a
    // windowed one leaves them as requested.
    if (best.flags & 0x1) {
        width = best.width;
        height = best.height;
    }
    return true;
}

bool AttachPlugins()
{
    if (!g_link.animInitialize())
        return false;
    bool ok = true;
    for (auto attach : g_link.attachPlugin)
        ok = attach() && ok;  // every attach runs, even after a failure
    g_link.registerCompressedKeyFrameScheme();
    return ok;
}

const char *VideoModeFlagName(int32_t flags, int32_t bit)
{
    // Pass one bit at a time: a combination matches no case and gives an empty string. The names
    // end in a blank, so they stay apart when joined.
    if (!(flags & bit))
        return "";
    switch (bit) {
    case 0x1: return "EXCLUSIVE ";
    case 0x2: return "INTERLACE ";
    case 0x4: return "FFINTERLACE ";
    case 0x100: return "FSAA0 ";
    case 0x200: return "FSAA1 ";
    default: return "";
    }
}

bool InitEngine(uint32_t arenaSize, VideoModeRequest &request, int cameraDepth, IShellWindow *window)
{
    CRealtimeProfiler::Create();
    InitEngineHooks();
    GetMillisecondTime();

    if (!g_link.engineInit(arenaSize) || !g_link.fileSystemManagerOpen()) {
        g_link.engineTerm();
        return false;
    }
    if (!g_link.registerFileSystems() || !AttachPlugins()) {
        g_link.engineTerm();
        return false;
    }
    if (!g_link.engineOpen(window)) {
        g_link.engineTerm();
        return false;
    }
    // From here on the engine is open, so a failure must close it before terminating it.
    if (!SelectVideoMode(request.width, request.height, request.depth, request.exclusive) || !g_link.engineStart()) {
        g_link.engineClose();
        g_link.engineTerm();
        return false;
    }
    g_link.setMatrixTolerances(0.0001f, 0.0001f, 0.01f);
    g_link.keepStreamFreeListBlocks();
    SetMainWindow(window);
    // Uses the size SelectVideoMode may have changed, not necessarily the one first requested.
    StartSystem(request.width, request.height, cameraDepth);
    return true;
}

void ShutdownEngine()
{
    // A ProfileSection still open compares its profiler with the existing one before ending, so it
    // does not touch the destroyed instance.
    CRealtimeProfiler::DestroyInstance();
    StopSystem();
    // Stop, close and terminate undo start, open and init in reverse order.
    g_link.engineStop();
    g_link.engineClose();
    g_link.engineTerm();
    g_link.fileSystemManagerClose();
    TermEngineHooks();
    SetMainWindow(nullptr);
}
