// The HUD panel: its textures by name, the picture it chooses, the column of tiles it draws and
// the noise overlay.
#include "framework/entities/attribute_handler.h"
#include "tests/ui/hud/gui_fixture.h"
#include "ui/hud/hud_panel.h"

using namespace hud_test;

namespace {

class HudPanelTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        hud = CHUD::Create();
    }
    void TearDown() override
    {
        level.DeleteMade();  // a level's entity lets the panel go before the panel goes
        CHUD::DestroyInstance();
        GuiTest::TearDown();
    }
    // Tile 512 x 32, bottom tile 512 x 64, default picture 64 x 100, a picture "Hero" 64 x 80 and
    // three noise textures of 64 x 64.
    void Supply()
    {
        hud->TakeTexture(Texture("t", 512, 32), "Tile");
        hud->TakeTexture(Texture("b", 512, 64), "tileBottom");
        hud->TakeTexture(Texture("d", 64, 100), "DefaultChar");
        hud->TakeTexture(Texture("h", 64, 80), "Hero");
        for (const char *name : {"Noise1", "bignoise", "NOISE3"})
            hud->TakeTexture(Texture(name, 64, 64), name);
    }
    CHUD *hud = nullptr;
};

TEST_F(HudPanelTest, TheNoiseCyclesOnceARenderedFrame)
{
    Screen(512, 512);
    Supply();
    hud->SetNoiseLevel(0.5f);
    std::vector<void *> noise;
    for (int frame = 0; frame < 4; ++frame) {
        Draws().clear();
        hud->Render(camera);
        ASSERT_FALSE(Draws().empty());
        noise.push_back(Draws().back().raster);
        EXPECT_EQ(Draws().back().vertices[0].color >> 24, 127u);
    }
    EXPECT_EQ(noise[0], textures[4]->raster);
    EXPECT_EQ(noise[1], textures[5]->raster);
    EXPECT_EQ(noise[2], textures[6]->raster);
    EXPECT_EQ(noise[3], textures[4]->raster);
    hud->SetNoiseLevel(0.0f);
    const uint32_t frame = hud->GetNoiseFrame();
    Draws().clear();
    hud->Render(camera);
    EXPECT_EQ(hud->GetNoiseFrame(), frame);
    EXPECT_EQ(Draws().size(), 2u);  // bottom tile and picture: no noise, and the height draws no tile
}

TEST_F(HudPanelTest, NoiseLevelsAreClamped)
{
    const std::pair<float, float> cases[] = {{1.5f, 1.0f}, {-2.0f, 0.0f}, {0.25f, 0.25f}};
    for (const auto &[given, stored] : cases) {
        hud->SetNoiseLevel(given);
        EXPECT_FLOAT_EQ(hud->GetNoiseLevel(), stored) << given;
    }
}

TEST_F(HudPanelTest, APictureNameIsMatchedAsItStands)
{
    Supply();
    const std::pair<const char *, float> cases[] = {{"", 100.0f}, {"Nobody", 100.0f}, {"hero", 100.0f}, {"HERO", 80.0f}};
    for (const auto &[name, height] : cases) {
        hud->SetDisplayImage(name);
        EXPECT_FLOAT_EQ(hud->GetDisplayImageHeight(), height) << name;
        EXPECT_FLOAT_EQ(hud->GetBottomHeight(), 64.0f - 18.0f + height) << name;
    }
}

TEST_F(HudPanelTest, TilesFillDownToTheBottomTile)
{
    Screen(512, 512);
    Supply();
    hud->SetHeight(250);  // picture 100 + 18 = 118, then 32 a tile: 5 tiles reach 278
    hud->Render(camera);
    ASSERT_EQ(Draws().size(), 7u);  // 5 tiles, bottom tile, picture
    EXPECT_FLOAT_EQ(Draws()[0].vertices[0].y, 250.0f - 278.0f);
    EXPECT_FLOAT_EQ(Draws()[5].vertices[0].y, 250.0f - 278.0f + 160.0f);
    EXPECT_FLOAT_EQ(Draws()[6].vertices[0].x, 18.0f);
    EXPECT_FLOAT_EQ(Draws()[6].vertices[0].y, 132.0f + 18.0f);
    EXPECT_FLOAT_EQ(Draws()[6].vertices[3].y, 150.0f + 100.0f);
}

// A height far below the screen once left the column of tiles counting for ever (from 600,000,000
// the sum stopped growing) or drawing millions of quads above the screen's top edge.
TEST_F(HudPanelTest, AHugeHeightIsBoundedAndDrawsOnlyTheTilesOnTheScreen)
{
    Screen(512, 512);
    Supply();
    hud->SetHeight(1000000);
    hud->Render(camera);
    // The 32-pixel tiles reaching into a 512-pixel screen, at most one cut at either edge, then
    // the bottom tile and the picture.
    ASSERT_LE(Draws().size(), 512u / 32u + 1u + 2u);
    for (size_t i = 0; i + 2 < Draws().size(); ++i) {
        EXPECT_GT(Draws()[i].vertices[3].y, 0.0f) << i;
        EXPECT_LT(Draws()[i].vertices[0].y, 512.0f) << i;
    }
    const std::pair<double, double> cases[] = {
        {600000000.0, 8192.0}, {8192.0, 8192.0}, {300.0, 300.0}, {-1e9, 4294967296.0 - 8192.0}};
    for (const auto &[given, read] : cases) {
        ASSERT_EQ(Run("CHUD:SetHeight(" + std::to_string(given) + ")"), "");
        ASSERT_EQ(Number("CHUD:GetHeight()"), read) << given;
    }
    Draws().clear();
    hud->SetHeight(600000000);
    hud->Render(camera);
    EXPECT_LE(Draws().size(), 512u / 32u + 1u + 2u);
}

// A level's "CHUD" entity, made by the class factory through CHUD::Create: the one panel, which
// takes the textures the entity names by their resource names; a second entity while the first
// holds the panel gets none.
TEST_F(HudPanelTest, ALevelsEntityIsHandedThePanelWithItsTextures)
{
    LoadTexture("Tile", 1, 512, 32);
    LoadTexture("TileBottom", 2, 512, 64);
    LoadTexture("DefaultChar", 3, 64, 100);
    LoadTexture("Jorv", 4, 64, 80);
    AttributePacketWriter writer("CHUD");
    writer.InstanceId(Guid(0x116));
    writer.Section("CSystemCommands");
    for (uint32_t id : {1u, 2u, 3u, 4u})
        writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(id));
    EXPECT_EQ(Create(writer), hud);
    EXPECT_TRUE(hud->IsInUse());
    EXPECT_FLOAT_EQ(hud->GetBottomHeight(), 64.0f - 18.0f + 100.0f);
    hud->SetDisplayImage("JORV");
    EXPECT_FLOAT_EQ(hud->GetDisplayImageHeight(), 80.0f);
    AttributePacketWriter second("CHUD");
    second.InstanceId(Guid(0x117));
    EXPECT_EQ(CHUD::Create(level.Open(second)), nullptr);
    // The level's deletion of the entity gives the textures back; the panel stays.
    level.DeleteMade();
    EXPECT_FALSE(hud->IsInUse());
    EXPECT_EQ(hud->GetDisplayImage(), nullptr);
}

TEST_F(HudPanelTest, NothingIsDrawnWithoutTheTextures)
{
    Screen(512, 512);
    hud->SetHeight(250);
    hud->Render(camera);
    EXPECT_TRUE(Draws().empty());
    Supply();
    hud->Deactivate();
    hud->Render(camera);
    EXPECT_TRUE(Draws().empty());
}

// The height reads back as an unsigned 32-bit number: a negative one as 2^32 plus the height.
TEST_F(HudPanelTest, ANegativeHeightReadsTwoToThe32PlusTheHeight)
{
    hud->SetHeight(-5);
    EXPECT_EQ(Number("CHUD:GetHeight()"), double(float(4294967291.0)));
    ASSERT_EQ(Run("CHUD:SetHeight(300)"), "");
    EXPECT_EQ(Number("CHUD:GetHeight()"), 300.0);
}

TEST_F(HudPanelTest, DeactivateGivesTheReferencesBack)
{
    Supply();
    std::vector<RwInt32> counts;
    for (RwTexture *texture : textures)
        counts.push_back(texture->refCount);
    hud->Deactivate();
    for (size_t i = 0; i < textures.size(); ++i)
        EXPECT_EQ(textures[i]->refCount, counts[i] - 1) << i;
}

}  // namespace
