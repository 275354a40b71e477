/*
 * Lays out and queues a text screen anew on every Draw, which the base class's Update calls. Draw
 * takes positions from ComputeLayout, which picks one of three sets by font size, and the goal's
 * value and icon name from GoalText; IconIndex turns that name into an index found by the
 * constructor. Text ids, colours and scale are read from fields at each draw, so a script can
 * change the briefing between two draws.
 */
#include "ui/overlay/briefing_screen.h"

#include <cstdint>
#include <cstdio>

#include "framework/binder/script_binder.h"
#include "ui/hud/image_renderer.h"
#include "ui/overlay/level_goal.h"
#include "ui/overlay/screen_text_box.h"

namespace {

constexpr TextColour kWhite = {255, 255, 255, 255};
constexpr TextColour kYellow = {255, 255, 0, 255};

}  // namespace

void CBriefingScreen::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    // Linking the base table gives scripts Show, Hide and the other shared methods, so just
    // SetBriefing is added here.
    binder->LinkBase(type, CFullTextOverlay::GetScriptTypeName());
    binder->AddMethod<CBriefingScreen>(type, &CBriefingScreen::SetBriefing, "SetBriefing");
}

CBriefingScreen::CBriefingScreen(const AttributePacket &packet) : CFullTextOverlay(packet)
{
    PublishScriptObject(GetScriptTypeName());
    // Looked up once: an image the level loads later is not found.
    if (const CImageRenderer *const images = CImageRenderer::GetExisting()) {
        m_clockImage = images->FindImage(kClockImage);
        m_robotsImage = images->FindImage(kRobotsImage);
        m_pointsImage = images->FindImage(kPointsImage);
    }
}

int32_t CBriefingScreen::IconIndex(const char *image) const
{
    // Compares addresses, not characters: callers must pass one of the class's own constants, as
    // GoalText does. Null matches none of them and gives -1.
    if (image == kClockImage)
        return m_clockImage;
    if (image == kRobotsImage)
        return m_robotsImage;
    if (image == kPointsImage)
        return m_pointsImage;
    return -1;
}

CBriefingScreen::Layout CBriefingScreen::ComputeLayout(int32_t width, int32_t height) const
{
    Layout layout = {};
    // Room for ten rows. At font size 24, a row spacing of 20 and a 1280 x 720 screen, the body is
    // at (350, 275), 600 wide and 200 high, and the control point at (963, 565).
    const int32_t h = 10 * m_rowSpacing;
    const int32_t cx = width / 2, cy = height / 2;
    switch (OverlayFontSize()) {
    case 24:
        layout.body = {(width - 600) / 2 + 10, (height - h) / 2 + 15, 600, h};
        layout.titleY = cy - 250;
        layout.controlX = cx + 323;
        layout.controlY = cy + 205;
        layout.iconScale = 1.0f, layout.iconOffsetFactor = 1.1f, layout.textLift = 75, layout.iconLift = 70;
        break;
    case 36:
        layout.body = {(width - 830) / 2 + 15, (height - h) / 2, 830, h};
        layout.titleY = cy - 320;
        layout.controlX = cx + 438;
        layout.controlY = cy + 285;
        layout.iconScale = 1.5f, layout.iconOffsetFactor = 1.6f, layout.textLift = 120, layout.iconLift = 110;
        break;
    default:
        layout.body = {(width - 380) / 2 + 15, (height - h) / 2 + 85, 380, h};
        layout.titleY = cy - 150;
        layout.controlX = cx + 253;
        layout.controlY = cy + 125;
        layout.iconScale = 0.5f, layout.iconOffsetFactor = 0.6f, layout.textLift = 15, layout.iconLift = 15;
        break;
    }
    return layout;
}

std::string CBriefingScreen::TimeLimitText(float seconds)
{
    // Whole milliseconds; a limit beyond the 32-bit millisecond range shows as the longest there
    // is, and one below zero or not a number as none.
    const float ms = seconds * 1000.0f;
    // The bound is the greatest float below 2^32; converting a float of 2^32 or more to uint32_t
    // would be undefined.
    const uint32_t whole = ms >= 0.0f ? (ms < 4294967040.0f ? uint32_t(ms) : UINT32_MAX) : 0u;
    int32_t minutes = 0, secs = 0, hundredths = 0;
    SplitMilliseconds(whole, minutes, secs, hundredths);
    char text[32] = "";
    // Hundredths are dropped, not rounded, and minutes may take more than two digits: 6000 s gives
    // "100:00".
    std::snprintf(text, sizeof text, "%02d:%02d", int(minutes), int(secs));
    return text;
}

std::string CBriefingScreen::GoalText(const char **image)
{
    *image = nullptr;
    const ILevelGoal *const goal = ILevelGoal::GetCurrent();
    // Without a goal, or with a type not listed below, the text stays empty and the image null,
    // and Draw then shows no icon.
    if (!goal)
        return std::string();
    char text[32] = "";
    switch (goal->GetGameplayType()) {
    case ILevelGoal::GAMEPLAY_TIMERUN:
        *image = kClockImage;
        return TimeLimitText(goal->GetTimeLimitSeconds());
    case ILevelGoal::GAMEPLAY_KILLROBOTS:
        std::snprintf(text, sizeof text, "%d", int(goal->GetTargetRobotCount()));
        *image = kRobotsImage;
        break;
    case ILevelGoal::GAMEPLAY_COLLECTPOINTS:
        std::snprintf(text, sizeof text, "%d", int(goal->GetTargetPointCount()));
        *image = kPointsImage;
        break;
    default:
        break;
    }
    return text;
}

void CBriefingScreen::Draw()
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (!texts)
        return;
    const int32_t width = CImageRenderer::GetScreenWidth();
    const int32_t height = CImageRenderer::GetScreenHeight();
    const Layout layout = ComputeLayout(width, height);
    // These overwrite any control position set by attribute; the hint, the goal value and the icon
    // below are placed from them.
    m_controlX = layout.controlX;
    m_controlY = layout.controlY;
    const TextColour shadow = TextColourOf(m_shadowColour);

    texts->RenderWordwrappedFormattedText(m_briefingTextId, {}, layout.body, TextColourOf(m_textColour));

    const int32_t bandX = CScreenTextBox::GetTextAreaX();
    const int32_t bandWidth = CScreenTextBox::GetTextAreaWidth();
    if (m_shadow)
        DrawWrappedCentredText(m_titleTextId, {}, bandX + kShadowOffset, layout.titleY + kShadowOffset, bandWidth,
                               shadow, m_titleScale);
    DrawWrappedCentredText(m_titleTextId, {}, bandX, layout.titleY, bandWidth, kWhite, m_titleScale);

    // Measured first, so that the hint ends at m_controlX however long its text is.
    const float hintWidth = texts->GetFormattedTextWidth(m_controlTextId, {});
    texts->RenderFormattedText(m_controlTextId, {}, float(m_controlX) - hintWidth, float(m_controlY), kYellow);

    const char *image = nullptr;
    const std::string goal = GoalText(&image);
    WideText text;
    text.AssignNarrow(goal.c_str());
    const auto w = int32_t(texts->GetTextWidth(text));
    // base centres the value at its natural width, though it is drawn at twice that: with width
    // 1280, w = 60 and no offset, it runs from 610 to 730.
    const int32_t base = (width - w) / 2;
    const int32_t x = m_goalXOffset + base;
    const int32_t y = m_controlY - layout.textLift;
    const auto h = int32_t(texts->GetTextHeight(text) * 2.0f);
    if (m_shadow)
        texts->RenderText(text, x + kShadowOffset, y + kShadowOffset, 2 * w, h, shadow);
    texts->RenderText(text, x, y, 2 * w, h, kWhite);

    const CImageRenderer *const images = CImageRenderer::GetExisting();
    const int32_t icon = IconIndex(image);
    // The offset factor exceeds the icon scale by 0.1, which leaves a gap of a tenth of the
    // image's width before the text. The 0.75 cancels the 4/3 that DrawImage applies to heights,
    // so the icon keeps its proportions.
    if (icon >= 0 && images)
        DrawImage(icon, float(base) - float(images->GetImageWidth(icon)) * layout.iconOffsetFactor + float(m_goalXOffset),
                  float(m_controlY - layout.iconLift), layout.iconScale, layout.iconScale * 0.75f);
}
