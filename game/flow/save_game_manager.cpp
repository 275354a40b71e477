#include "game/flow/save_game_manager.h"

#include "framework/runtime/debug_stream.h"
#include "framework/runtime/runtime_configuration.h"
#include "game/flow/disk_error_handler.h"
#include "game/flow/requester.h"
#include "game/flow/save_game_data.h"
#include "host/os/documents.h"
#include "host/os/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

// A save cut short by a crash leaves its new file ("TovrandelBrontavax.sav.XXXXXX") beside the
// old one; the next save that goes through takes such files away. Only one game runs per user,
// so none of them is being written.
void RemoveUnfinishedSaves(const std::filesystem::path &savePath)
{
    const std::string prefix = savePath.filename().string() + ".";
    std::error_code error;
    for (std::filesystem::directory_iterator it(savePath.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 &&
            it->is_regular_file(error) && !it->is_symlink(error))
            std::filesystem::remove(it->path(), error);
    }
}

const char *RunningVersion()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    return config ? config->GetVersionString() : "";
}

// A version text in quotes, or what an empty one means.
std::string VersionForMessage(const std::string &version)
{
    return version.empty() ? "one without a version text" : "\"" + version + "\"";
}

// The requester's messages (CRequester::Show types): "The saved game could not be loaded.",
// "The saved game is damaged.", "The saved game is from another version of the game."
constexpr int32_t kMessageNotLoaded = 8;
constexpr int32_t kMessageDamaged = 9;
constexpr int32_t kMessageOtherVersion = 13;

}  // namespace

CSaveGameManager::CSaveGameManager() : m_requester(std::make_unique<CRequester>())
{
    // The folder is only made when a save is written: a run that never saves leaves no trace.
    const std::filesystem::path folder = OsGetDocumentsFolder();
    if (!folder.empty())
        m_savePath = folder / kSaveFileName;
}

CSaveGameManager::~CSaveGameManager() = default;

CSaveGameManager::Found CSaveGameManager::Inspect(std::string &bytes, std::string &detail) const
{
    // One byte more than an image tells a longer file from a whole one.
    const OsReadResult read = OsReadRegularFile(m_savePath, kSaveImageSize + 1, bytes);
    if (read == OsReadResult::Failed) {
        detail = std::strerror(errno);
        return Found::Unreadable;
    }
    if (read != OsReadResult::Read && read != OsReadResult::Truncated)
        return Found::Nothing;
    const uint8_t *const file = reinterpret_cast<const uint8_t *>(bytes.data());
    SaveGameImage image;
    if (SaveImageFromFile(file, bytes.size(), RunningVersion(), image) == SaveFileCheck::Accepted)
        return Found::Usable;
    return SaveImageFault(file, bytes.size(), &detail) == SaveFileFault::OtherVersion ? Found::OtherVersion
                                                                                      : Found::Damaged;
}

const char *CSaveGameManager::KeptSuffix(Found found)
{
    switch (found) {
    case Found::Unreadable:
        return "unreadable";
    case Found::Damaged:
        return "damaged";
    case Found::OtherVersion:
        return "other-version";
    default:
        return nullptr;
    }
}

void CSaveGameManager::Tell(Found found, const std::string &detail) const
{
    std::string what;
    int32_t message = kMessageNotLoaded;
    switch (found) {
    case Found::Unreadable:
        what = "cannot be read (" + detail + ")";
        break;
    case Found::Damaged:
        what = "is damaged (" + detail + ")";
        message = kMessageDamaged;
        break;
    case Found::OtherVersion:
        what = "was written by another version of the game (" + VersionForMessage(detail) + "; this is " +
               VersionForMessage(SaveImageVersionText(RunningVersion())) + ")";
        message = kMessageOtherVersion;
        break;
    default:
        return;
    }
    GetDebugStream() << "CSaveGameManager: the save " << m_savePath.c_str() << " " << what
                     << ": the game starts afresh, and its next save keeps that file beside it as "
                     << m_savePath.filename().c_str() << "." << KeptSuffix(found) << "\n";
    GetDebugStream().flush();
    CDiskErrorHandler::TellPlayer(message);
}

bool CSaveGameManager::KeepUnusableSave()
{
    // Only a file is kept aside; the write refuses to replace anything else (a symbolic link).
    struct stat info;
    if (::lstat(m_savePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    std::string bytes, detail;
    const Found found = Inspect(bytes, detail);
    if (found == Found::Nothing || found == Found::Usable)
        return true;
    const char *const suffix = KeptSuffix(found);
    std::filesystem::path kept;
    std::string error;
    if (!OsKeepFileAside(m_savePath, suffix, &kept, &error)) {
        GetDebugStream() << "CSaveGameManager: cannot keep the save " << m_savePath.c_str() << " (" << suffix
                         << ") aside: " << error.c_str() << "; nothing is written over it\n";
        return false;
    }
    GetDebugStream() << "CSaveGameManager: the save that could not be used is kept as " << kept.c_str() << "\n";
    return true;
}

bool CSaveGameManager::WriteImage()
{
    const CSaveGameData *const data = CSaveGameData::GetExisting();
    if (!data) {
        GetDebugStream() << "CSaveGameManager: nothing to save\n";
        return false;
    }
    if (m_savePath.empty()) {
        GetDebugStream() << "CSaveGameManager: no documents folder (neither XDG_DATA_HOME nor a home folder)\n";
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(m_savePath.parent_path(), error);
    if (error) {
        GetDebugStream() << "CSaveGameManager: cannot make the folder " << m_savePath.parent_path().c_str() << ": "
                         << error.message().c_str() << "\n";
        return false;
    }
    if (!KeepUnusableSave())
        return false;
    // The save is the user's file: it gets the user's own mode, not what the old one had.
    std::string reason;
    if (!OsReplaceFile(m_savePath, data->GetImage().bytes, sizeof data->GetImage().bytes, &reason,
                       OsFileMode::UserDefault)) {
        GetDebugStream() << "CSaveGameManager: cannot write " << m_savePath.c_str() << ": " << reason.c_str() << "\n";
        return false;
    }
    RemoveUnfinishedSaves(m_savePath);
    return true;
}

uint32_t CSaveGameManager::PollSave(bool)
{
    if (m_saveState == kSaveIdle) {
        m_saveState = kSaveWriting;
        return kSavePollInProgress;
    }
    m_saveState = kSaveIdle;
    if (!WriteImage())
        return kSavePollFailed;
    // The file that refused the loads is gone now.
    m_loadState = kLoadIdle;
    return kSavePollDone;
}

uint32_t CSaveGameManager::PollLoad()
{
    if (m_loadState == kLoadRefused)
        return kSavePollFailed;
    CSaveGameData *const data = CSaveGameData::GetExisting();
    if (!data || m_savePath.empty())
        return kSavePollFailed;
    std::string bytes, detail;
    const Found found = Inspect(bytes, detail);
    if (found == Found::Nothing)
        return kSavePollFailed;
    if (found == Found::Usable) {
        SaveImageFromFile(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), RunningVersion(),
                          data->GetImage());
        return kSavePollDone;
    }
    // Told once: from now on every load fails without looking, until a save replaces the file.
    Tell(found, detail);
    m_loadState = kLoadRefused;
    return found == Found::Unreadable ? kSavePollFailed : kSavePollInProgress;
}

bool CSaveGameManager::SaveGameExists() const
{
    struct stat info;
    return !m_savePath.empty() && ::stat(m_savePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(m_savePath.c_str(), R_OK | W_OK) == 0;
}
