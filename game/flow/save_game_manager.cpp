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
#include <vector>

namespace {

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
// "The saved game is damaged.", "The saved game is from another version of the game.", "The game
// could not be saved."
constexpr int32_t kMessageNotLoaded = 8;
constexpr int32_t kMessageDamaged = 9;
constexpr int32_t kMessageOtherVersion = 13;
constexpr int32_t kMessageNotSaved = 4;

// The game texts that say why a save was not written.
constexpr int32_t kTextNotEnoughRoom = 9407;  // also the requester's message 17
constexpr int32_t kTextNoFolder = 9420;
constexpr int32_t kTextFolderInPlace = 9421;
constexpr int32_t kTextLinkInPlace = 9422;
constexpr int32_t kTextOtherInPlace = 9423;
constexpr int32_t kTextTooLarge = 9424;
constexpr int32_t kTextNoPermission = 9425;
constexpr int32_t kTextReadOnly = 9426;
constexpr int32_t kTextDiskError = 9427;
constexpr int32_t kTextNotKeptAside = 9428;

}  // namespace

CSaveGameManager::CSaveGameManager() : m_requester(std::make_unique<CRequester>())
{
    // The folder is only made when a save is written: a run that never saves leaves no trace.
    const std::filesystem::path folder = OsGetDocumentsFolder();
    if (folder.empty())
        return;
    m_savePath = folder / kSaveFileName;
    // A run that died between naming its finished new save and putting it in the save's place
    // left that file beside the save; nothing of another naming is touched.
    std::vector<std::filesystem::path> removed;
    OsRemoveUnfinishedFiles(m_savePath, &removed);
    for (const std::filesystem::path &file : removed)
        GetDebugStream() << "CSaveGameManager: removed " << file.c_str() << ", a save an earlier run did not finish\n";
    if (!removed.empty())
        GetDebugStream().flush();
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
    // A save is a whole image: a file of any other length is cut short or has bytes added, which
    // a load would lose.
    SaveGameImage image;
    if (bytes.size() == kSaveImageSize &&
        SaveImageFromFile(file, bytes.size(), RunningVersion(), image) == SaveFileCheck::Accepted)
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
    case Found::NoProgress:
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
    case Found::NoProgress:
        what = "holds text that is not this game's progress";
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
    // The game script takes what it can of a save it refused; the others are not read at all.
    GetDebugStream() << "CSaveGameManager: the save " << m_savePath.c_str() << " " << what
                     << (found == Found::NoProgress ? ": its next save" : ": the game starts afresh, and its next save")
                     << " keeps that file beside it as " << m_savePath.filename().c_str() << "." << KeptSuffix(found)
                     << "\n";
    GetDebugStream().flush();
    CDiskErrorHandler::TellPlayer(message);
}

CSaveGameManager::SaveFailure CSaveGameManager::FailureOfError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return SaveFailure::NoRoom;
    case EFBIG:
        return SaveFailure::TooLarge;
    case EACCES:
    case EPERM:
        return SaveFailure::NoPermission;
    case EROFS:
        return SaveFailure::ReadOnly;
    case EISDIR:
        return SaveFailure::FolderInPlace;
    case ELOOP:
        return SaveFailure::LinkInPlace;
    case EEXIST:
        return SaveFailure::OtherInPlace;
    default:
        return SaveFailure::DiskError;
    }
}

int32_t CSaveGameManager::FailureTextId(SaveFailure failure)
{
    switch (failure) {
    case SaveFailure::NoFolder:
        return kTextNoFolder;
    case SaveFailure::FolderInPlace:
        return kTextFolderInPlace;
    case SaveFailure::LinkInPlace:
        return kTextLinkInPlace;
    case SaveFailure::OtherInPlace:
        return kTextOtherInPlace;
    case SaveFailure::NotKeptAside:
        return kTextNotKeptAside;
    case SaveFailure::NoRoom:
        return kTextNotEnoughRoom;
    case SaveFailure::TooLarge:
        return kTextTooLarge;
    case SaveFailure::NoPermission:
        return kTextNoPermission;
    case SaveFailure::ReadOnly:
        return kTextReadOnly;
    case SaveFailure::DiskError:
        break;
    }
    return kTextDiskError;
}

void CSaveGameManager::TellSaveFailure(SaveFailure failure)
{
    const uint32_t bit = 1u << uint32_t(failure);
    if (m_toldFailures & bit)
        return;
    // A notice over the game, which goes on: a failed save changes nothing of the play.
    if (CDiskErrorHandler::NoticePlayer(kMessageNotSaved, FailureTextId(failure)))
        m_toldFailures |= bit;
}

bool CSaveGameManager::KeepUnusableSave()
{
    // Only a file is kept aside; the write refuses to replace anything else (a symbolic link).
    struct stat info;
    if (::lstat(m_savePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    std::string bytes, detail;
    Found found = Inspect(bytes, detail);
    if (found == Found::Usable && m_refusedUsable)
        found = Found::NoProgress;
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

bool CSaveGameManager::WriteImage(SaveFailure &failure)
{
    const CSaveGameData *const data = CSaveGameData::GetExisting();
    if (!data) {
        GetDebugStream() << "CSaveGameManager: nothing to save\n";
        failure = SaveFailure::DiskError;
        return false;
    }
    if (m_savePath.empty()) {
        GetDebugStream() << "CSaveGameManager: no documents folder (neither XDG_DATA_HOME nor a home folder)\n";
        failure = SaveFailure::NoFolder;
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(m_savePath.parent_path(), error);
    if (error) {
        GetDebugStream() << "CSaveGameManager: cannot make the folder " << m_savePath.parent_path().c_str() << ": "
                         << error.message().c_str() << "\n";
        const SaveFailure cause = FailureOfError(error.value());
        failure = cause == SaveFailure::NoPermission || cause == SaveFailure::ReadOnly || cause == SaveFailure::NoRoom
                      ? cause
                      : SaveFailure::NoFolder;
        return false;
    }
    if (!KeepUnusableSave()) {
        failure = SaveFailure::NotKeptAside;
        return false;
    }
    // The save is the user's file: it gets the user's own mode, not what the old one had.
    std::string reason;
    if (!OsReplaceFile(m_savePath, data->GetImage().bytes, sizeof data->GetImage().bytes, &reason,
                       OsFileMode::UserDefault)) {
        failure = FailureOfError(errno);
        GetDebugStream() << "CSaveGameManager: cannot write " << m_savePath.c_str() << ": " << reason.c_str() << "\n";
        return false;
    }
    return true;
}

uint32_t CSaveGameManager::PollSave(bool)
{
    if (m_saveState == kSaveIdle) {
        m_saveState = kSaveWriting;
        return kSavePollInProgress;
    }
    m_saveState = kSaveIdle;
    SaveFailure failure = SaveFailure::DiskError;
    if (!WriteImage(failure)) {
        GetDebugStream().flush();
        TellSaveFailure(failure);
        return kSavePollFailed;
    }
    // The file that refused the loads is gone now.
    m_loadState = kLoadIdle;
    m_refusedUsable = false;
    m_toldUnreadable = false;
    return kSavePollDone;
}

uint32_t CSaveGameManager::PollLoad()
{
    m_loadedUsable = false;
    if (m_loadState == kLoadRefused)
        return kSavePollFailed;
    CSaveGameData *const data = CSaveGameData::GetExisting();
    if (!data || m_savePath.empty())
        return kSavePollFailed;
    std::string bytes, detail;
    const Found found = Inspect(bytes, detail);
    if (found == Found::Nothing)
        return kSavePollFailed;
    if (found == Found::Unreadable) {
        // Read again at the next load, which takes the file once it can be read; told once.
        if (!m_toldUnreadable)
            Tell(found, detail);
        m_toldUnreadable = true;
        return kSavePollFailed;
    }
    if (found == Found::Usable) {
        SaveImageFromFile(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), RunningVersion(),
                          data->GetImage());
        m_loadedUsable = true;
        return kSavePollDone;
    }
    // Told once: from now on every load fails without looking, until a save replaces the file.
    Tell(found, detail);
    m_loadState = kLoadRefused;
    return kSavePollInProgress;
}

void CSaveGameManager::RefuseLoadedSave()
{
    if (!m_loadedUsable)
        return;
    m_loadedUsable = false;
    m_refusedUsable = true;
    // The script has taken what it could read of the text. Nothing else of the file may stay in
    // the image, which every save writes out whole: bytes of the refused file past the next
    // text's terminator would go into the new save.
    if (CSaveGameData *const data = CSaveGameData::GetExisting())
        SaveImageReset(data->GetImage(), RunningVersion());
    Tell(Found::NoProgress, "");
    m_loadState = kLoadRefused;
}

bool CSaveGameManager::SaveGameExists() const
{
    struct stat info;
    return !m_savePath.empty() && ::stat(m_savePath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(m_savePath.c_str(), R_OK | W_OK) == 0;
}
