// The words of the game's requesters, as the demo level shows them (Escape: the series of 25, each
// answered with Return) in each language of the game: a message that asks nothing is answered by
// no "Yes", "No" or "Cancel"; where a requester's two buttons differ, the red one (cancel, on the
// left) does not say to go ahead and the green one (confirm, on the right) does not say to stop;
// a question whose two buttons say the same word has one answer whatever is pressed, and the
// requesters here save, load and change nothing: that word declines what the question asks, and
// is no half of a yes-or-no pair ("No" beside "No" reads as a pair that lost its "Yes"). The
// buttons' texts are shared by number between the requesters: "Save the game now?" showed a red
// "OK" beside a green "Yes", and "The memory card cannot be written." a red "No" beside a green
// "No"; words mended for those two left "Load the saved game now?" with "No" on both buttons and
// "Quit the game?" with "OK" on both.
//
// What each requester shows is read from two traces of one run: the texts the screen comes to show
// (--trace-texts tells each text the first time it shows while the requesters hold the game's
// clock), and a picture of each requester, whose button row is compared with the others': a
// button that looks as another requester's does says the same word.
#include "host/gfx/image.h"
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

struct Language {
    const char *name;     // the language setting; empty: the default (English)
    std::set<std::string> answers;      // the two halves of a yes-or-no answer
    std::set<std::string> goAhead;      // words that say to go ahead
    std::set<std::string> stop;         // words that say not to
};

void PrintTo(const Language &l, std::ostream *out) { *out << (*l.name ? l.name : "default"); }

// One requester as the run showed it.
struct Requester {
    std::string message;
    std::string confirm;  // the green button's word (right), empty when unknown
    std::string cancel;   // the red button's word (left), empty when there is none
    bool choice = false;  // it offers two choices picked with Up and Down
};

// The button row of a requester's picture, one half: the pixels of the rows about the labels' line.
std::vector<uint32_t> ButtonHalf(const gfx::Image &image, bool right)
{
    std::vector<uint32_t> pixels;
    const uint32_t top = image.height * 400 / 480, bottom = image.height * 450 / 480;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = right ? image.width / 2 : 0; x < (right ? image.width : image.width / 2); ++x)
            pixels.push_back(image.At(x, y) & 0xFFFFFF);
    return pixels;
}

bool Blank(const std::vector<uint32_t> &pixels)
{
    return std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; });
}

class RequesterWordsRun : public ::testing::TestWithParam<Language> {};

TEST_P(RequesterWordsRun, EachRequestersButtonsSayWhatTheyDo)
{
    const Language &language = GetParam();
    ScratchDir dir;
    std::filesystem::create_directories(dir / "config" / "brontavax");
    if (*language.name)
        std::ofstream(dir / "config" / "brontavax" / "HKEY_LOCAL_MACHINE.reg")
            << "[Software\\QEL\\Autorun\\4729PCG]\n\"CurrentLanguage\"=\"" << language.name << "\"\n";
    // Requester i stands from the answer before it to its own answer at tick 14 + 3i; its picture
    // is taken the tick before.
    std::string lines = app_test::kEndBriefing + "10 key ESCAPE down\n11 key ESCAPE up\n";
    std::vector<std::filesystem::path> shots;
    for (int i = 0; i < app_test::kRequesterSeries; ++i) {
        const int answer = 14 + 3 * i;
        shots.push_back(dir / ("requester-" + std::to_string(i) + ".png"));
        lines += std::to_string(answer - 1) + " shot " + shots.back().string() + "\n";
        lines += std::to_string(answer) + " key RETURN down\n" + std::to_string(answer + 1) + " key RETURN up\n";
    }
    lines += std::to_string(14 + 3 * app_test::kRequesterSeries + 10) + " quit\n";
    const auto input = dir / "requesters.txt";
    std::ofstream(input) << lines;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(),
                                             "--level DEMO --frames 100000 --trace-texts --input " + input.string());
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string &out = r.output;
    const size_t from = out.find("DEMO: Escape shows the game's requesters");
    const size_t to = out.find("DEMO: the requesters have gone");
    ASSERT_NE(from, std::string::npos) << out;
    ASSERT_NE(to, std::string::npos) << out;

    // The texts in the order they first showed: a message's first line (the highest line on the
    // screen) opens the next requester; a button's text starts with its mark, the green "¤" or
    // the red "£"; a choice stands in the lower half without a mark.
    std::vector<Requester> requesters;
    std::vector<std::vector<std::pair<bool, std::string>>> labelsFirstShown;
    int firstLineY = -1;
    const std::string says = " the screen shows \"";
    for (size_t at = out.find(says, from); at != std::string::npos && at < to; at = out.find(says, at + 1)) {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        const size_t close = line.rfind("\" at (");
        int x = 0, y = 0;
        if (close == std::string::npos || std::sscanf(line.c_str() + close, "\" at (%d, %d)", &x, &y) != 2)
            continue;
        const std::string text = line.substr(says.size(), close - says.size());
        if (firstLineY < 0)
            firstLineY = y;
        if (y == firstLineY) {
            requesters.push_back({text, "", "", false});
            labelsFirstShown.emplace_back();
            continue;
        }
        ASSERT_FALSE(requesters.empty()) << line;
        if (text.rfind("\xC2\xA4 ", 0) == 0)
            labelsFirstShown.back().push_back({true, text.substr(3)});
        else if (text.rfind("\xC2\xA3 ", 0) == 0)
            labelsFirstShown.back().push_back({false, text.substr(3)});
        else if (y > firstLineY + 200)
            requesters.back().choice = true;
        else
            requesters.back().message += " " + text;
    }
    ASSERT_EQ(int(requesters.size()), app_test::kRequesterSeries) << out;

    // Each requester's buttons from its picture: a half of the button row first seen with a new
    // word is that word; one that looks as an earlier requester's says what that one's said.
    std::vector<std::vector<uint32_t>> rights, lefts;
    for (size_t i = 0; i < requesters.size(); ++i) {
        gfx::Image image;
        ASSERT_TRUE(gfx::ReadPng(shots[i].string(), &image)) << shots[i] << "\n" << out;
        rights.push_back(ButtonHalf(image, true));
        lefts.push_back(ButtonHalf(image, false));
        Requester &q = requesters[i];
        for (const auto &[right, word] : labelsFirstShown[i])
            (right ? q.confirm : q.cancel) = word;
        for (size_t j = 0; j < i; ++j) {
            if (q.confirm.empty() && rights[j] == rights[i])
                q.confirm = requesters[j].confirm;
            if (q.cancel.empty() && lefts[j] == lefts[i])
                q.cancel = requesters[j].cancel;
        }
        EXPECT_FALSE(q.confirm.empty()) << i << ": " << q.message << "\n" << out;
        EXPECT_TRUE(!q.cancel.empty() || Blank(lefts[i])) << i << ": " << q.message << "\n" << out;
    }

    for (size_t i = 0; i < requesters.size(); ++i) {
        const Requester &q = requesters[i];
        const bool asks = q.message.find('?') != std::string::npos;
        const std::string what = std::to_string(i) + ":" + q.message + " [" + q.cancel + " | " + q.confirm + "]";
        if (!asks) {
            EXPECT_EQ(language.answers.count(q.confirm), 0u) << what;
            EXPECT_EQ(language.answers.count(q.cancel), 0u) << what;
            EXPECT_EQ(language.stop.count(q.confirm), 0u) << what;
        }
        if (!q.choice && !q.cancel.empty() && q.cancel != q.confirm) {
            EXPECT_EQ(language.goAhead.count(q.cancel), 0u) << what;
            EXPECT_EQ(language.stop.count(q.confirm), 0u) << what;
        }
        if (asks && !q.choice && q.cancel == q.confirm) {
            EXPECT_EQ(language.stop.count(q.confirm), 1u) << what;
            EXPECT_EQ(language.answers.count(q.confirm), 0u) << what;
        }
        if (q.choice)
            EXPECT_EQ(language.answers.count(q.confirm) + language.stop.count(q.confirm), 0u) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, RequesterWordsRun,
    testing::Values(Language{"", {"Yes", "No"}, {"Yes", "OK", "Save", "Go on"}, {"No", "Cancel", "Not now"}},
                    Language{"Deutsch",
                             {"Ja", "Nein"},
                             {"Ja", "OK", "Speichern", "Weiter"},
                             {"Nein", "Abbrechen", "Nicht jetzt"}}),
    [](const testing::TestParamInfo<Language> &info) {
        return std::string(*info.param.name ? info.param.name : "English");
    });

}  // namespace
