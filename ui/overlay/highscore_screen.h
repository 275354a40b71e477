// The high-score screen: a table of five names with their scores, in which the player types
// three initials for a new entry. The screen neither ranks nor stores scores: a script hands it
// the five rows, names the row of the new score, shows it and sets it running; the player picks
// each initial with the keyboard (typing the letter) or the menu actions (up and down cycle the
// letters, OK goes on; Backspace goes back one initial, and at the first does nothing at all),
// and confirming the third stops the screen. Typed keys are taken at most
// once a key delay (attribute 3, 0.15 s by default): keys typed within it wait their turn in
// the order typed, and a key held on past it is refused once and then taken again. Likewise a
// press of up or down steps one letter however long it lasts, and a hold steps on only once it
// has lasted longer than the key delay. OK is taken only once the table has stood the key delay
// (a Return in its first moments was meant for the screen before it), and a press held on from
// that screen confirms nothing. The script then reads the initials back. The letters
// offered come from the current language (text 0), then the digits and a blank.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/entities/linear_allocation_policy.h"
#include "ui/overlay/full_text_overlay.h"

// One row of the table: the initials (three characters once entered) and the score.
struct HighscoreEntry {
    std::string name;
    int32_t score;
};

class CHighscoreScreen : public CFullTextOverlay, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CHighscoreScreen"; }
    static const char *GetScriptTypeName() { return "CHighscoreScreen*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdScoreColumnWidth = 0,  // i32 (replaced by the layout before every use)
        kCmdScale = 1,             // f32
        kCmdHighlightColour = 2,   // u32 0xAARRGGBB
        kCmdKeyDelay = 3,          // f32 seconds, 0..kMaxKeyDelay (others are ignored)
    };
    static constexpr float kDefaultKeyDelay = 0.15f;
    static constexpr float kMaxKeyDelay = 2.0f;
    static constexpr size_t kRows = 5;
    static constexpr size_t kInitials = 3;
    static constexpr uint32_t kBackspace = 8;
    // A held up or down action steps again once this much has gathered at 0.18 a tick (every
    // sixth tick), once it has been held for the time six ticks take at full speed.
    static constexpr float kRepeatStep = 0.18f;
    static constexpr uint32_t kRepeatHoldMs = 6 * 20;
    static constexpr const char *kMoveSound = "MenuMove";

    struct Layout {
        int32_t columnX, firstRowY, titleY, rowSpacing, scoreColumnWidth;
        int32_t controlY, controlLeftX, controlRightX;
    };

    explicit CHighscoreScreen(const AttributePacket &packet);

    const char *GetClassName() const override { return TypeName(); }
    // The base's section, then "CHighscoreScreen".
    void HandleAttributes(const AttributePacket &packet) override;
    // With a new score's row named: its initials become the letters chosen so far, and entry
    // starts at the first initial.
    void Show() override;
    // Also forgets the new score's row.
    void Hide() override;
    void Update() override;
    void Draw() override;

    // Rows 0..4 from the given names and scores; a shorter list leaves the rest as they are.
    void SetScores(std::vector<std::string> names, std::vector<int> scores);
    // The row being entered, 0..4; any other value (-1) enters none.
    void SetNewScoreIndex(int32_t row);
    // The row's name; "" for a row outside 0..4.
    std::string GetScoreInitials(int32_t row) const;

    // The layout of a screen of W x H at the current font size.
    static Layout ComputeLayout(int32_t width, int32_t height);
    // The hint's left and right parts, split at its first run of two or more blanks (see Draw).
    static void SplitControlHint(const WideText &hint, WideText &left, WideText &right);

    const std::string &GetLetters() const { return m_letters; }
    int32_t GetNewScoreIndex() const { return m_newScoreIndex; }
    uint32_t GetLetterPosition() const { return m_letterPosition; }
    int32_t GetLetterIndex(size_t initial) const { return initial < kInitials ? m_letterIndices[initial] : -1; }
    const HighscoreEntry &GetEntry(size_t row) const { return m_entries[row < kRows ? row : 0]; }
    float GetScale() const { return m_scale; }
    uint32_t GetHighlightColour() const { return m_highlightColour; }
    float GetKeyDelay() const { return m_keyDelay; }

private:
    void BuildLetterList();
    void InitialsToLetterIndices(const std::string &name);
    void BuildInitials();
    void ReadInitials(float now);
    // Reads every key an initial may come from (and Backspace) and queues those that went down
    // since the last read.
    void ReadKeys();
    // Reads the keys once and drops what they queued: presses from before the table showed.
    void ForgetEarlierPresses();
    void StepLetter(int32_t step);
    // The up or down action: one step a press, and a held one repeats (see the .cpp).
    void FollowStepAction(int32_t action, int32_t step, float &repeat, uint32_t &pressMs);
    void DrawTable();
    void DrawControlHint(const Layout &layout) const;

    // Found as the screen is made.
    CHeldAudioObject m_moveSound{kMoveSound};
    std::array<HighscoreEntry, kRows> m_entries;
    int32_t m_scoreColumnWidth = 0;
    float m_scale = 1.0f;
    int32_t m_newScoreIndex = -1;
    uint32_t m_highlightColour = 0;
    uint32_t m_letterPosition = 0;
    std::array<int32_t, kInitials> m_letterIndices{-1, -1, -1};
    std::string m_letters;
    float m_blinkPeriod = 0.5f;
    float m_blinkStart = 0.0f;
    float m_now = 0.0f;
    float m_keyDelay = kDefaultKeyDelay;
    float m_lastKeyTime = 0.0f;
    // When the first update after Show ran (game-clock seconds): OK waits the key delay from then.
    float m_shownAt = 0.0f;
    float m_upRepeat = 0.0f;
    float m_downRepeat = 0.0f;
    // When the up and down actions last went down (or the screen began), on the real clock.
    uint32_t m_upPressMs = 0;
    uint32_t m_downPressMs = 0;
    bool m_started = false;
    uint32_t m_lastKey = 0;
    // The keys typed and not yet taken (letter indices; kPendingBackspace), oldest first, and
    // whether each key (the letters', then Backspace's) was down at the last read.
    static constexpr int32_t kPendingBackspace = -1;
    std::deque<int32_t> m_pending;
    std::vector<uint8_t> m_wasDown;
    // When each key was first seen down in the run of reads it has been down for, on the real
    // clock the frames run on (not the game clock: when frames are slow, one reading of the
    // keyboard serves up to ten ticks, and the game clock would count a short press as held for
    // all of them).
    std::vector<uint32_t> m_downSinceMs;
    // With a keyboard attached, its ring of the last presses tells the keys typed, each press in
    // the order made, a letter typed twice between two reads twice: the number of the last
    // press taken from it.
    uint32_t m_lastRingPress = 0;
};
