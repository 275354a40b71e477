/*
 * Connects the game to a workspace over the network: it picks the listening address and deadline,
 * starts and stops the link, and dispatches the packets that arrive. ProcessWorkspacePackets hands
 * each packet to the chunk dispatcher, which calls the handlers registered here; they move the
 * main camera, switch the directors camera, send a matrix back or restart the link. Starting and
 * stopping share the status text and the active flag, and they attach and detach the link as a
 * debug output. The dispatcher must exist before the chunks are registered.
 */
#include "framework/shell/design_mode.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shell/application.h"
#include "framework/shell/connection_screen.h"
#include "framework/shell/main_camera.h"
#include "framework/shell/main_loop.h"
#include "framework/workspace/workspace_link.h"
#include "host/net/socket.h"
#include "host/os/registry.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kStatusCapacity = 128;
constexpr float kPi = 3.14159265f;

uint16_t g_port = kWorkspacePort;
// The result of the last start, cleared by a stop. It does not tell whether a workspace is
// connected.
bool g_linkActive = false;
char g_status[kStatusCapacity] = "Searching For Connection";
std::string g_addressOption;

// The command line's address, else the setting's, else the loopback.
void ChooseBindAddress()
{
    // SetWorkspaceAddressOption has already checked this text, so the result of SetBindAddress is
    // not looked at here.
    if (!g_addressOption.empty()) {
        WorkspaceLink::SetBindAddress(g_addressOption.c_str());
        return;
    }
    const std::string setting = PeekDesignSetting(kWorkspaceAddressSetting);
    if (!setting.empty() && WorkspaceLink::SetBindAddress(setting.c_str()))
        return;
    if (!setting.empty())
        GetDebugStream() << "workspace link: the setting " << kWorkspaceAddressSetting << " '" << setting
                         << "' is no IPv4 address; listening on " << kNetLoopbackAddress << " only" << std::endl;
    // Set even when there is no setting, so an address left from an earlier start does not stay in
    // force.
    WorkspaceLink::SetBindAddress(kNetLoopbackAddress);
}

// The setting's deadline, else the default; a text that is no count in range is reported.
void ChooseDeadline()
{
    const std::string setting = PeekDesignSetting(kWorkspaceTimeoutSetting);
    uint32_t deadline = kWorkspaceDeadlineMs;
    if (!setting.empty()) {
        char *end = nullptr;
        // strtoul sets errno on overflow but never clears it, so an old error would make a good
        // number look out of range.
        errno = 0;
        const unsigned long value = std::strtoul(setting.c_str(), &end, 10);
        // The first character must be a digit because strtoul also takes spaces and signs: "-5"
        // would wrap to a huge value. The end check refuses "5000ms", where reading stops at the
        // m.
        if (std::isdigit(static_cast<unsigned char>(setting[0])) && *end == '\0' && errno == 0 &&
            value >= kWorkspaceDeadlineMin && value <= kWorkspaceDeadlineMax)
            deadline = uint32_t(value);
        else
            GetDebugStream() << "workspace link: the setting " << kWorkspaceTimeoutSetting << " '" << setting
                             << "' is no count of milliseconds from " << kWorkspaceDeadlineMin << " to "
                             << kWorkspaceDeadlineMax << "; the deadline is " << kWorkspaceDeadlineMs << " ms"
                             << std::endl;
    }
    // Runs on every path, so a setting that was removed or spoilt brings the default back at the
    // next start.
    WorkspaceLink::SetDeadline(deadline);
}

// Reads one 32-bit word and copies its bits unchanged, so 0x3F800000 gives 1.0. On a short stream
// it returns false and leaves the output as it was.
bool ReadFloat(LoadProgressStream &stream, float &out)
{
    uint32_t bits = 0;
    if (!stream.ReadUInt32(bits))
        return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool IsFiniteRow(const RwV3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Expects 68 bytes: four rows of three floats and one word (64), then the field of view in radians
// (4). Everything is read and checked before the camera is touched, so a refused chunk leaves the
// view as it was.
void SetCameraChunk(const RwChunkHeaderInfo &header, LoadProgressStream &stream)
{
    RwMatrix matrix = {};
    float fieldOfView = 0.0f;
    RwV3d *const rows[] = {&matrix.right, &matrix.up, &matrix.at, &matrix.pos};
    // One word follows each row in the chunk. They are read just to reach the next row and are
    // zeroed below.
    uint32_t *const words[] = {&matrix.flags, &matrix.pad1, &matrix.pad2, &matrix.pad3};
    for (int row = 0; row < 4; ++row) {
        if (!ReadFloat(stream, rows[row]->x) || !ReadFloat(stream, rows[row]->y) || !ReadFloat(stream, rows[row]->z) ||
            !stream.ReadUInt32(*words[row])) {
            ReportBadChunk(header, "ends inside its matrix");
            return;
        }
    }
    if (!ReadFloat(stream, fieldOfView)) {
        ReportBadChunk(header, "has no field of view");
        return;
    }
    // A camera made of infinities or no angle at all would put every later frame out of order.
    if (!(fieldOfView > 0.0f && fieldOfView < kPi)) {
        // A NaN angle ends here too: both comparisons are false for it, and the negation turns
        // that into a refusal.
        ReportBadChunk(header, "has a field of view outside 0 to pi");
        return;
    }
    // The sender's flags must not reach the engine, which could take them as statements about this
    // matrix.
    matrix.flags = 0;
    matrix.pad1 = matrix.pad2 = matrix.pad3 = 0;
    for (const RwV3d *row : rows) {
        if (!IsFiniteRow(*row)) {
            ReportBadChunk(header, "has a matrix that is not finite");
            return;
        }
    }
    RwMatrixOrthoNormalize(&matrix, &matrix);
    // Checked a second time because finite rows can still normalise to values that are not, for
    // instance when an axis has no length.
    for (const RwV3d *row : rows) {
        if (!IsFiniteRow(*row)) {
            ReportBadChunk(header, "has a matrix without three independent axes");
            return;
        }
    }
    RwCamera *const camera = GetMainCamera();
    RwFrame *const frame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (!frame)
        return;
    RwFrameTransform(frame, &matrix, rwCOMBINEREPLACE);
    RwFrameUpdateObjects(frame);
    // The view window is half the view's extent at distance one, hence the tangent of half the
    // angle: a field of view of pi/2 gives tan(pi/4) = 1.
    SetCameraViewWindow(std::tan(fieldOfView * 0.5f), camera);
}

void EnableDirectorsCameraChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    // The flag changes before the message goes out, so a receiver that reads it finds the new
    // state.
    SetDirectorsCameraFlag(1);
    SendMsgIfLinked(iMsg_SetEnableDirectorsCamera);
}

void DisableDirectorsCameraChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    SetDirectorsCameraFlag(0);
    SendMsgIfLinked(iMsg_SetDisableDirectorsCamera);
}

void RequestCameraMatrixChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    if (SendMsgIfLinked(iMsgRequestCurrentCameraMatrix, 0))
        return;
    // Nobody answered: the main camera's own transform goes back.
    if (RwCamera *const camera = GetMainCamera())
        WorkspaceLink::SendTransform(RwCameraGetFrame(camera), nullptr);
}

void ResetWorkspaceChunk(const RwChunkHeaderInfo &, LoadProgressStream &)
{
    // The packet being read is forgotten with the old connection: its stream ends here.
    StopWorkspaceLink();
    // A restart also reads the address and deadline settings again, so a reset from the workspace
    // puts changed settings into effect.
    StartWorkspaceLink();
}

}  // namespace

bool IsDesignModeSettingOn() { return IsTrueText(PeekDesignSetting(kDesignModeSetting, true)); }

std::string PeekDesignSetting(const char *name, bool userOnly)
{
    const std::string path = std::string("Software\\QEL\\Framework\\") + kDesignSection + "\\" + kDesignSubSection;
    for (OsRegHive hive : {OsRegHive::CurrentUser, OsRegHive::LocalMachine}) {
        // The user's hive comes first in the list, so stopping at the second is enough to keep the
        // machine's value out.
        if (userOnly && hive != OsRegHive::CurrentUser)
            break;
        OsRegKey key;
        if (!OsRegOpenKey(hive, path, key))
            continue;
        std::string text;
        const bool found = OsRegQueryText(key, name, text);
        OsRegCloseKey(key);
        // A value that exists but is empty also ends the search, so an empty user value hides the
        // machine's.
        if (found)
            return text;
    }
    return "";
}

const char *GetConnectionStatusText() { return g_status; }

void SetWorkspaceLinkPort(uint16_t port) { g_port = port; }
uint16_t GetWorkspaceLinkPort() { return g_port; }

bool SetWorkspaceAddressOption(const char *address)
{
    // A refused text leaves an earlier address in place.
    if (!address || !NetIsAddressText(address))
        return false;
    g_addressOption = address;
    return true;
}

void ClearWorkspaceAddressOption() { g_addressOption.clear(); }

bool StartWorkspaceLink()
{
    g_status[0] = '\0';
    ChooseBindAddress();
    ChooseDeadline();
    // The address and deadline must be chosen before this call, as the link starts with them.
    const bool started = WorkspaceLink::Start(g_port);
    char address[64];  // dotted IPv4 text is at most 15 characters
    // The port is asked from the link and not taken from g_port, which may be 0 when the system
    // picks one.
    if (WorkspaceLink::GetAddressText(address, sizeof address) > 0)
        std::snprintf(g_status, sizeof g_status, "Listening On %s : %d ", address, int(WorkspaceLink::GetPort()));
    else
        std::snprintf(g_status, sizeof g_status, "Error unable to establish IP address.");
    g_linkActive = started;
    // Attached after the setting checks, so what they report is written before the link is an
    // output. It is attached even when the start failed; StopWorkspaceLink removes it.
    GetDebugStream().GetBuffer()->AddOutput(WorkspaceLink::SendDebugMessage);
    return started;
}

void StopWorkspaceLink()
{
    // Detached before the link stops, so debug text written while it closes is not sent into it.
    GetDebugStream().GetBuffer()->RemoveOutput(WorkspaceLink::SendDebugMessage);
    WorkspaceLink::Stop();
    g_linkActive = false;
    std::snprintf(g_status, sizeof g_status, "Searching For Connection");
}

bool IsWorkspaceLinkActive() { return g_linkActive; }

void ProcessWorkspacePackets()
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    if (!dispatcher)
        return;
    WorkspaceLink::BeginFrame();
    // Takes packets until none is left, closing each stream before the next is opened.
    while (LoadProgressStream *const stream = LoadProgressStream::OpenWorkspaceStream()) {
        stream->EnableProgress();
        StreamDispatch dispatch;
        dispatcher->ProcessStream(*stream, &dispatch);
        // Only work done for the workspace keeps the link for it. A packet that did none is
        // refused; the report goes back to the workspace with the rest of the debug output.
        if (dispatch.worked > 0) {
            WorkspaceLink::NoteWorkDone();
        } else {
            GetDebugStream() << "workspace link: packet refused: ";
            // The stream keeps its number base, so it goes back to decimal after the type;
            // otherwise the offset would print in hexadecimal too. Type 1816 shows as 0x718.
            if (dispatch.unhandled)
                GetDebugStream() << "chunk 0x" << std::hex << dispatch.unhandledType << std::dec << " at byte "
                                 << dispatch.unhandledOffset << " has no handler, and ";
            GetDebugStream() << "no chunk in it did work, so it does not keep the link" << std::endl;
        }
        // Reached after a reset chunk as well: the link has then restarted inside ProcessStream,
        // and the loop goes on with the new one.
        LoadProgressStream::Close(stream);
    }
}

void RegisterDesignChunks()
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    dispatcher->RegisterChunkHandler(kChunkSetCamera, SetCameraChunk);
    dispatcher->RegisterChunkHandler(kChunkEnableDirectorsCamera, EnableDirectorsCameraChunk);
    dispatcher->RegisterChunkHandler(kChunkDisableDirectorsCamera, DisableDirectorsCameraChunk);
    dispatcher->RegisterChunkHandler(kChunkRequestCameraMatrix, RequestCameraMatrixChunk);
}

void UnregisterDesignChunks()
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    // Must name the same types as RegisterDesignChunks. The reset chunk is not among them, as it
    // has its own pair of functions.
    for (uint32_t type :
         {kChunkSetCamera, kChunkEnableDirectorsCamera, kChunkDisableDirectorsCamera, kChunkRequestCameraMatrix})
        dispatcher->UnregisterChunkHandler(type);
}

void RegisterWorkspaceResetChunk()
{
    CStreamHandler::GetExisting()->RegisterChunkHandler(kChunkResetWorkspace, ResetWorkspaceChunk);
}

void UnregisterWorkspaceResetChunk() { CStreamHandler::GetExisting()->UnregisterChunkHandler(kChunkResetWorkspace); }

void CreateConnectionScreen()
{
    // The new page's pointer is not kept here; DestroyConnectionScreen finds it again through
    // GetExisting and deletes it.
    if (!CRenderConnectionScreen::GetExisting())
        new CRenderConnectionScreen;
}

void DestroyConnectionScreen() { delete CRenderConnectionScreen::GetExisting(); }
