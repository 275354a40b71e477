#include "game/flow/global_script_functions.h"

#include "audio/audio_system.h"
#include "engine/core/random.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/application.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "game/flow/script_call.h"
#include "host/os/registry.h"
#include "host/os/whole_file.h"
#include "script/auxlib.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

std::string g_textFolder = "X";
// The run's writes so far, counted against its quota.
uint32_t g_textWrites = 0;
uint64_t g_textBytes = 0;
// What the text folder holds, counted at the run's first write and kept up by each write since.
bool g_folderCounted = false;
ScriptTextFolderCount g_folder;
// Longer than any name a file system takes in one component.
constexpr size_t kScriptTextNameLimit = 255;

// A timer's object table carries, under its type name, a userdata that owns the timer: a timer
// the script drops is freed with its table, one the script releases is freed at once and the
// userdata then holds null.
constexpr const char *kTimerKey = "CScriptTime*";
constexpr const char *kTimerMeta = "CScriptTime.Owner";

int CollectTimer(scr_State *L)
{
    auto *const slot = static_cast<CScriptTime **>(scr_touserdata(L, 1));
    if (slot) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// The slot of the timer table at index, or null when the value is no timer table.
CScriptTime **TimerSlot(scr_State *L, int index)
{
    if (!scr_istable(L, index))
        return nullptr;
    scr_pushstring(L, kTimerKey);
    scr_rawget(L, index);
    CScriptTime **slot = nullptr;
    if (scr_type(L, -1) == SCR_TUSERDATA && scr_getmetatable(L, -1)) {
        scrL_getmetatable(L, kTimerMeta);
        if (scr_rawequal(L, -1, -2))
            slot = static_cast<CScriptTime **>(scr_touserdata(L, -3));
        scr_pop(L, 2);
    }
    scr_pop(L, 1);
    return slot;
}

void PushTimer(scr_State *L, uint32_t start)
{
    auto *const timer = new CScriptTime(start);
    auto *const slot = static_cast<CScriptTime **>(scr_newuserdata(L, sizeof(CScriptTime *)));
    *slot = timer;
    if (scrL_newmetatable(L, kTimerMeta)) {
        scr_pushstring(L, "__gc");
        scr_pushcfunction(L, CollectTimer);
        scr_rawset(L, -3);
    }
    scr_setmetatable(L, -2);
    CScriptBinder::GetInstance()->PushObject(L, timer);
    scr_pushstring(L, kTimerKey);
    scr_pushvalue(L, -3);
    scr_rawset(L, -3);
    scr_remove(L, -2);
}

int ScriptGetTimer(scr_State *L)
{
    PushTimer(L, GetGameClockMs());
    return 1;
}

int ScriptGetSystemTimer(scr_State *L)
{
    PushTimer(L, GetSystemClockMs());
    return 1;
}

int TimerDone(scr_State *L, uint32_t now)
{
    CScriptTime **const slot = TimerSlot(L, 2);
    if (!slot || !*slot)
        return scrL_error(L, "TimerIsDone: argument 1 is no live timer");
    scr_pushboolean(L, ScriptTimerIsDone((*slot)->GetStart(), now, float(scr_tonumber(L, 3))));
    return 1;
}

int ScriptTimerIsDone(scr_State *L) { return TimerDone(L, GetGameClockMs()); }

int ScriptSystemTimerIsDone(scr_State *L) { return TimerDone(L, GetSystemClockMs()); }

// Global:WriteTextToFile(text, name): true, or false and the reason; a script error past the
// run's quota, so that a loop of writes ends there.
int ScriptWriteTextToFile(scr_State *L)
{
    std::string error = "needs a text and a file name";
    bool written = false;
    bool overQuota = false;
    if (scr_isstring(L, 2) && scr_isstring(L, 3)) {
        const std::string text(scr_tostring(L, 2), scr_strlen(L, 2));
        const std::string name(scr_tostring(L, 3), scr_strlen(L, 3));
        written = CGlobalScriptFunctions().WriteTextToFile(text, name, &error, &overQuota);
    }
    if (overQuota)
        return scrL_error(L, "WriteTextToFile: %s", error.c_str());
    scr_pushboolean(L, written);
    if (written)
        return 1;
    ScriptReportError("WriteTextToFile", error);
    scr_pushlstring(L, error.data(), error.size());
    return 2;
}

int ScriptReleaseTimer(scr_State *L)
{
    if (CScriptTime **const slot = TimerSlot(L, 2)) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

const CScriptTypeRegistration g_timerRegistration(CScriptTime::GetScriptTypeName(), CScriptTime::BindScript);
const CScriptTypeRegistration g_globalRegistration(CGlobalScriptFunctions::GetScriptTypeName(),
                                                   CGlobalScriptFunctions::BindScript);

}  // namespace

void CScriptTime::BindScript() { CScriptBinder::GetInstance()->CreateClassTable(GetScriptTypeName()); }

void CGlobalScriptFunctions::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using G = CGlobalScriptFunctions;
    binder->CreateClassTable(type);
    binder->AddMethod<G>(type, &G::IsWIN32, "IsWIN32");
    binder->AddMethod<G>(type, &G::IsFinalRelease, "IsFinalRelease");
    binder->AddMethod<G>(type, &G::IsDemoRelease, "IsDemoRelease");
    binder->AddMethod<G>(type, &G::Quit, "Quit");
    binder->AddMethod<G>(type, &G::RandomInteger, "RandomInteger");
    binder->AddFunction(type, ScriptGetTimer, "GetTimer");
    binder->AddFunction(type, ScriptTimerIsDone, "TimerIsDone");
    binder->AddFunction(type, ScriptGetSystemTimer, "GetSystemTimer");
    binder->AddFunction(type, ScriptSystemTimerIsDone, "SystemTimerIsDone");
    binder->AddMethod<G>(type, &G::GetSystemTime, "GetSystemTime");
    binder->AddMethod<G>(type, &G::IsGameRunning, "IsGameRunning");
    binder->AddMethod<G>(type, &G::SetGamePaused, "SetGamePaused");
    binder->AddMethod<G>(type, &G::DisableRenderManager, "DisableRenderManager");
    binder->AddFunction(type, ScriptWriteTextToFile, "WriteTextToFile");
    binder->AddMethod<G>(type, &G::SetNumberOfRunningCoroutines, "SetNumberOfRunningCoroutines");
    binder->AddMethod<G>(type, &G::OnStartNewGame, "OnStartNewGame");
    binder->AddMethod<G>(type, &G::AudioSystemEnable, "AudioSystemEnable");
    binder->AddMethod<G>(type, &G::GetVersionString, "GetVersionString");
    binder->AddFunction(type, ScriptReleaseTimer, "ReleaseTimer");
}

int RandomIntegerFrom(int a, int b, uint32_t drawn)
{
    if (a == b)
        return b;
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    // The span of the whole int range is 2^32, which wraps to 0 in 32 bits: any number fits.
    const uint32_t span = uint32_t(hi) - uint32_t(lo) + 1u;
    const uint32_t offset = span ? drawn % span : drawn;
    return int(uint32_t(lo) + offset);
}

bool ScriptTimerIsDone(uint32_t start, uint32_t now, float seconds)
{
    const uint32_t elapsed = now - start;
    return double(elapsed) >= double(seconds) * 1000.0;
}

void SetScriptTextFolder(const std::string &folder)
{
    g_textFolder = folder;
    g_folderCounted = false;
}

const std::string &GetScriptTextFolder() { return g_textFolder; }

void CGlobalScriptFunctions::Quit() { RequestClose(); }

int CGlobalScriptFunctions::RandomInteger(int a, int b) { return RandomIntegerFrom(a, b, RwRandomNext()); }

uint32_t CGlobalScriptFunctions::GetSystemTime() { return GetSystemClockMs(); }

bool CGlobalScriptFunctions::IsGameRunning() { return CLogicManager::IsRunning(); }

void CGlobalScriptFunctions::SetGamePaused(bool paused)
{
    if (paused)
        CLogicManager::Pause();
    else
        CLogicManager::Resume();
}

void CGlobalScriptFunctions::DisableRenderManager(bool disabled) { SetRenderEnabled(!disabled); }

namespace {

// Reads the DWORD settings under the game's key into the values given; one not set keeps its value.
void QueryGameSettings(std::initializer_list<std::pair<const char *, uint32_t *>> settings)
{
    OsRegKey key;
    if (!OsRegOpenKey(OsRegHive::CurrentUser, kDisplayKey, key))
        return;
    for (const auto &[name, value] : settings)
        OsRegQueryDword(key, name, *value);
    OsRegCloseKey(key);
}

}  // namespace

uint32_t GetScriptTextLimit()
{
    uint32_t limit = kScriptTextLimitDefault;
    QueryGameSettings({{kScriptTextLimitSetting, &limit}});
    return limit;
}

ScriptTextQuota GetScriptTextQuota()
{
    ScriptTextQuota quota = {kScriptTextWritesDefault, kScriptTextBytesDefault};
    QueryGameSettings({{kScriptTextWritesSetting, &quota.writes}, {kScriptTextBytesSetting, &quota.bytes}});
    return quota;
}

ScriptTextQuota GetScriptTextWritten() { return {g_textWrites, uint32_t(std::min<uint64_t>(g_textBytes, UINT32_MAX))}; }

void ResetScriptTextWritten()
{
    g_textWrites = 0;
    g_textBytes = 0;
    g_folderCounted = false;
}

ScriptTextFolderLimit GetScriptTextFolderLimit()
{
    ScriptTextFolderLimit limit = {kScriptTextFolderFilesDefault, kScriptTextFolderBytesDefault};
    QueryGameSettings({{kScriptTextFolderFilesSetting, &limit.files}, {kScriptTextFolderBytesSetting, &limit.bytes}});
    limit.files = std::min(limit.files, kScriptTextFolderFilesMost);
    return limit;
}

namespace {

// What the open folder holds (see CountScriptTextFolder).
ScriptTextFolderCount CountFolder(const OsFolder &folder, uint32_t entryLimit)
{
    ScriptTextFolderCount count;
    const int listed = ::openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *const listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        count.whole = false;
        count.error = std::strerror(errno);
        if (listed >= 0)
            ::close(listed);
        return count;
    }
    errno = 0;
    while (const dirent *const entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (count.files > entryLimit) {
            count.whole = false;
            ::closedir(listing);
            return count;
        }
        ++count.files;
        // A link counts as itself, never as what it leads to; an entry gone meanwhile adds nothing.
        struct stat info;
        if (::fstatat(folder.Descriptor(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            count.bytes += uint64_t(info.st_size);
        errno = 0;
    }
    if (errno != 0) {
        count.whole = false;
        count.error = std::strerror(errno);
    }
    ::closedir(listing);
    return count;
}

}  // namespace

ScriptTextFolderCount CountScriptTextFolder(const std::string &folder, uint32_t entryLimit)
{
    OsFolder open;
    std::string error;
    if (!open.Open(folder, &error)) {
        ScriptTextFolderCount count;
        if (errno != ENOENT) {
            count.whole = false;
            count.error = error;
        }
        return count;
    }
    return CountFolder(open, entryLimit);
}

namespace {

// A plain file name in the text folder, never a path out of it, nor a hidden file.
bool IsScriptTextFileName(const std::string &fileName)
{
    return !fileName.empty() && fileName.size() <= kScriptTextNameLimit &&
           fileName.find_first_of(std::string("/\\:\0", 4)) == std::string::npos && fileName[0] != '.';
}

// Why a write of size bytes to the file, now old bytes when it exists, would take the folder past
// its total; empty when it stays within.
std::string PastTheFoldersTotal(const OsFolder &folder, const std::string &fileName, size_t size, bool exists,
                                uint64_t old)
{
    const ScriptTextFolderLimit limit = GetScriptTextFolderLimit();
    if (!g_folderCounted) {
        // What replaces of an earlier run left unfinished goes first: it is no script's file.
        std::vector<std::filesystem::path> removed;
        OsRemoveUnfinishedFilesIn(folder, IsScriptTextFileName, &removed);
        for (const std::filesystem::path &file : removed)
            GetDebugStream() << "Global: removed " << file.c_str()
                             << ", a file a script's write in an earlier run did not finish\n";
        if (!removed.empty())
            GetDebugStream().flush();
        g_folder = CountFolder(folder, limit.files);
        g_folderCounted = true;
    }
    // A write in place of a file that grows nothing is always let through.
    if (exists && size <= old)
        return "";
    // A count cut short holds one entry more than the files allowed, and its bytes are unknown; a
    // folder that cannot be read takes nothing new either, not even an empty file.
    const std::string files = std::to_string(limit.files) + " files";
    if (g_folder.files > limit.files)
        return "the scripts' folder holds more than the " + files + " the setting " + kScriptTextFolderFilesSetting +
               " allows";
    if (!g_folder.whole)
        return "the scripts' folder cannot be counted: " + g_folder.error;
    if (!exists && g_folder.files == limit.files)
        return "the scripts' folder holds " + files + ", all the setting " + kScriptTextFolderFilesSetting + " allows";
    if (g_folder.bytes + (size - old) <= limit.bytes)
        return "";
    return "writing " + std::to_string(size) + " bytes to '" + fileName + "'" +
           (exists ? " in place of " + std::to_string(old) : "") + " would take the scripts' folder past the " +
           std::to_string(limit.bytes) + " bytes the setting " + kScriptTextFolderBytesSetting + " allows (" +
           std::to_string(g_folder.bytes) + " there)";
}

}  // namespace

bool CGlobalScriptFunctions::WriteTextToFile(const std::string &text, const std::string &fileName, std::string *error,
                                             bool *overQuota)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    // The name is the script's: a plain file name in the text folder, never a path out of it.
    if (fileName.size() <= kScriptTextNameLimit && !IsScriptTextFileName(fileName))
        return fail("refused file name '" + fileName + "'");
    if (fileName.size() > kScriptTextNameLimit)
        return fail("a file name of " + std::to_string(fileName.size()) + " characters is longer than the " +
                    std::to_string(kScriptTextNameLimit) + " allowed");
    // The game's own naming for a file it has not finished writing, which a later run removes.
    if (OsIsUnfinishedFileName(fileName, IsScriptTextFileName))
        return fail("refused file name '" + fileName + "': the game names its unfinished files so");
    const uint32_t limit = GetScriptTextLimit();
    if (text.size() > limit)
        return fail("a text of " + std::to_string(text.size()) + " bytes is longer than the " + std::to_string(limit) +
                    " the setting " + kScriptTextLimitSetting + " allows");
    const ScriptTextQuota quota = GetScriptTextQuota();
    if (g_textWrites >= quota.writes || g_textBytes + text.size() > quota.bytes) {
        if (overQuota)
            *overQuota = true;
        if (g_textWrites >= quota.writes)
            return fail("this run's scripts have written " + std::to_string(g_textWrites) + " files, all the setting " +
                        kScriptTextWritesSetting + " allows");
        return fail("a text of " + std::to_string(text.size()) + " bytes would take this run's scripts past the " +
                    std::to_string(quota.bytes) + " bytes the setting " + kScriptTextBytesSetting + " allows (" +
                    std::to_string(g_textBytes) + " written)");
    }
    // The folder is reached from the data folder without following a symbolic link (one would
    // lead the write anywhere), and everything after is done in the folder opened.
    const std::filesystem::path folderPath(g_textFolder);
    const bool absolute = folderPath.is_absolute();
    OsFolder folder;
    std::string why;
    if (!folder.OpenBeneath(absolute ? folderPath.parent_path() : std::filesystem::path("."),
                            absolute ? folderPath.filename() : folderPath, true, &why)) {
        // Something in the folder's place (a link, a file) is no folder to count, and takes
        // nothing; a folder that could not be made is a failed write.
        if (errno == ELOOP || errno == ENOTDIR) {
            if (overQuota)
                *overQuota = true;
            return fail("the scripts' folder cannot be counted: " + why);
        }
        return fail("cannot write '" + fileName + "': " + why);
    }
    // What the file holds now, when it is there: a write in its place adds only what it grows by.
    struct stat info;
    const bool exists = ::fstatat(folder.Descriptor(), fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    const uint64_t old = exists && S_ISREG(info.st_mode) ? uint64_t(info.st_size) : 0;
    const std::string past = PastTheFoldersTotal(folder, fileName, text.size(), exists, old);
    if (!past.empty()) {
        if (overQuota)
            *overQuota = true;
        return fail(past);
    }
    // Written beside and renamed over: a failed write leaves the old file whole.
    if (!OsReplaceFileIn(folder, fileName, text.data(), text.size(), &why))
        return fail("cannot write '" + fileName + "': " + why);
    ++g_textWrites;
    g_textBytes += text.size();
    g_folder.files += exists ? 0 : 1;
    g_folder.bytes = g_folder.bytes - std::min(old, g_folder.bytes) + text.size();
    return true;
}

void CGlobalScriptFunctions::AudioSystemEnable(bool enabled)
{
    CAudioSystem *const audio = CAudioSystem::GetExisting();
    if (!audio)
        return;
    audio->SetEnabled(enabled);
    if (!enabled)
        audio->StopAllSounds();
}

std::string CGlobalScriptFunctions::GetVersionString()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config ? config->GetVersionString() : "";
}
