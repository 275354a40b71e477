// 2-D maestros as level resources: the system start opens the 2-D toolkits, a "rwID_2DMAESTRO"
// resource is read with the main camera as the 2-D output, and unloading destroys it.
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shared/framework_services.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "tests/framework/headless_engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using framework_test::HeadlessEngine;

// Only the first word changes with n, so Guid(1) and Guid(2) differ and neither resource test can
// find the other's entry.
RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x2D2Du, 0x2D2Du, 0x2D2Du}}; }

class MaestroResourceTest : public ::testing::Test {
protected:
    // The clocks and logic mode are reset and the camera hook filled in before StartSystem, so
    // each test starts from tick 0 with the hook in place.
    void SetUp() override
    {
        ASSERT_TRUE(engine.Started());
        CLogicManager::Reset();
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
        SetMainWindow(&engine.Window());
        GetFrameworkServices().resourceCamera = GetMainCamera;  // as the engine's start-up does
        StartSystem(64, 48, 32);
        ASSERT_NE(GetMainCamera(), nullptr);
    }
    void TearDown() override
    {
        // The system stops while the camera hook and the window are still set; they are cleared
        // only afterwards.
        StopSystem();
        GetFrameworkServices().resourceCamera = nullptr;
        SetMainWindow(nullptr);
        CLogicManager::Reset();
        CGameClocks::SetTickCounts(CUInt128(0u), CUInt128(0u));
    }

    // A maestro chunk: a scene of one child scene, an entry for each, and a label.
    static std::vector<uint8_t> MaestroBytes()
    {
        // These calls need the 2-D toolkits open, so this may run only between StartSystem and
        // StopSystem.
        Rt2dMaestro *const maestro = Rt2dMaestroCreate();
        Rt2dObject *const scene = Rt2dSceneCreate();
        Rt2dSceneAddNewScene(scene);
        Rt2dSceneUnlock(scene);
        Rt2dMaestroSetScene(maestro, scene);
        Rt2dAnim *const anim = Rt2dAnimCreate();
        Rt2dAnimAddKeyFrameList(anim, Rt2dKeyFrameListCreate(nullptr), 0.0f);
        Rt2dMaestroAddAnimation(maestro, -1, -1, anim, nullptr);
        Rt2dMaestroAddAnimation(maestro, 0, 0, anim, nullptr);
        // One anim is added twice and then destroyed once: adding it does not hand it over, so the
        // caller still releases its own.
        Rt2dAnimDestroy(anim, nullptr);
        Rt2dStringLabelAdd(maestro, rt2dLABELTYPEFRAME, "intro", 0);
        // A memory stream opened for writing with no block grows its own buffer. Closing it with
        // an RwMemory hands that buffer over, so the bytes are copied out before RwFree releases
        // it.
        RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        EXPECT_NE(Rt2dMaestroStreamWrite(maestro, out), nullptr);
        RwMemory memory = {nullptr, 0};
        RwStreamClose(out, &memory);
        std::vector<uint8_t> bytes(memory.start, memory.start + memory.length);
        RwFree(memory.start);
        Rt2dMaestroDestroy(maestro);
        return bytes;
    }

    static bool Process(const LevelStreamWriter &writer)
    {
        const std::vector<uint8_t> &bytes = writer.Bytes();
        // The stream is opened on the writer's bytes, so the writer must live until Close. A
        // temporary passed by a test lasts to the end of the full expression, which is long
        // enough.
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
        const bool sound = CStreamHandler::GetExisting()->ProcessStream(*stream);
        LoadProgressStream::Close(stream);
        return sound;
    }

    static LevelResourceHeader Header(uint32_t n)
    {
        LevelResourceHeader header;
        header.name = "menu";
        header.guid = Guid(n);
        header.type = "rwID_2DMAESTRO";
        return header;
    }

    HeadlessEngine engine{64, 48};
};

TEST_F(MaestroResourceTest, SystemStartOpensTheAnimationToolkitAndTheStopClosesIt)
{
    EXPECT_TRUE(Rt2dAnimIsOpen());
    StopSystem();
    EXPECT_FALSE(Rt2dAnimIsOpen());
    EXPECT_FALSE(Rt2dIsOpen());
    StartSystem(64, 48, 32);  // TearDown stops it again
    EXPECT_TRUE(Rt2dAnimIsOpen());
}

TEST_F(MaestroResourceTest, MaestroResourceIsReadOnTheMainCameraAndUnloaded)
{
    // The system start has already put the main camera on the 2-D device. Clearing it here means
    // the check below passes only if reading the resource sets it again.
    Rt2dDeviceSetCamera(nullptr);
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header(1), MaestroBytes())));
    const char *type = nullptr;
    auto *const maestro = static_cast<Rt2dMaestro *>(ResourceRegistry::FindByGuid(Guid(1), &type));
    ASSERT_NE(maestro, nullptr);
    EXPECT_STREQ(type, "rwID_2DMAESTRO");
    EXPECT_EQ(Rt2dDeviceGetCamera(), GetMainCamera());
    EXPECT_EQ(Rt2dMaestroGetAnimationCount(maestro), 2);
    EXPECT_EQ(Rt2dStringLabelFind(maestro, rt2dLABELTYPEFRAME, "intro"), 0);
    // Entry 1 is the one added with 0, 0, after the entry added with -1, -1.
    EXPECT_FALSE(Rt2dObjectIsVisible(Rt2dMaestroGetAnimationObject(maestro, 1)));
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(1)), nullptr);
}

TEST_F(MaestroResourceTest, BrokenMaestroLoadsNothing)
{
    std::vector<uint8_t> bytes = MaestroBytes();
    // Without its last 8 bytes the maestro ends early. What ProcessStream returns for it is not
    // checked, only that nothing is registered under the guid.
    bytes.resize(bytes.size() - 8);
    Process(LevelStreamWriter().EmbeddedResource(Header(2), bytes));
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(2)), nullptr);
    EXPECT_EQ(ReadMaestroForMainCamera(nullptr), nullptr);
}

}  // namespace
