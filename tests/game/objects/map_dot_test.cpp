// The map dot: one announcement per record and state change, blinking cleared on hiding, part
// lists, attributes re-read on a shown dot, and the hide on destruction.
#include "framework/entities/map_dot.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A packet of an owner entity; the test adds the dot's section.
AttributePacketWriter Owner()
{
    AttributePacketWriter writer("Owner");
    writer.InstanceId(RwsGuid{{7, 7, 7, 7}});
    return writer;
}

class MapDotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MapDotShownEvent.AddDelegate(this, &MapDotTest::Shown, 0);
        MapDotHiddenEvent.AddDelegate(this, &MapDotTest::Hidden, 0);
    }
    void TearDown() override
    {
        MapDotShownEvent.RemoveDelegate(this, &MapDotTest::Shown);
        MapDotHiddenEvent.RemoveDelegate(this, &MapDotTest::Hidden);
    }
    void Shown(SMissionIndicatorData *data) { Record("shown", data); }
    void Hidden(SMissionIndicatorData *data) { Record("hidden", data); }
    void Record(const char *what, const SMissionIndicatorData *data)
    {
        log.push_back(std::string(what) + " " + std::to_string(data->textureType) + " at " +
                      std::to_string(int(data->position.x)));
        records.push_back(data);
    }
    // The dot's "CMapDot" section read from a packet of the writer.
    static void Read(CMapDot &dot, const AttributePacketWriter &writer)
    {
        const std::vector<uint8_t> bytes = writer.Finish();
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        dot.HandleAttributes(packet);
    }
    static AttributePacket Empty()
    {
        static const std::vector<uint8_t> bytes = Owner().Finish();
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        return packet;
    }

    std::vector<std::string> log;
    std::vector<const SMissionIndicatorData *> records;
};

TEST_F(MapDotTest, EachStateChangeAnnouncesOnceAndHidingClearsBlinking)
{
    CMapDot dot(Empty());
    dot.SetEnabled(false);
    EXPECT_TRUE(log.empty());
    dot.SetEnabled(true);
    dot.SetEnabled(true);
    EXPECT_EQ(log, (std::vector<std::string>{"shown 0 at 0"}));
    dot.SetBlinking(true);
    dot.SetTextureType(3);  // read by the map, no announcement
    dot.SetEnabled(false);
    EXPECT_FALSE(dot.GetData().blinking);
    dot.SetEnabled(true);
    EXPECT_FALSE(dot.GetData().blinking);
    EXPECT_EQ(log, (std::vector<std::string>{"shown 0 at 0", "hidden 3 at 0", "shown 3 at 0"}));
    // The same record every time: the map keeps its pointer.
    EXPECT_EQ(records[0], &dot.GetData());
    EXPECT_EQ(records[2], &dot.GetData());

    // Refreshing a shown dot announces it again; a hidden one stays silent.
    log.clear();
    dot.Refresh(true);
    EXPECT_TRUE(dot.IsOwnerActive());
    dot.SetEnabled(false);
    dot.Refresh(false);
    EXPECT_EQ(log, (std::vector<std::string>{"hidden 3 at 0", "shown 3 at 0", "hidden 3 at 0"}));
}

TEST_F(MapDotTest, APartListAnnouncesOneRecordPerPartInIndexOrder)
{
    CMapDot dot(Empty());
    dot.SetPosition({4.0f, 0.0f, 0.0f});
    Read(dot, Owner()
                  .Section("CMapDot")
                  .CommandString(CMapDot::kCmdParts, "3, 1,3")
                  .CommandUInt32(CMapDot::kCmdTextureType, 2)
                  .CommandUInt32(CMapDot::kCmdShow, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"shown 2 at 4", "shown 2 at 4"}));
    ASSERT_EQ(dot.GetParts().size(), 2u);
    EXPECT_EQ(records[0], &dot.GetParts().at(1));
    EXPECT_EQ(records[1], &dot.GetParts().at(3));

    // Re-read without a show command: the old records go, the new ones come, still shown.
    log.clear();
    Read(dot, Owner().Section("CMapDot").CommandString(CMapDot::kCmdParts, " x, ,  7 "));
    EXPECT_EQ(log, (std::vector<std::string>{"hidden 2 at 4", "hidden 2 at 4", "shown 2 at 4", "shown 2 at 4"}));
    ASSERT_EQ(dot.GetParts().size(), 2u);
    EXPECT_EQ(dot.GetParts().count(0), 1u);  // a token that is no number is part 0
    EXPECT_EQ(dot.GetParts().count(7), 1u);

    // An empty list leaves the dot's own record; a show command of 0 hides it.
    log.clear();
    Read(dot, Owner().Section("CMapDot").CommandString(CMapDot::kCmdParts, "").CommandUInt32(CMapDot::kCmdShow, 0));
    EXPECT_TRUE(dot.GetParts().empty());
    EXPECT_EQ(log, (std::vector<std::string>{"hidden 2 at 4", "hidden 2 at 4"}));
    EXPECT_FALSE(dot.IsEnabled());
}

// The list loses the blanks around it; between two commas nothing at all is no index, and blanks
// only read as a number with no digits: part 0. An index ends at its first character that is no
// digit.
TEST_F(MapDotTest, APartIndexOfBlanksOnlyIsPartZeroAndAnEmptyOneIsSkipped)
{
    const struct {
        const char *list;
        std::vector<uint16_t> parts;
    } cases[] = {
        {"1, ,3", {0, 1, 3}},
        {"1,,3", {1, 3}},
        {"  4 ,5  ", {4, 5}},
        {" , 2", {2}},  // the blank before the comma goes with the list's
        {"2,\t", {0, 2}},
        {"   ", {}},
        {"70000,8x", {8, 4464}},
    };
    for (const auto &c : cases) {
        CMapDot dot(Empty());
        Read(dot, Owner().Section("CMapDot").CommandString(CMapDot::kCmdParts, c.list));
        std::vector<uint16_t> parts;
        for (const auto &[index, part] : dot.GetParts())
            parts.push_back(index);
        EXPECT_EQ(parts, c.parts) << "\"" << c.list << "\"";
    }
}

TEST_F(MapDotTest, DestroyingAShownDotHidesEveryRecordFirst)
{
    auto dot = std::make_unique<CMapDot>(Empty());
    Read(*dot, Owner().Section("CMapDot").CommandString(CMapDot::kCmdParts, "5,6").CommandUInt32(CMapDot::kCmdShow, 1));
    log.clear();
    dot.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"hidden 0 at 0", "hidden 0 at 0"}));
}

}  // namespace

namespace {

// An owner's animation controller: the world matrix of each bone it knows.
struct FakeBones {
    std::map<int32_t, RwMatrix> bones;
    RwMatrix *GetBoneMatrix(int32_t nodeId) const
    {
        const auto found = bones.find(nodeId);
        return found == bones.end() ? nullptr : const_cast<RwMatrix *>(&found->second);
    }
};

TEST_F(MapDotTest, UpdatePositionMovesEachPartToItsBone)
{
    CMapDot dot(Empty());
    Read(dot,
         Owner().Section("CMapDot").CommandString(CMapDot::kCmdParts, "2,5,9").CommandUInt32(CMapDot::kCmdShow, 1));
    FakeBones bones;
    RwMatrix bone;
    RwMatrixSetIdentity(&bone);
    bone.pos = {1.0f, 2.0f, 3.0f};
    bones.bones[2] = bone;
    bone.pos = {-4.0f, 0.5f, 8.0f};
    bones.bones[5] = bone;
    dot.SetPosition({30.0f, 0.0f, 30.0f});
    dot.UpdatePosition({10.0f, 11.0f, 12.0f}, bones);
    EXPECT_FLOAT_EQ(dot.GetData().position.x, 10.0f);
    EXPECT_FLOAT_EQ(dot.GetParts().at(2).position.z, 3.0f);
    EXPECT_FLOAT_EQ(dot.GetParts().at(5).position.x, -4.0f);
    // A part whose bone the hierarchy lacks keeps its place (the dot's when the list was read).
    EXPECT_FLOAT_EQ(dot.GetParts().at(9).position.x, 0.0f);
    // SetPosition leaves the parts where they are.
    dot.SetPosition({50.0f, 0.0f, 50.0f});
    EXPECT_FLOAT_EQ(dot.GetParts().at(2).position.x, 1.0f);
}

TEST_F(MapDotTest, ReannouncingHidesAndShowsAShownDotAndLeavesAHiddenOneAlone)
{
    CMapDot dot(Empty());
    dot.Reannounce();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(dot.IsEnabled());
    dot.SetEnabled(true);
    dot.SetPosition({4.0f, 0.0f, 0.0f});
    dot.Reannounce();
    EXPECT_TRUE(dot.IsEnabled());
    EXPECT_EQ(log, (std::vector<std::string>{"shown 0 at 0", "hidden 0 at 4", "shown 0 at 4"}));
}

}  // namespace
