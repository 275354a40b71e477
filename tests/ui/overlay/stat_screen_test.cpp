// The statistics screen: the nine-row reveal with its timing and counting, the values it shows
// from the level goal, the layout at font size 24 and the row offset of a wide title.
#include "game/flow/gameplay_flow.h"
#include "tests/support/level_sounds.h"
#include "tests/ui/overlay/overlay_fixture.h"
#include "ui/overlay/stat_screen.h"

#include <string>
#include <vector>

namespace overlay_test {
namespace {

// Labels of distinct texts (the widest, "abbbbbb" and "accc", 48 pixels at font size 24), the
// speed unit, the result lines and two titles: one that fits the 595-pixel band at scale 2 and
// one (25 x 24 pixels) that does not.
const char16_t *const kStatTexts =
    u"0001 000 aa\n"
    u"0002 000 aaaaaaaaaaaaaaaaaaaaaaaaa\n"
    u"0003 000 bbb\n"
    u"1300 000 ab\n"
    u"1301 000 ba\n"
    u"1302 000 ac\n"
    u"1303 000 ab\n"
    u"1304 000 acc\n"
    u"1305 000 abb\n"
    u"1306 000 abbb\n"
    u"1307 000 abbbb\n"
    u"1308 000 accc\n"
    u"1310 000 b\n"
    u"1312 000 abbbbbb\n"
    u"1313 000 abbbbb\n";

constexpr int32_t kUnitGap = 10;
// On 1024 x 768 at font size 24: labels from (1024 - (48 + 150 + 10)) / 2, values ending 48 + 150
// further right, the first row at 384 - 110, rows 30 apart.
constexpr int32_t kRowX = 408;
constexpr int32_t kValueX = 606;
constexpr int32_t kFirstRowY = 274;
constexpr int32_t kRowSpacing = 30;

class StatScreenTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        // The 1024 x 768 screen the font size 24 goes with.
        SetMainCamera(nullptr);
        RwRasterDestroy(RwCameraGetRaster(camera));
        RwCameraDestroy(camera);
        camera = nullptr;
        Screen(1024, 768);
        GameTexts(kStatTexts);
        goal = CGameplayFlow::Create();
        Name(1, "Stats");
    }
    void TearDown() override
    {
        CGameplayFlow::DestroyInstance();
        OverlayTest::TearDown();
    }
    CStatScreen *Make()
    {
        AttributePacketWriter writer("CStatScreen");
        writer.InstanceId(Guid(1));
        writer.Section("CStatScreen").CommandUInt32(CStatScreen::kCmdUnitGap, uint32_t(kUnitGap));
        screen = dynamic_cast<CStatScreen *>(Create(writer));
        return screen;
    }
    // Shown and running, as a script starts it.
    void Start(int32_t title = 1)
    {
        screen->SetLevelName(title);
        screen->Show();
        screen->SetRunning(true);
    }
    // Ticks until the reveal reaches the item; false when it does not within 20 seconds.
    bool TickUntilItem(int32_t item)
    {
        for (int i = 0; i < 1000 && screen->GetCurrentItem() < item; ++i)
            Tick();
        return screen->GetCurrentItem() == item;
    }
    // The value text queued for the row (right-aligned at the value column); "-" when none.
    std::string ValueOf(int32_t row, int32_t offset = 0) const
    {
        for (const TextRequest &request : Queue()) {
            if (request.y != kFirstRowY + row * kRowSpacing + offset || request.x + request.width != kValueX)
                continue;
            std::string text;
            for (uint16_t code : request.text.Codes())
                text.push_back(char(code));
            return text;
        }
        return "-";
    }
    std::vector<std::string> Values() const
    {
        std::vector<std::string> values;
        for (int32_t row = 0; row < CStatScreen::kRowCount; ++row)
            values.push_back(ValueOf(row));
        return values;
    }

    CGameplayFlow *goal = nullptr;
    CStatScreen *screen = nullptr;
};

// The tick sound is the audio object the level had when the screen was made, played only while the
// level still has it: one the level makes later is no sound of the screen, and one its stream
// deleted is not touched. (The reveal of the first row plays it once.)
TEST_F(StatScreenTest, TheTickSoundIsTheAudioObjectTheLevelHadWhenTheScreenWasMade)
{
    test_support::LevelSounds sounds;
    sounds.Start();
    ASSERT_FALSE(HasFatalFailure());
    test_support::LevelSounds::AddWave(CStatScreen::kTickSound);
    uint32_t n = 0;
    for (const test_support::LevelSounds::HeldCase &c : test_support::LevelSounds::kHeldCases) {
        SCOPED_TRACE(c.what);
        const auto make = [this] { Make(); };
        const auto play = [this] {
            Start();
            ASSERT_TRUE(TickUntilItem(0));
        };
        EXPECT_EQ(sounds.HeldPlays(c, level, CStatScreen::kTickSound, Guid(0x500 + n++), make, play), c.plays);
        level.Forget(screen);
        screen->DeleteEntity();
        screen = nullptr;
    }
    sounds.Stop();
}

TEST_F(StatScreenTest, ACountedRowTakes350MillisecondsForEachStartedThousandAtMost3500)
{
    const struct {
        int64_t value;
        uint32_t ms;
    } cases[] = {{1500, 700}, {12000, 3500}, {999, 350}, {0, 350}, {1000, 700}, {9999, 3500}, {-2500, 350}};
    for (const auto &c : cases)
        EXPECT_EQ(CStatScreen::CountDuration(c.value), c.ms) << c.value;
}

TEST_F(StatScreenTest, TheRowsStartAtY274ThirtyPixelsApartAtFontSize24)
{
    ASSERT_NE(Make(), nullptr);
    Start();
    screen->ShowAllItems();
    Tick();
    const char *const labels[] = {"ab", "abb", "abbb", "abbbb", "abbbbb", "abbbbbb", "ac", "acc", "accc"};
    for (int32_t row = 0; row < CStatScreen::kRowCount; ++row) {
        const TextRequest *const label = Find(labels[row]);
        ASSERT_NE(label, nullptr) << row;
        EXPECT_EQ(label->x, kRowX) << row;
        EXPECT_EQ(label->y, kFirstRowY + row * kRowSpacing) << row;
    }
    // The speed rows' unit stands the unit gap right of the values.
    const TextRequest *const unit = Find("b");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->x, kValueX + kUnitGap);
    EXPECT_EQ(unit->y, kFirstRowY + kRowSpacing);
    EXPECT_EQ(screen->GetFirstRowY(), 274);
    EXPECT_EQ(screen->GetTitleY(), 384 - 250);
    EXPECT_EQ(screen->GetControlX(), 512 + 332);
    EXPECT_EQ(screen->GetControlY(), 384 + 210);
}

TEST_F(StatScreenTest, ATitleWiderThanTheBandMovesTheRowsDownByHalfARow)
{
    ASSERT_NE(Make(), nullptr);
    Start(2);
    screen->ShowAllItems();
    Tick();
    // The row height is the font height times the title scale, 48: the rows move 24 down.
    const TextRequest *const first = Find("ab");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->y, kFirstRowY + 24);
    EXPECT_EQ(ValueOf(0, 24), "00:00:00");
}

// The title and the hint are the texts of the ids the script named, id 0 (the language's first
// text, here "zq") as much as any other, and that id's text also before the script names one.
TEST_F(StatScreenTest, TheTitleAndTheHintAreTheTextsOfTheirIdsWhateverTheIds)
{
    GameTexts(std::u16string(kStatTexts) + u"0000 000 zq\n");
    const struct {
        int32_t title, hint;
        bool named;
        const char *titleText, *hintText;
    } cases[] = {{3, 1310, true, "bbb", "b"}, {0, 0, true, "zq", "zq"}, {3, 0, false, "zq", "zq"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.titleText);
        ASSERT_NE(Make(), nullptr);
        if (c.named) {
            Start(c.title);
            screen->SetControlText(c.hint);
        } else {
            screen->Show();
            screen->SetRunning(true);
        }
        screen->ShowAllItems();
        Tick();
        int titles = 0, hints = 0;
        for (const TextRequest &request : Queue()) {
            std::string text;
            for (uint16_t code : request.text.Codes())
                text.push_back(char(code));
            titles += request.y == screen->GetTitleY() && text == c.titleText ? 1 : 0;
            hints += request.y == screen->GetControlY() && text == c.hintText &&
                             request.x + request.width == screen->GetControlX()
                         ? 1
                         : 0;
        }
        EXPECT_EQ(titles, 1);
        EXPECT_EQ(hints, 1);
        screen->DeleteEntity();
        level.Forget();
    }
}

// The row icons are the images loaded when the screen's attributes came: one the level loads
// later is not found, also once the screen is shown.
TEST_F(StatScreenTest, ItsIconsAreTheImagesLoadedWhenItsAttributesCame)
{
    const auto loadIcons = [this] {
        for (const char *name : {"clock.png", "robots.png", "points.png", "deathicon.png"}) {
            RwTexture *const texture = RwTextureCreate(RwRasterCreate(32, 32, 0, rwRASTERTYPETEXTURE));
            images->AddImage(texture, name);
            RwTextureDestroy(texture);
        }
    };
    struct Case {
        const char *what;
        bool loadedBefore;
        size_t icons;  // the clock, death and robots icons and the points icon of three rows
    };
    const Case cases[] = {{"loaded before the screen", true, 6}, {"loaded after the screen", false, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.loadedBefore)
            loadIcons();
        ASSERT_NE(Make(), nullptr);
        if (!c.loadedBefore)
            loadIcons();
        Start();
        screen->ShowAllItems();
        Tick();
        size_t icons = 0;
        for (const ImageRequest &request : images->GetQueue())
            icons += request.image >= 0 ? 1 : 0;
        EXPECT_EQ(icons, c.icons);
        level.Forget(screen);
        screen->DeleteEntity();
        screen = nullptr;
        images->UnloadImages();
    }
}

TEST_F(StatScreenTest, ShowAllItemsShowsEveryRowAndTheTotalAtOnce)
{
    goal->AddPointCount(1500);
    goal->AddShotFired();
    goal->AddShotFired();
    goal->AddHit();
    goal->AddDeath();
    goal->AddRobotCount(3);
    ASSERT_NE(Make(), nullptr);
    Start();
    Tick();
    EXPECT_EQ(screen->GetCurrentItem(), CStatScreen::kBeforeFirstRow);
    EXPECT_EQ(Eval("Stats:ShowingAllItems()"), "false");
    ASSERT_EQ(Run("Stats:ShowAllItems()"), "");
    EXPECT_EQ(Eval("Stats:ShowingAllItems()"), "true");
    Tick();
    EXPECT_EQ(Values(), (std::vector<std::string>{"00:00:00", "0", "0", "1", "3", "50", "1500", "0", "1500"}));
    // A lost level shows the failure line.
    EXPECT_NE(Find("ba"), nullptr);
    EXPECT_EQ(Find("ab")->y, kFirstRowY);
}

TEST_F(StatScreenTest, TheRevealStartsASecondAfterShowAndCountsThePointsUpWithTicks)
{
    goal->AddPointCount(1500);
    ASSERT_NE(Make(), nullptr);
    Start();
    Tick();
    EXPECT_EQ(Values(), std::vector<std::string>(9, "-"));
    // The first row comes with the first tick more than a second after Show.
    Tick(50);
    EXPECT_EQ(screen->GetCurrentItem(), CStatScreen::kBeforeFirstRow);
    ASSERT_TRUE(TickUntilItem(0));
    EXPECT_EQ(ValueOf(0), "00:00:00");
    EXPECT_EQ(ValueOf(1), "-");
    EXPECT_EQ(screen->GetTickCount(), 1u);
    // Rows 1 to 5 follow 350 ms apart, each with a tick.
    const uint32_t rowZero = screen->GetItemStart();
    ASSERT_TRUE(TickUntilItem(5));
    EXPECT_EQ(screen->GetItemStart() - rowZero, 5u * 360u);
    EXPECT_EQ(screen->GetTickCount(), 6u);
    ASSERT_TRUE(TickUntilItem(6));
    EXPECT_EQ(screen->GetItemDuration(), 700u);
    EXPECT_EQ(ValueOf(6), "0");
    EXPECT_EQ(ValueOf(8), "0");
    const uint32_t ticksBefore = screen->GetTickCount();
    // Counting: half way after 350 ms, the total counting along; a tick every fifth logic tick.
    Tick(18);
    EXPECT_EQ(ValueOf(6), ValueOf(8));
    EXPECT_GE(std::stoi(ValueOf(6)), 750);
    EXPECT_LT(std::stoi(ValueOf(6)), 1500);
    Tick(17);
    EXPECT_EQ(ValueOf(6), "1500");
    EXPECT_EQ(screen->GetCurrentItem(), 6);
    EXPECT_EQ(screen->GetTickCount() - ticksBefore, 7u);
    ASSERT_TRUE(TickUntilItem(7));
    EXPECT_EQ(screen->GetItemDuration(), 350u);  // no speed bonus
    ASSERT_TRUE(TickUntilItem(8));
    EXPECT_EQ(ValueOf(8), "1500");
    ASSERT_TRUE(TickUntilItem(9));
    EXPECT_EQ(Eval("Stats:ShowingAllItems()"), "true");
}

TEST_F(StatScreenTest, TheReadingsShowAsTimeAndPercent)
{
    // 83.5 seconds of a level of ten minutes, with 456 hits out of 1000 shots.
    AttributePacketWriter limit("CGameplayFlow");
    limit.InstanceId(Guid(9));
    limit.Section("CGameplayFlow").CommandUInt32(CGameplayFlow::kCmdTimeLimit, 600);
    goal->HandleAttributes(Packet(limit));
    goal->Prepare();
    goal->Start();
    Tick(4175);
    goal->Stop();
    for (int i = 0; i < 1000; ++i) {
        goal->AddShotFired();
        if (i < 456)
            goal->AddHit();
    }
    ASSERT_NE(Make(), nullptr);
    Start();
    screen->ShowAllItems();
    Tick();
    EXPECT_EQ(ValueOf(0), "01:23:50");
    EXPECT_EQ(ValueOf(5), "45");
    const TextRequest *const percent = Find("%");
    ASSERT_NE(percent, nullptr);
    EXPECT_EQ(percent->x, kValueX + kUnitGap);
    EXPECT_EQ(percent->y, kFirstRowY + 5 * kRowSpacing);
}

TEST_F(StatScreenTest, ARevealThatIsNotRunningStandsStill)
{
    ASSERT_NE(Make(), nullptr);
    screen->SetLevelName(1);
    screen->Show();
    Tick(120);
    EXPECT_EQ(screen->GetCurrentItem(), CStatScreen::kBeforeFirstRow);
    // Drawn all the same: the labels are there.
    EXPECT_NE(Find("accc"), nullptr);
}

}  // namespace
}  // namespace overlay_test
