// The screen text box: its pieces taken from the entity's textures, the tiled field with its
// strips and corners, its subscription to the additive pass, the title band and its script face.
#include "framework/entities/attribute_handler.h"
#include "tests/ui/overlay/overlay_fixture.h"
#include "ui/overlay/screen_text_box.h"

#include <algorithm>
#include <string>
#include <vector>

namespace overlay_test {
namespace {

// A drawn rectangle in screen pixels: (x0, y0) is its top left corner, (x1, y1) its bottom right.
struct Quad {
    float x0, y0, x1, y1;
};

// Each test that draws calls Make, then Show, then Frame, and counts the recorded quads by the
// texture they carry. QuadsOf reads pieces without a null check, so Make has to come first.
class ScreenTextBoxTest : public OverlayTest {
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        // The name goes to the same guid that Make writes as the instance id; through it the
        // scripts below reach the box as ScreenTextBox.
        Name(0x40, "ScreenTextBox");
        CScriptBinder::GetInstance()->BindType(CScreenTextBox::GetScriptTypeName());
    }
    // The box with all eleven pieces: 64 x 64 tiles, strips of the given length (16 thick) and
    // 32 x 32 corners; and one texture that is no piece.
    CScreenTextBox *Make(uint32_t stripLength = 64, int rowsCommand = -1)
    {
        AttributePacketWriter writer("CScreenTextBox");
        writer.InstanceId(Guid(0x40));
        writer.Section("CSystemCommands");
        // The size chosen depends on the order of the piece numbers: past the tile, those up to
        // kPieceSideTop are horizontal strips, those up to kPieceSideRight vertical ones, and the
        // rest stay 32 x 32 corners. A piece inserted elsewhere in that order would get the wrong
        // size here.
        for (int32_t piece = 0; piece < CScreenTextBox::kPieceCount; ++piece) {
            uint32_t w = 32, h = 32;
            if (piece == CScreenTextBox::kPieceBackgroundTile)
                w = h = 64;
            else if (piece <= CScreenTextBox::kPieceSideTop)
                w = stripLength, h = 16;
            else if (piece <= CScreenTextBox::kPieceSideRight)
                w = 16, h = stripLength;
            std::string name = CScreenTextBox::PieceName(piece);
            // The textures are registered under lower-case names, so the box has to match them to
            // its pieces whatever the case.
            std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::tolower(c)); });
            // The texture is loaded under the guid that the attach command names, before Create
            // hands the packet to the box. Piece ids count up from 0x100, well clear of the 0x1FF
            // used for the odd texture.
            pieces[piece] = LoadTexture(name.c_str(), 0x100 + uint32_t(piece), w, h);
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x100 + uint32_t(piece)));
        }
        other = LoadTexture("Glow.png", 0x1FF, 8, 8);
        writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x1FF));
        // The default of -1 writes no section at all, which leaves the box at its own default
        // size.
        if (rowsCommand >= 0) {
            writer.Section("CScreenTextBox");
            writer.CommandUInt32(uint32_t(rowsCommand), 5);
        }
        box = dynamic_cast<CScreenTextBox *>(Create(writer));
        return box;
    }
    // The quads drawn this frame with the piece's texture.
    std::vector<Quad> QuadsOf(int32_t piece) const
    {
        std::vector<Quad> quads;
        for (const Draw &draw : Draws()) {
            // Pieces are told apart by raster alone; draws that are not plain four-vertex quads
            // are passed over.
            if (draw.raster != pieces[piece]->raster || draw.vertices.size() != 4)
                continue;
            // Vertices 0 and 3 are opposite corners, so these two are enough for the whole
            // rectangle.
            quads.push_back({draw.vertices[0].x, draw.vertices[0].y, draw.vertices[3].x, draw.vertices[3].y});
        }
        return quads;
    }
    // Owned by the level helper, which deletes it in TearDown unless a test has made it forget the
    // box.
    CScreenTextBox *box = nullptr;
    RwTexture *pieces[CScreenTextBox::kPieceCount] = {};
    RwTexture *other = nullptr;
};

TEST_F(ScreenTextBoxTest, FourByTwoTilesOnEightHundredBySixHundredCoverTheMiddle)
{
    Resize(800, 600);
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(box->GetColumns(), 4u);
    EXPECT_EQ(box->GetRows(), 2u);
    box->SetIcon(CScreenTextBox::ICON_BRIEFING);
    box->Show();
    Frame();
    const std::vector<Quad> tiles = QuadsOf(CScreenTextBox::kPieceBackgroundTile);
    ASSERT_EQ(tiles.size(), 8u);
    // The limits start far outside any screen, so the first tile replaces all four.
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    for (const Quad &q : tiles) {
        left = std::min(left, q.x0);
        right = std::max(right, q.x1);
        top = std::min(top, q.y0);
        bottom = std::max(bottom, q.y1);
    }
    EXPECT_EQ(left, 280.0f);  // 400 - 128 + 8
    // Four tiles of 64 make 256 pixels, 280 + 256 = 536. Downwards, two tiles make 128, centred on
    // 300 with no shift: 236 to 364.
    EXPECT_EQ(right, 536.0f);
    EXPECT_EQ(top, 236.0f);
    EXPECT_EQ(bottom, 364.0f);
    // Strips round the field, the corners outside it; the briefing's icon at the top left.
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceSideTop).size(), 4u);
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceSideBottom).size(), 4u);
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceSideLeft).size(), 2u);
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceSideRight).size(), 2u);
    const std::vector<Quad> corner = QuadsOf(CScreenTextBox::kPieceTopLeftBriefing);
    ASSERT_EQ(corner.size(), 1u);
    EXPECT_EQ(corner[0].x0, 248.0f);  // left of the field by the corner's width
    EXPECT_EQ(corner[0].y0, 220.0f);  // above it by the top strip's height
    EXPECT_TRUE(QuadsOf(CScreenTextBox::kPieceTopLeftStats).empty());
    // This corner begins exactly where the field ends, at 536 and 364.
    const std::vector<Quad> bottomRight = QuadsOf(CScreenTextBox::kPieceBottomRight);
    ASSERT_EQ(bottomRight.size(), 1u);
    EXPECT_EQ(bottomRight[0].x0, 536.0f);
    EXPECT_EQ(bottomRight[0].y0, 364.0f);
}

TEST_F(ScreenTextBoxTest, AnEmptyFieldStillDrawsItsCorners)
{
    ASSERT_NE(Make(), nullptr);
    box->SetIcon(CScreenTextBox::ICON_STATISTICS);
    box->Show();
    // The size changes while the box is shown and counts from the next frame. With no columns the
    // horizontal strips vanish too, but two rows are still 128 pixels high and take two side
    // strips of 64.
    box->SetSize(0, 2);
    Frame();
    EXPECT_TRUE(QuadsOf(CScreenTextBox::kPieceBackgroundTile).empty());
    EXPECT_TRUE(QuadsOf(CScreenTextBox::kPieceSideTop).empty());
    EXPECT_TRUE(QuadsOf(CScreenTextBox::kPieceSideBottom).empty());
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceSideLeft).size(), 2u);
    box->SetSize(3, 0);
    Frame();
    EXPECT_TRUE(QuadsOf(CScreenTextBox::kPieceBackgroundTile).empty());
    EXPECT_TRUE(QuadsOf(CScreenTextBox::kPieceSideLeft).empty());
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceSideTop).size(), 3u);
    // Neither zero size may take the corners along: the four are drawn once each even with no
    // field between them.
    for (int32_t corner : {CScreenTextBox::kPieceTopLeftStats, CScreenTextBox::kPieceTopRight,
                           CScreenTextBox::kPieceBottomRight, CScreenTextBox::kPieceBottomLeft})
        EXPECT_EQ(QuadsOf(corner).size(), 1u) << corner;
}

TEST_F(ScreenTextBoxTest, LongStripsOverhangTheField)
{
    Resize(800, 600);
    ASSERT_NE(Make(100), nullptr);
    box->Show();
    Frame();
    // The field runs from 280 to 536: strips start at 280, 380 and 480, the last drawn whole.
    const std::vector<Quad> top = QuadsOf(CScreenTextBox::kPieceSideTop);
    // 256 pixels need three strips of 100, rounded up; the last ends at 580, 44 past the field's
    // edge at 536.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[2].x0, 480.0f);
    EXPECT_EQ(top[2].x1, 580.0f);
    // 236..364: side strips at 236 and 336.
    const std::vector<Quad> left = QuadsOf(CScreenTextBox::kPieceSideLeft);
    // 128 pixels need two strips; the second ends at 436, 72 below the field.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].y0, 336.0f);
    EXPECT_EQ(left[1].y1, 436.0f);
}

TEST_F(ScreenTextBoxTest, AnIconOutsideTheThreeLeavesTheTopLeftCornerEmpty)
{
    ASSERT_NE(Make(), nullptr);
    box->Show();
    // One value just above the valid icons and one below them.
    for (int32_t icon : {3, -1}) {
        box->SetIcon(icon);
        Frame();
        for (int32_t piece = CScreenTextBox::kPieceTopLeftStats; piece <= CScreenTextBox::kPieceTopLeftHiscore;
             ++piece)
            EXPECT_TRUE(QuadsOf(piece).empty()) << icon;
        // Shows that the box was drawn at all, so that the empty top left corner comes from the
        // icon.
        EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceTopRight).size(), 1u);
    }
}

TEST_F(ScreenTextBoxTest, ShowTwiceSubscribesOnceAndHideWithoutShowDoesNothing)
{
    ASSERT_NE(Make(), nullptr);
    box->Hide();
    EXPECT_FALSE(box->IsShown());
    box->Show();
    box->Show();
    Frame();
    // A second subscription would draw the field twice, giving 16 tiles instead of 8.
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceBackgroundTile).size(), 8u);
    box->Hide();
    Frame();
    EXPECT_TRUE(Draws().empty());
}

TEST_F(ScreenTextBoxTest, TheSecondRowsCommandSetsTheRowsToo)
{
    // The packet sets 5 rows through this command; the columns keep their default of 4.
    ASSERT_NE(Make(64, CScreenTextBox::kCmdRows2), nullptr);
    EXPECT_EQ(box->GetRows(), 5u);
    EXPECT_EQ(box->GetColumns(), 4u);
}

TEST_F(ScreenTextBoxTest, HoldsOneReferenceOfEachTextureThoughThePacketComesTwice)
{
    // The class factory gave the packet to the box once more after making it.
    ASSERT_NE(Make(), nullptr);
    // The pieces are found although the textures were registered in lower case.
    EXPECT_EQ(box->GetPieceTexture(CScreenTextBox::kPieceBackgroundTile), pieces[CScreenTextBox::kPieceBackgroundTile]);
    EXPECT_EQ(box->GetPieceWidth(CScreenTextBox::kPieceBackgroundTile), 64.0f);
    for (RwTexture *texture : pieces)
        EXPECT_EQ(texture->refCount, 2);  // the registry's and the box's
    // Textures that are no piece are kept as well and looked up without regard to case; an unknown
    // name gives null.
    EXPECT_EQ(box->FindOtherTexture("GLOW.PNG"), other);
    EXPECT_EQ(other->refCount, 2);
    EXPECT_EQ(box->FindOtherTexture("NONE"), nullptr);
    // The test deletes the box itself, so the level must forget it first, or TearDown would delete
    // it a second time.
    level.Forget();
    box->DeleteEntity();
    box = nullptr;
    // Only the registry's reference is left once the box has released its own.
    for (RwTexture *texture : pieces)
        EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(other->refCount, 1);
}

TEST_F(ScreenTextBoxTest, AHugeSizeFromAScriptDrawsABoundedField)
{
    ASSERT_NE(Make(), nullptr);
    box->Show();
    // The number still fits 32 unsigned bits, but multiplied by the 64-pixel tile it no longer
    // would. The count drawn stops at kMaxTiles each way.
    EXPECT_EQ(Run("ScreenTextBox:SetSize(4000000000, 4000000000)"), "");
    Frame();
    EXPECT_EQ(QuadsOf(CScreenTextBox::kPieceBackgroundTile).size(),
              size_t(CScreenTextBox::kMaxTiles) * CScreenTextBox::kMaxTiles);
}

TEST_F(ScreenTextBoxTest, TheTitleBandFollowsTheFontSize)
{
    // The test ground's language uses the 24-pixel font on a 1024-pixel-wide screen.
    Resize(1024, 768);
    // Both functions are static and work from the screen and the font, so no box is made here.
    EXPECT_EQ(CScreenTextBox::GetTextAreaWidth(), 595);
    EXPECT_EQ(CScreenTextBox::GetTextAreaX(), 242);
}

TEST_F(ScreenTextBoxTest, ScriptsSizeTheBoxAndChooseItsIcon)
{
    ASSERT_NE(Make(), nullptr);
    // The fraction is cut off, not rounded: 3.7 gives 3 columns.
    EXPECT_EQ(Run("ScreenTextBox:SetSize(3.7, 1) ScreenTextBox:SetIcon(ScreenTextBox.ICON_HIGHSCORE)"
                  " ScreenTextBox:Show()"),
              "");
    EXPECT_EQ(box->GetColumns(), 3u);
    EXPECT_EQ(box->GetRows(), 1u);
    EXPECT_EQ(box->GetIcon(), CScreenTextBox::ICON_HIGHSCORE);
    EXPECT_TRUE(box->IsShown());
    // Scripts see the icon constants as plain numbers on the box's own global.
    EXPECT_EQ(Eval("ScreenTextBox.ICON_BRIEFING"), "1");
    EXPECT_EQ(Run("ScreenTextBox:Hide()"), "");
    EXPECT_FALSE(box->IsShown());
}

}  // namespace
}  // namespace overlay_test
