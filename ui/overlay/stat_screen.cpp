/*
 * Turns the level goal's figures into rows that appear one at a time, with the two point rows
 * counting up. Show resets the reveal and Update takes the clock; each Draw then fetches fresh
 * values, lets RevealStep advance by at most one row, and lays out and draws the resulting state.
 * m_currentItem is the state they share: value formatting, ticking and the debug report all depend
 * on it. Since the reveal moves only in Draw, a long gap between frames delays rows but does not
 * skip them.
 */
#include "ui/overlay/stat_screen.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/game_clocks.h"
#include "ui/overlay/level_goal.h"
#include "ui/overlay/screen_text_box.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// Rows and what decorates them.
enum Row : int32_t {
    // The numbers index kLabelIds and the image table in Draw, and the reveal compares them by
    // order, so a row cannot be moved in one place alone.
    ROW_TIME = 0,
    ROW_TOP_SPEED,
    ROW_AVERAGE_SPEED,
    ROW_DEATHS,
    ROW_ROBOTS,
    ROW_HIT_RATIO,
    ROW_POINTS,
    ROW_SPEED_BONUS,
    ROW_TOTAL,
};

// The layout at each font size (15, 24, 36): offsets from the screen's middle, and the row
// spacing and value gap the larger fonts fix (-1: the attribute's).
struct StatLayout {
    // controlX is the right edge of the control text: Draw subtracts the text's width from it.
    int32_t firstRowY, titleY, controlX, controlY, rowSpacing, valueGap;
    float imageScale;
};
constexpr StatLayout kLayouts[] = {
    {-70, -150, 252, 130, -1, -1, 1.0f},
    {-110, -250, 332, 210, 30, 150, 1.5f},
    {-150, -340, 427, 285, 42, 240, 2.0f},
};

const StatLayout &LayoutFor(int32_t fontSize)
{
    // A font size other than 24 or 36 takes the first layout.
    return fontSize == 36 ? kLayouts[2] : fontSize == 24 ? kLayouts[1] : kLayouts[0];
}

std::string Decimal(int64_t value)
{
    // The longest 64-bit number takes 20 characters with its sign, plus the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

// The value times the progress, truncated, as a whole number.
int64_t Part(int64_t value, float progress) { return int64_t(float(value) * progress); }

}  // namespace

StatValues CurrentStatValues()
{
    StatValues values;
    const ILevelGoal *const goal = ILevelGoal::GetCurrent();
    if (!goal)
        return values;
    // Whole milliseconds of a time that came from them: the float product never exceeds the
    // 32-bit range by more than its rounding, which the limit takes.
    const float ms = goal->GetElapsedSeconds() * 1000.0f;
    // Converting a float outside the target's range is undefined, so both ends are caught first. A
    // negative time, or one that is not a number, becomes 0; 4294967040 is the largest float below
    // 2^32, and from there on the result is UINT32_MAX.
    values.elapsedMs = ms >= 0.0f ? (ms < 4294967040.0f ? uint32_t(ms) : UINT32_MAX) : 0u;
    values.topSpeed = goal->GetTopSpeed();
    values.averageSpeed = goal->GetAverageSpeed();
    values.deaths = goal->GetDeathCount();
    values.robots = goal->GetCurrentRobotCount();
    // Truncated, not rounded: a ratio of 0.756 shows as 75.
    values.hitPercent = int32_t(goal->GetHitRatio() * 100.0f);
    values.points = goal->GetCurrentPointCount();
    values.speedBonus = goal->GetSpeedBonusPoints();
    values.totalScore = goal->GetTotalScore();
    values.success = goal->IsSuccess();
    return values;
}

void CStatScreen::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->LinkBase(type, CFullTextOverlay::GetScriptTypeName());
    binder->AddMethod<CStatScreen>(type, &CStatScreen::ShowingAllItems, "ShowingAllItems");
    binder->AddMethod<CStatScreen>(type, &CStatScreen::ShowAllItems, "ShowAllItems");
}

CStatScreen::CStatScreen(const AttributePacket &packet) : CFullTextOverlay(packet), m_soundOwner(NewAudioOwnerId())
{
    // The override below reads only this class's section and does not forward to the base, so the
    // base's section is read here.
    CFullTextOverlay::HandleAttributes(packet);
    PublishScriptObject(GetScriptTypeName());
}

CStatScreen::~CStatScreen()
{
    // Stops the sound under this screen's owner id, so a tick still playing does not outlast the
    // screen.
    if (CAudioObject *const sound = m_tickSound.Get())
        sound->Stop(m_soundOwner);
}

void CStatScreen::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        int32_t value = 0;
        if (!it.GetCommand().ReadInt32(value))
            continue;
        if (it.GetCommandId() == kCmdValueGap)
            m_valueGap = value;
        else if (it.GetCommandId() == kCmdUnitGap)
            m_unitGap = value;
    }
    FindImages();
}

void CStatScreen::FindImages()
{
    // Looked up with the attributes only: an image the level loads later is not found.
    const CImageRenderer *const images = CImageRenderer::GetExisting();
    const struct {
        int32_t *index;
        const char *name;
    } lookups[] = {{&m_clockImage, "clock.png"},
                   {&m_robotsImage, "robots.png"},
                   {&m_pointsImage, "points.png"},
                   {&m_deathImage, "deathicon.png"}};
    // Each call overwrites all four indices. Without an image renderer they become -1, which Draw
    // takes as no image.
    for (const auto &lookup : lookups)
        *lookup.index = images ? images->FindImage(lookup.name) : -1;
}

void CStatScreen::Show()
{
    CFullTextOverlay::Show();
    EndMessagesOfPlay();
    const uint32_t nowMs = GetGameClockMs();
    m_itemStart = nowMs;
    // At this item FormatStatValue returns an empty text for every row, so the screen opens with
    // labels and decorations but no values.
    m_currentItem = kBeforeFirstRow;
    // In seconds, to be compared with m_now. RevealStep waits for this moment as well as for the
    // item's duration.
    m_revealStart = float(nowMs) * 0.001f + 1.0f;
    // Lets each showing write its own report.
    m_rowsReported = false;
}

void CStatScreen::Update()
{
    CFullTextOverlay::Update();
    if (!m_running)
        return;
    m_now = float(GetGameClockMs()) * 0.001f;
    // Starts the next blink, which makes the result line jump back to full opacity.
    if (m_now - m_blinkStart > m_blinkPeriod)
        m_blinkStart = m_now;
}

void CStatScreen::PlayTick()
{
    ++m_ticks;
    if (CAudioObject *const sound = m_tickSound.Get()) {
        sound->Stop(m_soundOwner);
        sound->Play(m_soundOwner, nullptr);
    }
}

uint32_t CStatScreen::CountDuration(int64_t value)
{
    // A value of 2500 gives 2 + 1 = 3 steps, or 1050 ms; 12000 would give 4550 ms and is cut to
    // 3500. Even 0 gives 350, so a count never has a zero duration.
    const int64_t duration = (std::max<int64_t>(value, 0) / 1000 + 1) * int64_t(kRowMs);
    return uint32_t(std::min<int64_t>(duration, kLongestCountMs));
}

void CStatScreen::RevealStep(uint32_t nowMs, const StatValues &values)
{
    // nowMs is the current clock, while m_now is the time of the last running update. Until the
    // screen runs after a Show, m_now stays behind m_revealStart and no row appears.
    if (!(nowMs > m_itemStart + m_itemDuration && m_revealStart < m_now))
        return;
    m_itemStart = nowMs;
    // Once every row is out there is nothing left to advance; this also holds after ShowAllItems.
    if (m_currentItem >= kAllRows)
        return;
    // The total is item 8. One more step leads to kAllRows, which ends the reveal and lets
    // ReportRows write.
    ++m_currentItem;
    if (m_currentItem == ROW_POINTS || m_currentItem == ROW_SPEED_BONUS) {
        m_itemDuration = CountDuration(m_currentItem == ROW_POINTS ? int64_t(values.points) : values.speedBonus);
        // Counting ticks are measured from here, so the first one comes more than kTickIntervalMs
        // after the row starts.
        m_lastTick = uint32_t(m_now * 1000.0f);
    } else {
        m_itemDuration = kRowMs;
    }
    // The first six rows tick once as they appear. The point rows tick from Draw while they count,
    // and the total appears without a tick.
    if (m_currentItem <= ROW_HIT_RATIO)
        PlayTick();
}

void CStatScreen::ReportRows(const StatValues &values)
{
    if (m_rowsReported || m_currentItem < kAllRows)
        return;
    m_rowsReported = true;
    GetDebugStream() << "CStatScreen: time " << FormatStatValue(ROW_TIME, values, 1.0f) << ", top speed "
                     << values.topSpeed << ", average speed " << values.averageSpeed << ", deaths " << values.deaths
                     << ", robots " << values.robots << ", hit ratio " << values.hitPercent << " %, points "
                     << values.points << ", speed bonus " << values.speedBonus << ", total " << values.totalScore
                     << std::endl;
}

std::string CStatScreen::FormatStatValue(int32_t row, const StatValues &values, float progress) const
{
    // Handled before the general test below, because the total already shows a running sum while
    // earlier rows count. With 2000 points and a bonus of 500, it reads 1000 halfway through the
    // points and 2250 halfway through the bonus.
    if (row == ROW_TOTAL) {
        if (m_currentItem == ROW_POINTS)
            return Decimal(Part(values.points, progress));
        if (m_currentItem == ROW_SPEED_BONUS)
            return Decimal(int64_t(values.points) + Part(values.speedBonus, progress));
        // From its own turn on, the row shows the goal's total score instead of the running sum.
        return m_currentItem >= ROW_TOTAL ? Decimal(values.totalScore) : std::string();
    }
    if (row > m_currentItem)
        return std::string();
    if (row == ROW_TIME) {
        int32_t minutes = 0, seconds = 0, hundredths = 0;
        SplitMilliseconds(values.elapsedMs, minutes, seconds, hundredths);
        // Room for three ints of up to 11 characters, two colons and the terminator.
        char text[48];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", minutes, seconds, hundredths);
        return text;
    }
    const int64_t value = row == ROW_TOP_SPEED       ? values.topSpeed
                          : row == ROW_AVERAGE_SPEED ? values.averageSpeed
                          : row == ROW_DEATHS        ? int64_t(values.deaths)
                          : row == ROW_ROBOTS        ? int64_t(values.robots)
                          : row == ROW_HIT_RATIO     ? values.hitPercent
                          : row == ROW_POINTS        ? int64_t(values.points)
                                                     : values.speedBonus;
    // Only the row now counting is scaled by the progress; a point row already passed shows its
    // full value.
    const bool counted = row == ROW_POINTS || row == ROW_SPEED_BONUS;
    return Decimal(row == m_currentItem && counted ? Part(value, progress) : value);
}

void CStatScreen::Draw()
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    const CImageRenderer *const images = CImageRenderer::GetExisting();
    // Without a text renderer the method ends before RevealStep, so the reveal waits too.
    if (!texts)
        return;
    const int32_t width = CImageRenderer::GetScreenWidth();
    const auto halfWidth = int32_t(uint32_t(CImageRenderer::GetScreenWidth()) / 2u);
    const auto halfHeight = int32_t(uint32_t(CImageRenderer::GetScreenHeight()) / 2u);
    const uint32_t nowMs = GetGameClockMs();
    const StatValues values = CurrentStatValues();

    const auto rowHeight = int32_t(texts->GetFontHeight() * m_titleScale);
    // The opacity falls steadily over the period and then jumps back: 0.4 s into a period of 0.8 s
    // gives 127. The range check covers a clock that has stepped back, which would push the result
    // above 255.
    auto blink = int32_t(255.0f - (m_now - m_blinkStart) / m_blinkPeriod * 255.0f);
    if (blink < 0 || blink > 255)
        blink = 255;
    WideText unit;
    unit.FormatId(kUnitTextId, false);
    const TextColour rowColour = TextColourOf(m_textColour);
    TextColour resultColour = rowColour;
    resultColour.alpha = uint8_t(blink);
    const TextColour white = {255, 255, 255, 255};
    const TextColour yellow = {255, 255, 0, 255};

    // Advances before anything is formatted, so a new row is drawn in this same frame, with its
    // progress starting at 0.
    RevealStep(nowMs, values);
    ReportRows(values);

    const int32_t bandX = CScreenTextBox::GetTextAreaX();
    const int32_t bandWidth = CScreenTextBox::GetTextAreaWidth();
    const auto titleWidth = int32_t(texts->GetFormattedTextWidth(m_titleTextId, {}) * m_titleScale);
    // A title wider than the band wraps, so the rows move down by half a row to make space.
    const int32_t rowOffset = titleWidth > bandWidth ? rowHeight / 2 : 0;
    float labelWidth = 0.0f;
    // The widest label sets the column, so all values share one right edge.
    for (const int32_t id : kLabelIds)
        labelWidth = std::max(labelWidth, texts->GetFormattedTextWidth(id, {}));
    const auto labels = int32_t(labelWidth);

    const int32_t fontSize = OverlayFontSize();
    const StatLayout &layout = LayoutFor(fontSize);
    m_firstRowY = halfHeight + layout.firstRowY;
    m_titleY = halfHeight + layout.titleY;
    m_controlX = halfWidth + layout.controlX;
    m_controlY = halfHeight + layout.controlY;
    const int32_t spacing = layout.rowSpacing < 0 ? m_rowSpacing : layout.rowSpacing;
    const int32_t valueGap = layout.valueGap < 0 ? m_valueGap : layout.valueGap;
    // The points picture counts towards the block's width when centring; without it the width is
    // 0.
    const int32_t pointsWidth =
        images && m_pointsImage >= 0 ? int32_t(float(images->GetImageWidth(m_pointsImage)) * 0.3f) : 0;
    // With a width of 1280, labels 200, gaps 150 and 20 and a picture of 30, the rows start at
    // (1280 - 400) / 2 = 440 and the values end at 440 + 350 = 790.
    const int32_t rowX = (width - (labels + valueGap + m_unitGap + pointsWidth)) / 2;
    const int32_t valueX = rowX + labels + valueGap;

    // The zero test avoids a division by zero, and the clamp below holds a finished count at its
    // full value until the next step.
    float progress = m_itemDuration ? float(nowMs - m_itemStart) / float(m_itemDuration) : 1.0f;
    progress = std::clamp(progress, 0.0f, 1.0f);
    const bool counting = m_currentItem == ROW_POINTS || m_currentItem == ROW_SPEED_BONUS;
    // A slow frame gives one tick, not several to catch up, because the last tick is set to the
    // present time.
    if (counting && uint32_t(m_now * 1000.0f) > m_lastTick + kTickIntervalMs) {
        PlayTick();
        m_lastTick = uint32_t(m_now * 1000.0f);
    }

    // Indexed by row. The speed and ratio rows have -1 because they carry a text unit instead, and
    // the last three rows share one picture.
    const int32_t rowImages[kRowCount] = {m_clockImage, -1, -1, m_deathImage, m_robotsImage, -1,
                                          m_pointsImage, m_pointsImage, m_pointsImage};
    for (int32_t row = 0; row < kRowCount; ++row) {
        const int32_t y = row * spacing + m_firstRowY + rowOffset;
        const TextColour colour = row == ROW_TOTAL ? white : rowColour;
        texts->RenderFormattedText(kLabelIds[row], {}, float(rowX), float(y), colour);
        const std::string value = FormatStatValue(row, values, progress);
        if (!value.empty())
            DrawRightAlignedText(value.c_str(), valueX, y, colour);
        const int32_t decorationX = valueX + m_unitGap;
        if (row == ROW_TOP_SPEED || row == ROW_AVERAGE_SPEED) {
            DrawText(unit, decorationX, y, colour);
        } else if (row == ROW_HIT_RATIO) {
            DrawNarrowText("%", decorationX, y, colour);
        } else if (rowImages[row] >= 0) {
            // The width is stretched by four thirds. At font size 24 the robots picture is drawn
            // at 0.3 * 1.5 = 0.45 of its height and 0.6 of its width.
            const float scale = (row == ROW_DEATHS ? 0.6f : 0.3f) * layout.imageScale;
            DrawImage(rowImages[row], float(decorationX), float(y), scale * 1.3333334f, scale);
        }
    }

    // The shadow goes first so that the title is drawn over it.
    if (m_shadow)
        DrawWrappedCentredText(m_titleTextId, {}, bandX + kShadowOffset, m_titleY + kShadowOffset, bandWidth,
                               TextColourOf(m_shadowColour), m_titleScale);
    DrawWrappedCentredText(m_titleTextId, {}, bandX, m_titleY, bandWidth, white, m_titleScale);
    const int32_t resultId = values.success ? kSuccessTextId : kFailureTextId;
    // Places the result under the wrapped title: a title 700 wide in a band of 595 counts as 700 /
    // 595 + 1 = 2 lines, so the result sits two row heights below. The test keeps a zero band out
    // of the division.
    const int32_t resultY = m_titleY + (bandWidth > 0 ? titleWidth / bandWidth + 1 : 1) * rowHeight;
    const float resultWidth = texts->GetFormattedTextWidth(resultId, {});
    texts->RenderFormattedText(resultId, {}, float(bandX) + (float(bandWidth) - resultWidth) * 0.5f, float(resultY),
                               resultColour);
    texts->RenderFormattedText(m_controlTextId, {}, float(m_controlX) - texts->GetFormattedTextWidth(m_controlTextId, {}),
                               float(m_controlY), yellow);
}
