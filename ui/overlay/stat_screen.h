// The end-of-level statistics screen: under the title and a blinking success or failure line it
// reveals nine rows one after the other (time, top speed, average speed, deaths, robots, hit
// ratio, points, speed bonus, total), each a label, a value and an icon or unit, counting the two
// point rows up with a ticking sound. Its values come from the level goal (the game flow). A
// script shows it, sets it running, may skip the reveal and hides it when the player goes on.
#pragma once

#include "framework/entities/linear_allocation_policy.h"
#include "ui/overlay/full_text_overlay.h"

#include <cstdint>
#include <string>

// What the screen shows, as the level goal has it when the screen draws.
struct StatValues {
    uint32_t elapsedMs = 0;
    int32_t topSpeed = 0;
    int32_t averageSpeed = 0;
    uint32_t deaths = 0;
    uint32_t robots = 0;
    int32_t hitPercent = 0;
    uint32_t points = 0;
    int32_t speedBonus = 0;
    int32_t totalScore = 0;
    bool success = false;
};
// The level goal's values; all zero without one.
StatValues CurrentStatValues();

class CStatScreen : public CFullTextOverlay, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CStatScreen"; }
    static const char *GetScriptTypeName() { return "CStatScreen*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdValueGap = 0,  // i32: from the labels' right edge to the values' right edge
        kCmdUnitGap = 1,   // i32: from a value's right edge to its icon or unit
    };
    static constexpr int32_t kRowCount = 9;
    // The current item before the first row and once every row shows.
    static constexpr int32_t kBeforeFirstRow = -1;
    static constexpr int32_t kAllRows = kRowCount;
    static constexpr uint32_t kRowMs = 350;
    static constexpr uint32_t kLongestCountMs = 3500;
    // A counting row ticks at most once per this many milliseconds.
    static constexpr uint32_t kTickIntervalMs = 80;
    // Text ids: the labels by row, the speed unit, the result lines.
    static constexpr int32_t kLabelIds[kRowCount] = {1303, 1305, 1306, 1307, 1313, 1312, 1302, 1304, 1308};
    static constexpr int32_t kUnitTextId = 1310;
    static constexpr int32_t kSuccessTextId = 1300;
    static constexpr int32_t kFailureTextId = 1301;
    static constexpr const char *kTickSound = "StatItem1";

    explicit CStatScreen(const AttributePacket &packet);
    ~CStatScreen() override;

    const char *GetClassName() const override { return TypeName(); }
    // The base section once, then its own; then it looks up its four images.
    void HandleAttributes(const AttributePacket &packet) override;

    // Restarts the reveal: the first row follows one second after.
    void Show() override;
    // The base's update (which draws), then the screen's own clock while running.
    void Update() override;
    void Draw() override;

    void ShowAllItems() { m_currentItem = kAllRows; }
    bool ShowingAllItems() const { return m_currentItem >= kAllRows; }

    // The milliseconds a counting row takes for its value: 350 for each started thousand, at
    // most 3.5 s (a negative value counts as none).
    static uint32_t CountDuration(int64_t value);
    // The value text of a row (1 to 8 counted up as the rows 6 to 8 are) at the current item and
    // the current item's progress (0..1); row 0 is the time.
    std::string FormatStatValue(int32_t row, const StatValues &values, float progress) const;

    int32_t GetCurrentItem() const { return m_currentItem; }
    uint32_t GetItemDuration() const { return m_itemDuration; }
    uint32_t GetItemStart() const { return m_itemStart; }
    int32_t GetValueGap() const { return m_valueGap; }
    int32_t GetUnitGap() const { return m_unitGap; }
    // How often the tick sound was started (with or without an audio system to play it).
    uint32_t GetTickCount() const { return m_ticks; }

private:
    // The four images by index (-1: not loaded), looked up again while any is missing.
    void FindImages();
    // Stops and plays the tick sound again.
    void PlayTick();
    // Advances to the next row once the current one has had its time.
    void RevealStep(uint32_t nowMs, const StatValues &values);
    // Once a showing has every row out, the values go to the debug stream as the rows say them.
    void ReportRows(const StatValues &values);

    int32_t m_valueGap = 0;
    float m_blinkPeriod = 0.8f;
    float m_blinkStart = 0.0f;
    float m_now = 0.0f;
    float m_revealStart = 0.0f;
    int32_t m_clockImage = -1;
    int32_t m_robotsImage = -1;
    int32_t m_pointsImage = -1;
    int32_t m_deathImage = -1;
    int32_t m_unitGap = 0;
    uint32_t m_itemStart = 0;
    uint32_t m_itemDuration = 800;
    int32_t m_currentItem = 0;
    // The tick sound as the level had it when the screen was made, and the owner id it plays under.
    CHeldAudioObject m_tickSound{kTickSound};
    uint32_t m_soundOwner;
    uint32_t m_lastTick = 0;
    uint32_t m_ticks = 0;
    bool m_rowsReported = false;
};
