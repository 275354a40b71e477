// A test suite over the engine on the Direct3D 9 driver (started once for the suite, over the
// software device), reading and setting render states as the driver holds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/core/engine.h"
#include "tests/support/d3d9_engine.h"

namespace engine_test {

class D3D9StateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { driver = new D3D9Engine(gfx::ProfileKind::Full); }
    static void TearDownTestSuite()
    {
        delete driver;
        driver = nullptr;
    }

    static uintptr_t Current(RwRenderState state)
    {
        uintptr_t value = 0;
        EXPECT_TRUE(RwRenderStateGet(state, &value)) << int(state);
        return value;
    }
    static void Set(RwRenderState state, uintptr_t value)
    {
        ASSERT_TRUE(RwRenderStateSet(state, reinterpret_cast<void *>(value))) << int(state);
    }

    static inline D3D9Engine *driver = nullptr;
};

}  // namespace engine_test
