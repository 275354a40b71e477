/*
 * Takes the engine through its idle, inited, opened and started states against a fake device, and
 * checks the status, the requests the device saw, the module counts and the errors recorded. The
 * life cycle tests make the init, open, start, stop, close and term calls themselves, and make
 * steps fail by listing requests in the device's refused set. Engine state is global and outlives
 * a test, so the fixture has to bring it back to idle. The query tests begin with a started engine
 * and compare the device's answers with what the engine returns when a request is refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/freelist.h"
#include "engine/core/modules.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

// Only the address matters: it gives the open parameters a non-null window to point at.
int window = 0;
const RwEngineOpenParams openParams = {&window};

// Drives the life cycle by hand; tears down whatever is left at the end of each test.
class EngineLifeCycle : public ::testing::Test {
protected:
    void SetUp() override { device.Install(); }
    void TearDown() override
    {
        // Refusals go first, or a test's own refused stop or close would block the teardown too.
        // The two checks then run in sequence, so a started engine is stopped, found opened and
        // closed before the term.
        device.refused.clear();
        if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED) {
            RwEngineStop();
        }
        if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSOPENED) {
            RwEngineClose();
        }
        RwEngineTerm();
        EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    }
    // As a fixture member the device outlives TearDown, whose stop and close still send it
    // requests.
    FakeDevice device;
};

TEST_F(EngineLifeCycle, FullCycleWalksTheStates)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 16 << 20));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSINITED);
    EXPECT_EQ(RWSRCGLOBAL(resArenaInitSize), 16u << 20);
    ASSERT_TRUE(RwEngineOpen(&openParams));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSOPENED);
    ASSERT_TRUE(RwEngineStart());
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSSTARTED);
    ASSERT_TRUE(RwEngineStop());
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSOPENED);
    ASSERT_TRUE(RwEngineClose());
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSINITED);
    ASSERT_TRUE(RwEngineTerm());
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    // The whole list is compared, so an extra, missing or reordered request fails. Open accounts
    // for the first three, start and stop for two each, and close for the last.
    const std::vector<RwInt32> expected = {
        rwDEVICESYSTEMREGISTER,      rwDEVICESYSTEMOPEN,         rwDEVICESYSTEMSTANDARDS, rwDEVICESYSTEMSTART,
        rwDEVICESYSTEMFINALIZESTART, rwDEVICESYSTEMINITIATESTOP, rwDEVICESYSTEMSTOP,      rwDEVICESYSTEMCLOSE};
    EXPECT_EQ(device.requests, expected);
}

TEST_F(EngineLifeCycle, OutOfOrderCallsAreRefused)
{
    EXPECT_FALSE(RwEngineOpen(&openParams));  // before init
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0));  // second init
    EXPECT_FALSE(RwEngineOpen(nullptr));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSINITED);
    EXPECT_FALSE(RwEngineStart());  // not opened
    EXPECT_FALSE(RwEngineStop());
    EXPECT_FALSE(RwEngineClose());
    ASSERT_TRUE(RwEngineOpen(&openParams));
    EXPECT_FALSE(RwEngineOpen(&openParams));  // second open
    EXPECT_FALSE(RwEngineTerm());             // while opened
    EXPECT_FALSE(RwEngineStop());             // not started
    ASSERT_TRUE(RwEngineStart());
    EXPECT_FALSE(RwEngineStart());  // second start
    // The count is still 1, so the refused second start did not open the modules again.
    EXPECT_EQ(rwPlaceholderModuleCounts.colours, 1);
    ASSERT_TRUE(RwEngineStop());
    ASSERT_TRUE(RwEngineClose());
    EXPECT_TRUE(RwEngineTerm());
}

// The second init returns false but still stores its arena size, so 200 replaces 100 while the
// status stays inited.
TEST_F(EngineLifeCycle, SecondInitChangesOnlyArenaSize)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 100));
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 200));
    EXPECT_EQ(RWSRCGLOBAL(resArenaInitSize), 200u);
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSINITED);
}

TEST_F(EngineLifeCycle, FailedDriverAttachUnwindsInit)
{
    device.attachSucceeds = false;
    EXPECT_FALSE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSIDLE);
    // The same engine must accept a new init once the driver attaches, which shows that the failed
    // one left nothing half set up.
    device.attachSucceeds = true;
    EXPECT_TRUE(RwEngineInit(nullptr, 0, 0));
}

TEST_F(EngineLifeCycle, RefusedOpenRequestLeavesEngineInitialised)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    device.refused = {rwDEVICESYSTEMOPEN};
    EXPECT_FALSE(RwEngineOpen(&openParams));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSINITED);
    // A zero count shows that the failed open gave back its hold on the engine, which the term
    // below depends on.
    EXPECT_EQ(rwEngineOpenCount(), 0);
    EXPECT_TRUE(RwEngineTerm());
}

// Standards are the one open request whose refusal is tolerated here; refusing the register or
// open request makes the open fail.
TEST_F(EngineLifeCycle, RefusedStandardsDoNotStopOpen)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    device.refused = {rwDEVICESYSTEMSTANDARDS};
    EXPECT_TRUE(RwEngineOpen(&openParams));
}

TEST_F(EngineLifeCycle, RefusedRegisterLeavesNoDeviceToOpen)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    // The device in the global record is blanked first, so that contents already there cannot
    // stand in for the registration about to be refused.
    RWSRCGLOBAL(dOpenDevice) = RwDevice{};
    device.refused = {rwDEVICESYSTEMREGISTER};
    EXPECT_FALSE(RwEngineOpen(&openParams));
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSINITED);
    EXPECT_FALSE(rwEngineIsOpen());
}

TEST_F(EngineLifeCycle, OpenCopiesDeviceAndFillsStandardFunctions)
{
    // The value must be set before the open, which copies the device's record. 1.5 is exact in
    // binary, so plain equality is enough.
    device.record.gammaCorrection = 1.5f;
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&openParams));
    EXPECT_EQ(RWSRCGLOBAL(dOpenDevice).gammaCorrection, 1.5f);
    ASSERT_NE(RWSRCGLOBAL(stdFunc).fn[rwSTANDARDRASTERCREATE], nullptr);
    // Calling through the table proves that the slot leads to the fake device's function, not
    // merely that it is non-null.
    RWSRCGLOBAL(stdFunc).fn[rwSTANDARDRASTERCREATE](nullptr, nullptr, 0);
    EXPECT_EQ(device.standardFunctionCalls, 1);
}

TEST_F(EngineLifeCycle, RefusedStartLeavesEngineOpenedAndModulesClosed)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&openParams));
    device.refused = {rwDEVICESYSTEMSTART};
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSOPENED);
    EXPECT_EQ(rwPlaceholderModuleCounts.colours, 0);
}

TEST_F(EngineLifeCycle, RefusedStopClosesModulesAndRecordsError)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&openParams));
    ASSERT_TRUE(RwEngineStart());
    // Takes any error already pending, so that the check below sees the one from the refused stop.
    TakeError();
    device.refused = {rwDEVICESYSTEMSTOP};
    // Modules are closed even though the stop fails, so the engine can still count as started
    // while its modules are down.
    EXPECT_FALSE(RwEngineStop());
    EXPECT_EQ(rwPlaceholderModuleCounts.colours, 0);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORDEVICEREQUEST);
    // A retried stop does not close the modules a second time.
    device.refused.clear();
    EXPECT_TRUE(RwEngineStop());
    EXPECT_EQ(rwPlaceholderModuleCounts.colours, 0);
}

TEST_F(EngineLifeCycle, CloseWhileStartedIsRefused)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&openParams));
    ASSERT_TRUE(RwEngineStart());
    EXPECT_FALSE(RwEngineClose());
    EXPECT_EQ(device.CountOf(rwDEVICESYSTEMCLOSE), 0);
}

// After a refused close the record counts as open, and term is refused for as long as it does.
// TearDown lifts the refusal and closes again.
TEST_F(EngineLifeCycle, RefusedCloseKeepsRecordOpen)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_TRUE(RwEngineOpen(&openParams));
    device.refused = {rwDEVICESYSTEMCLOSE};
    EXPECT_FALSE(RwEngineClose());
    EXPECT_TRUE(rwEngineIsOpen());
    EXPECT_FALSE(RwEngineTerm());
}

// A module whose open fails makes the start fail after closing the modules before it.
struct FailingModule {
    static inline int opens = 0;
    static inline int closes = 0;
    static void *Open(void *, RwInt32, RwInt32)
    {
        ++opens;
        return nullptr;
    }
    static void *Close(void *instance, RwInt32, RwInt32)
    {
        ++closes;
        return instance;
    }
};

TEST_F(EngineLifeCycle, FailingModuleUnwindsStartAndStopsDevice)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_GE(RwEngineRegisterPlugin(4, 0xF00D, FailingModule::Open, FailingModule::Close), 0);
    ASSERT_TRUE(RwEngineOpen(&openParams));
    EXPECT_FALSE(RwEngineStart());
    EXPECT_EQ(FailingModule::opens, 1);
    // The failing module is not closed, since its own open never succeeded; the placeholder module
    // opened before it is, which brings its count back to 0. The device had already started, so it
    // gets one stop request.
    EXPECT_EQ(FailingModule::closes, 0);
    EXPECT_EQ(rwPlaceholderModuleCounts.colours, 0);
    EXPECT_EQ(device.CountOf(rwDEVICESYSTEMSTOP), 1);
    EXPECT_EQ(RWSRCGLOBAL(engineStatus), rwENGINESTATUSOPENED);
}

TEST_F(EngineLifeCycle, PluginsRegisterOnlyWhileNoRecordIsOpen)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    const RwInt32 offset = RwEngineRegisterPlugin(12, 0xBEEF, nullptr, nullptr);
    // Module data sits behind the base part of the engine record, so an offset can't be smaller
    // than that structure. It is also a multiple of 8, although the size asked for is 12.
    EXPECT_GE(offset, static_cast<RwInt32>(sizeof(RwEngineInstance)));
    EXPECT_EQ(offset % 8, 0);
    EXPECT_EQ(RwEngineGetPluginOffset(0xBEEF), offset);
    ASSERT_TRUE(RwEngineOpen(&openParams));
    // An open record already has its size fixed, so a registration now gets -1; after the close
    // the same id is accepted.
    EXPECT_EQ(RwEngineRegisterPlugin(4, 0xCAFE, nullptr, nullptr), -1);
    ASSERT_TRUE(RwEngineClose());
    EXPECT_GE(RwEngineRegisterPlugin(4, 0xCAFE, nullptr, nullptr), 0);
}

TEST_F(EngineLifeCycle, TermEmptiesTheEngineRegistry)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    ASSERT_GE(RwEngineRegisterPlugin(4, 0xBEEF, nullptr, nullptr), 0);
    ASSERT_TRUE(RwEngineTerm());
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RwEngineGetPluginOffset(0xBEEF), -1);
    // Init registers 0x40F without the test's help. Finding it directly after the base structure
    // shows that the registry was refilled from the start, with no space kept for the old 0xBEEF
    // entry.
    EXPECT_EQ(RwEngineGetPluginOffset(0x40F), static_cast<RwInt32>(sizeof(RwEngineInstance)));
}

TEST_F(EngineLifeCycle, CloseDiscardsModuleDataAndKeepsBasePart)
{
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    const RwInt32 offset = RwEngineRegisterPlugin(sizeof(int), 0xBEEF, nullptr, nullptr);
    ASSERT_TRUE(RwEngineOpen(&openParams));
    *rwEngineModuleData<int>(offset) = 1234;
    // This field belongs to the base part, which survives close and reopen, whereas the module's
    // 1234 is expected to read 0 in the new record.
    RWSRCGLOBAL(renderFrame) = 7;
    ASSERT_TRUE(RwEngineClose());
    EXPECT_EQ(RWSRCGLOBAL(renderFrame), 7);
    ASSERT_TRUE(RwEngineOpen(&openParams));
    EXPECT_EQ(RWSRCGLOBAL(renderFrame), 7);
    EXPECT_EQ(*rwEngineModuleData<int>(offset), 0);
}

TEST_F(EngineLifeCycle, FreelistBypassUsesMemoryFunctions)
{
    ASSERT_TRUE(RwEngineInit(nullptr, rwENGINEINITNOFREELISTS, 0));
    ASSERT_TRUE(RwEngineOpen(&openParams));
    ASSERT_TRUE(RwEngineStart());
    // With the no-freelists flag the allocator must be something other than the freelist one, yet
    // module 0x40F stays registered.
    EXPECT_NE(RWSRCGLOBAL(memoryAlloc), RwFreeListAlloc);
    EXPECT_GE(RwEngineGetPluginOffset(0x40F), 0);
}

TEST_F(EngineLifeCycle, GetVersion) { EXPECT_EQ(RwEngineGetVersion(), 0x37002u); }

// Device queries on a started engine.
using DeviceQueries = EngineTest;

// Index 1 is used throughout, so an engine that ignored the index or fell back to 0 would be
// caught.
TEST_F(DeviceQueries, AnswersComeFromTheDevice)
{
    EXPECT_EQ(RwEngineGetNumSubSystems(), 2);
    RwSubSystemInfo info;
    ASSERT_EQ(RwEngineGetSubSystemInfo(&info, 1), &info);
    EXPECT_STREQ(info.name, "Fake adapter B");
    EXPECT_TRUE(RwEngineSetSubSystem(1));
    EXPECT_EQ(RwEngineGetCurrentSubSystem(), 1);
    EXPECT_EQ(RwEngineGetNumVideoModes(), 2);
    RwVideoMode mode;
    ASSERT_EQ(RwEngineGetVideoModeInfo(&mode, 1), &mode);
    EXPECT_EQ(mode.width, 800);
    EXPECT_EQ(mode.flags, rwVIDEOMODEEXCLUSIVE);
    EXPECT_TRUE(RwEngineSetVideoMode(1));
    EXPECT_EQ(RwEngineGetCurrentVideoMode(), 1);
    EXPECT_EQ(RwEngineGetTextureMemorySize(), 64 << 20);
    EXPECT_EQ(RwEngineGetMaxTextureSize(), 2048);
    EXPECT_TRUE(RwEngineSetFocus(1));
    EXPECT_NO_ENGINE_ERROR();
}

// A device that refuses sub-system requests is treated as having exactly one. Index 0 is therefore
// answered without an error, while index 1 fails and records a device request error.
TEST_F(DeviceQueries, SubSystemRefusalsAreAnsweredByTheEngine)
{
    device.refused = {rwDEVICESYSTEMGETNUMSUBSYSTEMS, rwDEVICESYSTEMGETSUBSYSTEMINFO, rwDEVICESYSTEMGETCURRENTSUBSYSTEM,
                      rwDEVICESYSTEMSETSUBSYSTEM};
    EXPECT_EQ(RwEngineGetNumSubSystems(), 1);
    RwSubSystemInfo info;
    ASSERT_EQ(RwEngineGetSubSystemInfo(&info, 0), &info);
    EXPECT_STREQ(info.name, "Only rendering sub system");
    EXPECT_EQ(RwEngineGetCurrentSubSystem(), 0);
    EXPECT_TRUE(RwEngineSetSubSystem(0));
    EXPECT_NO_ENGINE_ERROR();

    EXPECT_EQ(RwEngineGetSubSystemInfo(&info, 1), nullptr);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORDEVICEREQUEST);
    EXPECT_FALSE(RwEngineSetSubSystem(1));
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORDEVICEREQUEST);
}

// A query without a record to fill is refused before the device is asked: null and the null
// pointer error.
TEST_F(DeviceQueries, AQueryWithoutARecordToFillAsksTheDeviceNothing)
{
    const struct {
        const char *what;
        RwInt32 request;
        bool (*answered)();
    } cases[] = {
        {"sub-system info", rwDEVICESYSTEMGETSUBSYSTEMINFO, [] { return RwEngineGetSubSystemInfo(nullptr, 0) != nullptr; }},
        {"video mode info", rwDEVICESYSTEMGETMODEINFO, [] { return RwEngineGetVideoModeInfo(nullptr, 0) != nullptr; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log each round limits the count to this query. Nothing is refused here, so
        // the failure has to come from the null check.
        device.requests.clear();
        EXPECT_FALSE(c.answered());
        EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
        EXPECT_EQ(device.CountOf(c.request), 0);
    }
}

// The failure value depends on the query: -1 where 0 could be a real count, index or size, and 0
// where the result means success or failure.
struct RefusedQuery {
    RwInt32 request;
    RwInt32 (*query)();
    RwInt32 failureResult;
};

// Turns the returned pointer into 1 or 0, so that this query fits the table's integer signature.
RwInt32 QueryModeInfo()
{
    RwVideoMode mode;
    return RwEngineGetVideoModeInfo(&mode, 0) ? 1 : 0;
}

TEST_F(DeviceQueries, RefusalsPostErrorAndReturnFailureValue)
{
    const RefusedQuery cases[] = {
        {rwDEVICESYSTEMGETNUMMODES, RwEngineGetNumVideoModes, -1},
        {rwDEVICESYSTEMGETMODEINFO, QueryModeInfo, 0},
        {rwDEVICESYSTEMUSEMODE, [] { return RwEngineSetVideoMode(0); }, 0},
        {rwDEVICESYSTEMGETMODE, RwEngineGetCurrentVideoMode, -1},
        {rwDEVICESYSTEMGETTEXMEMSIZE, RwEngineGetTextureMemorySize, -1},
        {rwDEVICESYSTEMGETMAXTEXTURESIZE, RwEngineGetMaxTextureSize, -1},
        {rwDEVICESYSTEMFOCUS, [] { return RwEngineSetFocus(1); }, 0},
    };
    for (const RefusedQuery &c : cases) {
        SCOPED_TRACE(c.request);
        // Assignment replaces the previous refusal, so each round has exactly one request refused.
        device.refused = {c.request};
        EXPECT_EQ(c.query(), c.failureResult);
        EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORDEVICEREQUEST);
    }
}

TEST_F(DeviceQueries, RenderStatesGoThroughTheDeviceRecord)
{
    void *value = nullptr;
    EXPECT_FALSE(RwRenderStateGet(rwRENDERSTATESRCBLEND, &value));  // the fake device has none
}

}  // namespace
