// The particle bank: what its reader stores, the atlas's box filter, the refusals of bad input
// and the resource handler.
#include "particle_fixture.h"

#include <cstring>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "render/particles/particle_system.h"

namespace particles_test {
namespace {

using BankTest = ParticleEngineTest;

// Copies the level 0 pixels of the texture's raster into one packed buffer of four bytes a pixel.
// Rows are found through the stride, because a raster row may be longer than 4 * w bytes and its
// padding must not reach the comparison. If the lock yields null the loop does not run and the
// result is empty, so the caller's comparison fails instead of reading through a null pointer.
std::vector<uint8_t> AtlasPixels(const RwTexture *texture)
{
    RwRaster *const raster = texture->raster;
    const RwInt32 w = RwRasterGetWidth(raster), h = RwRasterGetHeight(raster);
    const RwUInt8 *const pixels = RwRasterLock(raster, 0, rwRASTERLOCKREAD);
    std::vector<uint8_t> out;
    for (RwInt32 y = 0; pixels && y < h; ++y)
        out.insert(out.end(), pixels + y * RwRasterGetStride(raster), pixels + y * RwRasterGetStride(raster) + 4 * w);
    RwRasterUnlock(raster);
    return out;
}

// Each side is halved, 256 x 128 to 128 x 64. The atlas material must refer to the very same
// texture object, which is why the pointers are compared, and its colour alpha and diffuse term
// are both expected to be zero.
TEST_F(BankTest, AtlasIsHalvedByTheBoxFilter)
{
    ASSERT_TRUE(Load(Bytes(Bank({Emitter("a")}, {}, 256, 128))));
    const RwTexture *const texture = CParticleBank::GetInstance()->GetAtlasTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(RwRasterGetWidth(texture->raster), 128);
    EXPECT_EQ(RwRasterGetHeight(texture->raster), 64);
    EXPECT_EQ(RwTextureGetFilterMode(texture), rwTEXTUREFILTERLINEAR);
    const RpMaterial *const material = CParticleBank::GetInstance()->GetAtlasMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->texture, texture);
    EXPECT_EQ(material->color.alpha, 0);
    EXPECT_EQ(material->surfaceProps.diffuse, 0.0f);
}

TEST_F(BankTest, OddAtlasKeepsTheTopLeftBlockAndAveragesEachByte)
{
    // Halving 3 gives 1 on each side, so a single 2 x 2 block survives. The emitter is there just
    // to make an ordinary bank.
    ParticleBankRecord bank = Bank({Emitter("a")}, {}, 3, 3);
    // Row by row, pixels blue, green, red, alpha; the third row and column must not count.
    const uint8_t rows[3][12] = {{10, 20, 30, 255, 11, 21, 31, 255, 200, 200, 200, 200},
                                 {12, 22, 32, 255, 14, 24, 34, 254, 200, 200, 200, 200},
                                 {250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250, 250}};
    // The table is 3 rows of 12 bytes, 36 in all, which is exactly a 3 x 3 atlas at four bytes a
    // pixel. The 200s and 250s in the odd column and row are far from the block's values, so
    // including one of them would visibly shift the averages.
    std::memcpy(bank.atlas.data(), rows, sizeof rows);
    ASSERT_TRUE(Load(Bytes(bank)));
    const RwTexture *const texture = CParticleBank::GetInstance()->GetAtlasTexture();
    ASSERT_EQ(RwRasterGetWidth(texture->raster), 1);
    ASSERT_EQ(RwRasterGetHeight(texture->raster), 1);
    // (10+11+12+14)>>2 = 11, (20+21+22+24)>>2 = 21, (30+31+32+34)>>2 = 31, 1019>>2 = 254.
    EXPECT_EQ(AtlasPixels(texture), (std::vector<uint8_t>{11, 21, 31, 254}));
}

TEST_F(BankTest, ReaderStoresConvertedValues)
{
    struct Case {
        float rotation;
        uint8_t step;
    };
    // Degrees become steps of 1/256 turn, truncated and wrapped to a byte: 90 * 256 / 360 = 64,
    // 359 gives 255.3 and so 255, 360 gives 256 which wraps to 0, and -90 gives -64 which wraps to
    // 192.
    const Case cases[] = {{90.0f, 64}, {359.0f, 255}, {360.0f, 0}, {0.0f, 0}, {-90.0f, 192}};
    std::vector<ParticleEmitterRecord> emitters;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The rate of 2.5 is fractional on purpose: it shows that the burst count is cut to a
        // whole number while the rate per millisecond keeps the fraction.
        emitters.push_back(Emitter("r" + std::to_string(i), 2.5f));
        emitters.back().rotation = cases[i].rotation;
    }
    emitters[0].width = 3.0f;
    emitters[0].depth = 5.0f;
    emitters[0].cellU = 0.25f;
    emitters[0].duration = 1.5f;
    // The third value is a distance stored as an integer in hundredths, so 1234 must come back as
    // 12.34. The last value is the alpha, and the three before it differ from it so that a mix-up
    // of the bytes would show.
    emitters[0].keyframes[1] = {2.0f, 7, 1234, 1, 2, 3, 4};
    ASSERT_TRUE(Load(Bytes(Bank(emitters))));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Definitions are fetched by name, so the test does not depend on the order in which the
        // bank keeps them.
        const CParticleEmitterDefinition *const d = CParticleBank::GetInstance()->FindEmitterDefinition("r" + std::to_string(i));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->rotation, cases[i].step) << cases[i].rotation << " degrees";
    }
    const CParticleEmitterDefinition *const d = CParticleBank::GetInstance()->FindEmitterDefinition("r0");
    // 2.5 a second is truncated to a burst of 2 and divided by 1000 to give 0.0025 a millisecond.
    // The width of 3 and the depth of 5 are stored as halves, 1.5 and 2.5.
    EXPECT_EQ(d->burstCount, 2);
    EXPECT_FLOAT_EQ(d->ratePerMs, 0.0025f);
    EXPECT_EQ(d->halfWidth, 1.5f);
    EXPECT_EQ(d->halfDepth, 2.5f);
    // The reader adds 1/1024 to both cell coordinates. That number and 0.25 are exact in binary,
    // so the comparison can be exact too; cellV shows the bare offset added to a zero coordinate.
    EXPECT_EQ(d->cellU, 0.25f + 0.0009765625f);
    EXPECT_EQ(d->cellV, 0.0009765625f);
    EXPECT_EQ(d->durationMs, 1500.0f);
    // An assertion and not an expectation, because the lines after it index the table and would
    // read out of bounds if it were shorter.
    ASSERT_EQ(d->keyframes.size(), 11u);
    EXPECT_EQ(d->keyframes[1].size, 2.0f);
    EXPECT_EQ(d->keyframes[1].rotation, 7);
    EXPECT_FLOAT_EQ(d->keyframes[1].distance, 12.34f);
    EXPECT_EQ(d->keyframes[1].alpha, 4);
}

TEST_F(BankTest, KeyframePastTheTableClampsToTheLast)
{
    ParticleEmitterRecord e = Emitter("a", 50.0f, 0.02f);  // 3 keyframes: 0, 10, 20 ms
    e.keyframes[2].size = 9.0f;
    ASSERT_TRUE(Load(Bytes(Bank({e}))));
    const CParticleEmitterDefinition *const d = CParticleBank::GetInstance()->FindEmitterDefinition("a");
    // 15 ms at 10 ms a keyframe is 1.5, truncated to entry 1. Comparing addresses shows that the
    // result is the table entry itself and not a value blended from entries 1 and 2.
    EXPECT_EQ(&d->KeyframeAt(15.0f), &d->keyframes[1]);
    // 30 ms would be entry 3 of a table that ends at entry 2, so the marked size of 9 must come
    // back. The huge time checks that the clamp also holds far beyond the table.
    EXPECT_EQ(d->KeyframeAt(30.0f).size, 9.0f);
    EXPECT_EQ(d->KeyframeAt(1e9f).size, 9.0f);
}

TEST_F(BankTest, NamesAreCaseSensitiveAndLaterDuplicatesWin)
{
    ParticleEmitterRecord first = Emitter("Spark"), second = Emitter("Spark");
    // The rate is what tells the two records apart: finding 7 afterwards means that the second one
    // replaced the first.
    second.rate = 7.0f;
    ParticleScriptRecord script;
    script.name = "Boom";
    script.entries = {{0.0f, "Spark"}};
    ASSERT_TRUE(Load(Bytes(Bank({first, second}, {script}))));
    const CParticleBank *const bank = CParticleBank::GetInstance();
    EXPECT_EQ(bank->GetEmitterCount(), 1u);
    EXPECT_EQ(bank->FindEmitterDefinition("Spark")->rate, 7.0f);
    EXPECT_EQ(bank->FindEmitterDefinition("spark"), nullptr);
    EXPECT_NE(bank->FindScriptDefinition("Boom"), nullptr);
    EXPECT_EQ(bank->FindScriptDefinition("boom"), nullptr);
    // The script entry is resolved to a pointer into the bank. It has to be the surviving
    // definition, because a pointer to the replaced one would leave the script using the old rate.
    EXPECT_EQ(bank->FindScriptDefinition("Boom")->emitters[0], bank->FindEmitterDefinition("Spark"));
}

TEST_F(BankTest, ScriptNamingAMissingEmitterIsLeftOut)
{
    ParticleBankRecord bank = Bank({Emitter("a"), Emitter("b")});
    ParticleScriptRecord good, bad;
    good.name = "good";
    good.duration = 2.0f;
    good.entries = {{0.0f, "a"}, {1.0f, "b"}};
    bad.name = "bad";
    bad.entries = {{0.0f, "b"}};
    // The bad script comes first, so the good one is found only if the reader steps over the whole
    // rejected script and goes on at the right byte.
    bank.scripts = {bad, good};
    std::vector<uint8_t> bytes = Bytes(bank);
    // Rename the bad script's emitter "b" to "c" in place: the writer refuses such a script.
    bool renamed = false;
    for (size_t i = 0; i + 5 < bytes.size() && !renamed; ++i) {
        if (std::memcmp(&bytes[i], "bad", 3) == 0) {
            // Skips the three letters of the script name, 9 bytes that follow it and two fields of
            // 4 bytes, to land on the first letter of the entry's emitter name. The assertion on
            // 'b' stops the test if the layout ever changes. Swapping one letter for another keeps
            // every length and offset in the stream valid.
            const size_t name = i + 3 + 9 + 4 + 4;
            ASSERT_EQ(bytes[name], 'b');
            bytes[name] = 'c';
            renamed = true;
        }
    }
    ASSERT_TRUE(renamed);
    ASSERT_TRUE(Load(bytes));
    const CParticleBank *const loaded = CParticleBank::GetInstance();
    EXPECT_EQ(loaded->FindScriptDefinition("bad"), nullptr);
    const CParticleScriptDefinition *const script = loaded->FindScriptDefinition("good");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->durationMs, 2000.0f);
    // Start times are kept in milliseconds and in entry order, so 1.0 s becomes 1000.
    EXPECT_EQ(script->startMs, (std::vector<float>{0.0f, 1000.0f}));
}

// Overwrites four bytes in place, lowest byte first, as the bank's stream stores its numbers. The
// caller must make sure that at + 4 does not pass the end of the vector.
void PutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

TEST_F(BankTest, BadInputIsRefusedAndNothingIsKept)
{
    const std::vector<uint8_t> good = Bytes(Bank({Emitter("ab")}));
    // Offsets into the good bank. The emitter's name length sits at 12, right after the emitter
    // count at 8. Four length bytes, the two letters "ab" and 75 bytes of fixed fields put the
    // keyframe count at 93. The atlas is found from the end: 64 bytes of 4 x 4 pixels, preceded by
    // 8 bytes of width and height.
    const size_t emitterName = 12, keyframes = 12 + 4 + 2 + 75, atlas = good.size() - 4 * 4 * 4 - 8;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each case starts from a new copy of the good bytes and changes one number, so a refusal can
    // be put down to that number alone.
    auto with = [&](const char *what, size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, at, value);
        cases.push_back({what, bytes});
    };
    with("emitter count beyond the stream", 8, 0x10000000);
    with("name of 256 bytes", emitterName, 256);
    with("keyframe count beyond the stream", keyframes, 0x20000000);
    // The bank has no scripts, so the script count is the last number before the atlas.
    with("script count beyond the stream", atlas - 4, 0x40000000);
    with("atlas width beyond the data", atlas, 0x10000);
    // A width of 1 would halve to 0, leaving no texture to build.
    with("atlas of 1 x 4", atlas, 1);
    // In 32 bits 4 * 0x40000001 * 4 wraps to 16, which would seem to fit into the 64 bytes
    // present. The size has to be worked out in a wider type or checked before multiplying.
    with("atlas height overflowing 32 bits", atlas + 4, 0x40000001);
    // 4 x 2 pixels use 32 of the 64 bytes, so this case and the extra pixel below require the
    // atlas to end exactly where the stream does.
    with("atlas of 4 x 2 before 4 x 4 pixels", atlas + 4, 2);
    std::vector<uint8_t> withMore = good;
    withMore.insert(withMore.end(), {0, 0, 0, 0});
    cases.push_back({"a pixel past the atlas", withMore});
    // The cuts fall in different parts: an empty stream, inside the header, right after the
    // emitter count, inside the emitter, halfway through the keyframe count, halfway through the
    // atlas width, and one byte before the end.
    for (size_t cut : {size_t(0), size_t(7), size_t(12), size_t(40), keyframes + 2, atlas + 2, good.size() - 1})
        cases.push_back({"cut short", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(Load(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(CParticleBank::GetInstance()->IsLoaded()) << c.what;
        EXPECT_EQ(CParticleBank::GetInstance()->GetEmitterCount(), 0u) << c.what;
    }
    // The unchanged bytes still load after all the refusals, which also shows that the cases
    // failed because of their edits and not because of the base bank.
    EXPECT_TRUE(Load(good));
}

TEST_F(BankTest, EmitterWithoutKeyframesIsLeftOut)
{
    ParticleEmitterRecord empty = Emitter("empty");
    empty.keyframes.clear();
    // The emitter without keyframes is put first, so "full" is found only if the reader carries on
    // properly after dropping it. The load as a whole still succeeds.
    ASSERT_TRUE(Load(Bytes(Bank({empty, Emitter("full")}))));
    EXPECT_EQ(CParticleBank::GetInstance()->FindEmitterDefinition("empty"), nullptr);
    EXPECT_NE(CParticleBank::GetInstance()->FindEmitterDefinition("full"), nullptr);
}

TEST(ParticleBankWriter, RefusesWhatTheReaderWould)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // The bank is rebuilt before each check so that it carries one fault at a time: a name of 256
    // characters, a script entry naming an emitter that is not in the bank, and an atlas one byte
    // short of its dimensions.
    ParticleBankRecord bank = Bank({Emitter(std::string(256, 'x'))});
    EXPECT_FALSE(WriteParticleBank(bank, &bytes, &error));
    bank = Bank({Emitter("a")});
    bank.scripts = {{"s", 1.0f, 0, {{0.0f, "missing"}}}};
    EXPECT_FALSE(WriteParticleBank(bank, &bytes, &error));
    bank = Bank({Emitter("a")});
    bank.atlas.pop_back();
    EXPECT_FALSE(WriteParticleBank(bank, &bytes, &error));
}

TEST(ParticleResourceHandler, ClaimsOnlyItsType)
{
    CParticleResourceHandler &handler = GetParticleResourceHandler();
    EXPECT_TRUE(handler.IsHandled("qelID_PARTICLEBANK"));
    // One letter too many, one too few and a different case: the type must match in full, not by
    // prefix and not regardless of case.
    EXPECT_FALSE(handler.IsHandled("qelID_PARTICLEBANKS"));
    EXPECT_FALSE(handler.IsHandled("qelID_PARTICLEBAN"));
    EXPECT_FALSE(handler.IsHandled("qelid_particlebank"));
    uint32_t extra = 0;
    // The stream is null and the length 0, so a foreign type has to be turned away before the
    // stream is touched.
    EXPECT_EQ(handler.Load("x", "rwID_SPLINE", "", nullptr, 0, extra), nullptr);
    EXPECT_FALSE(handler.UnLoad("rwID_SPLINE", nullptr));
}

TEST_F(BankTest, HandlerLoadsAndUnloadsTheBank)
{
    std::vector<uint8_t> bytes = Bytes(Bank({Emitter("a")}));
    // The memory stream is set up over this vector's bytes, so the vector must stay alive and
    // unresized while the stream is being read.
    RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStream stream{};
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    uint32_t extra = 0;
    CParticleResourceHandler &handler = GetParticleResourceHandler();
    void *const resource = handler.Load("bank", "qelID_PARTICLEBANK", "", &stream, RwUInt32(bytes.size()), extra);
    ASSERT_NE(resource, nullptr);
    // One Load brings up both the particle system and the bank, and one UnLoad must take both down
    // again.
    ASSERT_NE(CParticleSystem::GetExisting(), nullptr);
    ASSERT_NE(CParticleBank::GetExisting(), nullptr);
    EXPECT_NE(CParticleBank::GetExisting()->FindEmitterDefinition("a"), nullptr);
    EXPECT_TRUE(handler.UnLoad("qelID_PARTICLEBANK", resource));
    EXPECT_EQ(CParticleBank::GetExisting(), nullptr);
    EXPECT_EQ(CParticleSystem::GetExisting(), nullptr);

    bytes.resize(bytes.size() - 1);
    // The block is described again with the shorter length and the stream initialised anew, so
    // that reading starts at the first byte and ends one byte early. A failed load must leave
    // neither singleton behind.
    memory = {bytes.data(), RwUInt32(bytes.size())};
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    EXPECT_EQ(handler.Load("bank", "qelID_PARTICLEBANK", "", &stream, RwUInt32(bytes.size()), extra), nullptr);
    EXPECT_EQ(CParticleBank::GetExisting(), nullptr);
    EXPECT_EQ(CParticleSystem::GetExisting(), nullptr);
}

}  // namespace
}  // namespace particles_test
