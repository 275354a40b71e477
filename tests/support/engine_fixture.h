// GoogleTest fixtures for engine tests: the engine started on a fake device, with the
// pending error cleared, and helpers to read errors back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "tests/support/fake_device.h"

namespace engine_test {

// The pending error, cleared by reading it.
inline RwError TakeError()
{
    RwError error;
    RwErrorGet(&error);
    return error;
}

inline bool IsNoError(const RwError &error) { return error.pluginID == 0 && error.errorCode == rwERRORNOERROR; }

// Checks an error record against the expected plug-in id and code.
inline ::testing::AssertionResult ErrorIs(const RwError &error, RwInt32 pluginID, RwInt32 code)
{
    if (error.pluginID == pluginID && error.errorCode == code) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pending error is {" << error.pluginID << ", 0x" << std::hex
                                         << static_cast<RwUInt32>(error.errorCode) << "}, expected {" << std::dec
                                         << pluginID << ", 0x" << std::hex << static_cast<RwUInt32>(code) << "}";
}

// Reads and clears the pending error and checks it.
#define EXPECT_ENGINE_ERROR(pluginID, code)                                                                            \
    EXPECT_TRUE(::engine_test::ErrorIs(::engine_test::TakeError(), pluginID, code))
#define EXPECT_NO_ENGINE_ERROR() EXPECT_TRUE(::engine_test::ErrorIs(::engine_test::TakeError(), 0, rwERRORNOERROR))

// The bytes that write(stream) put into a memory stream; the caller checks the write.
template <typename Write>
std::vector<RwUInt8> WrittenBytes(Write write)
{
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    write(stream);
    RwMemory memory = {nullptr, 0};
    RwStreamClose(stream, &memory);
    std::vector<RwUInt8> bytes(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return bytes;
}

// The engine started (init, open, start) on a fake device for each test. Tests that
// register plug-ins override RegisterPlugins, which runs between init and open.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device.Install();
        ASSERT_TRUE(RwEngineInit(nullptr, initFlags, arenaSize));
        RegisterPlugins();
        static int window = 0;
        const RwEngineOpenParams params = {&window};
        ASSERT_TRUE(RwEngineOpen(&params));
        ASSERT_TRUE(RwEngineStart());
        TakeError();
    }

    void TearDown() override
    {
        if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED) {
            EXPECT_TRUE(RwEngineStop());
        }
        if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSOPENED) {
            EXPECT_TRUE(RwEngineClose());
        }
        EXPECT_TRUE(RwEngineTerm());
    }

    virtual void RegisterPlugins() {}

    FakeDevice device;
    RwUInt32 initFlags = 0;
    RwUInt32 arenaSize = 1 << 20;
};

}  // namespace engine_test
