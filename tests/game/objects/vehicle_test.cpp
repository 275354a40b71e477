/*
 * Tests how a driver changes vehicles, first through direct C++ calls and then from script.
 * TestDriver passes each request to HandOver, which calls SetController on the old and the new
 * vehicle; TestVehicle writes those calls to a log shared by the test. The log's order therefore
 * shows that the old vehicle is let go before the new one is driven. The script test runs the same
 * hand-over through the bound method and also checks how script values are read back as vehicles.
 */
#include "objects_fixture.h"

#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "game/objects/vehicle.h"
#include "script/auxlib.h"
#include "tests/support/script_chunks.h"

namespace objects_test {
namespace {

class TestVehicle : public IVehicle, public IObject {
public:
    static const char *GetScriptTypeName() { return "IVehicle*"; }

    TestVehicle(const char *name_, std::vector<std::string> *log_) : name(name_), log(log_) {}
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = RwV3d{0.0f, 0.0f, 0.0f}; }
    float GetSpeed() override { return 0.0f; }
    // A null driver means release. The log is used unchecked, so every TestVehicle needs one that
    // outlives it.
    void SetController(IVehicleController *driver) override
    {
        log->push_back(name + (driver ? " driven" : " released"));
        controller = driver;
    }
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }

    std::string name;
    std::vector<std::string> *log;
    RwMatrix matrix{};
    IVehicleController *controller = nullptr;
};

class TestDriver : public IVehicleController, public IObject {
public:
    static const char *GetScriptTypeName() { return "IVehicleController*"; }
    // HandOver gets the driven member as well as the new vehicle and updates it; nothing else here
    // writes that member.
    void TakeControlOfVehicle(IVehicle *vehicle) override { HandOver(this, driven, vehicle); }
    IVehicle *driven = nullptr;
};

TEST(VehicleController, HandingOverReleasesTheOldVehicleAndDrivesTheNew)
{
    std::vector<std::string> log;
    TestVehicle board("board", &log);
    TestVehicle actor("actor", &log);
    TestDriver driver;
    driver.TakeControlOfVehicle(&board);
    EXPECT_EQ(board.controller, &driver);
    driver.TakeControlOfVehicle(&actor);
    EXPECT_EQ(board.controller, nullptr);
    EXPECT_EQ(actor.controller, &driver);
    // The same vehicle again: released, then driven again.
    driver.TakeControlOfVehicle(&actor);
    // Handing over null releases the current vehicle and takes no new one, which gives the log its
    // last "actor released".
    driver.TakeControlOfVehicle(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"board driven", "board released", "actor driven", "actor released",
                                             "actor driven", "actor released"}));
    EXPECT_EQ(driver.driven, nullptr);
    EXPECT_FALSE(driver.IsPlayer());
}

TEST(VehicleController, ScriptsHandAVehicleToADriver)
{
    LinkGameObjectClasses();
    ScriptMemoryLimit memory;
    scr_State *const L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
    std::vector<std::string> log;
    TestVehicle board("board", &log);
    TestDriver driver;
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    // The type name given with the pointer decides which bound methods the script finds on the
    // global.
    binder->SetGlobal(&board, "IVehicle*", "board");
    binder->SetGlobal(&driver, "IVehicleController*", "driver");
    // Gives the error text of the chunk, or an empty string when it ran without one.
    const auto run = [&](const std::string &code) { return test_support::RunScriptChunk(L, code); };
    EXPECT_EQ(run("driver:TakeControlOfVehicle(board)"), "");
    EXPECT_EQ(driver.driven, &board);
    EXPECT_EQ(run("driver:TakeControlOfVehicle(nil)"), "");
    EXPECT_EQ(driver.driven, nullptr);
    EXPECT_EQ(run("driver:TakeControlOfVehicle(board)"), "");
    // A missing argument acts like nil: the board is released.
    EXPECT_EQ(run("driver:TakeControlOfVehicle()"), "");
    EXPECT_EQ(driver.driven, nullptr);
    // Something that is not a vehicle reaches the driver as none, which lets the board go; a call
    // on something not a driver is refused.
    EXPECT_EQ(run("driver:TakeControlOfVehicle(board)"), "");
    EXPECT_EQ(run("driver:TakeControlOfVehicle(driver)"), "");
    EXPECT_EQ(driver.driven, nullptr);
    // Called with a dot, the function takes the empty table as its driver. It stops with an error
    // before any hand-over, so the log gains no entry.
    EXPECT_NE(run("driver.TakeControlOfVehicle({}, board)").find("not a driver"), std::string::npos);
    EXPECT_EQ(driver.driven, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"board driven", "board released", "board driven", "board released",
                                             "board driven", "board released"}));

    // Bindings that take a vehicle read it with FromScript: null for anything that is not one.
    ASSERT_EQ(run("held = {board, driver, {}}"), "");
    scr_pushstring(L, "held");
    scr_gettable(L, SCR_GLOBALSINDEX);
    // Each push moves the table one slot down, so -i finds it every time: at -1, then -2, then -3.
    // Afterwards the board is at -3, the driver at -2, the empty table at -1 and the list itself
    // at -4.
    for (int i = 1; i <= 3; ++i)
        scr_rawgeti(L, -i, i);
    EXPECT_EQ(IVehicle::FromScript(L, -3), &board);
    EXPECT_EQ(IVehicle::FromScript(L, -2), nullptr);
    EXPECT_EQ(IVehicle::FromScript(L, -1), nullptr);
    // Three elements and the list they came from.
    scr_pop(L, 4);
    EXPECT_STREQ(IVehicleController::ScriptTypeName(), "IVehicleController*");
    ScriptCloseGameState(L);
}

}  // namespace
}  // namespace objects_test
