/*
 * Picks the player's spoken lines and decides whether they may be heard. Script attributes fill
 * rows of line ids, one row per death cause followed by one per event, and a request takes the
 * next id of its row. The request is weighed by priority against the voice and the antic in
 * progress; ordinary events must also pass a minimum interval and a chance. What gets through
 * stops what is running and is spoken, with the talk animation or as voice alone. The requests
 * share m_hooklines, whose rows move on as ids are taken, so the order of the checks decides
 * whether a refused request uses one up.
 */
#include "game/player/hookline.h"

#include "audio/speak_manager.h"
#include "framework/entities/attribute_packet.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/game_clocks.h"
#include "game/player/player.h"
#include "script/libraries.h"

#include <cstring>
#include <utility>

// Adds the ids of a comma-separated list to those already in the row, so several script commands
// can build one row. Empty pieces are dropped: "a,,b" adds a and b. Spaces are kept as part of an
// id.
void CHooklineRow::Append(const char *list)
{
    if (!list)
        return;
    const char *piece = list;
    // The end is tested inside the loop, so that the last piece, which has no comma after it, is
    // still added.
    for (const char *c = list;; ++c) {
        if (*c == ',' || *c == '\0') {
            if (c > piece)
                m_ids.emplace_back(piece, size_t(c - piece));
            if (*c == '\0')
                break;
            piece = c + 1;
        }
    }
    Shuffle();
}

// Goes through the row in order and shuffles it when it comes round. With three ids, calls use
// places 0, 1 and 2, then the row is mixed before place 0 is used again. The last id of one round
// can therefore also be the first of the next.
bool CHooklineRow::Next(std::string &id)
{
    const size_t n = m_ids.size();
    if (n == 0)
        return false;
    id = m_ids[m_next % n];
    m_next = uint32_t((m_next + 1) % n);
    if (m_next == 0)
        Shuffle();
    return true;
}

void CHooklineRow::Shuffle()
{
    const size_t n = m_ids.size();
    // One or two ids keep their order, so a pair simply alternates.
    if (n < 3)
        return;
    for (size_t i = 0; i < n; ++i)
        std::swap(m_ids[i], m_ids[size_t(ScriptRandom()) % n]);
}

namespace hookline {

namespace {

// The position is the event number, so an entry must not be moved. Events 11 to 13 have no
// constant name but still have rows that commands can fill.
const char *const kEventNames[kEventCount] = {
    "HOOKLINE_EVENT_JUMPPAD",
    "HOOKLINE_EVENT_SPEEDPAD",
    "HOOKLINE_EVENT_SHIELDPAD",
    "HOOKLINE_EVENT_KILLINGENEMY",
    "HOOKLINE_EVENT_SMASHEDOBJECT",
    "HOOKLINE_EVENT_TAKINGPICKUP",
    "HOOKLINE_EVENT_TAKINGDAMAGE",
    "HOOKLINE_EVENT_NOWEAPON",
    "HOOKLINE_EVENT_OUTOFAMMO",
    "HOOKLINE_EVENT_OUTOFBOMBS",
    "HOOKLINE_EVENT_SHOOTING",
    nullptr,
    nullptr,
    nullptr,
    "HOOKLINE_EVENT_JORVIDLES",
    "HOOKLINE_EVENT_EXPLODEDTRIGGER",
    "HOOKLINE_EVENT_FALLINGTRIGGER",
    "HOOKLINE_EVENT_COLLISIONTRIGGER",
    "HOOKLINE_EVENT_CRUSHEDTRIGGER",
    "HOOKLINE_EVENT_ELECTROCUTIONTRIGGER",
    "HOOKLINE_EVENT_KILLEDBYENEMYTRIGGER",
    "HOOKLINE_EVENT_SLICEDTRIGGER",
    "HOOKLINE_EVENT_MISSION_COMPLETED_DANCE",
    "HOOKLINE_EVENT_MISSION_ROBOTS_BRIEFING",
    "HOOKLINE_EVENT_MISSION_ROBOTS_HALFSUCCESS",
    "HOOKLINE_EVENT_MISSION_ROBOTS_SUCCESS",
    "HOOKLINE_EVENT_MISSION_ROBOTS_FAILED",
    "HOOKLINE_EVENT_MISSION_TIME_BRIEFING",
    "HOOKLINE_EVENT_MISSION_TIME_HALFSUCCESS",
    "HOOKLINE_EVENT_MISSION_TIME_SUCCESS",
    "HOOKLINE_EVENT_MISSION_TIME_FAILED",
    "HOOKLINE_EVENT_MISSION_POINTS_BRIEFING",
    "HOOKLINE_EVENT_MISSION_POINTS_HALFSUCCESS",
    "HOOKLINE_EVENT_MISSION_POINTS_SUCCESS",
    "HOOKLINE_EVENT_MISSION_POINTS_FAILED",
};

bool Is(const char *id, const char *text) { return std::strcmp(id, text) == 0; }

}  // namespace

// Null means either a number past the table or an event without a name.
const char *EventConstantName(uint32_t event) { return event < kEventCount ? kEventNames[event] : nullptr; }

// Maps a script command to its row, or to -1 if it is not a row command. The events do not follow
// in order: command 15 gives row 13 (event 6), 16 jumps to row 17 (event 10), 17 goes back to row
// 14 (event 7), and 20 goes on at row 18 (event 11).
int RowOfCommand(uint32_t command)
{
    if (command < kCmdFirstRow || command > kCmdLastRow)
        return -1;
    if (command <= 15)
        return int(command) - 2;  // the causes, then events 0..6
    if (command == 16)
        return 17;  // event 10, SHOOTING
    if (command <= 19)
        return int(command) - 3;  // events 7..9
    return int(command) - 2;      // events 11..34
}

// Names the lines that go out without the talk animation even if the caller asked for it. Event 14
// accepts a whole group of ids by a part of their text; the other listed events match one exact
// id.
bool IsVoiceOnlyEventLine(uint32_t event, const char *id)
{
    if (!id)
        return false;
    switch (event) {
    case 3:
        return Is(id, "4729_14_004");
    case 9:
        return Is(id, "4729_34_002");
    case 11:
        return Is(id, "4729_34_001");
    case 12:
        return Is(id, "4729_33_001");
    case 13:
        return Is(id, "4729_33_002");
    case 14:
        return std::strstr(id, "4729_25_") != nullptr;
    case 19:
        return Is(id, "4729_37_001");
    default:
        return false;
    }
}

bool IsVoiceOnlyDeathLine(const char *id) { return id && (Is(id, "4729_06_004") || Is(id, "4729_06_005")); }

// The success and failure lines of the three mission kinds rank as level-end lines; briefings,
// half successes and other numbers get the mission priority.
int32_t MissionPriority(uint32_t event)
{
    switch (event) {
    case 25:
    case 26:
    case 29:
    case 30:
    case 33:
    case 34:
        return kLevelEndPriority;
    default:
        return kMissionPriority;
    }
}

}  // namespace hookline

namespace {

// Looks the speech manager up on each call instead of keeping a pointer, so it works before the
// manager exists and after it is gone. Without one it reports priority 0 and nothing playing, and
// a play request returns false.
class SpeechManagerVoice : public IPlayerVoice {
public:
    int32_t GetPlayingPriority() override
    {
        const CSpeakManager *const speak = CSpeakManager::GetExisting();
        return speak ? speak->GetPlayingPriority() : 0;
    }
    bool IsNamedSpeakPlaying(const char *id) override
    {
        const CSpeakManager *const speak = CSpeakManager::GetExisting();
        return speak && speak->IsNamedSpeakPlaying(id);
    }
    bool PlaySpeakWithPriority(const char *id, int32_t priority) override
    {
        CSpeakManager *const speak = CSpeakManager::GetExisting();
        return speak && speak->PlaySpeakWithPriority(id, priority);
    }
    void StopSpeak() override
    {
        if (CSpeakManager *const speak = CSpeakManager::GetExisting())
            speak->StopSpeak();
    }
};

// The next id of the event's row; false past the events (a script's stray number reads no
// row) and for a row without ids, which speaks nothing.
bool NextEventLine(PlayerHooklines &lines, uint32_t event, std::string &id)
{
    // The range is checked before the row is indexed. The rows of the death causes come first, so
    // with seven causes event 2 reads row 9.
    return event < hookline::kEventCount && lines.rows[event + hookline::kDeathCauseCount].Next(id);
}

}  // namespace

IPlayerVoice &GetSpeechManagerVoice()
{
    // Built on first use and kept until the program ends, so a player can hold its address.
    static SpeechManagerVoice voice;
    return voice;
}

// Null brings back the speech manager's voice, so m_voice is not left empty. The pointer is not
// owned: a voice passed in has to outlive its use by the player.
void CPlayer::SetVoice(IPlayerVoice *voice) { m_voice = voice ? voice : &GetSpeechManagerVoice(); }

// The base class reads the packet first, then the player takes its own commands. Interval and
// chance replace the earlier value, while a row command adds to its row. A command whose value
// cannot be read as the expected type changes nothing here.
void CPlayer::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = command.GetCommandId();
        int32_t value = 0;
        const char *text = nullptr;
        if (id == hookline::kCmdMinimumInterval && command.ReadInt32(value)) {
            m_hooklines.minimumInterval = uint32_t(value);
        } else if (id == hookline::kCmdChance && command.ReadInt32(value)) {
            m_hooklines.chance = uint32_t(value);
        } else if (const int row = hookline::RowOfCommand(id); row >= 0 && command.ReadString(text)) {
            m_hooklines.rows[size_t(row)].Append(text);
        }
    }
}

bool CPlayer::IsBusy() { return m_anticPriority != 0 || Voice().GetPlayingPriority() != 0; }

// Has to run before Speak; after it, the call would cut off the line just begun.
void CPlayer::StopWhatIsInProgress(bool animated)
{
    if (IsBusy())
        StopAntics(true, animated);
}

void CPlayer::Speak(const char *id, int32_t priority, bool animated)
{
    // The talk animation refuses a dead player; the lines that are spoken after death then go
    // out as voice alone rather than not at all.
    if (animated && !m_hasDied)
        SayWithAnimation(id, priority);
    else
        Voice().PlaySpeakWithPriority(id, priority);
}

// Handles ordinary events, the lowest-ranking requests: they do not interrupt a voice that is
// speaking. The id is taken before the checks, so a refused request still uses up its place in the
// row. The event is noted in m_lastHookline even if nothing is said.
void CPlayer::PlayHooklineFromEvent(uint32_t event, bool animate)
{
    m_lastHookline = int32_t(event);
    GetDebugStream() << "CPlayer: hook line " << event << std::endl;
    if (m_hasDied)
        return;
    const uint32_t now = GetGameClockMs();
    std::string id;
    if (!NextEventLine(m_hooklines, event, id))
        return;
    const bool voiceOnly = !animate || hookline::IsVoiceOnlyEventLine(event, id.c_str());
    // A voice-only line does not need the body, so a running antic does not block it.
    const bool quiet = Voice().GetPlayingPriority() < 1 && (voiceOnly || m_anticPriority < 1);
    // Unsigned: while the clock is below the interval every request passes.
    const bool due = now - m_hooklines.minimumInterval >= m_hooklines.lastTime;
    // Every request that gets here draws its number, spoken or not.
    const bool lucky = uint32_t(ScriptRandom()) % 100 < m_hooklines.chance;
    // With an interval of 5000 and the last line at 12000, requests pass again from 17000 on. A
    // chance of 30 lets the draws 0 to 29 through, 0 silences the events, and 100 passes every
    // draw.
    if (!quiet || !due || !lucky)
        return;
    StopWhatIsInProgress(!voiceOnly);
    // Mission, level-end and death-trigger lines set this time as well, so they also hold back the
    // next event line; death-cause lines do not.
    m_hooklines.lastTime = now;
    GetDebugStream() << "CPlayer: hook line " << event << " says " << id << std::endl;
    Speak(id.c_str(), hookline::kEventPriority, !voiceOnly);
}

// Has to be called before the player is marked dead, or it stays silent. The cause is the row
// number itself, without the offset that events get. It is stored in m_lastHookline as it is, so
// cause 3 and event 3 look alike there.
void CPlayer::PlayHooklineFromDeathCause(uint32_t cause, bool animate)
{
    m_lastHookline = int32_t(cause);
    if (m_hasDied || cause >= hookline::kDeathCauseCount)
        return;
    std::string id;
    if (!m_hooklines.rows[cause].Next(id))
        return;
    const bool animated = animate && !hookline::IsVoiceOnlyDeathLine(id.c_str());
    // A line of equal priority is not interrupted, so the first death line wins over a second one.
    if (Voice().GetPlayingPriority() >= hookline::kDeathPriority ||
        (animated && m_anticPriority >= hookline::kDeathPriority))
        return;
    StopWhatIsInProgress(animated);
    GetDebugStream() << "CPlayer: death hook line " << cause << " says " << id << std::endl;
    Speak(id.c_str(), hookline::kDeathPriority, animated);
}

// Neither interval nor chance applies to missions. The priorities are compared before an id is
// taken, so a refused request leaves the row where it was.
void CPlayer::PlayHooklineFromMissionGroup(uint32_t event, bool animate)
{
    m_lastHookline = int32_t(event);
    GetDebugStream() << "CPlayer: mission hook line " << event << std::endl;
    if (m_hasDied)
        return;
    const int32_t p = hookline::MissionPriority(event);
    if (Voice().GetPlayingPriority() >= p || (animate && m_anticPriority >= p))
        return;
    std::string id;
    if (!NextEventLine(m_hooklines, event, id))
        return;
    StopWhatIsInProgress(animate);
    m_hooklines.lastTime = GetGameClockMs();
    GetDebugStream() << "CPlayer: mission hook line " << event << " says " << id << std::endl;
    Speak(id.c_str(), p, animate);
}

// Takes no animate flag: the line is asked for with the talk animation, so a running antic of
// equal or higher priority holds it back too.
void CPlayer::PlayHooklineFromLevelEnd(uint32_t event)
{
    m_lastHookline = int32_t(event);
    if (m_hasDied)
        return;
    const int32_t p = hookline::kLevelEndPriority;
    if (m_anticPriority >= p || Voice().GetPlayingPriority() >= p)
        return;
    std::string id;
    if (!NextEventLine(m_hooklines, event, id))
        return;
    StopWhatIsInProgress(true);
    m_hooklines.lastTime = GetGameClockMs();
    GetDebugStream() << "CPlayer: level-end hook line " << event << " says " << id << std::endl;
    Speak(id.c_str(), p, true);
}

void CPlayer::PlayHooklineFromDeathTrigger(uint32_t event, bool animate)
{
    // Spoken also after the player has died.
    m_lastHookline = int32_t(event);
    const uint32_t now = GetGameClockMs();
    std::string id;
    if (!NextEventLine(m_hooklines, event, id))
        return;
    const int32_t p = hookline::kDeathPriority;
    // The id is already taken here, so a refused trigger still moves its row on. The antic is
    // weighed by what the caller asked for, even when a dead player will end up with voice alone.
    if (Voice().GetPlayingPriority() >= p || (animate && m_anticPriority >= p))
        return;
    StopWhatIsInProgress(animate);
    m_hooklines.lastTime = now;
    GetDebugStream() << "CPlayer: hook line " << event << " says " << id << std::endl;
    Speak(id.c_str(), p, animate);
}

// The line therefore goes out at the death priority, not at the one PlayHooklineFromLevelEnd uses.
void CPlayer::PlayHooklineFromLevelComplete(uint32_t event, bool animate)
{
    // The same rules as a death trigger's line.
    PlayHooklineFromDeathTrigger(event, animate);
}
