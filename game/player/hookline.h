// The player's hook lines: short spoken comments on what happens in a level. The level data
// give a row of speech ids for every death cause and every hook-line event; a row hands its ids
// out in turn and reshuffles itself after each full pass. The rules of who may speak when (the
// priorities, the interval and the chance) are CPlayer's, in hookline.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One row of speech ids.
class CHooklineRow {
public:
    // Appends the ids of a list separated by "," (empty pieces are skipped, nothing is
    // trimmed), then shuffles the row once.
    void Append(const char *list);
    // The id handed out next, then the row advances; a pass that ends reshuffles the row.
    // False for a row without ids (it speaks nothing).
    bool Next(std::string &id);
    size_t Size() const { return m_ids.size(); }
    const std::vector<std::string> &GetIds() const { return m_ids; }
    uint32_t GetNextIndex() const { return m_next; }

private:
    // Rows of one or two ids keep their order.
    void Shuffle();

    std::vector<std::string> m_ids;
    uint32_t m_next = 0;
};

namespace hookline {

constexpr uint32_t kDeathCauseCount = 7;
constexpr uint32_t kEventCount = 35;
// Rows 0..6 belong to the death causes, 7..41 to the events; the last is never used.
constexpr size_t kRowCount = 43;
constexpr uint32_t kDefaultIntervalMs = 5000;
constexpr uint32_t kDefaultChance = 20;

// Commands of the "CPlayer" attribute section.
enum Command : uint32_t {
    kCmdMinimumInterval = 0,  // i32, milliseconds
    kCmdChance = 1,           // i32, percent
    kCmdFirstRow = 2,         // 2..43: text, a row of ids
    kCmdLastRow = 43,
};

// The speech priorities of the kinds of request.
constexpr int32_t kEventPriority = 1;
constexpr int32_t kDeathPriority = 2;
constexpr int32_t kMissionPriority = 3;
constexpr int32_t kLevelEndPriority = 4;

// The events the script class names (11..13 have no name); null for those.
const char *EventConstantName(uint32_t event);
// The row a row command of the "CPlayer" section fills; -1 for the other commands.
int RowOfCommand(uint32_t command);
// Whether an event request speaks the id as voice only, even when animation is asked for.
bool IsVoiceOnlyEventLine(uint32_t event, const char *id);
// Whether a death-cause request speaks the id as voice only.
bool IsVoiceOnlyDeathLine(const char *id);
// 4 for the mission success and failure lines, 3 for the other mission lines.
int32_t MissionPriority(uint32_t event);

}  // namespace hookline

// What the player's lines play through: the game's speech manager. Tests put their own in.
class IPlayerVoice {
public:
    virtual ~IPlayerVoice() = default;
    // The priority of the line playing; 0 while none plays.
    virtual int32_t GetPlayingPriority() = 0;
    virtual bool IsNamedSpeakPlaying(const char *id) = 0;
    virtual bool PlaySpeakWithPriority(const char *id, int32_t priority) = 0;
    virtual void StopSpeak() = 0;
};

// The speech manager's voice (silent while there is no speech manager).
IPlayerVoice &GetSpeechManagerVoice();

// The hook-line state the player keeps.
struct PlayerHooklines {
    std::array<CHooklineRow, hookline::kRowCount> rows;
    uint32_t lastTime = 0;  // game-clock ms of the last rate-limited line
    uint32_t chance = hookline::kDefaultChance;
    uint32_t minimumInterval = hookline::kDefaultIntervalMs;
};
