#include "game/flow/disk_error_handler.h"

#include "framework/runtime/runtime_configuration.h"
#include "game/flow/requester.h"

#include <gtest/gtest.h>

namespace {

// The engine start makes the handler, with a requester that is down, unless the run is in
// design mode; deleting it takes its requester with it.
TEST(DiskErrorHandler, TheEngineStartMakesItOutsideDesignModeOnly)
{
    const struct {
        const char *name;
        bool configured;
        bool design;
        bool made;
    } cases[] = {
        {"game", true, false, true},
        {"design mode", true, true, false},
        {"no configuration yet", false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.configured)
            CRuntimeConfiguration::Create()->SetDesignMode(c.design);
        CDiskErrorHandler::StartUp();
        CDiskErrorHandler *const handler = CDiskErrorHandler::GetExisting();
        EXPECT_EQ(handler != nullptr, c.made);
        if (handler) {
            EXPECT_FALSE(handler->GetRequester().IsOpen());
            EXPECT_EQ(handler->GetRequester().GetInputFocus(), -1);
        }
        CDiskErrorHandler::DestroyInstance();
        EXPECT_EQ(CDiskErrorHandler::GetExisting(), nullptr);
        CRuntimeConfiguration::DestroyInstance();
    }
}

// A second start keeps the handler it has.
TEST(DiskErrorHandler, ASecondStartKeepsTheHandler)
{
    CDiskErrorHandler::StartUp();
    CDiskErrorHandler *const first = CDiskErrorHandler::GetExisting();
    ASSERT_NE(first, nullptr);
    CDiskErrorHandler::StartUp();
    EXPECT_EQ(CDiskErrorHandler::GetExisting(), first);
    CDiskErrorHandler::DestroyInstance();
}

}  // namespace
