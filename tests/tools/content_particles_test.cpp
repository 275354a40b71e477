// content-build's particle banks: keyframes filled in every 10 ms from the keys given, the
// atlas laid out from PNG images in the byte order of a 32-bit texture, scripts of emitters,
// and the mistakes it refuses. The built bytes are read here field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// A 2 x 1 RGBA PNG: pixel 0 (10, 20, 30, 40), pixel 1 (50, 60, 70, 80); stored uncompressed.
const uint8_t kTwoPixelPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00,
    0x14, 0x49, 0x44, 0x41, 0x54, 0x78, 0x01, 0x01, 0x09, 0x00, 0xF6, 0xFF, 0x00, 0x0A, 0x14, 0x1E, 0x28, 0x32,
    0x3C, 0x46, 0x50, 0x04, 0xB9, 0x01, 0x69, 0x28, 0x78, 0x2D, 0x75, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E,
    0x44, 0xAE, 0x42, 0x60, 0x82};

// Reads a built particle bank front to back, so the tests check the file's layout without the
// game's loader. Each read moves the position on, which makes the order of the checks below the
// order of the fields in the file; leaving one out shifts everything after it. Reading past the
// end yields zeros and sets a flag instead of failing at once, so the test asks Over() when it has
// finished. The fixture writes sources, runs content-build and returns the built bytes.
class Cursor {
public:
    explicit Cursor(const std::vector<uint8_t> &bytes) : m_bytes(bytes) {}
    // Puts the value together from the low byte up, whatever the byte order of the machine running
    // the test: 01 00 00 00 reads as 1.
    uint32_t U32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // Copies the bit pattern, so the tests can compare floats exactly.
    float F32()
    {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    uint8_t Byte() { return m_at < m_bytes.size() ? m_bytes[m_at++] : (m_over = true, 0); }
    // A 32-bit length, then that many characters with no terminator. The loop also ends once the
    // data runs out, so a wrong length cannot keep it going.
    std::string Name()
    {
        const uint32_t n = U32();
        std::string s;
        for (uint32_t i = 0; i < n && !m_over; ++i)
            s += char(Byte());
        return s;
    }
    // Does not check the end; the position may pass it, and Left() and Over() both allow for that.
    void Skip(size_t n) { m_at += n; }
    size_t Left() const { return m_at <= m_bytes.size() ? m_bytes.size() - m_at : 0; }
    bool Over() const { return m_over || m_at > m_bytes.size(); }

private:
    // A reference, so the vector has to outlive the cursor.
    const std::vector<uint8_t> &m_bytes;
    size_t m_at = 0;
    // Once set it stays set, so one check at the end covers all the reads before it.
    bool m_over = false;
};

class ContentParticles : public ::testing::Test {
protected:
    testing_support::CommandResult Build()
    {
        return RunCommand(BinaryPath("content-build").string() + " --source " + (dir / "src").string() + " --out " +
                          (dir / "out").string() + " 2>&1");
    }
    // Binary mode keeps the bytes as given, which matters because the PNG is written through here
    // too.
    void Write(const std::string &name, const std::string &text)
    {
        std::filesystem::create_directories(dir / "src");
        std::ofstream(dir / "src" / name, std::ios::binary) << text;
    }
    std::vector<uint8_t> Built(const std::string &name)
    {
        std::ifstream in(dir / "out" / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    ScratchDir dir;
};

TEST_F(ContentParticles, BuildsEmittersScriptsAndTheAtlas)
{
    // The length is passed explicitly because the image contains zero bytes, at which a plain C
    // string would end.
    Write("two.png", std::string(reinterpret_cast<const char *>(kTwoPixelPng), sizeof kTwoPixelPng));
    Write("fx.particles", "atlas 4 2\n"
                          "image two.png 1 1\n"
                          "emitter Puff\n"
                          "  additive\n"
                          "  cone 0 90 2\n"
                          "  mode burst\n"
                          "  rate 12.5\n"
                          "  life 0.05   # 6 keyframes: 0 .. 50 ms\n"
                          "  cell 0.125 0.25\n"
                          "  rotation fixed 90\n"
                          "  key 0 1 0 0 FF000080\n"
                          "  key 40 3 40 2 0000FF00\n"
                          "script Boom 1.5 loop\n"
                          "  start 0.25 Puff\n");
    const auto built = Build();
    ASSERT_EQ(built.status, 0) << built.output;
    const std::vector<uint8_t> bytes = Built("fx.pbank");
    Cursor c(bytes);
    c.Skip(8);
    // One emitter follows.
    ASSERT_EQ(c.U32(), 1u);
    EXPECT_EQ(c.Name(), "Puff");
    EXPECT_EQ(c.Byte(), 1);  // billboard by default
    c.Skip(3);
    EXPECT_EQ(c.Byte(), 1);  // additive
    EXPECT_EQ(c.U32(), 0u);  // cone
    EXPECT_EQ(c.U32(), 2u);  // burst
    EXPECT_EQ(c.F32(), 12.5f);
    c.Skip(4);
    EXPECT_EQ(c.F32(), 0.05f);  // life
    c.Skip(4);
    // The text gives the cone as 0 90 2, but the bank stores the radius first and then the two
    // angles, turned from degrees into radians.
    EXPECT_EQ(c.F32(), 2.0f);  // radius
    EXPECT_EQ(c.F32(), 0.0f);
    EXPECT_FLOAT_EQ(c.F32(), 3.14159265f / 2.0f);
    c.Skip(8);
    EXPECT_EQ(c.F32(), 0.125f);
    EXPECT_EQ(c.F32(), 0.25f);
    EXPECT_EQ(c.Byte(), 1);  // fixed rotation
    // Unlike the cone's angles, this one stays in degrees.
    EXPECT_EQ(c.F32(), 90.0f);
    c.Skip(13);
    // A life of 0.05 seconds at one keyframe every 10 ms gives 0, 10, 20, 30, 40 and 50 ms.
    ASSERT_EQ(c.U32(), 6u);
    // Members stand in file order, 11 bytes a keyframe. The distance is stored in hundredths: the
    // 2 in the second key becomes 200.
    struct Key {
        float size;
        uint8_t rotation;
        uint16_t distance;
        uint8_t r, g, b, a;
    };
    // Filled in linearly between the keys at 0 and 40 ms, then held.
    const Key expected[6] = {{1.0f, 0, 0, 255, 0, 0, 128},  {1.5f, 10, 50, 191, 0, 64, 96},
                             {2.0f, 20, 100, 128, 0, 128, 64}, {2.5f, 30, 150, 64, 0, 191, 32},
                             {3.0f, 40, 200, 0, 0, 255, 0},  {3.0f, 40, 200, 0, 0, 255, 0}};
    // Colours are rounded to the nearest: at 10 ms, a quarter of the way, red is 255 * 0.75 =
    // 191.25, stored as 191, and blue is 63.75, stored as 64.
    for (const Key &k : expected) {
        EXPECT_EQ(c.F32(), k.size);
        EXPECT_EQ(c.Byte(), k.rotation);
        const uint16_t distance = uint16_t(c.Byte() | c.Byte() << 8);
        EXPECT_EQ(distance, k.distance);
        EXPECT_EQ(c.Byte(), k.r);
        EXPECT_EQ(c.Byte(), k.g);
        EXPECT_EQ(c.Byte(), k.b);
        EXPECT_EQ(c.Byte(), k.a);
    }
    ASSERT_EQ(c.U32(), 1u);
    EXPECT_EQ(c.Name(), "Boom");
    EXPECT_EQ(c.F32(), 1.5f);
    EXPECT_EQ(c.Byte(), 1);
    ASSERT_EQ(c.U32(), 1u);
    EXPECT_EQ(c.F32(), 0.25f);
    // A script refers to its emitter by name.
    EXPECT_EQ(c.Name(), "Puff");
    EXPECT_EQ(c.U32(), 4u);
    EXPECT_EQ(c.U32(), 2u);
    // 4 by 2 texels of 4 bytes are 32, so the atlas is the last thing in the bank.
    ASSERT_EQ(c.Left(), 32u);
    // The image was placed at (1, 1): row 1 begins at byte 16 and x = 1 adds 4, so its first texel
    // is at byte 20. Texels outside the image stay zero.
    std::vector<uint8_t> atlas(32);
    for (uint8_t &b : atlas)
        b = c.Byte();
    // Row 1 from x = 1: blue, green, red, alpha.
    const std::vector<uint8_t> want = {0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0,  0,  0,  0,  30, 20, 10, 40, 70, 60, 50, 80, 0, 0, 0, 0};
    EXPECT_EQ(atlas, want);
    EXPECT_FALSE(c.Over());
}

TEST_F(ContentParticles, RefusesMistakesWithTheLine)
{
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"atlas 4 4\nemitter A\n  life 0.1\n", "fx.particles:2: emitter 'A' has no key"},
        {"atlas 4 4\nemitter A\n  key 0 1 0 0 FFFFFF\nscript S 1\n  start 0 B\n", "fx.particles:4: script 'S' starts the emitter 'B'"},
        {"atlas 1 4\n", "fx.particles:1: 'atlas' takes WIDTH HEIGHT"},
        {"atlas 4 4\n  rate 5\n", "fx.particles:2: 'rate' belongs inside an emitter"},
        {"atlas 4 4\nemitter A\n  wobble\n", "fx.particles:3: unknown directive 'wobble'"},
        {"atlas 4 4\nemitter A\nemitter A\n", "fx.particles:3: emitter 'A' is described twice"},
        {"atlas 4 4\nimage none.png 0 0\n", "fx.particles:2: cannot read 'none.png'"},
        {"emitter A\n  key 0 1 0 0 FFFFFF\n", "no 'atlas' line"},
    };
    for (const Case &c : cases) {
        Write("fx.particles", c.text);
        const auto built = Build();
        EXPECT_NE(built.status, 0) << c.text;
        EXPECT_NE(built.output.find(c.message), std::string::npos) << built.output;
    }
}

}  // namespace
