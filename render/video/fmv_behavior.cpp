#include "render/video/fmv_behavior.h"

#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "audio/loopback_mix.h"
#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_packet.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_window.h"
#include "host/os/clock.h"
#include "host/os/data_files.h"
#include "host/os/path.h"
#include "platform/input_manager_base.h"
#include "platform/input_manager_win32.h"
#include "render/render_draw.h"
#include "render/render_services.h"

#include <memory>

namespace {

// Texture raster of 32-bit pixels in format 888.
constexpr RwInt32 kRasterFlags = rwRASTERTYPETEXTURE | rwRASTERFORMAT888;
constexpr uintptr_t kBlendZero = 1;
constexpr uintptr_t kBlendOne = 2;
// How long a wait for the next frame sleeps at most before asking again.
constexpr uint32_t kWaitSliceMs = 2;

struct VideoState {
    std::unique_ptr<video::Player> handle;
    RwRaster *raster = nullptr;
    FmvSkipTest skip;
    bool copied = false;
    uint32_t framesShown = 0;
    int32_t language = 0;
    // One voice of the mixer for each open sound track, in the player's track order.
    std::vector<uint32_t> voices;
    std::vector<int16_t> pcm;
    std::string openError;
};

bool g_realTimePacing = true;

VideoState &Video()
{
    static VideoState state;
    return state;
}

int32_t CurrentLanguage()
{
    const auto language = GetRenderServices().currentLanguage;
    return language ? language() : 0;
}

float CurrentGain()
{
    const CAudioSystem *const audio = CAudioSystem::GetExisting();
    return audio ? audio->GetMaxGroupGain() : 1.0f;
}

// The tracks' sound into the mixer: each track plays on a voice of its own, as the player
// decodes it (with the track's volume already applied).
void OpenVoices(VideoState &state)
{
    DUVAudio *const audio = DUVAudio::GetExisting();
    if (!audio || !audio->IsEnabled())
        return;
    for (size_t i = 0; i < state.handle->GetTracks().size(); ++i)
        state.voices.push_back(audio->OpenPcmVoice(2, int(state.handle->GetSoundRate())));
}

void FeedVoices(VideoState &state)
{
    DUVAudio *const audio = DUVAudio::GetExisting();
    const std::vector<uint32_t> &tracks = state.handle->GetTracks();
    for (size_t i = 0; i < tracks.size(); ++i) {
        state.pcm.clear();
        state.handle->TakeSound(tracks[i], state.pcm);
        if (audio && i < state.voices.size() && !state.pcm.empty())
            audio->WritePcmVoice(state.voices[i], state.pcm.data(), state.pcm.size() / 2);
    }
}

// What was decoded still plays out after the clip closes; the mixer frees the voices after.
void EndVoices(VideoState &state)
{
    if (DUVAudio *const audio = DUVAudio::GetExisting())
        for (uint32_t voice : state.voices)
            audio->EndPcmVoice(voice);
    state.voices.clear();
    state.pcm = {};
}

void SetTrackVolumes(int32_t volume)
{
    VideoState &state = Video();
    if (!state.handle)
        return;
    for (uint32_t track : FmvSoundTracks(state.language))
        state.handle->SetVolume(track, volume);
}

// The video raster stretched over the camera's whole frame buffer, opaque and unculled; the
// five states it changes are put back.
void DrawVideoQuad(RwCamera *camera, RwRaster *raster)
{
    RwRaster *const frameBuffer = RwCameraGetRaster(camera);
    if (!frameBuffer)
        return;
    const float w = float(RwRasterGetWidth(frameBuffer)), h = float(RwRasterGetHeight(frameBuffer));
    const float z = RwIm2DGetNearScreenZ();
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    RwImmediate2DVertex v[4];
    RwIm2DVertexSet(&v[0], 0.0f, 0.0f, z, 1.0f, kWhite, 0.0f, 0.0f);
    RwIm2DVertexSet(&v[1], 0.0f, h, z, 1.0f, kWhite, 0.0f, 1.0f);
    RwIm2DVertexSet(&v[2], w, 0.0f, z, 1.0f, kWhite, 1.0f, 0.0f);
    RwIm2DVertexSet(&v[3], w, h, z, 1.0f, kWhite, 1.0f, 1.0f);
    const RwRenderStateScope states({
        {rwRENDERSTATESRCBLEND, kBlendOne},
        {rwRENDERSTATEDESTBLEND, kBlendZero},
        {rwRENDERSTATEVERTEXALPHAENABLE, 0},
        {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster)},
        {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
    });
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, v, 4);
}

void ShowFrame(RwRaster *raster)
{
    RwCamera *const camera = GetMainCamera();
    if (!camera)
        return;
    RwRGBA black = {0, 0, 0, 255};
    RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    if (RwCameraBeginUpdate(camera)) {
        DrawVideoQuad(camera, raster);
        RwCameraEndUpdate(camera);
    }
    IShellWindow *const window = GetMainWindow();
    RwCameraShowRaster(camera, window ? window->GetHostWindow() : nullptr, 0);
}

}  // namespace

std::vector<uint32_t> FmvSoundTracks(int32_t language)
{
    // A language index that would name no track keeps the common track only.
    if (language < 0 || language >= 0x7FFFFFFF)
        return {0};
    return {0, uint32_t(language) + 1};
}

int32_t FmvVolumeOfGain(float gain)
{
    if (!(gain > 0.0f))
        return 0;
    const float volume = gain * 32768.0f;
    return volume >= 2147483520.0f ? 0x7FFFFF80 : int32_t(volume);
}

bool FmvOpen(const std::string &path, FmvSkipTest skip)
{
    return FmvOpenWith(path, std::move(skip), CurrentLanguage(), CurrentGain());
}

bool FmvOpenWith(const std::string &path, FmvSkipTest skip, int32_t language, float gain, video::Player::Clock clock)
{
    // A second open would otherwise leak the clip and raster still open.
    FmvClose();
    VideoState &state = Video();
    state.skip = std::move(skip);
    state.language = language;
    state.framesShown = 0;
    state.copied = false;
    state.openError.clear();
    state.handle = video::Player::Open(path, FmvSoundTracks(language), &state.openError, std::move(clock));
    if (!state.handle)
        return false;
    SetTrackVolumes(FmvVolumeOfGain(gain));
    OpenVoices(state);
    state.raster = RwRasterCreate(kFmvRasterWidth, kFmvRasterHeight, 32, kRasterFlags);
    return state.raster != nullptr;
}

const std::string &FmvOpenError() { return Video().openError; }

bool FmvFrameStep()
{
    VideoState &state = Video();
    state.copied = false;
    if (!state.handle)
        return false;
    video::Player &player = *state.handle;
    player.DecodeFrame();
    FeedVoices(state);
    if (player.GetCurrentFrame() == player.GetFrameCount())
        return false;
    if (state.skip && state.skip())
        return false;
    if (state.raster) {
        if (RwUInt8 *const pixels = RwRasterLock(state.raster, 0, rwRASTERLOCKWRITE)) {
            state.copied = player.CopyToBuffer(pixels, uint32_t(RwRasterGetStride(state.raster)),
                                               uint32_t(RwRasterGetHeight(state.raster)), 0, 0) == 0;
            RwRasterUnlock(state.raster);
        }
    }
    if (state.copied) {
        ++state.framesShown;
        ShowFrame(state.raster);
    }
    if (player.HasReadError())
        return false;
    player.NextFrame();
    return true;
}

bool FmvWait()
{
    const VideoState &state = Video();
    return g_realTimePacing && state.handle && state.handle->Wait();
}

void FmvSetRealTimePacing(bool paced) { g_realTimePacing = paced; }
bool FmvIsPacedByRealTime() { return g_realTimePacing; }

void FmvClose()
{
    VideoState &state = Video();
    if (state.raster) {
        RwRasterDestroy(state.raster);
        state.raster = nullptr;
    }
    if (state.handle)
        FeedVoices(state);
    EndVoices(state);
    state.handle.reset();
    state.copied = false;
}

void FmvApplyVolume() { FmvApplyVolumeOfGain(CurrentGain()); }
void FmvApplyVolumeOfGain(float gain) { SetTrackVolumes(FmvVolumeOfGain(gain)); }
void FmvMute() { SetTrackVolumes(0); }

bool FmvIsOpen() { return Video().handle != nullptr; }
const video::Player *FmvGetPlayer() { return Video().handle.get(); }
RwRaster *FmvGetRaster() { return Video().raster; }
bool FmvWasCopied() { return Video().copied; }
uint32_t FmvGetFramesShown() { return Video().framesShown; }

bool FmvSceneSkipTest()
{
    if (CInputManagerWin32 *const desktop = CInputManagerWin32::GetExisting())
        desktop->Update();
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    const int32_t focus = CInputManagerBase::GetSceneFocus();
    return input && focus >= 0 && input->IsKeyTrigged(focus, DIGITAL_INPUT_ACTION_MENU_OK);
}

// The behaviour.

std::string CFMVBehavior::VideoPath(const std::string &name)
{
    const std::string path = "Video/" + name + ".bik";
    const CFilePathMapper *const mapper = CFilePathMapper::GetExisting();
    return mapper ? mapper->MapPath(path) : path;
}

CFMVBehavior::~CFMVBehavior()
{
    OnBehaviorReleased();
    EndStream();
}

void CFMVBehavior::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t value = 0;
        if (command.GetCommandId() == 0 && command.ReadUInt32(value))
            m_option = value != 0;
    }
}

void CFMVBehavior::OnBehaviorAcquired(const AttributePacket &)
{
    const char *const name = GetInstanceName();
    if (name && *name && !m_globalPublished) {
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), name);
        m_globalPublished = true;
    }
}

void CFMVBehavior::OnBehaviorReleased()
{
    if (m_globalPublished) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
        m_globalPublished = false;
    }
}

// A clip is named by a script: a plain file name, never a path that could leave the videos'
// folder.
static bool IsPlainClipName(const std::string &name)
{
    return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

bool CFMVBehavior::Open(const std::string &name)
{
    if (!IsPlainClipName(name)) {
        GetDebugStream() << "CFMVBehavior: '" << name << "' is not a clip's name\n";
        EndStream();
        return false;
    }
    m_path = VideoPath(name);
    // A press made before the clip starts is not a request to skip it.
    if (CInputManagerBase *const input = CInputManagerBase::GetCurrent())
        input->ClearTriggers();
    const std::string file = OsResolvePath(m_path.c_str());
    const uint64_t failures = OsDataFolderFailures();
    if (FmvOpen(file, FmvSceneSkipTest))
        return true;
    // A file of the data that does not open, or holds no clip that plays, was named with the
    // reason where it was read.
    if (!FmvOpenError().empty() && OsDataFolderFailures() == failures)
        GetDebugStream() << "CFMVBehavior: the clip '" << name << "' cannot be played: " << FmvOpenError().c_str()
                         << "\n";
    return false;
}

void CFMVBehavior::PlayStream(std::string name)
{
    if (Open(name)) {
        const video::Player *const player = FmvGetPlayer();
        const uint64_t frameMicroseconds = player ? uint64_t(1000000.0 / player->GetFrameRate()) : 0;
        while (FmvFrameStep()) {
            // No logic tick runs during the clip: a mix rendered at the pace of the ticks (a run
            // without a sound device) takes the frame's time here, so the clip's sound is heard.
            if (CLoopbackMix *const mix = CLoopbackMix::GetExisting())
                mix->RenderMicroseconds(frameMicroseconds);
            // Sleeps instead of spinning; the real clock paces the clip whatever clock the game runs
            // (a headless run turns the pacing off).
            while (FmvWait())
                OsSleep(kWaitSliceMs);
        }
    }
    EndStream();
}

bool CFMVBehavior::PrepareStream(std::string name) { return Open(name); }
bool CFMVBehavior::GetNextFrame() { return FmvFrameStep(); }
bool CFMVBehavior::DoWaitStream() { return FmvWait(); }
void CFMVBehavior::EndStream() { FmvClose(); }

void CFMVBehavior::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CFMVBehavior>(type, &CFMVBehavior::PlayStream, "PlayStream");
    binder->AddMethod<CFMVBehavior>(type, &CFMVBehavior::PrepareStream, "PrepareStream");
    binder->AddMethod<CFMVBehavior>(type, &CFMVBehavior::GetNextFrame, "GetNextFrame");
    binder->AddMethod<CFMVBehavior>(type, &CFMVBehavior::DoWaitStream, "DoWaitStream");
    binder->AddMethod<CFMVBehavior>(type, &CFMVBehavior::EndStream, "EndStream");
}
