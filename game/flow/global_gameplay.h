// The level rules: for each of the game's ten levels its par time, the points needed and the
// points awarded, and a high-score list of five names and values. The one instance lives as
// long as the scene manager; a level's "CGlobalGameplay" entity hands it new values (three
// commands per level), and the scripts read them through the global named after that entity.
// Levels and high-score places come from scripts, so both are checked: a level outside the
// ten or a place outside the five reads 0 or "".
#pragma once

#include "framework/entities/behavior_singleton.h"
#include "framework/shared/object.h"

#include <array>
#include <cstdint>
#include <string>

class CGlobalGameplay : public CBehaviorSingleton<CGlobalGameplay, 20>, public IObject {
public:
    static const char *TypeName() { return "CGlobalGameplay"; }
    static const char *GetScriptTypeName() { return "CGlobalGameplay*"; }
    static void BindScript();

    enum Level : int32_t {
        EGYPT01 = 0,
        EGYPT02,
        EGYPT03,
        CITY01,
        CITY02,
        CITY03,
        SPACE01,
        SPACE02,
        SPACE03,
        BOSSLEVEL,
    };
    static constexpr size_t kLevelCount = 10;
    static constexpr size_t kHighscoreCount = 5;
    // Every place of every list starts with this name and the value 0.
    static constexpr const char *kDefaultHighscoreName = "AAA";

    struct SLevelRecord {
        uint32_t parTime = 0;
        std::array<std::string, kHighscoreCount> highscoreNames;
        std::array<int32_t, kHighscoreCount> highscoreValues{};
        uint32_t pointsNeeded = 0;
        uint32_t pointsAwarded = 0;
    };

    ~CGlobalGameplay() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // Commands 3 × level, 3 × level + 1 and 3 × level + 2 set the par time, the points needed
    // and the points awarded; the rest are skipped.
    void HandleAttributes(const AttributePacket &packet) override;
    void OnFirstStreamProcessed() override;
    void OnBehaviorAcquired(const AttributePacket &) override {}
    void OnBehaviorReleased() override {}

    // Script methods (levels 0..9, places 0..4).
    uint32_t GetParTime(int32_t level) const;
    std::string GetHighscoreName(int32_t level, int32_t index) const;
    int32_t GetHighscoreValue(int32_t level, int32_t index) const;
    uint32_t GetPointsNeeded(int32_t level) const;
    uint32_t GetPointsAwarded(int32_t level) const;

    // The name the scripts reach the rules by ("" before a level has placed them).
    const std::string &GetPublishedName() const { return m_publishedName; }

private:
    friend class CSingleton<CGlobalGameplay, 20>;
    CGlobalGameplay();

    const SLevelRecord *Record(int32_t level) const;
    static bool IsPlace(int32_t index) { return index >= 0 && size_t(index) < kHighscoreCount; }
    void Unpublish();

    std::array<SLevelRecord, kLevelCount> m_levels;
    std::string m_publishedName;
};
