// The loading progress of level streams: whole-percent events per 128 KiB piece, nothing below
// 512000 bytes, and a fresh measurement after a stream read with progress is closed.
#include "framework/levels/load_progress_stream.h"
#include "tests/support/engine_fixture.h"

#include <vector>

namespace flow_test {
namespace {

// Records what the two global load events report while streams of chosen sizes are read from
// memory. The fixture connects one listener to both events, and ReadAll takes a stream through
// open, optional progress, a single read and close. The listener's counts and fractions add up
// over several ReadAll calls within a test.
struct Listener {
    void Started() { ++started; }
    void Progress(float fraction) { fractions.push_back(fraction); }
    int started = 0;
    std::vector<float> fractions;
};

class LoadProgressTest : public engine_test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        LoadStartedEvent.AddDelegate(&listener, &Listener::Started, 0);
        LoadProgressEvent.AddDelegate(&listener, &Listener::Progress, 0);
    }
    void TearDown() override
    {
        // The events outlive the fixture, so they must drop their pointers to listener before it
        // is destroyed.
        LoadStartedEvent.RemoveDelegate(&listener, &Listener::Started);
        LoadProgressEvent.RemoveDelegate(&listener, &Listener::Progress);
        EngineTest::TearDown();
    }
    // Reads the whole stream in one request.
    void ReadAll(size_t size, bool progress)
    {
        const std::vector<uint8_t> bytes(size, 0x5A);
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
        ASSERT_NE(stream, nullptr);
        // Has to come before the read, since a stream without progress raises no events.
        if (progress)
            stream->EnableProgress();
        std::vector<uint8_t> out(size);
        EXPECT_EQ(stream->Read(out.data(), uint32_t(size)), size);
        LoadProgressStream::Close(stream);
    }
    Listener listener;
};

TEST_F(LoadProgressTest, AMebibyteInOneReadReportsEightWholePercentSteps)
{
    ReadAll(1048576, true);
    EXPECT_EQ(listener.started, 1);
    ASSERT_EQ(listener.fractions.size(), 8u);
    // Each 131072-byte piece is 12.5 percent of the total, cut down to a whole percent: three
    // pieces make 37.5, reported as 0.37.
    const float expected[] = {0.12f, 0.25f, 0.37f, 0.5f, 0.62f, 0.75f, 0.87f, 1.0f};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(listener.fractions[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(listener.fractions.back(), 1.0f);
}

TEST_F(LoadProgressTest, SmallStreamsStartButReportNoProgress)
{
    // Three whole pieces would fit (393216 bytes), so it is the total size that silences the
    // progress here.
    ReadAll(400000, true);
    EXPECT_EQ(listener.started, 1);
    EXPECT_TRUE(listener.fractions.empty());
}

TEST_F(LoadProgressTest, OnlyAStreamReadWithProgressRearmsTheMeasurement)
{
    ReadAll(1000, true);
    ReadAll(1000, true);
    EXPECT_EQ(listener.started, 2);
    ReadAll(1000, false);  // no progress: no event and no re-arming needed
    EXPECT_EQ(listener.started, 2);
    // Four whole pieces make 524288 bytes; the shorter remainder must still bring the last report
    // to exactly 1.
    ReadAll(600000, true);
    EXPECT_EQ(listener.started, 3);
    EXPECT_FALSE(listener.fractions.empty());
    EXPECT_EQ(listener.fractions.back(), 1.0f);
}

}  // namespace
}  // namespace flow_test
