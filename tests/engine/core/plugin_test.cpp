/*
 * Checks how a plug-in registry gives each plug-in its room in a record and how it runs the
 * callbacks attached to it. The fixture starts the engine and gives each test a fresh registry
 * with a 20-byte base record; tests add plug-ins to it and read back offsets and sizes. The
 * callback tests share one static recorder, which must be pointed at a live log before a registry
 * calls it. Tests that end the engine start it again, so that the fixture's teardown has one to
 * end.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/plugin.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// Registries are used while no engine record is open, so these tests stay between init
// and open.
class PluginRegistries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device is installed before the engine starts, and the assertion stops a test whose
        // engine did not start.
        device.Install();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    }
    void TearDown() override { RwEngineTerm(); }

    FakeDevice device;
    // A base of 20 is not a multiple of eight, so the first plug-in lands at 24 and shows the
    // rounding.
    RwPluginRegistry registry = RwPluginRegistryInitializer(20);
};

TEST_F(PluginRegistries, OffsetsAreMultiplesOfEight)
{
    // The base 20 rounds up to 24, and 24 + 5 = 29 rounds up to 32 for the next plug-in. The one
    // of size 0 gets offset 40 but takes no room, so the one after it shares 40 and ends the
    // record at 48.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 5, 0x101, nullptr, nullptr, nullptr), 24);
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 8, 0x102, nullptr, nullptr, nullptr), 32);
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 0, 0x103, nullptr, nullptr, nullptr), 40);
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 1, 0x104, nullptr, nullptr, nullptr), 40);
    EXPECT_EQ(registry.sizeOfStruct, 48);
    EXPECT_EQ(RwPluginRegistryGetPluginOffset(&registry, 0x102), 32);
    EXPECT_EQ(RwPluginRegistryGetPluginOffset(&registry, 0x999), -1);
}

TEST_F(PluginRegistries, SecondRegistrationReturnsExistingOffset)
{
    const RwInt32 offset = RwPluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);
    // The second size of 16 is ignored: the record stays at 24 + 4 rounded up to 32, where taking
    // it would have given 40.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 16, 0x101, nullptr, nullptr, nullptr), offset);
    EXPECT_EQ(registry.sizeOfStruct, 32);
}

TEST_F(PluginRegistries, StaticSizeLimitsRegistrations)
{
    EXPECT_TRUE(RwPluginRegistrySetStaticPluginsSize(&registry, 16));
    // The limit is the base plus the static size, 20 + 16 = 36. The first plug-in ends at 32 and
    // fits; the second would end at 40 and is refused. Once a plug-in is registered the limit can
    // no longer be changed.
    EXPECT_EQ(registry.maxSizeOfStruct, 36);
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 8, 0x101, nullptr, nullptr, nullptr), 24);
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 8, 0x102, nullptr, nullptr, nullptr), -1);
    EXPECT_FALSE(RwPluginRegistrySetStaticPluginsSize(&registry, 100));
    EXPECT_EQ(registry.maxSizeOfStruct, 36);
}

// A size below zero would overlap the plug-in's data with what comes before it, and a record
// past the largest signed 32-bit size cannot be measured: both are refused and leave the registry
// as it was, ready for a sound registration.
TEST_F(PluginRegistries, NegativeSizesAndRecordsPastTheLargestSizeAreRefused)
{
    // In the last case the base 2147483631 rounds up to 2147483632, and 16 more gives 2147483648,
    // one past the largest signed 32-bit value.
    const struct {
        const char *what;
        RwInt32 baseSize;
        RwInt32 size;
    } cases[] = {
        {"a size of -1", 20, -1},
        {"a size of -8", 20, -8},
        {"the most negative size", 20, INT32_MIN},
        {"the largest size on a record of 20", 20, INT32_MAX},
        {"a size that passes the largest record by one step", INT32_MAX - 16, 16},
    };
    std::vector<RwPluginRegistry> registries;  // outlive their entries, which the engine's end frees
    // Room is reserved up front because growing the vector would move registries that the engine
    // already knows by address.
    registries.reserve(std::size(cases));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RwPluginRegistry &fresh = registries.emplace_back(RwPluginRegistryInitializer(c.baseSize));
        EXPECT_EQ(RwPluginRegistryAddPlugin(&fresh, c.size, 0x101, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(fresh.sizeOfStruct, c.baseSize);
        EXPECT_EQ(fresh.firstRegEntry, nullptr);
        EXPECT_EQ(RwPluginRegistryGetPluginOffset(&fresh, 0x101), -1);
        // A size of 0 still fits even on the largest base here, where the offset 2147483632 is the
        // last multiple of eight that a signed 32-bit value holds.
        EXPECT_EQ(RwPluginRegistryAddPlugin(&fresh, 0, 0x102, nullptr, nullptr, nullptr), (c.baseSize + 7) & ~7);
    }
    ASSERT_TRUE(RwEngineTerm());
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
}

TEST_F(PluginRegistries, StreamCallbacksNeedARegisteredId)
{
    EXPECT_EQ(RwPluginRegistryRegisterStream(&registry, 0x101, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(RwPluginRegistryRegisterStreamAlways(&registry, 0x101, nullptr), -1);
    EXPECT_EQ(RwPluginRegistrySetStreamClaimCallback(&registry, 0x101, nullptr), -1);
    const RwInt32 offset = RwPluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);
    EXPECT_EQ(RwPluginRegistryRegisterStream(&registry, 0x101, nullptr, nullptr, nullptr), offset);
}

struct Recorder {
    // Callbacks are plain functions with no state of their own, so the log and the failing number
    // are static. Both keep their values between tests, hence each test sets them before use.
    static inline std::vector<std::string> *log = nullptr;
    static inline int failAt = -1;
    template <int N>
    static void *Construct(void *object, RwInt32, RwInt32)
    {
        // The call is logged before the result is chosen, so a failing constructor appears in the
        // log too.
        log->push_back("c" + std::to_string(N));
        return N == failAt ? nullptr : object;
    }
    template <int N>
    static void *Destruct(void *object, RwInt32, RwInt32)
    {
        log->push_back("d" + std::to_string(N));
        return object;
    }
    template <int N>
    static void *Copy(void *dst, const void *, RwInt32, RwInt32)
    {
        log->push_back("k" + std::to_string(N));
        return dst;
    }
};

void AddFour(RwPluginRegistry *registry)
{
    RwPluginRegistryAddPlugin(registry, 4, 1, Recorder::Construct<1>, Recorder::Destruct<1>, Recorder::Copy<1>);
    RwPluginRegistryAddPlugin(registry, 4, 2, Recorder::Construct<2>, Recorder::Destruct<2>, Recorder::Copy<2>);
    RwPluginRegistryAddPlugin(registry, 4, 3, Recorder::Construct<3>, Recorder::Destruct<3>, Recorder::Copy<3>);
    RwPluginRegistryAddPlugin(registry, 4, 4, Recorder::Construct<4>, Recorder::Destruct<4>, Recorder::Copy<4>);
}

TEST_F(PluginRegistries, ObjectCallbacksRunInRegistrationOrder)
{
    std::vector<std::string> log;
    Recorder::log = &log;
    Recorder::failAt = -1;
    AddFour(&registry);
    // Four plug-ins of 4 bytes take offsets 24, 32, 40 and 48, which makes a record of 56 bytes,
    // within these 64.
    char object[64] = {};
    char copy[64] = {};
    EXPECT_EQ(RwPluginRegistryInitObject(&registry, object), &registry);
    EXPECT_EQ(RwPluginRegistryCopyObject(&registry, copy, object), &registry);
    EXPECT_EQ(RwPluginRegistryDeInitObject(&registry, object), &registry);
    // Construction and copying follow the order of registration; destruction runs backwards, so a
    // plug-in can rely on earlier ones until its own destructor is done.
    const std::vector<std::string> expected = {"c1", "c2", "c3", "c4", "k1", "k2", "k3", "k4", "d4", "d3", "d2", "d1"};
    EXPECT_EQ(log, expected);
}

TEST_F(PluginRegistries, FailingConstructorUnwindsTheOnesBefore)
{
    std::vector<std::string> log;
    Recorder::log = &log;
    Recorder::failAt = 3;
    AddFour(&registry);
    char object[64] = {};
    EXPECT_EQ(RwPluginRegistryInitObject(&registry, object), nullptr);
    // The third constructor is logged but gets no destructor call, as it built nothing, and the
    // fourth is not reached.
    const std::vector<std::string> expected = {"c1", "c2", "c3", "d2", "d1"};
    EXPECT_EQ(log, expected);
}

TEST_F(PluginRegistries, ClaimRunsTheCallbackOfTheId)
{
    RwPluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);
    char object[32] = {};
    EXPECT_EQ(RwPluginRegistryInvokeClaim(&registry, 0x101, object, 7), nullptr);  // no callback
    RwPluginRegistrySetStreamClaimCallback(&registry, 0x101,
                                           [](void *, RwInt32, RwInt32, RwInt32 extra) { return extra == 7 ? 1 : 0; });
    EXPECT_EQ(RwPluginRegistryInvokeClaim(&registry, 0x101, object, 7), &registry);
    // The extra value reaches the callback unchanged, so 8 makes it decline, which gives the same
    // null as an id without a callback or an unknown id.
    EXPECT_EQ(RwPluginRegistryInvokeClaim(&registry, 0x101, object, 8), nullptr);
    EXPECT_EQ(RwPluginRegistryInvokeClaim(&registry, 0x999, object, 7), nullptr);
}

TEST_F(PluginRegistries, TermResetsEveryRegistry)
{
    RwPluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr);
    ASSERT_TRUE(RwEngineTerm());
    // The record is back to its base of 20, so the same registration after a restart gets offset
    // 24 again.
    EXPECT_EQ(registry.sizeOfStruct, 20);
    EXPECT_EQ(registry.firstRegEntry, nullptr);
    // Registration needs the registries open.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr), -1);
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr), 24);
}

TEST_F(PluginRegistries, RegistrationWithFreelistsBypassed)
{
    ASSERT_TRUE(RwEngineTerm());
    ASSERT_TRUE(RwEngineInit(nullptr, rwENGINEINITNOFREELISTS, 0));
    EXPECT_EQ(RwPluginRegistryAddPlugin(&registry, 4, 0x101, nullptr, nullptr, nullptr), 24);
    ASSERT_TRUE(RwEngineTerm());
    EXPECT_EQ(registry.firstRegEntry, nullptr);
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
}

}  // namespace
