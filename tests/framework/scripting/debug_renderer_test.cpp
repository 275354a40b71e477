/*
 * Checks that drawing calls made from script text reach the installed IDebugDrawTarget with the
 * expected arguments. The fixture installs a target that turns calls into lines of text, gives one
 * entity id the name Painter, and builds a CDebugRenderer from an attribute packet through
 * ClassFactory. Creating the object makes the global through which the script chunks call it, and
 * DeleteEntity takes that global away again. The draw target and the name list outlive a single
 * test, so TearDown puts both back before the script state closes.
 */
#include "framework/entities/attribute_handler.h"
#include "game_state_fixture.h"

#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/scripting/debug_draw_target.h"
#include "framework/scripting/debug_renderer.h"
#include "framework/scripting/game_script_state.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace scripting_test {
namespace {

// Has a record in the fixture's name list, so its object becomes the script global Painter.
const RwsGuid kPainterId = {{0x11, 0x22, 0x33, 0x44}};
// Deliberately has no record in the name list.
const RwsGuid kNamelessId = {{0x55, 0x66, 0x77, 0x88}};

// Records every hook call as one line of text.
class RecordingTarget : public IDebugDrawTarget {
public:
    void DebugSphere3d(const RwV3d &centre, float radius, uint32_t colour, int width, int durationMs) override
    {
        // Default stream formatting writes 1.0f as "1" and 2.5f as "2.5"; the expected texts
        // depend on that.
        std::ostringstream line;
        // std::hex stays in force until std::dec, so without the switch back a duration of 100
        // would be recorded as 64.
        line << "sphere (" << centre.x << ", " << centre.y << ", " << centre.z << ") " << radius << " " << std::hex
             << colour << std::dec << " " << width << " " << durationMs;
        calls.push_back(line.str());
    }
    void DebugLine3d(const RwV3d &from, const RwV3d &to, uint32_t colour, int width, int durationMs) override
    {
        std::ostringstream line;
        line << "line (" << from.x << ", " << from.y << ", " << from.z << ") (" << to.x << ", " << to.y << ", " << to.z
             << ") " << std::hex << colour << std::dec << " " << width << " " << durationMs;
        calls.push_back(line.str());
    }
    // The scripts' class draws no rays, segments, objects or strips.
    void DebugRay3d(const RwV3d &, const RwV3d &, uint32_t, int, int) override { calls.push_back("ray"); }
    void DebugSegment3d(const RwV3d &, const RwV3d &, uint32_t, int, int) override { calls.push_back("segment"); }
    void DebugObject3d(const RwMatrix &, uint32_t, int, int) override { calls.push_back("object"); }
    void DebugBeginLineStrip(uint32_t, int, int) override { calls.push_back("strip"); }
    void DebugLineStripPoint(const RwV3d &) override { calls.push_back("point"); }
    // Kept in call order, so a test can check the sequence as well as the number of calls.
    std::vector<std::string> calls;
};

class DebugRendererTest : public GameStateTest {
protected:
    void SetUp() override
    {
        // Opens the script state first; the objects made later are published into it.
        GameStateTest::SetUp();
        // Another test program's shut-down may have emptied the factory: register again (a
        // name already present keeps its entry).
        ClassFactory::Register(CDebugRenderer::TypeName(), CDebugRenderer::Create, sizeof(CDebugRenderer), true);
        EntityNameRecord record = {};
        record.guid = kPainterId;
        std::strcpy(record.name, "Painter");
        // A member rather than a local: the registry gets a pointer and a count, and the array has
        // to last until TearDown clears the list.
        names = {record};
        EntityRegistry::SetEntityNameList(names.data(), names.size());
        // The setter returns the target it replaces, which TearDown needs to undo the change.
        previous = SetDebugDrawTarget(&target);
    }
    void TearDown() override
    {
        // The recording target dies with the fixture, so the shared pointer must stop referring to
        // it before then.
        SetDebugDrawTarget(previous);
        EntityRegistry::SetEntityNameList(nullptr, 0);
        GameStateTest::TearDown();
    }
    // Makes a renderer with the given id the way the factory makes one from packet data. The
    // fixture keeps no pointer to the result, so each test ends the object itself with
    // DeleteEntity.
    RWS::CAttributeHandler *Create(const RwsGuid &id)
    {
        // Held in the fixture so that the bytes stay in place while the packet opened over them is
        // in use.
        bytes = AttributePacketWriter(CDebugRenderer::TypeName())
                    .InstanceId(id)
                    .Section("CAttributeHandler")
                    .CommandUInt32(RWS::CAttributeHandler::kCmdSetFlag, 1)  // ignored with the rest of the packet
                    .Finish();
        AttributePacket packet;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return a pointer.
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        return ClassFactory::CreateByName(CDebugRenderer::TypeName(), packet);
    }

    RecordingTarget target;
    IDebugDrawTarget *previous = nullptr;
    std::vector<EntityNameRecord> names;
    std::vector<uint8_t> bytes;
};

TEST_F(DebugRendererTest, ScriptCallsAreForwardedToTheDrawTarget)
{
    RWS::CAttributeHandler *const painter = Create(kPainterId);
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(painter->GetFlags(), 0u);  // the packet is ignored, base sections included
    EXPECT_EQ(Eval("getmetatable(Painter)._name"), "CDebugRenderer*");
    // In the 2d calls the script's y becomes z and the height is fixed at 1, so {x = 1, y = 2}
    // arrives as (1, 1, 2). A missing field counts as 0 and a non-table as an empty point, giving
    // (0, 1, 0). Colour ffffffff, width 5 and 100 ms are the same whatever the script passes, as
    // the trailing 9 shows.
    const struct {
        const char *call;
        const char *forwarded;
    } cases[] = {
        {"Painter:Line2d({x = 1, y = 2}, {x = 3, y = 4}, 0)", "line (1, 1, 2) (3, 1, 4) ffffffff 5 100"},
        {"Painter:Line3d({x = 1, y = 2, z = 3}, {x = 4, y = 5, z = 6}, 9)", "line (1, 2, 3) (4, 5, 6) ffffffff 5 100"},
        {"Painter:Sphere3d({x = 1, y = 2, z = 3}, 2.5, 0)", "sphere (1, 2, 3) 2.5 ffffffff 5 100"},
        {"Painter:Sphere2d({x = 7, y = 8}, 4, 0)", "sphere (7, 1, 8) 4 ffffffff 5 100"},
        // Arguments count from the first after the object: without the ignored third one,
        // the centre and the radius still land where they belong.
        {"Painter:Sphere3d({x = 1, y = 2, z = 3}, 6)", "sphere (1, 2, 3) 6 ffffffff 5 100"},
        {"Painter:Line2d({x = 1}, 'no table')", "line (1, 1, 0) (0, 1, 0) ffffffff 5 100"},
    };
    for (const auto &c : cases) {
        // The recorder accumulates, so without this a case would also see the lines of the cases
        // before it.
        target.calls.clear();
        ASSERT_EQ(Run(c.call), "") << c.call;
        // Comparing the whole list also fails a case that draws nothing or draws twice.
        EXPECT_EQ(target.calls, (std::vector<std::string>{c.forwarded})) << c.call;
    }
    painter->DeleteEntity();
}

// A box of half extents (1, 2, 3) moved to (10, 0, 0): one line through 16 corners.
TEST_F(DebugRendererTest, ADebugBoxIsOneLineThroughItsCorners)
{
    // The axes are the unit axes, so corners are simply position plus or minus half extent: x is 9
    // or 11, y is -2 or 2, z is -3 or 3.
    RwMatrix m = {};
    m.right = RwV3d{1, 0, 0};
    m.up = RwV3d{0, 1, 0};
    m.at = RwV3d{0, 0, 1};
    m.pos = RwV3d{10, 0, 0};
    const RwV3d half = {1, 2, 3};
    DrawDebugBox(&m, &half, 0xFF00FF00u);
    // Sixteen points joined in sequence give 15 lines. A box has only 8 corners, so the path
    // revisits some of them.
    ASSERT_EQ(target.calls.size(), 15u);
    // Width 1 and duration 0 here, unlike the 5 and 100 of the script calls.
    EXPECT_EQ(target.calls[0], "line (9, -2, -3) (11, -2, -3) ff00ff00 1 0");   // corners 0 to 1
    EXPECT_EQ(target.calls[4], "line (9, -2, -3) (9, -2, 3) ff00ff00 1 0");     // 0 to 4
    EXPECT_EQ(target.calls[14], "line (11, -2, -3) (11, -2, 3) ff00ff00 1 0");  // 1 to 5
    // With no target the second box must be dropped quietly, so the count stays at 15.
    SetDebugDrawTarget(nullptr);
    DrawDebugBox(&m, &half, 0xFF00FF00u);
    EXPECT_EQ(target.calls.size(), 15u);
}

TEST_F(DebugRendererTest, TheScriptPushForwardsTheText)
{
    ForwardToScriptPushString(L, "pushed");
    ASSERT_TRUE(scr_isstring(L, -1));
    EXPECT_STREQ(scr_tostring(L, -1), "pushed");
    // Takes the pushed value off again so the stack is as it was before the call.
    scr_pop(L, 1);
}

TEST_F(DebugRendererTest, WithoutATargetTheCallsDrawNothing)
{
    // Replaces the recorder set by the fixture; TearDown still restores the earlier target, since
    // that was saved in SetUp.
    SetDebugDrawTarget(nullptr);
    RWS::CAttributeHandler *const painter = Create(kPainterId);
    ASSERT_NE(painter, nullptr);
    // An empty result means the chunk ran without error, so a missing target is no failure to the
    // script.
    EXPECT_EQ(Run("Painter:Line3d({x = 1}, {x = 2}, 0)"), "");
    EXPECT_TRUE(target.calls.empty());
    painter->DeleteEntity();
}

TEST_F(DebugRendererTest, DeletionTakesTheGlobalAwayAndHeldTablesFailCleanly)
{
    RWS::CAttributeHandler *const painter = Create(kPainterId);
    ASSERT_NE(painter, nullptr);
    // A second reference to the same table, which survives when the global Painter is removed.
    ASSERT_EQ(Run("held = Painter"), "");
    painter->DeleteEntity();
    EXPECT_EQ(Eval("Painter"), "nil");
    // The table is still there but its object is gone, so the call must end as a script error
    // naming the method and the class.
    const std::string error = Run("held:Line2d({x = 1, y = 2}, {x = 3, y = 4}, 0)");
    EXPECT_NE(error.find("method 'Line2d' of CDebugRenderer* called on an object that no longer exists"),
              std::string::npos)
        << error;
    // The error has to come before any drawing, so nothing may have been forwarded.
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(DebugRendererTest, AnEntityWithoutAnInstanceNamePublishesUnderTheEmptyName)
{
    RWS::CAttributeHandler *const nameless = Create(kNamelessId);
    ASSERT_NE(nameless, nullptr);
    EXPECT_STREQ(nameless->GetInstanceName(), "");
    // The object's metatable is the class table itself, which is stored as a global under the
    // class name followed by an asterisk.
    EXPECT_EQ(Eval("getmetatable(_G['']) == _G['CDebugRenderer*']"), "true");
    nameless->DeleteEntity();
    EXPECT_EQ(Eval("_G['']"), "nil");
}

}  // namespace
}  // namespace scripting_test
