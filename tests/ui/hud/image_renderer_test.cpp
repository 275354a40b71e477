// The image renderer: its images by name, the queue of requests and how each request is drawn.
#include "framework/shell/logic_manager.h"
#include "tests/ui/hud/hud_fixture.h"

using namespace hud_test;

namespace {

// Queues image requests through the renderer's own calls or through scripts, then checks either
// the queue or the rectangles and render states that come out of drawing it. AddImage gives a
// texture the next index, a request names that index, and DrawQueuedImages turns each request into
// a rectangle of four vertices, which the tests read back from Draws(). Drawing leaves the queue
// as it was. It is emptied by Clear, by UnloadImages and, between ConnectEvents and
// DisconnectEvents, by the running and paused ticks.
class ImageRendererTest : public HudTest {};

const ImageColour kWhite = {255, 255, 255, 255};

TEST_F(ImageRendererTest, FindImageIgnoresCaseAndTheFirstIndexWins)
{
    images->AddImage(Texture("a", 8, 8), "Gauge");
    // A repeated name is neither refused nor merged. The second image can only be reached by its
    // index, and the 16 by 4 size read at index 1 shows it is really stored there.
    images->AddImage(Texture("b", 16, 4), "GAUGE");
    images->AddImage(Texture("c", 2, 2), "Icon");
    EXPECT_EQ(images->FindImage("gauge"), 0);
    EXPECT_EQ(images->FindImage("ICON"), 2);  // the repeated name still took index 1
    EXPECT_EQ(images->FindImage("none"), -1);
    EXPECT_EQ(images->GetImageWidth(1), 16);
    EXPECT_EQ(images->GetImageHeight(1), 4);
}

TEST_F(ImageRendererTest, IndicesOutsideTheListReadAsNoImage)
{
    images->AddImage(Texture("a", 8, 8), "A");
    // With one image in the list, 1 is the first index past its end; negative indices must give a
    // size of 0 as well.
    for (int32_t index : {-1, 1, 65535, -7}) {
        EXPECT_EQ(images->GetImageWidth(index), 0) << index;
        EXPECT_EQ(images->GetImageHeight(index), 0) << index;
    }
    // A request with an index outside the list is still queued and drawn, so the rectangle appears
    // in its colour with no raster rather than being dropped.
    images->RenderImage(65535, {0, 0, 4, 4}, kWhite);
    images->DrawQueuedImages(nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(Draws()[0].raster, nullptr);  // an untextured rectangle
}

TEST_F(ImageRendererTest, TexelCentresLandOnPixelCentres)
{
    RwTexture *const texture = Texture("t", 64, 32);
    images->AddImage(texture, "T");
    // The rectangle is as large as the texture, 64 by 32, so the corners are plain sums: 10 + 64 =
    // 74 and 20 + 32 = 52.
    images->RenderImage(0, {10, 20, 64, 32}, {1, 2, 3, 4});
    images->DrawQueuedImages(nullptr);
    ASSERT_EQ(Draws().size(), 1u);
    const std::vector<RwImmediate2DVertex> &v = Draws()[0].vertices;
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(Draws()[0].raster, texture->raster);
    // Vertices come in the order top left, bottom left, top right, bottom right. The texture
    // coordinates stay half a texel inside each edge, so u runs from 0.5/64 to 63.5/64 instead of
    // from 0 to 1.
    const float expected[4][4] = {{10, 20, 0.5f / 64, 0.5f / 32},
                                  {10, 52, 0.5f / 64, 31.5f / 32},
                                  {74, 20, 63.5f / 64, 0.5f / 32},
                                  {74, 52, 63.5f / 64, 31.5f / 32}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
    }
    // Alpha goes into the top byte, followed by red, green and blue: the colour {1, 2, 3, 4}
    // becomes 04 01 02 03.
    EXPECT_EQ(v[0].color, 0x04010203u);
}

TEST_F(ImageRendererTest, DestinationTransformsWorkAboutTheCentre)
{
    images->AddImage(Texture("t", 8, 8), "T");
    CTransform2d half;
    half.SetScale(0.5f, 0.5f);
    half.SetTranslation(5.0f, 0.0f);
    // The centre of the rectangle is (20, 10). Halving about it gives x from 10 to 30 and y from 5
    // to 15, and the translation then moves x to 15 and 35. Scaling about the screen's origin
    // would put the left edge at 5 instead.
    images->RenderTransformedImage(0, {0, 0, 40, 20}, kWhite, half);
    images->DrawQueuedImages(nullptr);
    const std::vector<RwImmediate2DVertex> &v = Draws()[0].vertices;
    EXPECT_FLOAT_EQ(v[0].x, 15.0f);
    EXPECT_FLOAT_EQ(v[0].y, 5.0f);
    EXPECT_FLOAT_EQ(v[3].x, 35.0f);
    EXPECT_FLOAT_EQ(v[3].y, 15.0f);
}

TEST_F(ImageRendererTest, ASourceRotationTurnsTheTextureInAFixedRectangle)
{
    images->AddImage(Texture("t", 8, 8), "T");
    CTransform2d turn;
    turn.SetRotation(3.14159265f);
    // The destination transform is the identity, so the vertices must stay where they are while
    // the half turn changes only their texture coordinates.
    images->RenderTransformedImageEx(0, {0, 0, 8, 8}, kWhite, CTransform2d(), turn);
    images->DrawQueuedImages(nullptr);
    const std::vector<RwImmediate2DVertex> &v = Draws()[0].vertices;
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_NEAR(v[0].u, 8.5f / 8, 1e-5f);  // the top-left corner samples the bottom-right texel
    EXPECT_NEAR(v[0].v, 8.5f / 8, 1e-5f);
}

TEST_F(ImageRendererTest, StatesAreSetAndRestored)
{
    images->RenderImage(-1, {0, 0, 1, 1}, kWhite);
    // The value is put in after queuing and before drawing, because it is the drawing that must
    // save and restore it.
    StateValues()[rwRENDERSTATEZTESTENABLE] = reinterpret_cast<void *>(1);
    images->DrawQueuedImages(nullptr);
    EXPECT_EQ(StateValues()[rwRENDERSTATEZTESTENABLE], reinterpret_cast<void *>(1));
    // The value alone would also match if drawing touched no state at all, so the log must show
    // that some were set.
    ASSERT_FALSE(StateLog().empty());
    // The texture filter is the last state written. Changing the order in which states are put
    // back changes this result.
    EXPECT_EQ(StateLog().back().first, rwRENDERSTATETEXTUREFILTER);
}

TEST_F(ImageRendererTest, TheQueueIsClearedEachTickAndDrawnUntilThen)
{
    images->ConnectEvents(nullptr);
    images->RenderImage(-1, {0, 0, 1, 1}, kWhite);
    images->DrawQueuedImages(nullptr);
    images->DrawQueuedImages(nullptr);
    EXPECT_EQ(Draws().size(), 2u);  // a frame without a tick draws the same requests again
    RunningTickEvent.Raise();
    EXPECT_TRUE(images->GetQueue().empty());
    images->RenderImage(-1, {0, 0, 1, 1}, kWhite);
    PausedTickEvent.Raise();
    EXPECT_TRUE(images->GetQueue().empty());
    images->DisconnectEvents();
    // Once disconnected, the same tick event leaves the request in the queue.
    images->RenderImage(-1, {0, 0, 1, 1}, kWhite);
    RunningTickEvent.Raise();
    EXPECT_EQ(images->GetQueue().size(), 1u);
}

TEST_F(ImageRendererTest, ScriptsQueueImagesWithTables)
{
    Screen(640, 480);
    images->AddImage(Texture("t", 64, 32), "Gauge");
    // The tables may leave things out: a missing colour channel, or a nil colour, counts as 255,
    // and RenderImage without a source rectangle takes the whole image.
    ASSERT_EQ(Run("i = CImageRenderer:FindImage('gauge')\n"
                  "CImageRenderer:RenderImage(i, {x = 10.7, y = 20, w = 64, h = 32}, {r = 9, a = 7})\n"
                  "CImageRenderer:RenderSubImage(i, {x = 1, y = 2, w = 3, h = 4}, {x = 5, y = 6, w = 7, h = 8})\n"
                  "t = CObjectFactory:CreateTransform2d()\n t:SetScale(2, 2)\n"
                  "CImageRenderer:RenderTransformedImage(i, {x = 0, y = 0, w = 1, h = 1}, nil, t)"),
              "");
    ASSERT_EQ(images->GetQueue().size(), 3u);
    const ImageRequest &first = images->GetQueue()[0];
    EXPECT_EQ(first.image, 0);
    // Script coordinates lose their fraction: 10.7 is queued as 10.
    EXPECT_FLOAT_EQ(first.destination.x, 10.0f);
    EXPECT_FLOAT_EQ(first.source.w, 64.0f);
    EXPECT_EQ(first.colour.red, 9);
    EXPECT_EQ(first.colour.green, 255);
    EXPECT_EQ(first.colour.alpha, 7);
    // RenderSubImage takes the source rectangle first: the height is 4 from the first table, not 8
    // from the second.
    EXPECT_FLOAT_EQ(images->GetQueue()[1].source.h, 4.0f);
    EXPECT_FLOAT_EQ(images->GetQueue()[2].destinationTransform.GetScaleX(), 2.0f);
    EXPECT_EQ(images->GetQueue()[2].colour.blue, 255);
    EXPECT_DOUBLE_EQ(Number("CImageRenderer:GetImageWidth(i)"), 64.0);
    EXPECT_DOUBLE_EQ(Number("CImageRenderer:GetImageHeight(i)"), 32.0);
    EXPECT_DOUBLE_EQ(Number("CImageRenderer:GetScreenWidth()"), 640.0);
    EXPECT_DOUBLE_EQ(Number("CImageRenderer:GetScreenHeight()"), 480.0);
    EXPECT_DOUBLE_EQ(Number("CImageRenderer:FindImage('nothing')"), -1.0);
    ASSERT_EQ(Run("CImageRenderer:Clear()"), "");
    EXPECT_TRUE(images->GetQueue().empty());
}

// A script may hand over nil, an object of another class or a transform it already gave back:
// the image is then drawn as it is, where and how large the rectangle says.
TEST_F(ImageRendererTest, ScriptsWithoutALiveTransformDrawTheImageUntransformed)
{
    images->AddImage(Texture("t", 8, 8), "T");
    // The released transform and the accumulator both hold values far from the identity, so any of
    // them leaking into a request would show in the checks below.
    ASSERT_EQ(Run("gone = CObjectFactory:CreateTransform2d()\n gone:SetScale(3, 3)\n gone:SetTranslation(7, 9)\n"
                  "CObjectFactory:ReleaseTransform2d(gone)\n other = CObjectFactory:CreateAccTransform2d()\n"
                  "other:Scale(4, 4)"),
              "");
    for (const char *given : {"nil", "other", "gone", "5", "{}"}) {
        SCOPED_TRACE(given);
        images->Clear();
        // Recorded draws pile up from round to round, so both they and the queue are emptied for
        // the counts of 1 to hold.
        Draws().clear();
        ASSERT_EQ(Run(std::string("CImageRenderer:RenderTransformedImage(0, {x = 10, y = 20, w = 40, h = 30}, nil, ") +
                      given + ")"),
                  "");
        ASSERT_EQ(images->GetQueue().size(), 1u);
        const CTransform2d &transform = images->GetQueue()[0].destinationTransform;
        EXPECT_FLOAT_EQ(transform.GetScaleX(), 1.0f);
        EXPECT_FLOAT_EQ(transform.GetScaleY(), 1.0f);
        EXPECT_FLOAT_EQ(transform.GetTranslationX(), 0.0f);
        EXPECT_FLOAT_EQ(transform.GetTranslationY(), 0.0f);
        images->DrawQueuedImages(nullptr);
        ASSERT_EQ(Draws().size(), 1u);
        const std::vector<RwImmediate2DVertex> &v = Draws()[0].vertices;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_FLOAT_EQ(v[0].x, 10.0f);
        EXPECT_FLOAT_EQ(v[0].y, 20.0f);
        // The far corner is 10 + 40 across and 20 + 30 down, so both come to 50.
        EXPECT_FLOAT_EQ(v[3].x, 50.0f);
        EXPECT_FLOAT_EQ(v[3].y, 50.0f);
    }
}

TEST_F(ImageRendererTest, UnloadingGivesTheReferencesBack)
{
    RwTexture *const texture = Texture("t", 4, 4);
    // The texture may already have other holders, so the count is compared with its starting value
    // and not with a fixed number.
    const RwInt32 before = texture->refCount;
    images->AddImage(texture, "T");
    EXPECT_EQ(texture->refCount, before + 1);
    // A request is left waiting so that unloading is also seen to empty the queue; otherwise it
    // would name an index whose image is gone.
    images->RenderImage(0, {0, 0, 1, 1}, kWhite);
    images->UnloadImages();
    EXPECT_EQ(texture->refCount, before);
    EXPECT_EQ(images->FindImage("T"), -1);
    EXPECT_TRUE(images->GetQueue().empty());
}

}  // namespace
