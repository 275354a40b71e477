#include "game/flow/save_game_manager.h"

#include "framework/runtime/debug_stream.h"
#include "framework/runtime/runtime_configuration.h"
#include "game/flow/requester.h"
#include "game/flow/save_game_data.h"
#include "host/os/documents.h"
#include "host/os/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

CSaveGameManager::CSaveGameManager() : m_requester(std::make_unique<CRequester>())
{
    // The folder is only made when a save is written: a run that never saves leaves no trace.
    const std::filesystem::path folder = OsGetDocumentsFolder();
    if (!folder.empty())
        m_savePath = folder / kSaveFileName;
}

CSaveGameManager::~CSaveGameManager() = default;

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
    std::string reason;
    if (!OsReplaceFile(m_savePath, data->GetImage().bytes, sizeof data->GetImage().bytes, &reason)) {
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
    // The file of another version that refused the loads is gone now.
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
    std::string bytes;
    const OsReadResult read = OsReadRegularFile(m_savePath, kSaveImageSize, bytes);
    if (read != OsReadResult::Read && read != OsReadResult::Truncated)
        return kSavePollFailed;
    const SaveFileCheck check = SaveImageFromFile(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                                  RunningVersion(), data->GetImage());
    if (check == SaveFileCheck::Accepted)
        return kSavePollDone;
    GetDebugStream() << "CSaveGameManager: " << m_savePath.c_str() << " was not written by this version\n";
    m_loadState = kLoadRefused;
    return kSavePollInProgress;
}

bool CSaveGameManager::SaveGameExists() const
{
    struct stat info;
    return !m_savePath.empty() && ::stat(m_savePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(m_savePath.c_str(), R_OK | W_OK) == 0;
}
