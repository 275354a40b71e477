/*
 * Fills the engine start-up's call table with thin adapters that turn the engine's own results
 * into plain bool and void calls. InitEngine and ShutdownEngine run the engine through this table
 * unless another link was set. RegisterFileSystems, called once the file-system manager is open,
 * mounts the working folder and installs a callback that reports each failure to open a file once.
 * KeepStreamFreeListBlocks changes a list the engine owns. The set of reported lines is shared
 * state and is guarded by a lock.
 */
#include "framework/shell/engine_core_link.h"

#include "engine/core/engine.h"
#include "engine/core/filesystem.h"
#include "engine/core/freelist.h"
#include "engine/core/matrix.h"
#include "engine/core/random.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_video_mode.h"
#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/matfx.h"
#include "engine/world/skin.h"
#include "engine/world/spline.h"
#include "engine/world/user_data.h"
#include "engine/world/uvanim.h"
#include "engine/world/world_attach.h"
#include "framework/shell/shell_window.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

bool Init(uint32_t arenaSize) { return RwEngineInit(nullptr, 0, arenaSize) != 0; }
void Term() { RwEngineTerm(); }
// The driver opens its device on the host window behind the shell's window.
bool Open(IShellWindow *window)
{
    // Without a window the engine gets a null handle, and its own result decides whether the open
    // succeeds.
    const RwEngineOpenParams params = {window ? window->GetHostWindow() : nullptr};
    return RwEngineOpen(&params) != 0;
}
int SubSystems() { return RwEngineGetNumSubSystems(); }
bool SetSubSystem(int index) { return RwEngineSetSubSystem(index) != 0; }
int Modes() { return RwEngineGetNumVideoModes(); }
// Leaves the mode untouched when the engine refuses the index; SelectVideoMode then skips that
// index.
bool ModeInfo(VideoModeInfo &mode, int index)
{
    RwVideoMode engineMode = {};
    if (!RwEngineGetVideoModeInfo(&engineMode, index))
        return false;
    mode = {engineMode.width, engineMode.height,  engineMode.depth,
            engineMode.flags, engineMode.refRate, engineMode.format};
    return true;
}
bool SetMode(int index) { return RwEngineSetVideoMode(index) != 0; }
bool Start() { return RwEngineStart() != 0; }
void Stop() { RwEngineStop(); }
void Close() { RwEngineClose(); }

bool FileSystemManagerOpen() { return RtFileSystemManagerOpen(-1) != 0; }
void FileSystemManagerClose() { RtFileSystemManagerClose(); }

// Drops the returned list, since the table's entry has no use for it.
void KeepBlocks() { KeepStreamFreeListBlocks(); }

bool AttachWorld() { return RpWorldPluginAttach() != 0; }
bool AttachMaterialEffects() { return RpMaterialEffectsPluginAttach() != 0; }
bool AttachSkin() { return RpSkinPluginAttach() != 0; }
bool InitAnimation() { return RtAnimInitialize() != 0; }
bool AttachHierarchy() { return RpHAnimPluginAttach() != 0; }
bool AttachUVAnimation() { return RpUVAnimPluginAttach() != 0; }
bool AttachRandom() { return RwRandomPluginAttach() != 0; }
bool AttachSplines() { return RpSplinePluginAttach() != 0; }
bool AttachUserData() { return RpUserDataPluginAttach() != 0; }
void RegisterCompressedScheme() { RpHAnimRegisterCompressedKeyFrameScheme(); }
// A negative rate becomes 0 before the conversion to unsigned, where -1 would turn into
// 4294967295.
void RefreshRate(int rate) { RwD3D9EngineSetRefreshRate(RwUInt32(rate < 0 ? 0 : rate)); }
void Tolerances(float normal, float orthogonal, float identity)
{
    const RwMatrixTolerance tolerance = {normal, orthogonal, identity};
    RwMatrixSetTolerances(&tolerance);
}

// Filled by position, so the order must match the members of EngineLink. Many entries share a
// signature: swapping Stop and Close would still compile and shut the engine down in the wrong
// order. AttachPlugins calls the inner list from first to last without a null check, so each slot
// needs a function, and the world library stands before the plug-ins that extend its objects.
const EngineLink kCoreLink = {
    Init,
    FileSystemManagerOpen,
    Term,
    RegisterFileSystems,
    InitAnimation,
    {AttachWorld, AttachMaterialEffects, AttachSkin, AttachHierarchy, AttachUVAnimation, AttachRandom, AttachSplines,
     AttachUserData},
    RegisterCompressedScheme,
    Open,
    SubSystems,
    SetSubSystem,
    Modes,
    ModeInfo,
    SetMode,
    RefreshRate,
    Start,
    Tolerances,
    KeepBlocks,
    Stop,
    Close,
    FileSystemManagerClose,
};

// The files the file systems reported this run: each is told once. Shared by every start-up of
// the process (RegisterFileSystems starts it afresh); the lock is there because files may be
// opened from more than one thread.
std::mutex g_reportedLock;
// Holds whole messages and not just names, so a file that fails later for a different reason is
// reported again.
std::set<std::string> g_reported;

void ReportFileSystemError(RwInt32 error, const RwChar *name)
{
    // The engine may pass no name, and building a string from null is undefined.
    const std::string given = name ? name : "(no name)";
    std::string line;
    switch (error) {
    case RTFS_ERROR_NAMETOOLONG:
        // The limit counts the ending zero, so one less is what a name can use.
        line = "cannot open the file " + given + ": its name is longer than the engine's " +
               std::to_string(RTFS_MAX_FULLNAME - 1) + " characters";
        break;
    case RTFS_ERROR_NOFREEFILE:
        line = "cannot open the file " + given + ": all the files of its file system are open";
        break;
    case RTFS_ERROR_FSNOTFOUND:
        line = "no file system holds " + given;
        break;
    default:
        line = "the file systems refused " + given + " (error " + std::to_string(error) + ")";
        break;
    }
    {
        const std::lock_guard<std::mutex> guard(g_reportedLock);
        // The insert both tests and records under one lock, so two threads with the same failure
        // print it once. The lock is released before the printing, which needs just the local
        // text.
        if (!g_reported.insert(line).second)
            return;
    }
    std::fprintf(stderr, "brontavax: %s\n", line.c_str());
}

}  // namespace

const EngineLink &GetEngineCoreLink() { return kCoreLink; }

bool RegisterFileSystems()
{
    {
        const std::lock_guard<std::mutex> guard(g_reportedLock);
        // Lets a later start in the same process report the same files again.
        g_reported.clear();
    }
    RtFileSystemManagerSetErrorCallback(ReportFileSystemError);
    // The root names the working folder relatively: the engine's full names (root and path, at
    // most 255 characters) then hold only the paths below it, and a data folder at any depth
    // the host allows works.
    std::error_code error;
    // When the working folder cannot be found, current_path gives an empty path, which is no
    // directory, so that case returns false as well. The error overloads keep either call from
    // throwing for a file-system error.
    if (!std::filesystem::is_directory(std::filesystem::current_path(error), error) || error)
        return false;
    RtFileSystem *const fs = RtWinFileSystemCreate(20, kWorkingFolderRoot, "unc");
    // On false, StartEngine gives up and its progress object closes the manager.
    if (!fs || !RtFileSystemRegister(fs))
        return false;
    RtFileSystemManagerSetDefault(fs);
    return true;
}

RwFreeList *KeepStreamFreeListBlocks()
{
    // The list belongs to the engine: the caller may look at it but must not destroy it.
    RwFreeList *const found = RwStreamGetFreeList();
    if (!found)
        return nullptr;
    found->flags &= ~rwFREELISTFLAG_FREEBLOCKS;  // the setter only adds flags
    // Opening and closing an empty memory stream makes the list allocate a block if it has none.
    // The flag is cleared first, so the block stays when the stream's record goes back. If the
    // open fails, the list is still returned with its flag changed.
    RwMemory empty = {nullptr, 0};
    if (RwStream *const again = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &empty))
        RwStreamClose(again, nullptr);
    return found;
}
