// The queued-message manager's drawing through the 2-D toolkit: texts wrapped into a box and
// drawn with the current language's font at a height of 24 units, through a parallel camera of
// the manager's own that looks at the main camera's raster.
#include "ui/screen/show_text_manager.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "framework/shell/main_loop.h"
#include "ui/text/localization_manager.h"
#include "ui/text/special_character_renderer.h"
#include "ui/text/text_renderer.h"
#include "ui/text/wide_text.h"

namespace {

// Baselines lie one text height apart, with no extra gap between the lines.
constexpr float kLineStep = CShowTextManager::kNormalisedHeight;

// Without a special-character renderer no code counts as special, so a caller may use the renderer
// unchecked once this has returned true.
bool IsSpecialCode(uint16_t code)
{
    const CSpecialCharacterRenderer *const special = CSpecialCharacterRenderer::GetExisting();
    return special && special->IsSpecial(code);
}

bool IsBlank(uint16_t code) { return code == ' ' || code == '\t'; }

// Copies the codes from first up to, but not including, end; the caller keeps end within the text.
WideText Slice(const WideText &text, size_t first, size_t end)
{
    WideText out;
    for (size_t i = first; i < end; ++i)
        out.Append(text[i]);
    return out;
}

// The lines of the text no wider than the width at the height of 24: words between blanks and
// tabs joined by one blank, a '|' ending the line. A word wider than the box stands alone.
WideTextList BreakIntoLines(const WideText &text, float width)
{
    WideTextList lines;
    WideText line;
    // Tells a line that already has a word from one just begun, so that no line starts with a
    // joining blank and no empty line is added at the end.
    bool lineOpen = false;
    const auto endLine = [&] {
        lines.push_back(line);
        line = WideText();
        lineOpen = false;
    };
    size_t i = 0;
    while (i <= text.Length()) {
        size_t end = i;
        while (end < text.Length() && !IsBlank(text[end]) && text[end] != '|')
            ++end;
        if (end > i) {
            const WideText word = Slice(text, i, end);
            WideText joined = line;
            if (lineOpen)
                joined.Append(uint16_t(' '));
            joined.Append(word);
            // The width is measured with the new word already joined. If that gives 116 against a
            // box of 100, the line is closed without the word, which then begins the next one. A
            // line with no word yet is not closed here, so an overlong word puts no empty line
            // before itself.
            if (lineOpen && CShowTextManager::GetNormalisedWidth(joined) > width) {
                endLine();
                joined = word;
            }
            line = joined;
            lineOpen = true;
        }
        // A '|' ends the line even when it holds nothing: "a||b" gives three lines, the middle one
        // empty, while "a|" gives just one.
        if (end < text.Length() && text[end] == '|')
            endLine();
        // Steps over one separator; in a run of blanks the following passes find no word, which is
        // how the run shrinks to one blank.
        i = end + 1;
    }
    if (lineOpen)
        lines.push_back(line);
    return lines;
}

// A run of ordinary codes as the font's string: 16-bit little-endian codes in a wide font, bytes
// otherwise (a code a narrow font cannot hold is left out), ended by a zero.
std::vector<uint8_t> FontString(const Rt2dFont *font, const WideText &text, size_t first, size_t end)
{
    std::vector<uint8_t> bytes;
    const bool wide = Rt2dFontIsWide(font);
    for (size_t i = first; i < end; ++i) {
        const uint16_t code = text[i];
        if (wide) {
            // Low byte first: the code 0x20AC becomes the bytes AC 20.
            bytes.push_back(uint8_t(code & 0xFF));
            bytes.push_back(uint8_t(code >> 8));
        } else if (code < 0x100) {
            bytes.push_back(uint8_t(code));
        }
    }
    // The terminator is as wide as a code, so a wide string needs two zero bytes.
    bytes.insert(bytes.end(), wide ? 2 : 1, uint8_t(0));
    return bytes;
}

// Null without a localization manager; DrawLine2d then leaves out ordinary text but still draws
// the special characters.
Rt2dFont *LanguageFont()
{
    const CLocalizationManager *const texts = CLocalizationManager::GetExisting();
    return texts ? texts->GetFont() : nullptr;
}

}  // namespace

// Expects m_camera to be null, as in the constructor or after DestroyCamera; otherwise the earlier
// clone would be lost. With no main camera, or when cloning fails, it stays null and DrawText2d
// draws nothing.
void CShowTextManager::BuildCamera()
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
    // An identity frame of its own keeps the 2-D view apart from the main camera's position and
    // direction. DestroyCamera destroys it along with the camera.
    if (RwFrame *const frame = RwFrameCreate()) {
        RwFrameSetIdentity(frame);
        RwCameraSetFrame(m_camera, frame);
    }
    RwCameraSetNearClipPlane(m_camera, 0.1f);
    RwCameraSetFarClipPlane(m_camera, 10.0f);
    const RwV2d window = {1.0f, 1.0f};
    RwCameraSetViewWindow(m_camera, &window);
}

void CShowTextManager::DestroyCamera()
{
    if (!m_camera)
        return;
    // The toolkit must not be left holding a camera that is about to be destroyed, so the main
    // camera takes its place.
    if (Rt2dIsOpen() && Rt2dDeviceGetCamera() == m_camera)
        Rt2dDeviceSetCamera(GetMainCamera());
    // The frame is fetched before it is detached, because afterwards the camera no longer leads to
    // it and it could not be destroyed.
    RwFrame *const frame = RwCameraGetFrame(m_camera);
    RwCameraSetFrame(m_camera, nullptr);
    if (frame)
        RwFrameDestroy(frame);
    RwCameraDestroy(m_camera);
    m_camera = nullptr;
}

// The clone took its rasters from the main camera when it was made, so it is replaced by a fresh
// one.
void CShowTextManager::OnCameraRastersResized()
{
    DestroyCamera();
    BuildCamera();
}

float CShowTextManager::GetNormalisedWidth(const WideText &text) { return GetNormalisedWidth(text, 0, text.Length()); }

// Adds up runs of ordinary codes, each scaled from the renderer's own text height to 24, and the
// widths of the special characters, which are taken as they are. A run 50 wide at a height of 20
// counts as 50 * 24 / 20 = 60.
float CShowTextManager::GetNormalisedWidth(const WideText &text, size_t first, size_t count)
{
    const CTextRenderer *const renderer = CTextRenderer::GetExisting();
    const CSpecialCharacterRenderer *const special = CSpecialCharacterRenderer::GetExisting();
    // A count reaching past the text is cut to what remains, without forming first + count, which
    // could overflow. A first beyond the text gives an empty range and a width of 0.
    const size_t end = first < text.Length() ? first + std::min(count, text.Length() - first) : first;
    float width = 0.0f;
    size_t run = first;
    const auto addRun = [&](size_t stop) {
        if (stop > run && renderer) {
            const WideText codes = Slice(text, run, stop);
            const float height = renderer->GetTextHeight(codes);
            if (height > 0.0f)
                width += renderer->GetTextWidth(codes) * kNormalisedHeight / height;
        }
    };
    for (size_t i = first; i < end; ++i) {
        if (!IsSpecialCode(text[i]))
            continue;
        addRun(i);
        width += special->GetWidth(text[i]);
        run = i + 1;
    }
    // Measures what follows the last special character, or the whole range when it has none.
    addRun(end);
    return width;
}

void CShowTextManager::ShowText2d(int32_t textId, RwCamera *target, const Rt2dBBox &box, RwRGBA colour,
                                  int32_t alignment, uint16_t prefix)
{
    WideText text;
    // The prefix goes in before wrapping, so it is measured and aligned as part of the text.
    if (prefix != 0)
        text.Append(prefix);
    text.Append(WideText(textId));
    DrawText2d(text, target, box, colour, alignment);
}

void CShowTextManager::DrawText2d(const WideText &text, RwCamera *target, const Rt2dBBox &box, RwRGBA colour,
                                  int32_t alignment)
{
    // The early returns all come before the target's update is ended, so the caller's camera is
    // still being updated when nothing is drawn.
    if (!m_camera || !m_brush || !Rt2dIsOpen())
        return;
    const RwRaster *const raster = RwCameraGetRaster(m_camera);
    if (!raster || RwRasterGetWidth(raster) <= 0 || RwRasterGetHeight(raster) <= 0)
        return;
    // One camera is updated at a time, so the target's update is interrupted here and begun again
    // at the end. A null target means there is none to interrupt.
    if (target)
        RwCameraEndUpdate(target);
    RwCameraBeginUpdate(m_camera);
    {
        // No depth, blending by the source alpha (5, 6), no fog.
        const RwRenderStateScope states({
            {rwRENDERSTATEZWRITEENABLE, 0},
            {rwRENDERSTATEZTESTENABLE, 0},
            {rwRENDERSTATESRCBLEND, 5},
            {rwRENDERSTATEDESTBLEND, 6},
            {rwRENDERSTATEFOGENABLE, 0},
        });
        Rt2dBrushSetRGBA(m_brush, &colour, &colour, &colour, &colour);
        RwCamera *const previous = Rt2dDeviceGetCamera();
        Rt2dCTMPush();
        Rt2dDeviceSetCamera(m_camera);
        Rt2dCTMSetIdentity();
        // Lets the drawing below work in pixels: on a raster 640 wide, x = 320 becomes 0.5.
        Rt2dCTMScale(1.0f / float(RwRasterGetWidth(raster)), 1.0f / float(RwRasterGetHeight(raster)));
        const WideTextList lines = BreakIntoLines(text, box.w);
        const float n = float(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const float lineWidth = GetNormalisedWidth(lines[i]);
            // Positions are rounded down to whole pixels.
            float x = std::floor(box.x + (box.w - lineWidth) * 0.5f);
            if (alignment == kLeft)
                x = std::floor(box.x);
            else if (alignment == kRight)
                x = std::floor(box.x + box.w - lineWidth);
            // Centres the block of lines in the box, y pointing up, and gives the baseline of line
            // i. With box.y 100, box.h 100 and three lines, the baselines are 162, 138 and 114.
            // Lines too many for the box stick out equally above and below.
            RwV2d pen = {x, std::floor(box.y + (box.h - kLineStep * n) * 0.5f + kLineStep * n - kLineStep -
                                       kLineStep * float(i))};
            DrawLine2d(lines[i], &pen, colour);
        }
        Rt2dCTMPop();
        Rt2dDeviceSetCamera(previous);
    }
    RwCameraEndUpdate(m_camera);
    if (target)
        RwCameraBeginUpdate(target);
}

// Splits the line into the same runs as GetNormalisedWidth, so that the width used for alignment
// fits what is drawn.
void CShowTextManager::DrawLine2d(const WideText &line, RwV2d *pen, RwRGBA colour)
{
    Rt2dFont *const font = LanguageFont();
    CSpecialCharacterRenderer *const special = CSpecialCharacterRenderer::GetExisting();
    size_t run = 0;
    const auto showRun = [&](size_t stop) {
        if (stop > run && font && m_brush) {
            const std::vector<uint8_t> string = FontString(font, line, run, stop);
            // Moves the pen past the string, so the next symbol or run starts where this one
            // ended.
            Rt2dFontShow(font, reinterpret_cast<const RwChar *>(string.data()), kNormalisedHeight, pen, m_brush);
        }
    };
    for (size_t i = 0; i < line.Length(); ++i) {
        if (!IsSpecialCode(line[i]))
            continue;
        showRun(i);
        float at[2] = {pen->x, pen->y};
        special->Draw2d(line[i], at, TextColour{colour.red, colour.green, colour.blue, colour.alpha});
        // Only x is taken over, so a symbol cannot shift the baseline of the text after it.
        pen->x = at[0];
        run = i + 1;
    }
    showRun(line.Length());
}
