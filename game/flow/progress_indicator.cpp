/*
 * Draws the loading screen while a level is read: a back picture, a front picture whose alpha
 * follows the progress, a progress bar, a title, a fixed text and a random tip. A script first
 * names the picture and title; the load-started event then picks the tip and reads the images,
 * progress events store a fraction, and each loading frame redraws everything through a private
 * camera cloned from the main one. The first ordinary game frame ends the screen and frees the
 * images. `m_active` spans that time and gates the drawing. Free functions work out the quads and
 * the tip id from plain numbers, apart from the engine.
 */
#include "game/flow/progress_indicator.h"

#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/frame.h"
#include "engine/core/im2d.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/maths/im2d_vertex.h"
#include "framework/runtime/file_path_mapper.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "game/objects/game_classes.h"
#include "script/libraries.h"
#include "ui/text/localization_manager.h"

#include <cmath>

namespace {

// The two ids are neighbours and there are only two of them, which is what lets ChooseProgressTip
// settle a range by looking at three ids.
constexpr uint32_t kExcludedTipA = 1400;
constexpr uint32_t kExcludedTipB = 1401;
// Where the texts stand, in parts of the screen: the title's left and top, the fixed text's
// height and the tips' top (of the height).
constexpr float kTitleX = 0.207f;
// Multiplied by the screen's width in DrawTexts, as is kFixedTextY; only kTipY is a part of the
// height.
constexpr float kTitleY = 0.107f;
constexpr float kFixedTextY = 0.555f;
constexpr float kTipY = 0.83f;

// Returns a raster the caller owns, or null when the file cannot be read or converted. The
// intermediate image is destroyed on both outcomes once it has been read.
RwRaster *ReadRaster(const std::string &path)
{
    RwImage *const image = RtPNGImageRead(MapFilePath(path).c_str());
    if (!image)
        return nullptr;
    RwRaster *raster =
        RwRasterCreate(RwImageGetWidth(image), RwImageGetHeight(image), RwImageGetDepth(image), rwRASTERTYPETEXTURE);
    if (raster && !RwRasterSetFromImage(raster, image)) {
        RwRasterDestroy(raster);
        raster = nullptr;
    }
    RwImageDestroy(image);
    return raster;
}

// Takes the pointer by reference and nulls it, so releasing twice, or releasing an image that
// never loaded, does nothing.
void ReleaseRaster(RwRaster *&raster)
{
    if (raster)
        RwRasterDestroy(raster);
    raster = nullptr;
}

// On false the outputs are left untouched, so callers set their own starting values.
bool MainFrameBufferSize(int32_t &width, int32_t &height)
{
    RwCamera *const main = GetMainCamera();
    RwRaster *const raster = main ? RwCameraGetRaster(main) : nullptr;
    if (!raster)
        return false;
    width = RwRasterGetWidth(raster);
    height = RwRasterGetHeight(raster);
    return true;
}

const GameClassEntry kScreenClasses[] = {
    {"CProgressIndicator", CreateEntityOf<CProgressIndicator>, sizeof(CProgressIndicator), true,
     CProgressIndicator::BindScript},
};
const CGameClassTableRegistrar g_classes(kScreenClasses, sizeof kScreenClasses / sizeof kScreenClasses[0]);

}  // namespace

size_t LinkProgressIndicatorClasses() { return sizeof kScreenClasses / sizeof kScreenClasses[0]; }

ProgressQuad ProgressPictureQuad(int32_t screenWidth, const ProgressBox &box, float alpha)
{
    const float W = float(screenWidth);
    const float w = W * (box.x1 - box.x0);
    const float a = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
    return {(W - w) / 2.0f, W * box.y0, (W + w) / 2.0f,     W * (box.y0 + 0.75f * (box.y1 - box.y0)),
            1.0f,           1.0f,       uint8_t(a * 255.0f)};
}

ProgressQuad ProgressBarBackground(int32_t screenWidth, const ProgressBox &box)
{
    const float W = float(screenWidth);
    const float w = W * (box.x1 - box.x0);
    return {(W - w) / 2.0f, W * box.y0, (W + w) / 2.0f, W * box.y1, 1.0f, 1.0f, 255};
}

// Cuts the right edge and the texture's u by the same fraction, so the image is uncovered rather
// than squeezed. A bar from 300 to 700 at progress 0.25 ends at 400 with u1 0.25.
ProgressQuad ProgressBarFill(int32_t screenWidth, const ProgressBox &box, float progress)
{
    const float p = progress < 0.0f ? 0.0f : progress > 1.0f ? 1.0f : progress;
    ProgressQuad fill = ProgressBarBackground(screenWidth, box);
    const float w = fill.right - fill.left;
    fill.right = fill.left + p * w;
    fill.u1 = p;
    return fill;
}

// Returns -1 when there is no tip to show; the signed 64-bit result keeps that apart from every
// 32-bit id.
int64_t ChooseProgressTip(uint32_t first, uint32_t count, const std::function<uint32_t()> &random)
{
    if (count == 0)
        return -1;
    // A range of excluded ids only would be drawn from for ever.
    const auto excluded = [](uint32_t id) { return id == kExcludedTipA || id == kExcludedTipB; };
    // Three consecutive ids hold at least one allowed id, so a longer range needs no further look.
    // First 1400 with count 2 finds none and returns -1.
    bool any = false;
    for (uint32_t i = 0; i < count && i < 3 && !any; ++i)
        any = !excluded(first + i);
    if (!any)
        return -1;
    uint32_t id;
    // Draws again on an excluded id, which leaves the allowed ids their equal share. With first
    // 1400 and count 3, remainders 0 and 1 are rejected and 2 gives 1402.
    do {
        id = first + random() % count;
    } while (excluded(id));
    return id;
}

void CProgressIndicator::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CProgressIndicator>(type, &CProgressIndicator::EnableTips, "EnableTips");
    binder->AddMethod<CProgressIndicator>(type, &CProgressIndicator::DisableTips, "DisableTips");
    binder->AddMethod<CProgressIndicator>(type, &CProgressIndicator::InitProgressBar, "InitProgressBar");
}

CProgressIndicator::CProgressIndicator(const AttributePacket &packet) : CAttributeHandler(packet)
{
    CreateCamera();
    RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
    m_world = RpWorldCreate(&box);
    int32_t width = 0, height = 0;
    // Tips wrap at half the frame buffer's width plus 124: 1280 gives 764. This is worked out once
    // here and does not follow a later resize.
    if (MainFrameBufferSize(width, height))
        m_tipWrapWidth = uint32_t(std::floor(float(width) * 0.5f)) + 124;
    else
        m_tipWrapWidth = uint32_t(std::floor(float(m_screenWidth) * 0.5f)) + 124;
    // Each event now holds this object's address, so every delegate added here needs its matching
    // removal in the destructor.
    ResizeCameraRastersEvent.AddDelegate(this, &CProgressIndicator::OnCameraResized, 0, "UnknownName");
    LoadStartedEvent.AddDelegate(this, &CProgressIndicator::OnLoadStarted, 0, "UnknownName");
    LoadProgressEvent.AddDelegate(this, &CProgressIndicator::OnProgress, 0, "UnknownName");
    LoadingRenderEvent.AddDelegate(this, &CProgressIndicator::OnLoadingFrame, 0, "UnknownName");
    CameraRenderEvent.AddDelegate(this, &CProgressIndicator::OnGameFrame, 0, "UnknownName");
}

// Delegates go first, so that no event can call into an object whose camera and images are already
// gone.
CProgressIndicator::~CProgressIndicator()
{
    ResizeCameraRastersEvent.RemoveDelegate(this, &CProgressIndicator::OnCameraResized);
    LoadStartedEvent.RemoveDelegate(this, &CProgressIndicator::OnLoadStarted);
    LoadProgressEvent.RemoveDelegate(this, &CProgressIndicator::OnProgress);
    LoadingRenderEvent.RemoveDelegate(this, &CProgressIndicator::OnLoadingFrame);
    CameraRenderEvent.RemoveDelegate(this, &CProgressIndicator::OnGameFrame);
    if (m_published) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    }
    if (m_world)
        RpWorldDestroy(m_world);
    DestroyCamera();
    ReleaseImages();
}

// Commands that do not read as an unsigned integer are skipped, leaving the tip range as it was.
// The object becomes a script global at the first packet after which it has an instance name, and
// `m_published` keeps later packets from publishing it again.
void CProgressIndicator::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t value = 0;
        if (!command.ReadUInt32(value))
            continue;
        if (it.GetCommandId() == kCmdFirstTipId)
            m_firstTipId = value;
        else if (it.GetCommandId() == kCmdTipCount)
            m_tipCount = value;
    }
    if (*GetInstanceName() && !m_published) {
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
        m_published = true;
    }
}

// Leaves `m_camera` null when there is no main camera or the clone fails; Draw then does nothing
// until a resize event tries again.
void CProgressIndicator::CreateCamera()
{
    RwCamera *const main = GetMainCamera();
    if (!main)
        return;
    m_camera = RwCameraClone(main);
    if (!m_camera)
        return;
    RwCameraSetProjection(m_camera, rwPARALLEL);
    const RwV2d offset = {0.0f, 0.0f};
    RwCameraSetViewOffset(m_camera, &offset);
    if (RwFrame *const frame = RwFrameCreate()) {
        RwFrameSetIdentity(frame);
        RwCameraSetFrame(m_camera, frame);
    }
    RwCameraSetNearClipPlane(m_camera, 0.1f);
    RwCameraSetFarClipPlane(m_camera, 10.0f);
    const RwV2d window = {1.0f, 1.0f};
    RwCameraSetViewWindow(m_camera, &window);
    Rt2dDeviceSetCamera(m_camera);
}

void CProgressIndicator::DestroyCamera()
{
    if (!m_camera)
        return;
    // The 2D device must not keep pointing at a camera about to be destroyed.
    if (Rt2dDeviceGetCamera() == m_camera)
        Rt2dDeviceSetCamera(nullptr);
    // The frame is fetched before it is detached, as the camera holds the only pointer to it, and
    // detached before either is destroyed.
    RwFrame *const frame = RwCameraGetFrame(m_camera);
    RwCameraSetFrame(m_camera, nullptr);
    if (frame)
        RwFrameDestroy(frame);
    RwCameraDestroy(m_camera);
    m_camera = nullptr;
}

// The clone took its rasters from the main camera, so it is made anew when those change size.
void CProgressIndicator::OnCameraResized()
{
    DestroyCamera();
    CreateCamera();
}

// Only stores the choice: the picture files are read at the next load start, so a script calls
// this before the load. An empty name leaves just the bar, without pictures, tip, fixed text or
// title.
void CProgressIndicator::InitProgressBar(std::string name, int32_t titleTextId)
{
    m_pictureName = std::move(name);
    m_titleTextId = titleTextId;
    m_hasPicture = !m_pictureName.empty();
}

// The old lines are cleared before anything can fail, so a load without a tip does not show the
// previous one. Wrapping comes last because replacing the button placeholders changes the text's
// width.
void CProgressIndicator::ChooseTip()
{
    m_tipLines.clear();
    const CLocalizationManager *const texts = CLocalizationManager::GetExisting();
    if (!texts || !texts->IsLanguageLoaded())
        return;
    const int64_t id = ChooseProgressTip(m_firstTipId, m_tipCount, [] { return uint32_t(ScriptRandom()); });
    if (id < 0)
        return;
    m_tipId = uint32_t(id);
    WideText tip;
    tip.Format(int32_t(m_tipId), {}, false);
    WideText replaced;
    ReplaceInputButtonPlaceholders(replaced, tip);
    WrapWideText(m_tipLines, replaced, float(m_tipWrapWidth), 1.0f);
}

void CProgressIndicator::LoadImages()
{
    ReleaseImages();
    // A picture name is a file name under the loading pictures' folder, never a path.
    const bool plainName =
        m_pictureName.find_first_of("/\\:") == std::string::npos && m_pictureName.find("..") == std::string::npos;
    // The bar's images are read before the name is checked, so the bar shows even without a
    // picture.
    m_barBackground = ReadRaster("Graphics/LoadScr/lgrey.png");
    m_barFill = ReadRaster("Graphics/LoadScr/lgreen.png");
    if (m_pictureName.empty() || !plainName)
        return;
    m_picture = ReadRaster("Graphics/LoadScr/" + m_pictureName + ".png");
    if (m_picture) {
        m_pictureWidth = uint32_t(RwRasterGetWidth(m_picture));
        m_pictureHeight = uint32_t(RwRasterGetHeight(m_picture));
    }
    // When both pictures load, the back picture's size replaces the front one's.
    m_backPicture = ReadRaster("Graphics/LoadScr/" + m_pictureName + "b.png");
    if (m_backPicture) {
        m_pictureWidth = uint32_t(RwRasterGetWidth(m_backPicture));
        m_pictureHeight = uint32_t(RwRasterGetHeight(m_backPicture));
    }
}

void CProgressIndicator::ReleaseImages()
{
    ReleaseRaster(m_barBackground);
    ReleaseRaster(m_barFill);
    ReleaseRaster(m_picture);
    ReleaseRaster(m_backPicture);
}

// May run again before a game frame has ended the previous load: LoadImages releases the old
// rasters before reading new ones.
void CProgressIndicator::OnLoadStarted()
{
    m_active = true;
    m_progress = 0.0f;
    ChooseTip();
    LoadImages();
}

void CProgressIndicator::OnProgress(float fraction)
{
    // The read is done at 1.0, yet the loading frames go on through the level's loading time:
    // the images go with the first frame of the game's own (OnGameFrame).
    m_progress = fraction;
}

void CProgressIndicator::OnLoadingFrame(RwCamera *)
{
    if (!m_active)
        return;
    // Once the stream has been read the level only waits for its loading time.
    if (CLogicManager::IsHeld())
        m_progress = 1.0f;
    Draw();
}

// Runs for every game frame, but only the first after a load finds `m_active` set and does the
// clean-up.
void CProgressIndicator::OnGameFrame(RwCamera *)
{
    if (!m_active)
        return;
    m_active = false;
    ReleaseImages();
    if (CTextRenderer *const text = CTextRenderer::GetExisting())
        text->Clear();
}

// A null raster is skipped, so an image that failed to load simply does not appear.
void CProgressIndicator::DrawQuad(RwRaster *raster, const ProgressQuad &q)
{
    if (!raster || !RwRenderStateSet(rwRENDERSTATETEXTURERASTER, raster))
        return;
    RwImmediate2DVertex v[4];
    // Strip order: top left, top right, bottom left, bottom right.
    SetIm2DVertex(&v[0], q.left, q.top, 0.0f, 0.0f, 255, 255, 255, q.alpha);
    SetIm2DVertex(&v[1], q.right, q.top, q.u1, 0.0f, 255, 255, 255, q.alpha);
    SetIm2DVertex(&v[2], q.left, q.bottom, 0.0f, q.v1, 255, 255, 255, q.alpha);
    SetIm2DVertex(&v[3], q.right, q.bottom, q.u1, q.v1, 255, 255, 255, q.alpha);
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, v, 4);
    // Unsets the texture so the render state does not keep a raster that ReleaseImages will
    // destroy.
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
}

// Queues the texts and then draws the queue through `m_camera`, so it must be called between that
// camera's begin and end of update, as Draw does.
void CProgressIndicator::DrawTexts(int32_t W, int32_t H)
{
    CTextRenderer *const text = CTextRenderer::GetExisting();
    if (!text)
        return;
    text->Clear();
    const float fontHeight = text->GetFontHeight();
    if (m_tipsEnabled && m_hasPicture) {
        int32_t y = int32_t(std::floor(float(H) * kTipY));
        for (const WideText &line : m_tipLines) {
            const int32_t width = int32_t(text->GetTextWidth(line));
            const int32_t height = int32_t(text->GetTextHeight(line));
            // Each line is centred by its own width: 400 wide on a 1280 screen starts at 440. With
            // a font height of 20 the next line stands 22 lower.
            text->RenderText(line, (W - width) / 2, y, width, height, kTipColour);
            y += int32_t(fontHeight + 2.0f);
        }
    }
    if (m_hasPicture) {
        const TextArgs none;
        const CLocalizationManager *const texts = CLocalizationManager::GetExisting();
        if (texts && texts->IsLanguageLoaded()) {
            const float width = text->GetFormattedTextWidth(kFixedTextId, none);
            text->RenderFormattedText(kFixedTextId, none, float(int32_t(float(W) - width) / 2),
                                      std::floor(float(W) * kFixedTextY) - float(int32_t(fontHeight * 0.5f)),
                                      kShadowColour);
        }
        const float x = float(int32_t(float(W) * kTitleX)), y = std::floor(float(W) * kTitleY);
        // The shadow is queued before the title, two pixels right and down of it.
        text->RenderFormattedText(m_titleTextId, none, x + 2.0f, y + 2.0f, kShadowColour);
        text->RenderFormattedText(m_titleTextId, none, x, y, kTitleColour);
    }
    text->DrawQueuedTexts(m_camera);
    text->Clear();
}

void CProgressIndicator::Draw()
{
    if (!m_active || !m_camera)
        return;
    int32_t W = 0, H = 0;
    if (!MainFrameBufferSize(W, H))
        return;
    m_screenWidth = uint32_t(W);
    m_screenHeight = uint32_t(H);
    // Set again each frame, since other code may have given the 2D device another camera in
    // between.
    Rt2dDeviceSetCamera(m_camera);
    Rt2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
    // The camera belongs to the world only for this frame. The removal at the end also runs when
    // the clear or the begin of update fails, so the two calls stay paired.
    if (m_world)
        RpWorldAddCamera(m_world, m_camera);
    RwRGBA black = {0, 0, 0, 255};
    if (RwCameraClear(m_camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ) && RwCameraBeginUpdate(m_camera)) {
        {
            // The inner block ends this object's life before RwCameraEndUpdate, while the camera
            // is still open.
            const RwRenderStateScope states({
                {rwRENDERSTATEZTESTENABLE, 0},
                {rwRENDERSTATEZWRITEENABLE, 0},
                {rwRENDERSTATETEXTUREPERSPECTIVE, 0},
                {rwRENDERSTATEVERTEXALPHAENABLE, 0},
                {rwRENDERSTATETEXTUREFILTER, 2},
                {rwRENDERSTATESRCBLEND, 5},
                {rwRENDERSTATEDESTBLEND, 6},
                {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
                {rwRENDERSTATESHADEMODE, 1},
                {rwRENDERSTATEFOGENABLE, 0},
            });
            // Painted back to front, as the depth test is off: the opaque back picture, then the
            // front one, whose alpha at progress 0.25 is 63. The bar's fill likewise goes over its
            // background, and the texts come last.
            if (m_hasPicture) {
                DrawQuad(m_backPicture, ProgressPictureQuad(W, kProgressPictureBox, 1.0f));
                DrawQuad(m_picture, ProgressPictureQuad(W, kProgressPictureBox, m_progress));
            }
            DrawQuad(m_barBackground, ProgressBarBackground(W, kProgressBarBox));
            DrawQuad(m_barFill, ProgressBarFill(W, kProgressBarBox, m_progress));
            DrawTexts(W, H);
        }
        RwCameraEndUpdate(m_camera);
    }
    if (m_world)
        RpWorldRemoveCamera(m_world, m_camera);
}
