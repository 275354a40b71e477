// The briefing screen: the mission briefing shown before a level. A title, the briefing text
// wrapped into the middle of the screen, the level's goal as a large value with its icon (the
// time limit of a time run, the robots to destroy, the points to collect; nothing for the boss
// fight) and the control hint. The goal comes from the level goal controller on every draw.
// A script shows the screen, sets it running and hides it when the player goes on.
#pragma once

#include <cstdint>
#include <string>

#include "framework/entities/linear_allocation_policy.h"
#include "ui/overlay/full_text_overlay.h"

class CBriefingScreen : public CFullTextOverlay, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CBriefingScreen"; }
    static const char *GetScriptTypeName() { return "CBriefingScreen*"; }
    static void BindScript();

    // The goal icons, by image name.
    static constexpr const char *kClockImage = "clock.png";
    static constexpr const char *kRobotsImage = "robots.png";
    static constexpr const char *kPointsImage = "points.png";

    // What the draw lays out for a screen of W x H at the current font size.
    struct Layout {
        TextRect body;
        int32_t titleY;
        int32_t controlX, controlY;
        int32_t textLift, iconLift;
        float iconScale, iconOffsetFactor;
    };

    explicit CBriefingScreen(const AttributePacket &packet);

    const char *GetClassName() const override { return TypeName(); }
    void Draw() override;

    void SetBriefing(int32_t textId, int32_t value)
    {
        m_briefingTextId = textId;
        m_briefingValue = value;
    }
    int32_t GetBriefingTextId() const { return m_briefingTextId; }
    int32_t GetBriefingValue() const { return m_briefingValue; }

    Layout ComputeLayout(int32_t width, int32_t height) const;
    // The goal's text ("02:30", "12") and its icon's image name (null for none) by the level
    // goal controller; empty and null without one or in the boss fight.
    static std::string GoalText(const char **image);
    // A time limit as minutes and seconds, "%02d:%02d" (150.5 s: "02:30").
    static std::string TimeLimitText(float seconds);

private:
    // The image index of the goal icon of that name (-1 for none or one not loaded).
    int32_t IconIndex(const char *image) const;

    int32_t m_briefingTextId = 0;
    int32_t m_briefingValue = 0;
    // The goal icons' image indices, looked up when the screen is made (-1: not loaded then).
    int32_t m_clockImage = -1;
    int32_t m_robotsImage = -1;
    int32_t m_pointsImage = -1;
};
