/*
 * Puts a disk error to the player in one of two ways, both built on the text that Told puts
 * together and logs. TellPlayer hands it to the requester made in advance, while NoticePlayer
 * stores it and hooks OnCameraRender into the camera render event. From then on each call of that
 * delegate adds to the notice's time and draws it, until the time is up and EndNotice unhooks it.
 * m_drawing is true exactly while the delegate is hooked.
 */
#include "game/flow/disk_error_handler.h"

#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "framework/maths/im2d_vertex.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/game_clocks.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/main_loop.h"
#include "game/flow/requester.h"
#include "ui/text/text_renderer.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The notice draws after everything of the frame (the level's passes and the scene's end of
// the frame come before it).
constexpr int kNoticePriority = 100;

}  // namespace

CDiskErrorHandler::CDiskErrorHandler() : m_requester(std::make_unique<CRequester>()) {}

// The render event must not keep a delegate to a deleted handler, so a notice still up is ended
// first.
CDiskErrorHandler::~CDiskErrorHandler() { EndNotice(); }

void CDiskErrorHandler::StartUp()
{
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    // A run without any configuration counts as a normal one and gets the handler.
    if (!config || !config->IsDesignMode())
        Create();
}

WideText CDiskErrorHandler::Told(int32_t messageType, int32_t reasonTextId)
{
    WideText message = CRequester::GetMessageText(messageType);
    // Text id 0 is a valid reason; a negative id means none. The space is left out for kNoMessage,
    // where the reason is the whole message.
    if (reasonTextId >= 0) {
        if (messageType != kNoMessage)
            message.Append(uint16_t(' '));
        message.Append(WideText(reasonTextId));
    }
    GetDebugStream() << "CDiskErrorHandler: the player is told: " << message.ToUtf8().c_str() << "\n";
    GetDebugStream().flush();
    return message;
}

bool CDiskErrorHandler::TellPlayer(int32_t messageType, int32_t reasonTextId)
{
    CDiskErrorHandler *const handler = GetExisting();
    // Tested before Told runs, so a message that cannot be shown is not logged as told.
    if (!handler || handler->m_requester->IsOpen())
        return false;
    handler->m_requester->ShowMessage(Told(messageType, reasonTextId), CRequester::kTimed, kMessageMs, 0);
    return true;
}

bool CDiskErrorHandler::NoticePlayer(int32_t messageType, int32_t reasonTextId)
{
    CDiskErrorHandler *const handler = GetExisting();
    if (!handler)
        return false;
    // Unhooks a notice still up, so that the delegate is never in the event twice.
    handler->EndNotice();
    handler->m_notice = Told(messageType, reasonTextId);
    handler->m_noticeMs = 0;
    handler->m_noticeFrames = 0;
    handler->m_drawing = true;
    CameraRenderEvent.AddDelegate(handler, &CDiskErrorHandler::OnCameraRender, kNoticePriority,
                                  "CDiskErrorHandler::OnCameraRender");
    return true;
}

void CDiskErrorHandler::EndNotice()
{
    if (!m_drawing)
        return;
    m_drawing = false;
    m_notice.Clear();
    CameraRenderEvent.RemoveDelegate(this, &CDiskErrorHandler::OnCameraRender);
}

void CDiskErrorHandler::OnCameraRender(RwCamera *camera)
{
    const uint32_t now = GetMillisecondTime();
    // The first frame adds nothing, because m_lastFrameMs may date from an earlier notice. The
    // unsigned difference stays right when the clock wraps. With frames 16 ms apart the total
    // reaches 3008 on the 189th call, which ends the notice after 188 frames; as a gap counts for
    // at most 100 ms, even a slow run gets 30 frames.
    if (m_noticeFrames > 0)
        m_noticeMs += std::min(now - m_lastFrameMs, kLongestFrameMs);
    m_lastFrameMs = now;
    if (m_noticeMs >= uint32_t(kMessageMs)) {
        EndNotice();
        return;
    }
    ++m_noticeFrames;
    DrawNotice(camera);
}

void CDiskErrorHandler::DrawNotice(RwCamera *camera) const
{
    const RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    const CTextRenderer *const text = CTextRenderer::GetExisting();
    if (!raster || !text)
        return;
    // Laid out as the requester lays out its message, on a black band across the screen.
    const int32_t width = RwRasterGetWidth(raster), height = RwRasterGetHeight(raster);
    // On a 640 by 480 raster the margin is 96, which leaves 448 for the text, and top is 48.
    const int32_t margin = width * 15 / 100, top = height * 10 / 100;
    const int32_t lineHeight = int32_t(text->GetTextHeight(m_notice));
    WideText lines[kRequesterLineCount];
    RequesterWrap(
        m_notice, width - 2 * margin, [text](const WideText &line) { return text->GetTextWidth(line); }, lines);
    std::vector<TextRequest> requests;
    for (int i = 0; i < kRequesterLineCount; ++i) {
        if (lines[i].IsEmpty())
            continue;
        const int32_t lineWidth = int32_t(text->GetTextWidth(lines[i]));
        requests.push_back(TextRequest{lines[i], width / 2 - lineWidth / 2, top + lineHeight * (i + 1), lineWidth,
                                       lineHeight, CRequester::kTextColour, false});
    }
    // An empty list is tested first, so the camera update is not begun without an
    // RwCameraEndUpdate to follow.
    if (requests.empty() || !RwCameraBeginUpdate(camera))
        return;
    {
        const RwRenderStateScope states({
            {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
            {rwRENDERSTATEVERTEXALPHAENABLE, 0},
            {rwRENDERSTATEZTESTENABLE, 0},
            {rwRENDERSTATEZWRITEENABLE, 0},
            {rwRENDERSTATEFOGENABLE, 0},
            {rwRENDERSTATETEXTURERASTER, 0},
        });
        // The band reaches half a line beyond the text on both sides. With top 48, line height 20
        // and two lines, the text fills 68 to 108 and the band 58 to 118.
        const float bandTop = float(top + lineHeight / 2);
        const float bandBottom = float(top + lineHeight * (int32_t(requests.size()) + 1) + lineHeight / 2);
        RwImmediate2DVertex band[4];
        // Strip order: top left, top right, bottom left, bottom right. With the last two swapped
        // the triangles would overlap and leave part of the band open.
        SetIm2DVertex(&band[0], 0.0f, bandTop, 0.0f, 0.0f, 0, 0, 0, 255);
        SetIm2DVertex(&band[1], float(width), bandTop, 1.0f, 0.0f, 0, 0, 0, 255);
        SetIm2DVertex(&band[2], 0.0f, bandBottom, 0.0f, 1.0f, 0, 0, 0, 255);
        SetIm2DVertex(&band[3], float(width), bandBottom, 1.0f, 1.0f, 0, 0, 0, 255);
        RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, band, 4);
    }
    text->DrawTexts(requests);
    RwCameraEndUpdate(camera);
}
