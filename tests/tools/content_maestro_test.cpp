// content-build's maestros: a text of coloured rectangles and keyframes becomes the maestro chunk
// (0x1B1) that the engine reads back, its scene, its labelled frames and the stop of its last
// frame; a level's 'maestro' line embeds it as a resource of type "rwID_2DMAESTRO"; mistakes are
// refused with their file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_shape.h"
#include "engine/world/world_attach.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// Compiles a maestro text with content-build and loads the result with the 2D toolkit, so the
// engine's own reader judges the tool's output. This banner is the good input of two tests: one
// reads its chunk back piece by piece, the other looks for the same bytes inside a built level.
// The fixture brings up engine, toolkit and animation in that order, and its scratch folder keeps
// sources between builds within a test. The last test feeds in faulty texts and looks for the
// message in the tool's output.
const char *const kBanner = R"(# a banner
bbox 0 0 640 480
shape Band 202830c0 0 420 640 40
shape Edge f2e64a 0 416 640 4
keyframe 0 Start
  move Band -640 0
keyframe 0.5 In
  move Band 0 0
keyframe 3.5
  hide Band
  hide Edge
  stop
)";

class ContentMaestro : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
    // The toolkit opens on a running engine, and its animation part after the toolkit. A failed
    // assertion here skips the test body, though TearDown still runs.
    void SetUp() override
    {
        EngineTest::SetUp();
        Rt2dOpen(nullptr);
        ASSERT_TRUE(Rt2dIsOpen());
        ASSERT_TRUE(Rt2dAnimOpen());
    }
    // Closes in the reverse order of SetUp, the engine last.
    void TearDown() override
    {
        Rt2dAnimClose();
        Rt2dClose();
        EngineTest::TearDown();
    }
    // Writes one source and builds the whole folder, so files written earlier in the same test are
    // built again with it. Error output is merged into the captured text, where the tests look for
    // messages.
    testing_support::CommandResult Build(const std::string &name, const std::string &text)
    {
        std::filesystem::create_directories(dir / "src");
        std::ofstream(dir / "src" / name) << text;
        return RunCommand(BinaryPath("content-build").string() + " --source " + (dir / "src").string() + " --out " +
                          (dir / "out").string() + " 2>&1");
    }
    // A file that was not built reads as an empty vector, so callers check the size or emptiness
    // before relying on the bytes.
    std::vector<uint8_t> Built(const std::string &name) const
    {
        std::ifstream in(dir / "out" / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    ScratchDir dir;
};

TEST_F(ContentMaestro, TheTextBecomesAMaestroChunkTheEngineReadsBack)
{
    const auto r = Build("banner.maestro", kBanner);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> bytes = Built("banner.2dm");
    ASSERT_GE(bytes.size(), 12u);
    // The stream reads straight out of the vector, which therefore has to outlive it.
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(stream, nullptr);
    RwUInt32 length = 0;
    ASSERT_TRUE(RwStreamFindChunk(stream, rt2dID_MAESTRO, &length, nullptr));
    // The 12 bytes are the chunk's header; payload plus header filling the file shows that nothing
    // follows the chunk.
    EXPECT_EQ(length + 12u, bytes.size());
    Rt2dMaestro *const maestro = Rt2dMaestroStreamRead(nullptr, stream);
    // Closed before the result is checked, so a failed read does not leave the stream open.
    RwStreamClose(stream, nullptr);
    ASSERT_NE(maestro, nullptr);

    EXPECT_FLOAT_EQ(Rt2dMaestroGetBBox(maestro)->w, 640.0f);
    EXPECT_FLOAT_EQ(Rt2dMaestroGetBBox(maestro)->h, 480.0f);
    Rt2dObject *const scene = Rt2dMaestroGetScene(maestro);
    ASSERT_NE(scene, nullptr);
    // Band and Edge, in the order in which the text describes them.
    ASSERT_EQ(Rt2dSceneGetChildCount(scene), 2);
    EXPECT_TRUE(Rt2dObjectIsShape(Rt2dSceneGetChildByIndex(scene, 0)));
    EXPECT_EQ(Rt2dShapeGetNodeCount(Rt2dSceneGetChildByIndex(scene, 1)), 1);
    // One animation, the scene's, of three keyframes; the first two frames named by labels.
    ASSERT_EQ(Rt2dMaestroGetAnimationCount(maestro), 1);
    const Rt2dAnim *const anim = Rt2dMaestroGetAnimation(maestro, 0);
    EXPECT_EQ(Rt2dAnimGetKeyFrameCount(anim), 3);
    EXPECT_FLOAT_EQ(Rt2dAnimGetFinalKeyFrameTime(anim), 3.5f);
    const RwInt32 start = Rt2dStringLabelFind(maestro, rt2dLABELTYPEFRAME, "Start");
    const RwInt32 in = Rt2dStringLabelFind(maestro, rt2dLABELTYPEFRAME, "In");
    ASSERT_GE(start, 0);
    ASSERT_GE(in, 0);
    // A frame label's value is the index of its keyframe, not its time: Start is frame 0, and In,
    // at 0.5 seconds, is frame 1.
    EXPECT_EQ(Rt2dStringLabelGetByIndex(maestro, start)->value, 0);
    EXPECT_EQ(Rt2dStringLabelGetByIndex(maestro, in)->value, 1);
    // Entering the last frame stops the presentation: its frame posts the one-message stop list.
    const Rt2dFrameEntry *const last = rt2dMaestroEntry(maestro, 0)->frames
                                           ? Rt2dFrameTableGetFrame(rt2dMaestroEntry(maestro, 0)->frames, 2)
                                           : nullptr;
    ASSERT_NE(last, nullptr);
    // The third keyframe has a time but no name in the text, and -1 marks that.
    EXPECT_EQ(last->label, -1);
    ASSERT_GE(last->messageList, 0);
    // Posting the list by hand stands in for playing up to the frame; the queue then holds the
    // single message that the text's 'stop' became.
    ASSERT_NE(Rt2dMaestroPostMessageList(maestro, last->messageList), nullptr);
    EXPECT_EQ(Rt2dMaestroGetQueuedMessageCount(maestro), 1);
    Rt2dMaestroDestroy(maestro);
}

TEST_F(ContentMaestro, ALevelCarriesItAsATwoDimensionalMaestroResource)
{
    std::filesystem::create_directories(dir / "src");
    std::ofstream(dir / "src" / "banner.maestro") << kBanner;
    // The level names the maestro by its file name without the extension; this one build makes
    // both banner.2dm and YARD.RWS.
    const auto r = Build("yard.level", "level YARD\nmaestro banner {6C0DE001-0000-4000-8000-000000000001}\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> stream = Built("YARD.RWS");
    const std::vector<uint8_t> chunk = Built("banner.2dm");
    // Searching for an empty string succeeds at once, so without this check the last search below
    // would pass with no chunk built.
    ASSERT_FALSE(chunk.empty());
    const std::string text(stream.begin(), stream.end());
    EXPECT_NE(text.find("rwID_2DMAESTRO"), std::string::npos);
    EXPECT_NE(text.find(std::string(chunk.begin(), chunk.end())), std::string::npos);  // the chunk, whole

    // Replaces the level but leaves banner.maestro in place, so the unknown name is the one thing
    // wrong.
    const auto missing = Build("yard.level", "level YARD\nmaestro nothing {6C0DE001-0000-4000-8000-000000000001}\n");
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.output.find("yard.level:2: no maestro 'nothing' (from nothing.maestro)"), std::string::npos)
        << missing.output;
}

TEST_F(ContentMaestro, MistakesAreRefusedWithTheirFileAndLine)
{
    // 'says' is matched anywhere in the output, so a folder printed before the file name does no
    // harm. The last case has no line number, because what is absent belongs to the text as a
    // whole.
    const struct {
        const char *text, *says;
    } cases[] = {
        {"shape A ffffff 0 0 1 1\nkeyframe 1\nkeyframe 0.5\n", "m.maestro:3: keyframes come in the order of their times"},
        {"shape A ffffff 0 0 1 1\nshape A ffffff 0 0 1 1\n", "m.maestro:2: a shape's name is unique"},
        {"shape A white 0 0 1 1\n", "m.maestro:1: 'white' is not a colour"},
        {"shape A ffffff 0 0 0 1\n", "m.maestro:1: a shape's width and height are positive"},
        {"shape A ffffff 0 0 1 1\nmove A 1 1\n", "m.maestro:2: 'move' belongs to a keyframe"},
        {"shape A ffffff 0 0 1 1\nkeyframe 0\nmove B 1 1\n", "m.maestro:3: no shape 'B'"},
        {"shape A ffffff 0 0 1 1\nkeyframe 0 L\nkeyframe 1 L\n", "m.maestro:3: a keyframe's label is unique"},
        {"shape A ffffff 0 0 1 1\nkeyframe -1\n", "m.maestro:2: 'keyframe' takes a time"},
        {"shape A ffffff 0 0 1 1\nkeyframe 0\nshape B ffffff 0 0 1 1\n", "m.maestro:3: 'shape' takes"},
        {"bbox 0 0 1\n", "m.maestro:1: 'bbox' takes"},
        {"spin A\n", "m.maestro:1: unknown directive 'spin'"},
        {"shape A ffffff 0 0 1 1\n", "m.maestro: a maestro needs a shape and a keyframe"},
    };
    for (const auto &c : cases) {
        // Starts each case from an empty source folder; Build creates it again.
        std::filesystem::remove_all(dir / "src");
        const auto r = Build("m.maestro", c.text);
        EXPECT_NE(r.status, 0) << c.text;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.text << r.output;
    }
}

}  // namespace
