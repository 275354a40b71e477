#include "game/flow/global_script_functions.h"

#include "audio/audio_system.h"
#include "engine/core/random.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/application.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "game/flow/script_call.h"
#include "host/os/registry.h"
#include "host/os/whole_file.h"
#include "script/auxlib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

std::string g_textFolder = "X";
// The run's writes so far, counted against its quota.
uint32_t g_textWrites = 0;
uint64_t g_textBytes = 0;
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

void SetScriptTextFolder(const std::string &folder) { g_textFolder = folder; }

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

uint32_t GetScriptTextLimit()
{
    uint32_t limit = kScriptTextLimitDefault;
    OsRegKey key;
    if (OsRegOpenKey(OsRegHive::CurrentUser, kDisplayKey, key)) {
        OsRegQueryDword(key, kScriptTextLimitSetting, limit);
        OsRegCloseKey(key);
    }
    return limit;
}

ScriptTextQuota GetScriptTextQuota()
{
    ScriptTextQuota quota = {kScriptTextWritesDefault, kScriptTextBytesDefault};
    OsRegKey key;
    if (OsRegOpenKey(OsRegHive::CurrentUser, kDisplayKey, key)) {
        OsRegQueryDword(key, kScriptTextWritesSetting, quota.writes);
        OsRegQueryDword(key, kScriptTextBytesSetting, quota.bytes);
        OsRegCloseKey(key);
    }
    return quota;
}

ScriptTextQuota GetScriptTextWritten() { return {g_textWrites, uint32_t(std::min<uint64_t>(g_textBytes, UINT32_MAX))}; }

void ResetScriptTextWritten()
{
    g_textWrites = 0;
    g_textBytes = 0;
}

bool CGlobalScriptFunctions::WriteTextToFile(const std::string &text, const std::string &fileName, std::string *error,
                                             bool *overQuota)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    // The name is the script's: a plain file name in the text folder, never a path out of it.
    if (fileName.empty() || fileName.find_first_of(std::string("/\\:\0", 4)) != std::string::npos || fileName[0] == '.')
        return fail("refused file name '" + fileName + "'");
    if (fileName.size() > kScriptTextNameLimit)
        return fail("a file name of " + std::to_string(fileName.size()) + " characters is longer than the " +
                    std::to_string(kScriptTextNameLimit) + " allowed");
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
    std::error_code made;
    std::filesystem::create_directories(g_textFolder, made);
    // Written beside and renamed over: a failed write leaves the old file whole.
    std::string why;
    if (!OsReplaceFile(std::filesystem::path(g_textFolder) / fileName, text.data(), text.size(), &why))
        return fail("cannot write '" + fileName + "': " + why);
    ++g_textWrites;
    g_textBytes += text.size();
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
