// Render states held for a stretch of drawing: set in order, put back the other way round,
// kept states put back without being set, and states the device cannot report left as set.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/render_state_scope.h"
#include "tests/support/engine_fixture.h"

namespace {

using StateLogEntry = std::pair<RwRenderState, uintptr_t>;

// The device takes plain function pointers, which cannot carry a fixture, so the fake device's
// state lives here. The map holds the current values and the log holds the order of the sets;
// SetUp resets both for each test.
std::map<RwRenderState, uintptr_t> scopeStateValues;
std::vector<StateLogEntry> scopeStateLog;

// The device knows every state but the fog density, as the engine's driver reports numbers:
// 32 bits for a numeric state, a whole address for the texture raster.
RwBool ScopeSetState(RwRenderState state, void *value)
{
    // The pointer argument is the value itself, not the address of one.
    scopeStateValues[state] = reinterpret_cast<uintptr_t>(value);
    scopeStateLog.emplace_back(state, reinterpret_cast<uintptr_t>(value));
    return 1;
}

RwBool ScopeGetState(RwRenderState state, void *value)
{
    // Returning 0 with nothing written is how the scope learns that there is no old value to put
    // back.
    if (state == rwRENDERSTATEFOGDENSITY) {
        return 0;
    }
    // Indexing adds a missing state with value 0, so a state that was merely asked for also
    // appears in the map.
    const uintptr_t current = scopeStateValues[state];
    // A numeric state fills just 32 bits; on a 64-bit build the upper half of a wider variable
    // stays as the caller had it.
    if (state == rwRENDERSTATETEXTURERASTER) {
        *static_cast<uintptr_t *>(value) = current;
    } else {
        *static_cast<RwUInt32 *>(value) = static_cast<RwUInt32>(current);
    }
    return 1;
}

class RenderStateScopeTest : public engine_test::EngineTest {
protected:
    void SetUp() override
    {
        // The functions go in before the base SetUp so that the engine comes up with them in
        // place. The values are assigned afterwards, which drops anything set during start-up and
        // gives each test the same beginning.
        device.record.fpRenderStateSet = ScopeSetState;
        device.record.fpRenderStateGet = ScopeGetState;
        EngineTest::SetUp();
        scopeStateValues = {{rwRENDERSTATECULLMODE, rwCULLMODECULLBACK},
                            {rwRENDERSTATEZWRITEENABLE, 1},
                            {rwRENDERSTATEVERTEXALPHAENABLE, 0},
                            {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(&rasterStandIn)}};
        scopeStateLog.clear();
    }
    // Only its address is used, as a texture raster value that is not null.
    int rasterStandIn = 0;
};

TEST_F(RenderStateScopeTest, SetsInOrderAndPutsBackTheOtherWayRound)
{
    {
        const RwRenderStateScope scope({{rwRENDERSTATECULLMODE, rwCULLMODECULLNONE}, {rwRENDERSTATEZWRITEENABLE, 0}},
                                       {rwRENDERSTATEVERTEXALPHAENABLE, rwRENDERSTATETEXTURERASTER});
        // Two entries only: the kept states in the second list are read on entry but not set.
        const std::vector<StateLogEntry> set = {{rwRENDERSTATECULLMODE, 1}, {rwRENDERSTATEZWRITEENABLE, 0}};
        EXPECT_EQ(scopeStateLog, set);
        // The drawing inside changes the kept states on its own.
        RwRenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void *>(uintptr_t(1)));
        RwRenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
        // From here on the log can hold only what the scope's end writes.
        scopeStateLog.clear();
    }
    // The scope holds cull mode, z write, vertex alpha and raster in that order and undoes them
    // from last to first. The raster must return as a whole address, so keeping 32 bits of it
    // would not do on a 64-bit build.
    const std::vector<StateLogEntry> putBack = {
        {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(&rasterStandIn)},
        {rwRENDERSTATEVERTEXALPHAENABLE, 0},
        {rwRENDERSTATEZWRITEENABLE, 1},
        {rwRENDERSTATECULLMODE, rwCULLMODECULLBACK},
    };
    EXPECT_EQ(scopeStateLog, putBack);
}

TEST_F(RenderStateScopeTest, AStateTheDeviceCannotReportIsSetButNotPutBack)
{
    {
        const RwRenderStateScope scope({{rwRENDERSTATEFOGDENSITY, 0}, {rwRENDERSTATECULLMODE, rwCULLMODECULLFRONT}});
        // Clearing here leaves just the put-back to compare, where fog density must be absent.
        scopeStateLog.clear();
    }
    const std::vector<StateLogEntry> putBack = {{rwRENDERSTATECULLMODE, rwCULLMODECULLBACK}};
    EXPECT_EQ(scopeStateLog, putBack);
}

TEST_F(RenderStateScopeTest, StatesBeyondTheMostAreLeftAlone)
{
    {
        // Two more settings than the scope holds: the last two are neither set nor put back.
        const RwRenderStateScope scope({{rwRENDERSTATECULLMODE, 1},
                                        {rwRENDERSTATEZWRITEENABLE, 0},
                                        {rwRENDERSTATEZTESTENABLE, 0},
                                        {rwRENDERSTATESRCBLEND, 2},
                                        {rwRENDERSTATEDESTBLEND, 1},
                                        {rwRENDERSTATEFOGENABLE, 0},
                                        {rwRENDERSTATEFOGTYPE, 1},
                                        {rwRENDERSTATEFOGCOLOR, 0},
                                        {rwRENDERSTATESHADEMODE, 1},
                                        {rwRENDERSTATETEXTUREFILTER, 2},
                                        {rwRENDERSTATETEXTUREADDRESSU, 3},
                                        {rwRENDERSTATETEXTUREADDRESSV, 3},
                                        {rwRENDERSTATEALPHATESTFUNCTION, 8},
                                        {rwRENDERSTATEBORDERCOLOR, 7}},
                                       {rwRENDERSTATEVERTEXALPHAENABLE});
        // The scope has room for 12 of the 14 settings, so the kept state gets no place either.
        EXPECT_EQ(scopeStateLog.size(), RwRenderStateScope::kMostStates);
        // A count of 0 proves more than a missing set: a read through ScopeGetState would have
        // added the state too.
        EXPECT_EQ(scopeStateValues.count(rwRENDERSTATEALPHATESTFUNCTION), 0u);
        EXPECT_EQ(scopeStateValues.count(rwRENDERSTATEBORDERCOLOR), 0u);
        scopeStateLog.clear();
    }
    // Twelve sets again on the way out, so each state held is put back once and the three left
    // over are not.
    EXPECT_EQ(scopeStateLog.size(), RwRenderStateScope::kMostStates);
    EXPECT_EQ(scopeStateValues[rwRENDERSTATECULLMODE], uintptr_t(rwCULLMODECULLBACK));
    EXPECT_EQ(scopeStateValues[rwRENDERSTATEZWRITEENABLE], 1u);
}

}  // namespace
