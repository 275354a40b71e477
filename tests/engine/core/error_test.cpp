/*
 * Checks the engine's record of a pending error: which posted error it keeps, how codes and
 * plug-in ids read back, and in which engine phases it records at all. Errors go in through
 * RwErrorSet or rwErrorPost and come out through the expectation macros, which take the pending
 * error, so a check also empties the record. The last test drives init, open, start, stop, close
 * and term itself, because the fixture's engine is already started.
 */
#include <gtest/gtest.h>

#include "engine/core/error.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

using ErrorRecords = EngineTest;

TEST_F(ErrorRecords, StartLeavesNoError) { EXPECT_NO_ENGINE_ERROR(); }

TEST_F(ErrorRecords, FirstErrorWinsAndReadingClears)
{
    const RwError first = {rwCOREPLUGINID, rwERRORENDOFSTREAM};
    const RwError second = {rwCOREPLUGINID, rwERRORSTREAMTYPE};
    EXPECT_EQ(RwErrorSet(&first), &first);
    RwErrorSet(&second);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORENDOFSTREAM);
    // Passes only if the second error was dropped, not queued behind the first.
    EXPECT_NO_ENGINE_ERROR();
}

TEST_F(ErrorRecords, CommonCodesReadBackWithPluginIdZero)
{
    // The id 0x120 reads back as 0 because the code is a common one; the plug-in's own code 3 in
    // the next test keeps its id 0x102.
    const RwError error = {0x120, rwERRORNOMEMORY};
    RwErrorSet(&error);
    EXPECT_ENGINE_ERROR(0, rwERRORNOMEMORY);
}

TEST_F(ErrorRecords, PluginCodesKeepTheirPluginId)
{
    const RwError error = {0x102, 3};
    RwErrorSet(&error);
    EXPECT_ENGINE_ERROR(0x102, 3);
}

TEST_F(ErrorRecords, PostingNoErrorLeavesNothingPending)
{
    // If this took the record, the real error below would come second and be lost.
    const RwError none = {0, rwERRORNOERROR};
    RwErrorSet(&none);
    const RwError real = {rwCOREPLUGINID, rwERRORSTREAMACCESS};
    RwErrorSet(&real);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORSTREAMACCESS);
}

TEST_F(ErrorRecords, MakeCodeReturnsTheCode) { EXPECT_EQ(RwErrorMakeCode(rwERRORNOMEMORY, 1234), rwERRORNOMEMORY); }

TEST_F(ErrorRecords, ErrorsBetweenStopAndCloseAreRecorded)
{
    ASSERT_TRUE(RwEngineStop());
    rwErrorPost(rwERRORRESOURCEARENA);
    EXPECT_ENGINE_ERROR(rwCOREPLUGINID, rwERRORRESOURCEARENA);
}

TEST(ErrorRecordsOutsideStart, NothingIsRecordedBeforeStartOrAfterClose)
{
    FakeDevice device;
    device.Install();
    rwErrorPost(rwERRORENDOFSTREAM);
    EXPECT_NO_ENGINE_ERROR();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    static int window = 0;
    const RwEngineOpenParams params = {&window};
    ASSERT_TRUE(RwEngineOpen(&params));
    rwErrorPost(rwERRORENDOFSTREAM);  // opened, not started
    EXPECT_NO_ENGINE_ERROR();
    ASSERT_TRUE(RwEngineStart());
    ASSERT_TRUE(RwEngineStop());
    ASSERT_TRUE(RwEngineClose());
    rwErrorPost(rwERRORENDOFSTREAM);
    EXPECT_NO_ENGINE_ERROR();
    // A new record starts without the old record's pending state.
    ASSERT_TRUE(RwEngineOpen(&params));
    rwErrorPost(rwERRORENDOFSTREAM);
    EXPECT_NO_ENGINE_ERROR();
    ASSERT_TRUE(RwEngineClose());
    ASSERT_TRUE(RwEngineTerm());
}

}  // namespace
