// Wave dictionaries: the reader's checks and what loading adds to the wave table.
#include "audio_fixture.h"

#include "audio/audio_resource.h"
#include "audio/wave_dictionary.h"
#include "engine/core/stream.h"
#include "tests/support/engine_fixture.h"

namespace audio_test {
namespace {

// Builds the bytes of a dictionary from name and data pairs, with one loop flag for all its waves.
// The records only point at the data in the argument, which is fine because the bytes are written
// out before the function returns.
std::vector<uint8_t> Dictionary(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &waves,
                                bool loop = false)
{
    std::vector<WaveRecord> records;
    for (const auto &[name, bytes] : waves)
        records.push_back(WaveRecord{name, loop, bytes.data(), uint32_t(bytes.size())});
    return WriteWaveDictionary(records);
}

// Overwrites four bytes in place, lowest byte first, as the format stores its sizes. The caller
// must see that at + 4 stays within the vector.
void PutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

TEST(WaveDictionary, WhatIsWrittenReadsBackFieldByField)
{
    const std::vector<uint8_t> a = {1, 2, 3}, b = {4, 5, 6, 7, 8};
    std::vector<uint8_t> bytes = Dictionary({{"Door", a}, {"Bell", b}}, true);
    // The header takes 14 bytes. Each record has a name length byte, the name, a loop byte, a
    // 4-byte size and the data: 14 + 13 + 15 = 42 here.
    ASSERT_EQ(bytes.size(), 14u + (1 + 4 + 1 + 4 + 3) + (1 + 4 + 1 + 4 + 5));
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "WaveDict");
    // The number of waves, in two bytes with the low one first.
    EXPECT_EQ(bytes[8] | bytes[9] << 8, 2);
    EXPECT_EQ(bytes[10], 5);  // the largest wave
    std::vector<WaveRecord> records;
    std::string error;
    ASSERT_TRUE(ParseWaveDictionary(bytes.data(), bytes.size(), records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].name, "Bell");
    EXPECT_TRUE(records[1].loop);
    EXPECT_EQ(std::vector<uint8_t>(records[1].data, records[1].data + records[1].size), b);
}

TEST(WaveDictionary, BrokenDictionariesAreRefusedWithAReason)
{
    // This is 28 bytes long: the header up to 13, the name length at 14, "Door" at 15 to 18, the
    // loop flag at 19, the size at 20 to 23 and the data at 24 to 27. The edits below rely on
    // these offsets.
    const std::vector<uint8_t> good = Dictionary({{"Door", {1, 2, 3, 4}}});
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *reason;
    };
    std::vector<uint8_t> magic = good;
    magic[0] = 'w';
    std::vector<uint8_t> moreWaves = good;
    // The count now promises a second record, but the bytes end exactly after the first.
    moreWaves[8] = 2;
    std::vector<uint8_t> overLargest = good;
    // Offset 10 holds the header's largest size. At 3 it is below the 4 bytes of the only wave.
    PutU32(overLargest, 10, 3);
    std::vector<uint8_t> hugeSize = good;
    PutU32(hugeSize, 14 + 1 + 4 + 1, 0xFFFFFFFFu);
    // The largest size must rise too, or the check against it would refuse the wave before the end
    // of the data is looked at. A 32-bit sum of offset and size would wrap here: 24 + 0xFFFFFFFF
    // gives 23.
    PutU32(hugeSize, 10, 0xFFFFFFFFu);
    std::vector<uint8_t> longName = good;
    // After the length byte only 13 bytes are left, far fewer than 200.
    longName[14] = 200;
    std::vector<uint8_t> fewerWaves = good, withMore = good;
    // With no waves to read, the whole 14-byte record is left over, and leftover bytes are an
    // error just as missing ones are.
    fewerWaves[8] = 0;
    withMore.insert(withMore.end(), {0, 0});
    const Case cases[] = {
        {"no header", std::vector<uint8_t>(good.begin(), good.begin() + 13), "shorter than its header"},
        {"another magic", magic, "not a wave dictionary"},
        {"fewer waves than counted", moreWaves, "wave 1: name length past the end"},
        {"a wave above the largest size", overLargest, "wave 0: size 4 above the header's largest 3"},
        {"a size past the end", hugeSize, "wave 0: data past the end"},
        {"a name past the end", longName, "wave 0: name, loop flag or size past the end"},
        {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), "wave 0: data past the end"},
        {"a count of 0 before a wave", fewerWaves, "its 0 waves leave 14 bytes of it unaccounted for"},
        {"bytes past the last wave", withMore, "its 1 waves leave 2 bytes of it unaccounted for"},
    };
    for (const Case &c : cases) {
        std::vector<WaveRecord> records;
        std::string error;
        EXPECT_FALSE(ParseWaveDictionary(c.bytes.data(), c.bytes.size(), records, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        // This holds even where a record was read well before the fault, as wave 0 is when wave 1
        // is missing.
        EXPECT_TRUE(records.empty()) << c.what;
    }
}

// Resources arrive in engine streams: the engine runs on a fake device.
class WaveDictionaryLoad : public AudioFixture {
protected:
    // The fake device goes in first, so that the engine runs on it, and the audio fixture starts
    // last, on a running engine.
    void SetUp() override
    {
        m_device.Install();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 1 << 20));
        // The engine is only given the address of this variable as its window.
        static int window = 0;
        const RwEngineOpenParams params = {&window};
        ASSERT_TRUE(RwEngineOpen(&params));
        ASSERT_TRUE(RwEngineStart());
        AudioFixture::SetUp();
    }

    // Undoes SetUp in reverse: audio first, then stop, close and terminate the engine.
    void TearDown() override
    {
        AudioFixture::TearDown();
        EXPECT_TRUE(RwEngineStop());
        EXPECT_TRUE(RwEngineClose());
        EXPECT_TRUE(RwEngineTerm());
    }

    // Passes the bytes to the handler through a memory stream and returns what it gives: the
    // loaded token or null. The stream is opened for reading only, so the const_cast leads to no
    // write, and it is closed again before the result is looked at.
    void *Load(const std::vector<uint8_t> &bytes, const char *type = RWS::CAudioResource::kType)
    {
        RwMemory memory{const_cast<uint8_t *>(bytes.data()), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        uint32_t extra = 0;
        void *const result = m_handler.Load("waves", type, "", stream, uint32_t(bytes.size()), extra);
        RwStreamClose(stream, nullptr);
        return result;
    }

    engine_test::FakeDevice m_device;
    RWS::CAudioResource m_handler;
};

TEST_F(WaveDictionaryLoad, TheWavesOfADictionaryGoToTheTableInRecordOrder)
{
    const std::vector<uint8_t> bytes = Dictionary({{"Door", ToneWave(1000)}, {"Bell", ToneWave(2000)}});
    // A successful load returns the same token whichever dictionary it was, so the token cannot
    // tell one dictionary from another.
    EXPECT_EQ(Load(bytes), RWS::CAudioResource::LoadedToken());
    EXPECT_EQ(m_audio->FindSoundIndex("Door"), 0);
    EXPECT_EQ(m_audio->FindSoundIndex("Bell"), 1);
    const std::vector<snd::SoundCall> creates = Log().Named("System::createSound");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].values[0], 0x850);
    // The call log keeps its values as doubles, hence the cast of the size in bytes.
    EXPECT_EQ(creates[1].values[1], double(ToneWave(2000).size()));
    EXPECT_TRUE(m_handler.UnLoad(RWS::CAudioResource::kType, RWS::CAudioResource::LoadedToken()));
    EXPECT_EQ(m_audio->GetWaveCount(), 2);  // unloading releases nothing
}

TEST_F(WaveDictionaryLoad, ALoopFlagMakesTheWaveLoop)
{
    EXPECT_NE(Load(Dictionary({{"Hum", ToneWave(1000)}}, true)), nullptr);
    const std::vector<snd::SoundCall> modes = Log().Named("Sound::setMode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].values[0], double(snd::MODE_LOOP_NORMAL));
}

// A level loaded again brings its dictionaries again: their names are in the table already and
// take no new entries, so a level lost ten times still leaves room for the next level's waves.
TEST_F(WaveDictionaryLoad, ADictionaryLoadedAgainTakesNoNewEntriesAndTheNextLevelsWavesAllFit)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> level, next;
    for (int i = 0; i < 20; ++i)
        level.push_back({"Level" + std::to_string(i), ToneWave(10)});
    for (int i = 0; i < 6; ++i)
        next.push_back({"Next" + std::to_string(i), ToneWave(10)});
    const std::vector<uint8_t> bytes = Dictionary(level);
    for (int load = 0; load < 10; ++load)
        EXPECT_EQ(Load(bytes), RWS::CAudioResource::LoadedToken()) << "load " << load;
    // Ten loads of 20 waves would ask for 200 entries if names were not matched, more than the
    // table's 128.
    EXPECT_EQ(m_audio->GetWaveCount(), 20);
    // A known name creates no second sound either, so the count stays at one for each name.
    EXPECT_EQ(Log().Named("System::createSound").size(), 20u);
    EXPECT_EQ(Load(Dictionary(next)), RWS::CAudioResource::LoadedToken());
    EXPECT_EQ(m_audio->GetWaveCount(), 26);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_audio->FindSoundIndex(("Next" + std::to_string(i)).c_str()), 20 + i);
    EXPECT_EQ(m_audio->FindSoundIndex("Level19"), 19);
}

// A name twice in one dictionary, or one that another dictionary brought, keeps its first entry.
TEST_F(WaveDictionaryLoad, AWaveOfANameTheTableHoldsKeepsTheFirstEntry)
{
    // The second "Door" takes no entry, which is why "Horn" from the next dictionary gets index 2
    // and not 3.
    Load(Dictionary({{"Door", ToneWave(1000)}, {"Bell", ToneWave(1000)}, {"Door", ToneWave(2000)}}));
    EXPECT_EQ(Load(Dictionary({{"Bell", ToneWave(3000)}, {"Horn", ToneWave(10)}})), RWS::CAudioResource::LoadedToken());
    EXPECT_EQ(m_audio->GetWaveCount(), 3);
    EXPECT_EQ(m_audio->FindSoundIndex("Door"), 0);
    EXPECT_EQ(m_audio->FindSoundIndex("Bell"), 1);
    EXPECT_EQ(m_audio->FindSoundIndex("Horn"), 2);
}

// A dictionary with no waves is just its header. That is a valid file, so the result is the token
// and not null.
TEST_F(WaveDictionaryLoad, CountZeroLoadsAndAddsNothing)
{
    EXPECT_NE(Load(Dictionary({})), nullptr);
    EXPECT_EQ(m_audio->GetWaveCount(), 0);
}

// A wave without data still takes an entry and can be found by name, but playing it leaves the
// handle with nothing playing.
TEST_F(WaveDictionaryLoad, LargestSizeZeroWithEmptyRecordsLoadsEmptySounds)
{
    EXPECT_NE(Load(Dictionary({{"Quiet", {}}})), nullptr);
    EXPECT_EQ(m_audio->GetWaveCount(), 1);
    EXPECT_EQ(m_audio->FindSoundIndex("Quiet"), 0);
    CAudioChannel handle;
    m_audio->PlaySoundByIndex(0, handle);
    EXPECT_FALSE(handle.IsPlaying());
}

TEST_F(WaveDictionaryLoad, WrongTypeSizeZeroOrABrokenDictionaryLoadNothing)
{
    const std::vector<uint8_t> good = Dictionary({{"Door", ToneWave(100)}});
    EXPECT_EQ(Load(good, "rwID_TEXDICTIONARY"), nullptr);
    std::vector<uint8_t> broken = good;
    broken.resize(good.size() - 1);
    EXPECT_EQ(Load(broken), nullptr);
    // The stream is opened by hand here because the Load helper passes the true size, and these
    // two calls need a wrong one.
    RwMemory memory{const_cast<uint8_t *>(good.data()), RwUInt32(good.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    uint32_t extra = 0;
    EXPECT_EQ(m_handler.Load("waves", RWS::CAudioResource::kType, "", stream, 0, extra), nullptr);
    // A size beyond the stream is refused before anything is read.
    EXPECT_EQ(m_handler.Load("waves", RWS::CAudioResource::kType, "", stream, uint32_t(good.size() + 1), extra),
              nullptr);
    RwStreamClose(stream, nullptr);
    EXPECT_EQ(m_audio->GetWaveCount(), 0);
}

TEST_F(WaveDictionaryLoad, WavesBeyondTheTableAreRefusedAndAlreadyLoadedOnesStay)
{
    // A dictionary is taken whole or not at all: 100 + 29 is one more than the 128 entries, so not
    // even "x0" is added, though 28 of the names would have fitted.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> waves;
    for (int i = 0; i < 100; ++i)
        waves.push_back({"w" + std::to_string(i), ToneWave(10)});
    std::vector<std::pair<std::string, std::vector<uint8_t>>> others;
    for (int i = 0; i < 29; ++i)
        others.push_back({"x" + std::to_string(i), ToneWave(10)});
    // Of these 30 names one is in the table: the 29 new ones would need 129 entries.
    others.push_back({"w0", ToneWave(10)});
    EXPECT_NE(Load(Dictionary(waves)), nullptr);
    EXPECT_EQ(Load(Dictionary(others)), nullptr);
    EXPECT_EQ(m_audio->GetWaveCount(), 100);
    EXPECT_EQ(m_audio->FindSoundIndex("w99"), 99);
    EXPECT_EQ(m_audio->FindSoundIndex("x0"), -1);
    // Takes off "w0" and then "x28", leaving 28 new names that fill the table exactly: 100 + 28 =
    // 128.
    others.pop_back();
    others.pop_back();
    EXPECT_NE(Load(Dictionary(others)), nullptr) << "28 new names fit";
    EXPECT_EQ(m_audio->GetWaveCount(), 128);
}

// The 26 letters are cut after "O", the fifteenth, and the wave is found under that shorter name.
TEST_F(WaveDictionaryLoad, ALongNameIsKeptToItsFirstFifteenCharacters)
{
    Load(Dictionary({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", ToneWave(10)}}));
    EXPECT_EQ(m_audio->FindSoundIndex("ABCDEFGHIJKLMNO"), 0);
}

// The whole type name has to match: one that lacks the last letter is not claimed, and neither is
// null.
TEST_F(WaveDictionaryLoad, TheHandlerClaimsItsTypeOnly)
{
    EXPECT_TRUE(m_handler.IsHandled("qelID_WAVEDICT"));
    EXPECT_FALSE(m_handler.IsHandled("qelID_WAVEDIC"));
    EXPECT_FALSE(m_handler.IsHandled(nullptr));
}

class WaveDictionaryNoSound : public WaveDictionaryLoad {
protected:
    // Set in the constructor because GoogleTest builds the fixture before it calls SetUp, so the
    // setting is there when the audio starts.
    WaveDictionaryNoSound() { m_sound = false; }
};

// With sound off even an unknown type gives the token, so a missing sound system does not look
// like a failed load. The stream stays at its start, with all its bytes remaining.
TEST_F(WaveDictionaryNoSound, EveryDictionaryCountsAsLoadedAndNothingIsRead)
{
    const std::vector<uint8_t> bytes = Dictionary({{"Door", ToneWave(100)}});
    RwMemory memory{const_cast<uint8_t *>(bytes.data()), RwUInt32(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    uint32_t extra = 0;
    EXPECT_EQ(m_handler.Load("waves", "anything", "", stream, uint32_t(bytes.size()), extra),
              RWS::CAudioResource::LoadedToken());
    EXPECT_EQ(RwStreamBytesRemaining(stream), bytes.size());
    RwStreamClose(stream, nullptr);
}

}  // namespace
}  // namespace audio_test
