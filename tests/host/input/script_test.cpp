// The scripted input backend: its text format, its errors and the playing of events by tick.
#include "host/input/device_source.h"
#include "host/input/input_script.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"

#include <gtest/gtest.h>

namespace {

using namespace input;
using namespace std::string_literals;

// Eight lines of text give six events, since the comment line and the blank one yield none. Times
// may mix ticks and milliseconds from line to line, as long as they never go back once both are
// counted in ticks.
TEST(InputScriptParse, ReadsEveryCommandWithTicksAndMilliseconds)
{
    InputScript script;
    std::string error;
    ASSERT_TRUE(InputParseScript("# a comment\n"
                                 "\n"
                                 "3 key up down   # trailing comment\n"
                                 "60ms key 0x1E up\n"
                                 "61ms button 31 down\n"
                                 "4 axis 3 -1000\n"
                                 "9 focus off\n"
                                 "9 quit\n",
                                 script, error))
        << error;
    ASSERT_EQ(script.events.size(), 6u);
    // Set by the button and axis lines; a script of keys and focus alone leaves it false.
    EXPECT_TRUE(script.usesPad);
    EXPECT_EQ(script.events[0].tick, 3u);
    // In "key up down" the first word is the key's name and the second its new state, so the Up
    // key goes down and the value is 1.
    EXPECT_EQ(script.events[0].index, INPUT_KEY_UP);
    EXPECT_EQ(script.events[0].value, 1);
    EXPECT_EQ(script.events[1].tick, 3u);  // 60 ms is tick 3
    EXPECT_EQ(script.events[1].index, 0x1E);
    // Milliseconds round up to a whole tick, so an event never plays before its time: with 20 ms
    // to a tick, 60 / 20 is exactly 3, while 61 / 20 is a little over 3 and becomes 4.
    EXPECT_EQ(script.events[2].tick, 4u);  // 61 ms plays on the first tick past it
    EXPECT_EQ(script.events[3].value, -1000);
    EXPECT_EQ(script.events[4].action, ScriptAction::Focus);
    EXPECT_EQ(script.events[5].action, ScriptAction::Quit);
    EXPECT_EQ(script.events[5].line, 8);
}

TEST(InputScriptParse, ErrorsNameTheLine)
{
    const struct {
        // A std::string carries its length, so text behind a zero byte still reaches the parser.
        // In "\0003" the octal escape takes three digits at most: it is a zero byte followed by
        // the character 3.
        std::string text;
        const char *error;
    } cases[] = {
        {"x key A down", "line 1: 'x' is no time"},
        {"1 key A down\n\n0 key A up", "line 3: time 0 goes back"},
        {"1", "line 1: a command must follow the time"},
        {"1 jump", "line 1: unknown command 'jump'"},
        {"1 key NOPE down", "line 1: unknown key 'NOPE'"},
        {"1 key 256 down", "line 1: key '256' is no scan code 1..255"},
        {"1 key 0 down", "line 1: key '0' is no scan code 1..255 (the 0 key is 0x0B)"},
        {"1 key 0x00 down", "line 1: key '0x00' is no scan code 1..255"},
        {"1 key 0x down", "line 1: unknown key '0x'"},
        {"1 key 0x1G down", "line 1: key '0x1G' is no scan code 1..255"},
        {"1 key 1 down", "line 1: key '1' is ambiguous: scan code 1 is 0x01, the 1 key is 0x02"},
        {"1 key 9 down", "line 1: key '9' is ambiguous: scan code 9 is 0x09, the 9 key is 0x0A"},
        // Zero bytes are kept in the text: "s" literals.
        {"1 key A down\n2 key B down # \0 after a zero\n"s, "line 2: holds a zero byte"},
        {"1 key A down\n\0003 key B down\n"s, "line 2: holds a zero byte"},
        {"1 key A sideways", "line 1: key needs down or up"},
        {"1 key A", "line 1: key needs a key and down or up"},
        {"1 button 32 down", "line 1: button '32' is not 0..31"},
        {"1 axis 4 0", "line 1: axis '4' is not 0..3"},
        {"1 axis 0 1001", "line 1: axis value '1001' is not -1000..1000"},
        {"1 focus maybe", "line 1: focus needs on or off"},
        {"1 away", "line 1: away needs its milliseconds, 0ms to 60000ms"},
        {"1 away 50", "line 1: away needs its milliseconds"},
        {"1 away ms", "line 1: away needs its milliseconds"},
        {"1 away -5ms", "line 1: away needs its milliseconds"},
        {"1 away +5ms", "line 1: away needs its milliseconds"},
        {"1 away 60001ms", "line 1: away needs its milliseconds"},
        {"1 away 5ms now", "line 1: away needs its milliseconds"},
        {"1 quit now", "line 1: quit takes nothing more"},
        {"1 shot", "line 1: shot needs a file"},
        {"1 shot   # no file, a comment", "line 1: shot needs a file"},
        {"99999999999 quit", "line 1: '99999999999' is no time"},
        {"-1 quit", "line 1: '-1' is no time"},
    };
    for (const auto &c : cases) {
        InputScript script;
        std::string error;
        EXPECT_FALSE(InputParseScript(c.text, script, error)) << c.text;
        // rfind from position 0 can match only at the very start, so this compares a prefix. That
        // lets most of the away cases leave off the message's tail, "0ms to 60000ms".
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " -> " << error;
        // A refused script hands over no events at all, even where good lines came before the bad
        // one.
        EXPECT_TRUE(script.events.empty());
    }
}

TEST(InputScriptParse, ScanCodesAreDecimalOrHexAndNamesAreNames)
{
    // A leading zero does not mean octal: "010" is 10, not 8. Both the 0x prefix and the hex
    // digits may be in either case, and so may names.
    const struct {
        const char *key;
        int code;
    } cases[] = {{"010", 10}, {"30", 0x1E}, {"255", 255}, {"0X1e", 0x1E}, {"0xff", 0xFF}, {"return", 0x1C}};
    for (const auto &c : cases) {
        InputScript script;
        std::string error;
        ASSERT_TRUE(InputParseScript(std::string("1 key ") + c.key + " down\n", script, error)) << c.key << error;
        EXPECT_EQ(script.events[0].index, c.code) << c.key;
    }
}

// AdvanceTo plays what is due up to and including its tick: the press of tick 2 shows at 4, and
// both events of tick 5 play in one call. A jump from 5 to 100 still plays the quit of tick 7.
TEST(InputScriptPlayer, PlaysEventsDueUpToTheTickAndAnswersFocus)
{
    InputScript script;
    std::string error;
    ASSERT_TRUE(InputParseScript("2 key A down\n5 key A up\n5 focus off\n7 quit\n", script, error));
    EXPECT_FALSE(script.usesPad);
    InputScriptPlayer player(script);
    // With no button or axis in the script there is no pad, so callers must check for null; the
    // keyboard is then the one source Start attaches.
    EXPECT_EQ(player.Pad(), nullptr);
    player.Start();
    ASSERT_EQ(InputAttachedSources().size(), 1u);
    // The scripted backend has the focus from the start, and answers so even for a null window,
    // until a focus event takes it away.
    EXPECT_TRUE(InputHasKeyboardFocus(nullptr));
    player.AdvanceTo(1);
    EXPECT_FALSE(player.Keyboard()->IsKeyDown(INPUT_KEY_A));
    player.AdvanceTo(4);
    EXPECT_TRUE(player.Keyboard()->IsKeyDown(INPUT_KEY_A));
    player.AdvanceTo(5);
    EXPECT_FALSE(player.Keyboard()->IsKeyDown(INPUT_KEY_A));
    EXPECT_FALSE(InputHasKeyboardFocus(nullptr));
    EXPECT_FALSE(player.IsQuitDue());
    player.AdvanceTo(100);
    EXPECT_TRUE(player.IsQuitDue());
    EXPECT_TRUE(player.IsFinished());
    // The list of attached sources is shared by the whole process, so the keyboard must be
    // detached before another test counts its sources.
    player.Stop();
    EXPECT_TRUE(InputAttachedSources().empty());
    EXPECT_FALSE(InputHasKeyboardFocus(nullptr));
}

// A shot's file is the rest of the line, spaces inside kept; shots come due once, in order.
TEST(InputScriptPlayer, ShotsComeDueOnTheirTicksWithTheirFiles)
{
    InputScript script;
    std::string error;
    // Blanks before the time and around the file's name are dropped, a tab included, and so is the
    // trailing comment.
    ASSERT_TRUE(InputParseScript("2 shot first.png\n"
                                 "  2   shot\t a folder/with spaces.png  # the frame of tick 2\n"
                                 "6 shot shot.png\n",
                                 script, error))
        << error;
    ASSERT_EQ(script.events.size(), 3u);
    EXPECT_EQ(script.events[1].action, ScriptAction::Shot);
    EXPECT_EQ(script.events[1].file, "a folder/with spaces.png");
    // Start is not called here: shots come due by AdvanceTo alone, without an attached keyboard.
    InputScriptPlayer player(script);
    player.AdvanceTo(1);
    EXPECT_TRUE(player.TakeDueShots().empty());
    player.AdvanceTo(5);
    // Shots of tick 2 wait until they are taken, even when the player has moved on to tick 5.
    // Taking them empties the list.
    EXPECT_EQ(player.TakeDueShots(), (std::vector<std::string>{"first.png", "a folder/with spaces.png"}));
    EXPECT_TRUE(player.TakeDueShots().empty());
    player.AdvanceTo(6);
    EXPECT_EQ(player.TakeDueShots(), std::vector<std::string>{"shot.png"});
    // Finished means that every event has played; a quit is due only when the script holds one.
    EXPECT_TRUE(player.IsFinished());
    EXPECT_FALSE(player.IsQuitDue());
}

// An away comes due once, on its tick, with its milliseconds, and leaves the keyboard focus as
// it was: the window's activation, not the keyboard, goes and comes back.
TEST(InputScriptPlayer, AwaysComeDueOnTheirTicksWithTheirMilliseconds)
{
    InputScript script;
    std::string error;
    // 0ms and 60000ms are the two ends of the range allowed, and the time 60ms falls on tick 3
    // with the others.
    ASSERT_TRUE(InputParseScript("3 away 250ms\n3 away 0ms\n60ms away 60000ms\n", script, error)) << error;
    ASSERT_EQ(script.events.size(), 3u);
    EXPECT_EQ(script.events[0].action, ScriptAction::Away);
    EXPECT_EQ(script.events[2].tick, 3u);
    InputScriptPlayer player(script);
    player.Start();
    player.AdvanceTo(2);
    EXPECT_TRUE(player.TakeDueAways().empty());
    player.AdvanceTo(3);
    // An away of 0 ms is handed over like the rest, not dropped.
    EXPECT_EQ(player.TakeDueAways(), (std::vector<uint32_t>{250, 0, 60000}));
    EXPECT_TRUE(player.TakeDueAways().empty());
    EXPECT_TRUE(InputHasKeyboardFocus(nullptr));
    EXPECT_TRUE(player.IsFinished());
    player.Stop();
}

// The script names one axis and one button, yet the pad offers its full set.
TEST(InputScriptPlayer, PadHasFourAxesAndThirtyTwoButtons)
{
    InputScript script;
    std::string error;
    ASSERT_TRUE(InputParseScript("1 axis 3 -250\n1 button 7 down\n", script, error));
    InputScriptPlayer player(script);
    player.Start();
    ASSERT_NE(player.Pad(), nullptr);
    int axes = 0, buttons = 0;
    for (const SourceObject &object : player.Pad()->Objects()) {
        // The type is tested by mask, not for equality, so other bits in it do not disturb the
        // count.
        axes += (object.type & kObjAxis) != 0;
        buttons += (object.type & kObjButton) != 0;
    }
    EXPECT_EQ(axes, kScriptPadAxes);
    EXPECT_EQ(buttons, kScriptPadButtons);
    player.AdvanceTo(1);
    EXPECT_EQ(player.Pad()->RawValue(3), -250);  // the Z rotation axis
    // Buttons follow the four axes among the pad's values, so button 7 is value 4 + 7 = 11. A
    // pressed button reads 0x80, not 1.
    EXPECT_EQ(player.Pad()->RawValue(4 + 7), 0x80);
}

// Lookup by name is more lenient than the script's text: a lone "1" or "0" is the digit key here,
// where a script refuses it as ambiguous or as no scan code.
TEST(ScanCodes, NamesAndNumbersAndSdlKeys)
{
    uint8_t key = 0;
    EXPECT_TRUE(InputKeyFromName("lcontrol", key));
    EXPECT_EQ(key, INPUT_KEY_LCONTROL);
    EXPECT_TRUE(InputKeyFromName("1", key));  // the digit key, not code 1
    EXPECT_EQ(key, INPUT_KEY_1);
    EXPECT_TRUE(InputKeyFromName("0xC8", key));
    EXPECT_EQ(key, INPUT_KEY_UP);
    EXPECT_TRUE(InputKeyFromName("0", key));
    EXPECT_EQ(key, INPUT_KEY_0);
    // Code 0 is no key, so it is refused as a number and has no name below: InputKeyName gives
    // null, which callers must check for.
    EXPECT_FALSE(InputKeyFromName("0x00", key));
    EXPECT_FALSE(InputKeyFromName("", key));
    EXPECT_STREQ(InputKeyName(INPUT_KEY_RETURN), "RETURN");
    EXPECT_EQ(InputKeyName(0x00), nullptr);
    // SDL's scancodes and the virtual keys are numberings of their own; both are translated to the
    // same scan codes.
    EXPECT_EQ(InputKeyFromSdlScancode(4 /* SDL's A */), INPUT_KEY_A);
    EXPECT_EQ(InputKeyFromVirtualKey(0x0D), INPUT_KEY_RETURN);
}

}  // namespace
