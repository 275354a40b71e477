// An engine test whose fake device records the immediate 2-D primitives and the render states
// (recording_2d_device.h), afresh for each test, with the record in the fixture's own names.
#pragma once

#include "tests/support/engine_fixture.h"
#include "tests/support/recording_2d_device.h"

#include <map>
#include <utility>
#include <vector>

namespace test_support {

class Recording2dTest : public engine_test::EngineTest {
protected:
    using Draw = recording_2d::Draw;

    void SetUp() override
    {
        recording_2d::Install(device.record);
        EngineTest::SetUp();
        recording_2d::Clear();
    }

    static std::vector<Draw> &Draws() { return recording_2d::Draws(); }
    static std::map<RwRenderState, void *> &StateValues() { return recording_2d::StateValues(); }
    static std::vector<std::pair<RwRenderState, void *>> &StateLog() { return recording_2d::StateLog(); }
};

}  // namespace test_support
