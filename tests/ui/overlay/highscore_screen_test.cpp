// The high-score screen: the letters an initial may take, entering the initials by the menu
// actions and by typed keys, the table's layout and hint, and its script face with the rows
// scripts name checked.
#include "tests/support/level_sounds.h"
#include "tests/ui/overlay/overlay_fixture.h"
#include "ui/overlay/highscore_screen.h"
#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "host/os/clock.h"
#include "ui/text/ui_services.h"

#include <array>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace overlay_test {
namespace {

std::array<bool, 256> g_keys;
bool KeyDown(uint32_t vk) { return vk < g_keys.size() && g_keys[vk]; }

class HighscoreScreenTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        Resize(1024, 768);
        g_keys.fill(false);
        GetUiServices().highscoreKeyDown = KeyDown;
        previousClock = OsSetClockSource(&clock);
        Name(0x42, "Highscores");
        CScriptBinder::GetInstance()->BindType(CHighscoreScreen::GetScriptTypeName());
    }
    void TearDown() override
    {
        GetUiServices().highscoreKeyDown = nullptr;
        OsSetClockSource(previousClock);
        OverlayTest::TearDown();
    }
    // A tick as the game's frames run them at full speed: the real clock moves 20 ms with each.
    void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            clock.AdvanceMilliseconds(20);
            OverlayTest::Tick();
        }
    }
    // The screen with the letters of the language's text 0.
    CHighscoreScreen *Make(const std::u16string &letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", float keyDelay = -1.0f)
    {
        GameTexts(u"0000 000 " + letters + u"\n0020 000 ab  cc\n0021 000 ab c\n0022 000 ab\n");
        AttributePacketWriter writer("CHighscoreScreen");
        writer.InstanceId(Guid(0x42));
        writer.Section("CHighscoreScreen");
        writer.CommandUInt32(CHighscoreScreen::kCmdHighlightColour, 0xFF00FF00u);
        if (keyDelay >= 0.0f)
            writer.CommandFloats(CHighscoreScreen::kCmdKeyDelay, &keyDelay, 1);
        screen = dynamic_cast<CHighscoreScreen *>(Create(writer));
        return screen;
    }
    // Entering the name of row 0 (which starts as the given name), shown and running, after the
    // first update.
    void Enter(const std::string &name)
    {
        screen->SetRunning(false);
        screen->SetScores({name, "BBB", "CCC", "DDD", "EEE"}, {500, 400, 300, 200, 100});
        screen->SetNewScoreIndex(0);
        screen->Show();
        screen->SetRunning(true);
        Tick();
    }
    // The key typed for one tick, then let go for the key delay.
    void Type(char key)
    {
        g_keys[uint8_t(key)] = true;
        Tick();
        g_keys[uint8_t(key)] = false;
        Tick(8);
    }
    std::string Name0() const { return screen->GetScoreInitials(0); }
    CHighscoreScreen *screen = nullptr;
    OsManualClock clock;
    OsClockSource *previousClock = nullptr;
};

TEST_F(HighscoreScreenTest, TheLanguageChoosesTheLettersThenTheDigitsAndABlankFollow)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(screen->GetLetters(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
    screen->DeleteEntity();
    level.Forget();
    // Repeats and characters outside the fixed list (small letters, digits, the blank) are left out.
    ASSERT_NE(Make(u"BAAb1 -\u00C6\u0152"), nullptr);
    EXPECT_EQ(screen->GetLetters(), std::string("BA-\xC6") + "0123456789 ");
}

TEST_F(HighscoreScreenTest, UpAndDownWrapRoundTheLetterList)
{
    struct Case {
        const char *from;
        int32_t action;
        char to;
    };
    const Case cases[] = {
        {"ZQQ", DIGITAL_INPUT_ACTION_MENU_UP, '0'},
        {" QQ", DIGITAL_INPUT_ACTION_MENU_UP, 'A'},
        {"AQQ", DIGITAL_INPUT_ACTION_MENU_DOWN, ' '},
    };
    ASSERT_NE(Make(), nullptr);
    for (const Case &c : cases) {
        Enter(c.from);
        input->Press(c.action);
        Tick();
        input->UpdateAction(c.action, false);
        EXPECT_EQ(Name0()[0], c.to) << c.from;
        screen->Hide();
        EXPECT_EQ(screen->GetNewScoreIndex(), -1);
    }
}

// The move sound is the audio object "MenuMove" the level had when the screen was made, played
// for each step only while the level still has it: one the level makes later is no sound of the
// screen, and one its stream deleted is not touched.
TEST_F(HighscoreScreenTest, TheMoveSoundIsTheAudioObjectTheLevelHadWhenTheScreenWasMade)
{
    test_support::LevelSounds sounds;
    sounds.Start();
    ASSERT_FALSE(HasFatalFailure());
    test_support::LevelSounds::AddWave(CHighscoreScreen::kMoveSound);
    uint32_t n = 0;
    for (const test_support::LevelSounds::HeldCase &c : test_support::LevelSounds::kHeldCases) {
        SCOPED_TRACE(c.what);
        const auto make = [this] { ASSERT_NE(Make(), nullptr); };
        const auto play = [this] {
            Enter("AQQ");
            input->Press(DIGITAL_INPUT_ACTION_MENU_UP);
            Tick();
            input->UpdateAction(DIGITAL_INPUT_ACTION_MENU_UP, false);
            EXPECT_EQ(Name0()[0], 'B');
        };
        EXPECT_EQ(sounds.HeldPlays(c, level, CHighscoreScreen::kMoveSound, Guid(0x500 + n++), make, play), c.plays);
        screen->DeleteEntity();
        screen = nullptr;
        level.Forget();
    }
    sounds.Stop();
}

// Up held from tick 1 steps on that tick and again on every sixth tick (0.18 a tick gathered):
// 25 ticks from A step on ticks 1, 7, 13, 19 and 25, to F, whatever key delay the typed letters
// have.
TEST_F(HighscoreScreenTest, HoldingUpStepsOnItsFirstTickAndEverySixthAfter)
{
    const struct {
        float keyDelay;
        int ticks;
        std::vector<int> steps;
        const char *name;
    } cases[] = {
        {0.0f, 25, {1, 7, 13, 19, 25}, "FQQ"},
        {CHighscoreScreen::kDefaultKeyDelay, 25, {1, 7, 13, 19, 25}, "FQQ"},
        {0.5f, 25, {1, 7, 13, 19, 25}, "FQQ"},
        {0.5f, 40, {1, 7, 13, 19, 25, 31, 37}, "HQQ"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(Make(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", c.keyDelay), nullptr);
        Enter("AQQ");
        input->Press(DIGITAL_INPUT_ACTION_MENU_UP);
        std::vector<int> steps;
        char last = 'A';
        for (int tick = 1; tick <= c.ticks; ++tick) {
            Tick();
            if (Name0()[0] != last)
                steps.push_back(tick);
            last = Name0()[0];
        }
        input->UpdateAction(DIGITAL_INPUT_ACTION_MENU_UP, false);
        EXPECT_EQ(steps, c.steps) << "key delay " << c.keyDelay;
        EXPECT_EQ(Name0(), c.name) << "key delay " << c.keyDelay;
        screen->DeleteEntity();
        level.Forget();
    }
}

// Presses of Up and Down as a person makes them, with the levels' key delay (0.5 s) for typed
// letters: a press shorter than six ticks' time (0.12 s) steps one letter, at full speed (a tick a
// frame) and on frames as slow as a loaded machine's, where one reading of the keys serves up to
// ten ticks (a 100 ms press then lasts ten ticks of game time, which used to step twice); a longer
// press repeats every sixth tick once it has lasted 0.12 s on the real clock.
TEST_F(HighscoreScreenTest, APressShorterThanSixTicksStepsOneLetterAtAnyFrameRate)
{
    const struct {
        int frameMs;
        int32_t action;
        int pressMs[3];
        const char *name;  // row 0's, from "AAA", after the presses on the first initial
    } cases[] = {
        {20, DIGITAL_INPUT_ACTION_MENU_UP, {40, 100, 100}, "DAA"},
        {20, DIGITAL_INPUT_ACTION_MENU_DOWN, {40, 100, 60}, "8AA"},
        {200, DIGITAL_INPUT_ACTION_MENU_UP, {40, 100, 100}, "DAA"},
        {200, DIGITAL_INPUT_ACTION_MENU_DOWN, {100, 40, 100}, "8AA"},
        {400, DIGITAL_INPUT_ACTION_MENU_UP, {100, 40, 100}, "DAA"},
        // 0.3 s at full speed: ticks 1, 7 and 13.
        {20, DIGITAL_INPUT_ACTION_MENU_UP, {300, 0, 0}, "DAA"},
        // Held for two seconds: at full speed on every sixth of its 100 ticks (17 steps); on frames
        // of 200 ms, once 0.12 s have passed, on the first tick of each frame and the seventh.
        {20, DIGITAL_INPUT_ACTION_MENU_UP, {2000, 0, 0}, "RAA"},
        {200, DIGITAL_INPUT_ACTION_MENU_UP, {2000, 0, 0}, "QAA"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(Make(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0.5f), nullptr);
        Enter("AAA");
        Tick(30);
        // The presses, at least 300 ms apart, each going down 10 ms before a frame reads the keys
        // (the actions see only what is down as a frame reads them: a press between two reads
        // would be none).
        std::vector<std::pair<uint32_t, bool>> events;
        const uint32_t start = clock.Milliseconds(), frame = uint32_t(c.frameMs);
        uint32_t at = start;
        for (const int pressMs : c.pressMs) {
            if (pressMs == 0)
                continue;
            at = start + ((at - start) / frame + 1) * frame - 10;
            events.push_back({at, true});
            events.push_back({at + uint32_t(pressMs), false});
            at += uint32_t(pressMs) + 300;
        }
        size_t next = 0;
        uint32_t timestamp = clock.Milliseconds();
        while (next < events.size() || clock.Milliseconds() < at) {
            // The frame: drawn, the keys read, then its ticks, in no time.
            clock.AdvanceMilliseconds(frame);
            for (; next < events.size() && events[next].first <= clock.Milliseconds(); ++next)
                input->UpdateAction(c.action, events[next].second);
            const uint32_t now = clock.Milliseconds();
            for (int ticks = 1; now - timestamp >= 20; ++ticks) {
                timestamp = ticks == 10 ? now : timestamp + 20;
                OverlayTest::Tick();
                if (ticks == 10)
                    break;
            }
        }
        EXPECT_TRUE(screen->IsRunning());
        EXPECT_EQ(Name0(), c.name) << c.frameMs << " ms a frame, presses of " << c.pressMs[0] << ", " << c.pressMs[1]
                                   << " and " << c.pressMs[2] << " ms";
        screen->DeleteEntity();
        level.Forget();
    }
}

TEST_F(HighscoreScreenTest, TypingTheThreeInitialsEndsTheScreen)
{
    ASSERT_NE(Make(), nullptr);
    Enter("AAA");
    Tick(8);
    Type('Q');
    EXPECT_EQ(screen->GetLetterPosition(), 1u);
    Type('E');
    EXPECT_TRUE(screen->IsRunning());
    Type('L');
    EXPECT_FALSE(screen->IsRunning());
    EXPECT_EQ(Name0(), "QEL");
    EXPECT_EQ(Eval("Highscores:GetScoreInitials(0)"), "QEL");
    // Stopped, the screen reads no more keys.
    Type('X');
    EXPECT_EQ(Name0(), "QEL");
}

TEST_F(HighscoreScreenTest, ASecondEntryStartsAtItsFirstInitial)
{
    ASSERT_NE(Make(), nullptr);
    Enter("AAA");
    Tick(8);  // OK waits the key delay
    for (int i = 0; i < 3; ++i) {
        input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
        Tick();
    }
    EXPECT_FALSE(screen->IsRunning());
    screen->Hide();
    // The next new score, on the same screen: one confirmation must not end it.
    Enter("BBB");
    EXPECT_EQ(screen->GetLetterPosition(), 0u);
    Tick(8);
    input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
    Tick();
    EXPECT_TRUE(screen->IsRunning());
    EXPECT_EQ(screen->GetLetterPosition(), 1u);
}

TEST_F(HighscoreScreenTest, AHeldKeyCountsAgainOnlyAfterTheDelayAndOneRefusal)
{
    ASSERT_NE(Make(), nullptr);
    Enter("AAA");
    Tick(8);
    g_keys['Q'] = true;
    Tick();
    EXPECT_EQ(screen->GetLetterPosition(), 1u);
    // Within 0.15 s nothing; at 0.16 s refused once; then taken as the second initial.
    Tick(8);
    EXPECT_EQ(screen->GetLetterPosition(), 1u);
    Tick();
    EXPECT_EQ(screen->GetLetterPosition(), 2u);
    EXPECT_EQ(Name0(), "QQA");
}

TEST_F(HighscoreScreenTest, TheKeyDelayIsAnAttributeWithinLimits)
{
    const struct {
        float given, kept;
    } cases[] = {{0.35f, 0.35f}, {0.0f, 0.0f}, {2.5f, 0.15f}, {-1.0f, 0.15f}};
    for (const auto &c : cases) {
        ASSERT_NE(Make(u"AB", c.given), nullptr);
        EXPECT_FLOAT_EQ(screen->GetKeyDelay(), c.kept) << c.given;
        screen->DeleteEntity();
        level.Forget();
    }
}

TEST_F(HighscoreScreenTest, AKeyLetGoAndPressedAgainIsANewLetter)
{
    ASSERT_NE(Make(), nullptr);
    Enter("AAA");
    Tick(8);
    Type('O');
    Type('O');
    EXPECT_EQ(screen->GetLetterPosition(), 2u);
    EXPECT_EQ(Name0(), "OOA");
}

// The screen reading the keyboard of the input stand-in, as the game has it: presses of 10 to
// 200 ms, some over between two ticks, type each letter once with the demo levels' key delay.
TEST_F(HighscoreScreenTest, PressesOfTenToTwoHundredMillisecondsTypeOneLetterEach)
{
    auto keyboard = std::make_shared<input::DeviceSource>(input::SourceKind::Keyboard, input::kDevTypeKeyboard,
                                                          "keys", input::DeviceSource::KeyboardObjects());
    input::InputAttachSource(keyboard);
    GetUiServices().highscoreKeyDown = [](uint32_t vk) { return (input::InputGetVirtualKeyState(vk) & 0x80) != 0; };
    ASSERT_NE(Make(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0.5f), nullptr);
    const struct {
        const char *typed;
        int pressMs, gapMs, startMs;
    } cases[] = {
        {"BRX", 10, 300, 410}, {"BRX", 30, 250, 400}, {"BRX", 40, 100, 410}, {"BRX", 120, 300, 400},
        {"BRX", 200, 150, 410}, {"BOO", 60, 300, 410}, {"BOO", 200, 200, 400}, {"XXX", 150, 400, 610},
    };
    for (const auto &c : cases) {
        // A letter pressed in play before the table showed is none of the initials.
        keyboard->SetKey(INPUT_KEY_Q, true);
        keyboard->SetKey(INPUT_KEY_Q, false);
        Enter("AAA");
        // Time in steps of 10 ms from the table's first update (the first 0.5 s take no key): the keys change between two steps, a tick comes every 20 ms.
        std::vector<std::pair<int, std::pair<char, bool>>> events;
        int at = c.startMs;
        for (const char letter : std::string(c.typed)) {
            events.push_back({at, {letter, true}});
            events.push_back({at + c.pressMs, {letter, false}});
            at += c.pressMs + c.gapMs;
        }
        size_t next = 0;
        for (int ms = 0; ms <= at + 1000; ms += 10) {
            for (; next < events.size() && events[next].first <= ms; ++next) {
                const char letter = events[next].second.first;
                keyboard->SetKey(uint8_t(InputKeyFromVirtualKey(uint8_t(letter))), events[next].second.second);
            }
            if (ms % 20 == 0)
                Tick();
        }
        EXPECT_FALSE(screen->IsRunning()) << c.typed << " " << c.pressMs;
        EXPECT_EQ(Name0(), c.typed) << c.pressMs << " ms presses " << c.gapMs << " ms apart";
        screen->Hide();
    }
    input::InputDetachSource(keyboard.get());
}

// Frames as slow as a loaded machine's: the keyboard is read (its events pumped) once a frame,
// and the frame then runs the ticks of the real time gone by, up to ten. A short press seen by
// one such frame is down for all its ticks, which move the game clock by up to 200 ms; it must
// still type one letter, while a key really held past the delay types again, and a key pressed
// again between two frames that both find it down types again.
TEST_F(HighscoreScreenTest, SlowFramesTypeAShortPressOnceAndAHeldKeyAgain)
{
    auto keyboard = std::make_shared<input::DeviceSource>(input::SourceKind::Keyboard, input::kDevTypeKeyboard,
                                                          "keys", input::DeviceSource::KeyboardObjects());
    input::InputAttachSource(keyboard);
    GetUiServices().highscoreKeyDown = [](uint32_t vk) { return (input::InputGetVirtualKeyState(vk) & 0x80) != 0; };
    const struct {
        float keyDelay;
        int frameMs;
        const char *keys;
        int pressMs[3];
        int gapMs, startMs;  // the first press starts startMs into a frame
        const char *stored;
    } cases[] = {
        {0.15f, 200, "BRX", {100, 100, 100}, 300, 150, "BRX"}, {0.15f, 400, "JOE", {100, 40, 140}, 500, 350, "JOE"},
        {0.5f, 250, "BRX", {60, 150, 200}, 200, 37, "BRX"},    {0.5f, 600, "BRX", {60, 150, 200}, 400, 37, "BRX"},
        {0.5f, 1000, "JOE", {100, 40, 200}, 300, 37, "JOE"},   {0.15f, 200, "Q", {1500, 0, 0}, 0, 37, "QQQ"},
        // A letter seen down by one frame, let go and pressed again before the next: the next
        // frame finds it down again, yet it is a second press.
        {0.5f, 600, "BOB", {100, 100, 100}, 200, 550, "BOB"},  {0.15f, 400, "SAS", {100, 60, 100}, 100, 350, "SAS"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(Make(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", c.keyDelay), nullptr);
        Enter("AAA");
        Tick(30);
        std::vector<std::pair<uint32_t, std::pair<char, bool>>> events;
        uint32_t at = clock.Milliseconds() + uint32_t(c.startMs);
        for (size_t i = 0; c.keys[i]; ++i) {
            events.push_back({at, {c.keys[i], true}});
            events.push_back({at + uint32_t(c.pressMs[i]), {c.keys[i], false}});
            at += uint32_t(c.pressMs[i] + c.gapMs);
        }
        size_t next = 0;
        const auto pump = [&](uint32_t until) {
            for (; next < events.size() && events[next].first <= until; ++next)
                keyboard->SetKey(uint8_t(InputKeyFromVirtualKey(uint8_t(events[next].second.first))),
                                 events[next].second.second);
        };
        uint32_t timestamp = clock.Milliseconds();
        for (int frame = 0; frame < 100 && screen->IsRunning(); ++frame) {
            // The frame: drawn (the slow part), its events pumped, then its ticks, 1 ms each.
            clock.AdvanceMilliseconds(uint32_t(c.frameMs));
            pump(clock.Milliseconds());
            const uint32_t now = clock.Milliseconds();
            for (int ticks = 1; now - timestamp >= 20; ++ticks) {
                timestamp = ticks == 10 ? now : timestamp + 20;
                clock.AdvanceMilliseconds(1);
                OverlayTest::Tick();
                if (ticks == 10)
                    break;
            }
        }
        pump(~0u);
        EXPECT_FALSE(screen->IsRunning()) << c.keys << " at " << c.frameMs << " ms a frame";
        EXPECT_EQ(Name0(), c.stored) << c.keys << " at " << c.frameMs << " ms a frame, delay " << c.keyDelay;
        screen->DeleteEntity();
        level.Forget();
    }
    input::InputDetachSource(keyboard.get());
}

// Several keys typed between two reads of the keyboard (one slow frame's events): each press is
// a letter, in the order typed, the same letter typed twice or thrice too, and Backspace among
// them goes back where it was typed.
TEST_F(HighscoreScreenTest, PressesBetweenTwoReadsTypeEachLetterInOrder)
{
    auto keyboard = std::make_shared<input::DeviceSource>(input::SourceKind::Keyboard, input::kDevTypeKeyboard,
                                                          "keys", input::DeviceSource::KeyboardObjects());
    input::InputAttachSource(keyboard);
    GetUiServices().highscoreKeyDown = [](uint32_t vk) { return (input::InputGetVirtualKeyState(vk) & 0x80) != 0; };
    const char kBack = char(CHighscoreScreen::kBackspace);
    const struct {
        std::string typed;
        const char *stored;
    } cases[] = {
        {"BOB", "BOB"}, {"ZZZ", "ZZZ"}, {"OBO", "OBO"}, {std::string("AB") + kBack + "CD", "ACD"}, {"JOEX", "JOE"},
    };
    for (const auto &c : cases) {
        ASSERT_NE(Make(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0.15f), nullptr);
        Enter("QQQ");
        Tick(30);
        for (const char key : c.typed) {
            const uint8_t scanCode = uint8_t(InputKeyFromVirtualKey(uint8_t(key)));
            keyboard->SetKey(scanCode, true);
            keyboard->SetKey(scanCode, false);
        }
        Tick(60);
        EXPECT_FALSE(screen->IsRunning()) << c.typed;
        EXPECT_EQ(Name0(), c.stored) << c.typed;
        screen->DeleteEntity();
        level.Forget();
    }
    input::InputDetachSource(keyboard.get());
}

TEST_F(HighscoreScreenTest, BackspaceGoesBackOneInitialButNotBeforeTheFirst)
{
    ASSERT_NE(Make(), nullptr);
    Enter("AAA");
    Tick(8);
    Type(char(CHighscoreScreen::kBackspace));
    EXPECT_EQ(screen->GetLetterPosition(), 0u);
    Type('Q');
    input->Press(DIGITAL_INPUT_ACTION_MENU_UP);
    Tick();
    input->UpdateAction(DIGITAL_INPUT_ACTION_MENU_UP, false);
    Tick(8);
    EXPECT_EQ(Name0(), "QBA");
    EXPECT_EQ(screen->GetLetterPosition(), 1u);
    Type(char(CHighscoreScreen::kBackspace));
    EXPECT_EQ(screen->GetLetterPosition(), 0u);
    // The initial at the new position keeps its letter; the one left keeps its own too.
    EXPECT_EQ(Name0(), "QBA");
}

// Backspace at the first initial does nothing: it starts no key delay, so a letter typed just
// after it is taken at once as the first initial, and an OK after that goes on from it
// (Backspace, J, OK, I gives JAI; with the delay started the OK overtook the J: AJI).
TEST_F(HighscoreScreenTest, BackspaceAtTheFirstInitialStartsNoKeyDelay)
{
    ASSERT_NE(Make(), nullptr);
    Enter("AAA");
    Tick(8);
    for (const char key : {char(CHighscoreScreen::kBackspace), 'J'}) {
        g_keys[uint8_t(key)] = true;
        Tick();
        g_keys[uint8_t(key)] = false;
        Tick();
    }
    EXPECT_EQ(Name0(), "JAA");
    EXPECT_EQ(screen->GetLetterPosition(), 1u);
    input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
    Tick();
    EXPECT_EQ(screen->GetLetterPosition(), 2u);
    Tick(8);
    Type('I');
    EXPECT_FALSE(screen->IsRunning());
    EXPECT_EQ(Name0(), "JAI");
}

TEST_F(HighscoreScreenTest, TheOkActionConfirmsEachInitial)
{
    ASSERT_NE(Make(), nullptr);
    Enter("DEF");
    Tick(8);  // OK waits the key delay
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(screen->IsRunning());
        input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
        Tick();
    }
    EXPECT_FALSE(screen->IsRunning());
    EXPECT_EQ(Name0(), "DEF");
}

// OK is taken once the table has stood the screen's key delay (0.15 s, or a shorter one a level
// gives): a Return in its first moments (a second press meant to go on from the screen before)
// confirms nothing, and a press held on from the screen before confirms nothing when it is let go
// either. The levels' longer delay for typed letters (0.5 s) does not hold OK back. A press is
// read on the tick after it goes down.
TEST_F(HighscoreScreenTest, OkInTheTablesFirstMomentsOrHeldFromBeforeConfirmsNothing)
{
    const struct {
        float keyDelay;
        int pressTick;  // ticks after the first update before OK goes down; -1: held from before
        uint32_t position;
    } cases[] = {
        {CHighscoreScreen::kDefaultKeyDelay, 0, 0},
        {CHighscoreScreen::kDefaultKeyDelay, 6, 0},  // read at 0.14 s
        {CHighscoreScreen::kDefaultKeyDelay, 7, 1},  // at 0.16 s
        {0.5f, 0, 0},
        {0.5f, 6, 0},
        {0.5f, 7, 1},
        {0.5f, 14, 1},  // 0.3 s
        {0.5f, -1, 0},
        {0.1f, 4, 0},  // at 0.1 s
        {0.1f, 5, 1},  // at 0.12 s
        {0.0f, 0, 1},
    };
    for (const auto &c : cases) {
        ASSERT_NE(Make(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", c.keyDelay), nullptr);
        if (c.pressTick < 0)
            input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
        Enter("AAA");
        if (c.pressTick >= 0) {
            Tick(c.pressTick);
            input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
        }
        Tick();
        input->UpdateAction(DIGITAL_INPUT_ACTION_MENU_OK, false);
        Tick(40);
        EXPECT_EQ(screen->GetLetterPosition(), c.position)
            << "key delay " << c.keyDelay << ", OK at tick " << c.pressTick;
        EXPECT_TRUE(screen->IsRunning());
        // The next press, past the delay, confirms.
        input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
        Tick();
        input->UpdateAction(DIGITAL_INPUT_ACTION_MENU_OK, false);
        EXPECT_EQ(screen->GetLetterPosition(), c.position + 1) << "key delay " << c.keyDelay;
        EXPECT_EQ(Name0(), "AAA");
        screen->DeleteEntity();
        level.Forget();
    }
}

TEST_F(HighscoreScreenTest, AnInitialTheLettersLackKeepsItsPreviousChoice)
{
    ASSERT_NE(Make(u"ABCDEFGHIJKLMNOPRSTUVWXYZ"), nullptr);
    // No previous choice: the first update makes it an A.
    Enter("QEL");
    EXPECT_EQ(Name0(), "AEL");
    screen->Hide();
    Enter("BEL");
    screen->Hide();
    Enter("QEL");
    EXPECT_EQ(Name0(), "BEL");
}

TEST_F(HighscoreScreenTest, LaysTheTableOutOnATenTwentyFourBySevenSixtyEightScreen)
{
    ASSERT_NE(Make(), nullptr);
    screen->SetScores({"ab", "BBB", "CCC", "DDD", "EEE"}, {1000, 400, 300, 200, 100});
    screen->Show();
    Tick();
    const TextRequest *const first = Find("ab");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 372);
    EXPECT_EQ(first->y, 234);
    EXPECT_EQ(first->height, 24);
    const TextRequest *const second = Find("BBB");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->y, 264);
    // Scores in fixed width (9 pixels a digit), ending at x 672.
    const TextRequest *const score = Find("1000");
    ASSERT_NE(score, nullptr);
    EXPECT_TRUE(score->fixedWidth);
    EXPECT_EQ(score->x + score->width, 672);
    EXPECT_EQ(score->y, 234);
    // Viewing only: the text colour with its own alpha.
    EXPECT_EQ(score->colour.alpha, 255);
}

TEST_F(HighscoreScreenTest, TheRowBeingEnteredDrawsLetterByLetterWithTheCursor)
{
    ASSERT_NE(Make(), nullptr);
    Enter("ABC");
    Tick();
    // One letter a request: the first (the cursor) white, the others in the highlight colour.
    const TextRequest *const a = Find("A");
    const TextRequest *const b = Find("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->x, 372);
    EXPECT_EQ(a->colour.red, 255);
    EXPECT_EQ(a->colour.blue, 255);
    EXPECT_EQ(b->colour.red, 0);
    EXPECT_EQ(b->colour.green, 255);
    const TextRequest *const other = Find("BBB");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->colour.alpha, 100);
    EXPECT_EQ(Find("500")->colour.green, 255);
    EXPECT_EQ(Find("500")->colour.red, 0);
}

TEST_F(HighscoreScreenTest, TheHintSplitsAtItsFirstDoubleBlank)
{
    ASSERT_NE(Make(), nullptr);
    screen->SetControlText(20);
    screen->Show();
    Tick();
    // "ab" from the control left x with its first code the button sprite; "cc" ends at 842.
    const TextRequest *const right = Find("cc");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->x + right->width, 842);
    EXPECT_EQ(right->y, 594);
    EXPECT_EQ(right->colour.blue, 0);
    const TextRequest *const left = Find("\xA3" "b");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->x, 212);
    // Without a double blank the hint is drawn whole, ending at the control right x.
    screen->SetControlText(21);
    Tick();
    const TextRequest *const whole = Find("ab c");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->x + whole->width, 842);
}

TEST_F(HighscoreScreenTest, SplittingKeepsBlanksInsideEachPart)
{
    struct Case {
        const char *hint, *left, *right;
    };
    const Case cases[] = {
        {"Select  Back", "Select", "Back"},   {"Go on   Back up", "Go on", "Back up"},
        {"Select", "Select", ""},             {"Select ", "Select", ""},
        {"A  B  C", "A", "B C"},              {"Select  ", "Select", ""},
    };
    for (const Case &c : cases) {
        WideText hint, left, right;
        hint.AssignNarrow(c.hint);
        CHighscoreScreen::SplitControlHint(hint, left, right);
        WideText wantLeft, wantRight;
        wantLeft.AssignNarrow(c.left);
        wantRight.AssignNarrow(c.right);
        EXPECT_EQ(left, wantLeft) << c.hint;
        EXPECT_EQ(right, wantRight) << c.hint;
    }
}

TEST_F(HighscoreScreenTest, ScriptsRowsAreChecked)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(Run("Highscores:SetScores({'AAA', 'BBB', 'CCC', 'DDD', 'EEE', 'FFF'}, {5, 4.7, 3, 2, 1, 0})"), "");
    EXPECT_EQ(screen->GetEntry(1).score, 4);
    EXPECT_EQ(Eval("Highscores:GetScoreInitials(4)"), "EEE");
    EXPECT_EQ(Eval("Highscores:GetScoreInitials(5)"), "");
    EXPECT_EQ(Eval("Highscores:GetScoreInitials(-1)"), "");
    EXPECT_EQ(Run("Highscores:SetNewScoreIndex(7)"), "");
    EXPECT_EQ(screen->GetNewScoreIndex(), -1);
    EXPECT_EQ(Run("Highscores:SetNewScoreIndex(2) Highscores:Show() Highscores:SetRunning(true)"), "");
    EXPECT_EQ(screen->GetNewScoreIndex(), 2);
    Tick();
    EXPECT_EQ(Eval("Highscores:GetScoreInitials(2)"), "CCC");
    // A shorter list leaves the other rows as they were.
    EXPECT_EQ(Run("Highscores:SetScores({'XY'}, {})"), "");
    EXPECT_EQ(screen->GetEntry(0).name, "XY");
    EXPECT_EQ(screen->GetEntry(1).name, "BBB");
    EXPECT_EQ(screen->GetEntry(1).score, 4);
}

}  // namespace
}  // namespace overlay_test
