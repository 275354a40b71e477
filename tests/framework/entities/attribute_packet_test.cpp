/*
 * Builds attribute packets with AttributePacketWriter, then checks how they are opened, walked,
 * read, copied and merged. A packet is a run of records, each led by its own byte size and a
 * command word, and a zero size word ends it. Open checks the bytes and gives an AttributePacket
 * that views them; an AttributeIterator then visits the commands of one named section, and
 * CAttributeCommand reads their payloads. Copy and Merge give a StoredAttributePacket with bytes
 * of its own. Bad input is refused with a reason, and failed reads leave the caller's variable
 * unchanged.
 */
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"

#include "tests/framework/debug_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Four different words, so that a swapped or dropped word would break the comparison.
const RwsGuid kId = {{0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u}};

// Each visited command as (id, first payload word).
std::vector<std::pair<uint32_t, uint32_t>> Visit(const AttributePacket &packet, const char *section)
{
    std::vector<std::pair<uint32_t, uint32_t>> visited;
    for (AttributeIterator it(packet, section); !it.IsFinished(); it.Next()) {
        // The result of the read is ignored: a payload too short for a word leaves the 0 set here.
        uint32_t word = 0;
        it.GetCommand().ReadUInt32(word);
        visited.emplace_back(it.GetCommandId(), word);
    }
    return visited;
}

// The result views the caller's bytes, so the vector has to outlive it. EXPECT is used because a
// fatal assertion cannot return from a function with a result; a refused packet comes back
// invalid.
AttributePacket OpenOrFail(const std::vector<uint8_t> &bytes)
{
    AttributePacket packet;
    EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    return packet;
}

// Lays out raw words with the low byte first, as packets store them: 12 becomes 0C 00 00 00. It
// builds broken packets that the writer would not produce.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (const uint32_t w : words)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    return bytes;
}

TEST(AttributePacket, SectionsOfOneNameAreVisitedInPacketOrder)
{
    const std::vector<uint8_t> bytes = AttributePacketWriter("CCrate")
                                           .CommandUInt32(9, 900)  // before any section
                                           .InstanceId(kId)
                                           .Section("CGameObject")
                                           .CommandUInt32(0, 10)
                                           .CommandUInt32(1, 11)
                                           .Section("CSystemCommands")
                                           .CommandUInt32(RWS::CSystemCommands::kCmdSetHidden, 1)
                                           .Command(kAttributeFrameworkCommand, "\0\0\0\0", 4)
                                           .Section("CGameObject")
                                           .CommandUInt32(2, 12)
                                           .Finish();
    const AttributePacket packet = OpenOrFail(bytes);
    EXPECT_STREQ(packet.GetClassName(), "CCrate");
    EXPECT_EQ(packet.GetInstanceId(), kId);
    // The second CGameObject section continues the first across the section between them, and
    // command 9, which precedes every section, belongs to none.
    EXPECT_EQ(Visit(packet, "CGameObject"), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}, {1, 11}, {2, 12}}));
    // The kAttributeFrameworkCommand record stands in this section too but is not visited, leaving
    // just the hidden command with id 4.
    EXPECT_EQ(Visit(packet, "CSystemCommands"), (std::vector<std::pair<uint32_t, uint32_t>>{{4, 1}}));
    EXPECT_TRUE(Visit(packet, "CActor").empty());
    EXPECT_TRUE(Visit(packet, "CGameObjec").empty());  // names compare exactly
}

TEST(AttributePacket, ClassNameAndInstanceIdAloneMakeAValidPacket)
{
    const std::vector<uint8_t> bytes = AttributePacketWriter("CEmpty").InstanceId(kId).Finish();
    const AttributePacket packet = OpenOrFail(bytes);
    // The size includes the end word, so it equals everything the writer produced.
    EXPECT_EQ(packet.GetSize(), bytes.size());
    // A section the packet lacks gives an iterator that is finished from the start, so callers
    // need no separate test for it.
    for (const char *section : {"CAttributeHandler", "CSystemCommands", "CEmpty"})
        EXPECT_TRUE(AttributeIterator(packet, section).IsFinished()) << section;
    // With no instance count command the packet stands for one instance.
    EXPECT_EQ(packet.GetInstanceCount(), 1u);
}

TEST(AttributePacket, BytesAfterTheEndWordAreNotPartOfThePacket)
{
    std::vector<uint8_t> bytes = AttributePacketWriter("CPadded").InstanceId(kId).Finish();
    const size_t packetSize = bytes.size();
    // Read as a record size, the first four bytes would run far past the buffer, so the packet
    // opens only if the walk stops at the end word.
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x01});
    EXPECT_EQ(OpenOrFail(bytes).GetSize(), packetSize);
}

TEST(AttributePacket, InstanceCountBelowTwoCreatesOne)
{
    // A stored 0 is raised to 1, and larger values pass through unchanged.
    const struct {
        uint32_t stored;
        uint32_t count;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {40, 40}};
    for (const auto &c : cases) {
        const std::vector<uint8_t> bytes = AttributePacketWriter("CMany")
                                               .InstanceId(kId)
                                               .Section("CAttributeHandler")
                                               .CommandUInt32(RWS::CAttributeHandler::kCmdInstanceCount, c.stored)
                                               .Finish();
        EXPECT_EQ(OpenOrFail(bytes).GetInstanceCount(), c.count) << c.stored;
    }
}

TEST(AttributePacket, TextsArePaddedToWholeWords)
{
    // The first record is the class name: 8 bytes of header and 4 of text make the 12 checked
    // below.
    const std::vector<uint8_t> bytes =
        AttributePacketWriter("CAb").InstanceId(kId).Section("CAb").CommandString(3, "four").Finish();
    // "CAb" + zero is one word; "four" + zero takes two.
    EXPECT_EQ(ReadLittleEndian32(bytes.data()), 12u);
    const AttributePacket packet = OpenOrFail(bytes);
    AttributeIterator it(packet, "CAb");
    ASSERT_FALSE(it.IsFinished());
    // The header takes 8 bytes; "four" and its zero take 5, padded to 8, which makes 16.
    EXPECT_EQ(it.GetCommand().GetSize(), 16u);
    const char *text = nullptr;
    ASSERT_TRUE(it.GetCommand().ReadString(text));
    EXPECT_STREQ(text, "four");
    EXPECT_EQ(bytes.size() % 4, 0u);
}

TEST(AttributePacket, CommandReadersCheckThePayload)
{
    // The 7 sits in the first row's spare word, where the flags are kept in memory, so a reader
    // that copied it would show up below.
    const RwMatrix transform = {{1, 0, 0}, 7, {0, 1, 0}, 0, {0, 0, 1}, 0, {5, 6, 7}, 0};
    const std::vector<uint8_t> bytes = AttributePacketWriter("CReader")
                                           .InstanceId(kId)
                                           .Section("CReader")
                                           .Command(0, "ab", 2)  // two bytes, no zero
                                           .CommandMatrix(1, transform)
                                           .Finish();
    const AttributePacket packet = OpenOrFail(bytes);
    AttributeIterator it(packet, "CReader");
    const CAttributeCommand shortOne = it.GetCommand();
    // A marker value that tells a target left alone from one set to zero.
    uint32_t word = 0xABCD;
    const char *text = nullptr;
    RwsGuid guid;
    RwMatrix matrix;
    // Two bytes are too few for a word, an id or a matrix, and without a zero among them they are
    // no text either.
    EXPECT_FALSE(shortOne.ReadUInt32(word));
    EXPECT_EQ(word, 0xABCDu);
    EXPECT_FALSE(shortOne.ReadString(text));
    EXPECT_FALSE(shortOne.ReadGuid(guid));
    EXPECT_FALSE(shortOne.ReadMatrix(matrix));
    it.Next();
    const CAttributeCommand full = it.GetCommand();
    ASSERT_TRUE(full.ReadMatrix(matrix));
    EXPECT_EQ(matrix.pos.x, 5.0f);
    EXPECT_EQ(matrix.pos.z, 7.0f);
    EXPECT_EQ(matrix.flags, 0u);  // never taken from the stored word
    // A matrix is 64 bytes, or words 0 to 15. Word 15 ends exactly at the end of the payload, and
    // word 16 would need 68 bytes.
    EXPECT_TRUE(full.ReadUInt32(word, 15));
    EXPECT_FALSE(full.ReadUInt32(word, 16));
}

// The switch, number and text readers: each takes what it can and leaves its target alone
// otherwise.
TEST(AttributePacket, FlagNumberAndTextReadersLeaveTheTargetOnBadPayloads)
{
    // One usable number followed by the two kinds of value that ReadFiniteFloat has to refuse.
    const float numbers[] = {2.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    const std::vector<uint8_t> bytes = AttributePacketWriter("CReader")
                                           .InstanceId(kId)
                                           .Section("CReader")
                                           .CommandUInt32(0, 7)
                                           .CommandUInt32(1, 0)
                                           .Command(2, "ab", 2)  // short and unterminated
                                           .CommandFloats(3, numbers, 3)
                                           .CommandString(4, "costume")
                                           .Finish();
    const AttributePacket packet = OpenOrFail(bytes);
    std::vector<CAttributeCommand> commands;
    for (AttributeIterator it(packet, "CReader"); !it.IsFinished(); it.Next())
        commands.push_back(it.GetCommand());
    // Fatal, because the commands are picked by index below.
    ASSERT_EQ(commands.size(), 5u);
    bool flag = false;
    // Any nonzero word counts as true, here 7.
    EXPECT_TRUE(commands[0].ReadFlag(flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(commands[1].ReadFlag(flag));
    EXPECT_FALSE(flag);
    // Set to true first, so that a failed read which cleared the target would be noticed.
    flag = true;
    EXPECT_FALSE(commands[2].ReadFlag(flag));
    EXPECT_TRUE(flag);
    float number = -1.0f;
    EXPECT_TRUE(commands[3].ReadFiniteFloat(number, 0));
    EXPECT_EQ(number, 2.5f);
    // Index 1 holds infinity, index 2 a NaN, and index 3 lies past the three stored floats. None
    // of them may replace the 2.5 read before.
    EXPECT_FALSE(commands[3].ReadFiniteFloat(number, 1));
    EXPECT_FALSE(commands[3].ReadFiniteFloat(number, 2));
    EXPECT_FALSE(commands[3].ReadFiniteFloat(number, 3));
    EXPECT_EQ(number, 2.5f);
    std::string text = "kept";
    EXPECT_FALSE(commands[2].ReadText(text));
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(commands[4].ReadText(text));
    EXPECT_EQ(text, "costume");
}

// Bytes that are not a packet: each is refused with its reason on the debug stream.
TEST(AttributePacket, MalformedPacketsAreRefused)
{
    const std::vector<uint8_t> good = AttributePacketWriter("CGood").InstanceId(kId).Finish();
    std::vector<uint8_t> unterminatedName = good;
    // The name starts at byte 8, after the size and command words. "CGood" and its zero are padded
    // to 8 bytes, so eight letters fill the payload and leave no zero in it.
    std::memcpy(&unterminatedName[8], "CGoodXYZ", 8);  // the class name fills its record
    // Each case breaks one rule and names the reason expected for it. A size of 4 is below the
    // 8-byte header, and 0xFFFFFFF8 reaches far beyond the 12 bytes given. The short commands stop
    // just under what their value needs: 2 of 4 bytes for a flag, 60 of 64 for a transform, 8 of
    // 16 for a resource id.
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *reason;
    } cases[] = {
        {"no bytes at all", {}, "the packet has no end record"},
        {"three bytes", {0, 0, 0}, "the packet has no end record"},
        {"only the end word", Words({0}), "the packet has no class name record"},
        {"cut before the end word", std::vector<uint8_t>(good.begin(), good.end() - 4), "the packet has no end record"},
        {"record shorter than its header", Words({4, 0, 0}), "a record is shorter than its header"},
        {"record past the end", Words({0xFFFFFFF8u, 0, 0}), "a record runs past the end of the packet"},
        {"class name without zero", unterminatedName, "the class name has no terminating zero"},
        {"empty class name record", Words({8, 0, 0}), "the class name has no terminating zero"},
        {"no instance id", AttributePacketWriter("CNoId").Section("CNoId").Finish(),
         "the packet has no instance id record"},
        {"short instance id",
         AttributePacketWriter("CShort").Command(kAttributeInstanceIdCommand, "123456789012", 12).Finish(),
         "an instance id record is shorter than 16 bytes"},
        {"section name without zero",
         AttributePacketWriter("CSec").InstanceId(kId).Command(kAttributeSectionCommand, "CSec", 4).Finish(),
         "a section name has no terminating zero"},
        {"short flag command",
         AttributePacketWriter("CFlag")
             .InstanceId(kId)
             .Section("CAttributeHandler")
             .Command(RWS::CAttributeHandler::kCmdSetFlag, "\1\0", 2)
             .Finish(),
         "a framework command is shorter than its value"},
        {"short transform",
         AttributePacketWriter("CMove")
             .InstanceId(kId)
             .Section("CSystemCommands")
             .Command(RWS::CSystemCommands::kCmdSetTransform, std::string(60, 'x').data(), 60)
             .Finish(),
         "a framework command is shorter than its value"},
        {"short resource id",
         AttributePacketWriter("CRes")
             .InstanceId(kId)
             .Section("CSystemCommands")
             .Command(RWS::CSystemCommands::kCmdAttachResource, "12345678", 8)
             .Finish(),
         "a framework command is shorter than its value"},
    };
    for (const auto &c : cases) {
        // A new capture for each case, so that a message from an earlier one cannot satisfy the
        // search.
        framework_test::DebugCapture capture;
        AttributePacket packet;
        EXPECT_FALSE(AttributePacket::Open(c.bytes.data(), c.bytes.size(), packet, "entity chunk")) << c.name;
        EXPECT_FALSE(packet.IsValid()) << c.name;
        // Check gives the bare reason or null, whereas Open puts the caller's label in front of it
        // on the debug stream.
        const char *const reason = AttributePacket::Check(c.bytes.data(), c.bytes.size());
        EXPECT_STREQ(reason, c.reason) << c.name;
        EXPECT_NE(capture.Get().find(std::string("entity chunk refused: ") + c.reason), std::string::npos)
            << c.name << ": " << capture.Get();
    }
    AttributePacket packet;
    // Null bytes are refused even when the size claims there are 16 of them.
    EXPECT_FALSE(AttributePacket::Open(nullptr, 16, packet));
}

TEST(AttributePacket, CopyKeepsTheBytesUpToTheEndWord)
{
    std::vector<uint8_t> bytes =
        AttributePacketWriter("CCopy").InstanceId(kId).Section("CCopy").CommandUInt32(0, 5).Finish();
    // One byte after the end word, which the copy has to leave out; hence the sizes of
    // bytes.size() - 1 below.
    bytes.push_back(0xEE);
    const AttributePacket packet = OpenOrFail(bytes);
    StoredAttributePacket copy = packet.Copy();
    ASSERT_TRUE(copy.IsValid());
    // The copy holds its own bytes, so it does not depend on the vector.
    EXPECT_NE(copy.Get().GetData(), packet.GetData());
    ASSERT_EQ(copy.Get().GetSize(), bytes.size() - 1);
    EXPECT_EQ(std::memcmp(copy.Get().GetData(), bytes.data(), bytes.size() - 1), 0);
    StoredAttributePacket moved = std::move(copy);
    // The move hands the bytes over and leaves the source invalid instead of sharing them.
    EXPECT_FALSE(copy.IsValid());
    EXPECT_STREQ(moved.Get().GetClassName(), "CCopy");
}

// The records of a packet as (command id, first payload word or 0).
std::vector<std::pair<uint32_t, uint32_t>> Records(const AttributePacket &packet)
{
    std::vector<std::pair<uint32_t, uint32_t>> records;
    // Walks the raw records by their size words, so class name, instance id and section records
    // are listed as well, which an iterator would not show. The walk checks no bounds and relies
    // on a packet that Open or Merge has produced.
    for (const uint8_t *r = packet.GetData(); ReadLittleEndian32(r); r += ReadLittleEndian32(r)) {
        const CAttributeCommand command(r);
        uint32_t word = 0;
        command.ReadUInt32(word);
        records.emplace_back(command.GetCommandId(), word);
    }
    return records;
}

TEST(AttributePacket, MergeReplacesOnlyTheCommandsTheUpdateCarries)
{
    const RwMatrix at = {{1, 0, 0}, 0, {0, 1, 0}, 0, {0, 0, 1}, 0, {1, 2, 3}, 0};
    const RwMatrix moved = {{2, 0, 0}, 0, {0, 2, 0}, 0, {0, 0, 2}, 0, {9, 8, 7}, 0};
    // The stored packet sets the outcome: merging keeps its records and their order, and just
    // swaps those whose section and command id also occur in the update.
    const std::vector<uint8_t> storedBytes = AttributePacketWriter("CDoor")
                                                 .InstanceId(kId)
                                                 .Section("CSystemCommands")
                                                 .CommandUInt32(RWS::CSystemCommands::kCmdSetHidden, 0)
                                                 .CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, at)
                                                 .Section("CDoor")
                                                 .CommandUInt32(0, 100)
                                                 .CommandUInt32(0, 101)  // both take the first match
                                                 .CommandUInt32(1, 200)
                                                 .Finish();
    // The update has two commands 0 in CDoor. The first, with three floats, replaces both stored
    // ones, so the 999 is not used. Command 7 has no stored counterpart and is dropped.
    const std::vector<uint8_t> updateBytes = AttributePacketWriter("CDoor")
                                                 .InstanceId(kId)
                                                 .Section("CSystemCommands")
                                                 .CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, moved)
                                                 .CommandUInt32(7, 77)  // not in the stored packet
                                                 .Section("CDoor")
                                                 .CommandFloats(0, std::vector<float>(3, 1.5f).data(), 3)
                                                 .CommandUInt32(0, 999)
                                                 .Finish();
    StoredAttributePacket stored = OpenOrFail(storedBytes).Copy();
    const AttributePacket update = OpenOrFail(updateBytes);
    // Taken before the merge, because Merge changes the stored packet itself.
    const auto before = Records(stored.Get());
    stored.Merge(update);
    const AttributePacket merged = stored.Get();
    EXPECT_EQ(AttributePacket::Check(merged.GetData(), merged.GetSize()), nullptr);
    const auto after = Records(merged);
    // Same number of records with the same ids in the same places; payloads and record sizes may
    // differ.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].first, before[i].first) << i;
    // Hidden and transform, with no command 7 added.
    EXPECT_EQ(Visit(merged, "CSystemCommands").size(), 2u);

    AttributeIterator system(merged, "CSystemCommands");
    EXPECT_EQ(system.GetCommandId(), 4u);  // kept
    system.Next();
    RwMatrix read;
    ASSERT_TRUE(system.GetCommand().ReadMatrix(read));
    EXPECT_EQ(read.pos.x, 9.0f);

    AttributeIterator door(merged, "CDoor");
    for (int i = 0; i < 2; ++i, door.Next()) {
        // Three floats are 12 bytes where the stored word took 4, so the records behind had to
        // move.
        EXPECT_EQ(door.GetCommand().GetPayloadSize(), 12u) << i;  // the update's record, its own size
        float value = 0;
        door.GetCommand().ReadFloat(value, 2);
        EXPECT_EQ(value, 1.5f);
    }
    uint32_t kept = 0;
    // The loop has moved the iterator on to command 1, which the update does not carry.
    door.GetCommand().ReadUInt32(kept);
    EXPECT_EQ(kept, 200u);
}

TEST(AttributePacket, MergeOfAViewMakesANewPacketAndLeavesTheViewedBytes)
{
    const std::vector<uint8_t> storedBytes = AttributePacketWriter("CDoor")
                                                 .InstanceId(kId)
                                                 .Section("CDoor")
                                                 .CommandUInt32(0, 1)
                                                 .CommandUInt32(1, 2)
                                                 .Finish();
    const std::vector<uint8_t> updateBytes =
        AttributePacketWriter("CDoor").InstanceId(kId).Section("CDoor").CommandUInt32(1, 20).Finish();
    // A second copy to compare with, since the merge reads storedBytes through a view and must not
    // write to them.
    const std::vector<uint8_t> original = storedBytes;
    const StoredAttributePacket merged = OpenOrFail(storedBytes).Merge(OpenOrFail(updateBytes));
    ASSERT_TRUE(merged.IsValid());
    EXPECT_EQ(storedBytes, original);
    // Command 0 keeps its 1, and command 1 goes from 2 to 20.
    EXPECT_EQ(Visit(merged.Get(), "CDoor"), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 20}}));
    // An invalid packet on either side gives an invalid result, not a copy of the other one.
    EXPECT_FALSE(AttributePacket().Merge(OpenOrFail(updateBytes)).IsValid());
    EXPECT_FALSE(OpenOrFail(storedBytes).Merge(AttributePacket()).IsValid());
}

TEST(AttributePacket, MergeThatWouldMultiplyThePacketIsRefused)
{
    AttributePacketWriter storedWriter("CMany");
    storedWriter.InstanceId(kId).Section("CMany");
    // All 64 commands share id 0, so each would take the update's one large record: 64 * (8 +
    // 4096) = 262656 bytes in place of 64 * 12 = 768.
    for (int i = 0; i < 64; ++i)
        storedWriter.CommandUInt32(0, uint32_t(i));
    const std::vector<uint8_t> storedBytes = storedWriter.Finish();
    const std::vector<uint8_t> big(4096, 0x5A);
    const std::vector<uint8_t> updateBytes =
        AttributePacketWriter("CMany").InstanceId(kId).Section("CMany").Command(0, big.data(), big.size()).Finish();
    StoredAttributePacket stored = OpenOrFail(storedBytes).Copy();
    framework_test::DebugCapture capture;
    stored.Merge(OpenOrFail(updateBytes));
    // A refused merge leaves the stored packet as it was, and the refusal is told on the debug
    // stream, as Merge returns nothing that the test could check here.
    EXPECT_EQ(stored.Get().GetSize(), storedBytes.size());
    EXPECT_NE(capture.Get().find("update refused"), std::string::npos);
}

}  // namespace
