// The hook-line and antic tests' ground: the player fixture with a voice that plays lines by
// hand (a line plays until the test ends it) and a figure that records what the antics ask of
// it and answers which animations play as the test says.
#pragma once

#include "player_fixture.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace player_test {

class FakeVoice : public IPlayerVoice {
public:
    int32_t GetPlayingPriority() override { return playing; }
    bool IsNamedSpeakPlaying(const char *id) override { return playing != 0 && line == id; }
    bool PlaySpeakWithPriority(const char *id, int32_t priority) override
    {
        asked.emplace_back(id, priority);
        // The speech manager's rule: a higher priority (or 5) cuts the playing line off.
        if (playing != 0 && priority <= playing && priority != 5)
            return false;
        playing = priority;
        line = id;
        return true;
    }
    void StopSpeak() override
    {
        ++stops;
        End();
    }
    void End()
    {
        playing = 0;
        line.clear();
    }

    int32_t playing = 0;
    std::string line;
    std::vector<std::pair<std::string, int32_t>> asked;
    int stops = 0;
};

class FakeFigure : public IAnticFigure {
public:
    FakeFigure() { RwMatrixSetIdentity(&matrix); }
    void AddDeltaAnim(int32_t id) override
    {
        calls.push_back("add " + std::to_string(id));
        deltas.insert(id);
    }
    void RemoveDeltaAnim(int32_t id) override
    {
        calls.push_back("remove " + std::to_string(id));
        deltas.erase(id);
    }
    bool IsDeltaAnimPlaying(int32_t id) override { return deltas.count(id) && !finished.count(id); }
    void ClearAllDeltaAnims() override
    {
        calls.push_back("clear");
        deltas.clear();
    }
    void SetAnimTime(int32_t id, float time) override { times[id] = time; }
    int32_t GetAnimIndexByName(const char *clip) override
    {
        const auto it = clips.find(clip);
        return it == clips.end() ? 0 : it->second;
    }
    void PlayAnim(int32_t clip) override
    {
        calls.push_back("play " + std::to_string(clip));
        current = clip;
    }
    void PlayAnimHold(int32_t clip) override
    {
        calls.push_back("hold " + std::to_string(clip));
        current = clip;
    }
    bool IsAnimPlaying(int32_t clip) override { return current == clip; }
    void ReleaseAnim() override
    {
        calls.push_back("release");
        current = -1;
    }
    const RwMatrix *GetFigureMatrix() override { return &matrix; }

    std::map<std::string, int32_t> clips = {
        {antic::kJumpClip, 11}, {antic::kLevelWonClip, 14}, {antic::kLevelLostClip, 13}};
    std::set<int32_t> deltas;
    std::set<int32_t> finished;  // delta animations that have played to their end
    std::map<int32_t, float> times;
    std::vector<std::string> calls;
    int32_t current = -1;
    RwMatrix matrix;
};

class HooklineTest : public PlayerTest {
protected:
    // A player with the "CPlayer" commands given, speaking through the fake voice, driving the
    // fake figure.
    CPlayer *MakePlayer(const std::vector<std::pair<uint32_t, std::string>> &rows, uint32_t chance = 100,
                        uint32_t interval = 0)
    {
        CPlayer *const player = Make<CPlayer>("CPlayer", "Player", {0, 0, 0}, [&](AttributePacketWriter &w) {
            w.Section("CPlayer");
            w.CommandUInt32(hookline::kCmdMinimumInterval, interval);
            w.CommandUInt32(hookline::kCmdChance, chance);
            for (const auto &[command, text] : rows)
                w.CommandString(command, text.c_str());
        });
        if (player) {
            player->SetVoice(&voice);
            player->SetAnticFigure(&figure);
        }
        return player;
    }
    // The ids spoken so far, in order.
    std::vector<std::string> Spoken() const
    {
        std::vector<std::string> ids;
        for (const auto &[id, priority] : voice.asked)
            ids.push_back(id);
        return ids;
    }
    FakeVoice voice;
    FakeFigure figure;
};

}  // namespace player_test
