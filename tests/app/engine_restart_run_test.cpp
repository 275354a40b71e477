// Two runs of the shell's own start-up in this process, as tests and tools make them: the game's
// classes, registered once before the program's entry, can be created in the second run as in
// the first, though the engine stopped in between.
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "game/objects/game_classes.h"
#include "game/player/player_classes.h"
#include "game/player/projectile.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

// What the game's class factory offered once a run had started.
struct RunFindings {
    int result = -1;
    std::vector<std::string> missing;  // listed game classes with a factory entry the factory lacks
    bool bulletMade = false;
};

TEST(EngineRestartRun, TheGameClassesAreCreatedAfterASecondStart)
{
    LinkGamePlayerClasses();
    const std::vector<uint8_t> bytes =
        AttributePacketWriter(CBullet::TypeName()).InstanceId(RwsGuid{{0xB11, 2, 3, 4}}).Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    ScratchDir dir;
    RunFindings runs[2];
    for (RunFindings &run : runs) {
        const app_test::InProcessRun process(dir / "data", dir / "config");
        ApplicationOptions options = app_test::InProcessRun::Options("engine-restart", 3);
        options.onStart = [&run, &packet] {
            for (const GameClassEntry &entry : CGameClassTable::GetEntries())
                if (entry.create && !ClassFactory::IsRegistered(entry.className))
                    run.missing.emplace_back(entry.className);
            RWS::CAttributeHandler *const bullet = ClassFactory::CreateByName(CBullet::TypeName(), packet);
            run.bulletMade = dynamic_cast<CBullet *>(bullet) != nullptr;
            if (bullet)
                bullet->DeleteEntity();
            return true;
        };
        run.result = RunApplication(options);
    }
    for (size_t i = 0; i < 2; ++i) {
        std::string missing;
        for (const std::string &name : runs[i].missing)
            missing += name + " ";
        EXPECT_EQ(runs[i].result, 0) << "run " << i + 1;
        EXPECT_EQ(missing, "") << "run " << i + 1;
        EXPECT_TRUE(runs[i].bulletMade) << "run " << i + 1;
    }
}

}  // namespace
