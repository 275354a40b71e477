// The boss tests' ground: the robots' world (game flow, physics, boards, particles), the boss
// class, and a synthetic boss built as a level builds it: box clumps whose frames carry a
// hierarchy with the node ids the boss reads, one per state ("_PHASE1" .. "_PHASE3"), a foot,
// a chest and a hands clump, and one short animation per state plus the phase-2 animations.
#pragma once

#include "../robots/robots_fixture.h"
#include "framework/entities/attribute_handler.h"

#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "framework/levels/resource_registry.h"
#include "game/boss/geekdorf.h"
#include "game/boss/geekdorf_appearance.h"
#include "game/boss/geekdorf_physics.h"
#include "game/enemies/spline_manager.h"

#include <string>
#include <vector>

namespace boss_test {

// The hierarchy's node ids: the root, then the nodes the boss places things on.
constexpr RwInt32 kNodeIds[] = {1, 111, 222, 333, 444, 1111, 2222, 1500, 2000, 2001, 9000, 10000};
constexpr RwInt32 kNodeCount = RwInt32(std::size(kNodeIds));

inline RwsGuid ResourceGuid(uint32_t n) { return RwsGuid{{n, 0xB055u, 0x0001u, 0x0002u}}; }

// The boss's clumps and animations by name; the order is the level's.
struct BossResources {
    std::vector<std::string> clumps = {"Geekdorf_PHASE1", "Geekdorf_DEATH1", "Geekdorf_PHASE2", "Geekdorf_PHASE3",
                                       "Geekdorf_FOOT_L", "Geekdorf_CHEST_", "Geekdorf_HANDS_"};
    std::vector<std::string> animations = {"gd_PHASE1.anm",      "gd_DEATH1.anm",       "gd_PHASE2.anm",
                                           "gd_PHASE3.anm",      "gd_SHIELDHIT.anm",    "gd_P2DEATH.anm",
                                           "gd_ATTACKFORWARD.anm", "gd_ATTACKRIGHT.anm", "gd_ATTACKLEFT.anm",
                                           "gd_ENERGYATTACK.anm"};
};

class BossTest : public robots_test::RobotTest {
protected:
    void SetUp() override
    {
        RobotTest::SetUp();
        LinkGameBossClasses();
    }
    void TearDown() override
    {
        // The boss's controllers play the level's animations: it goes before they do.
        DeleteMade();
        ResourceRegistry::UnloadAll();
        if (CSplineManagerCollection::GetExisting())
            CSplineManagerCollection::DestroyInstance();
        RobotTest::TearDown();
    }

    // A box clump whose frame has one child carrying the hierarchy: the bone root and one child
    // per node id below it. (The animation poses the bones, never the clump's own frame, which is
    // where the boss stands.)
    static RpClump *MakeBossClump()
    {
        RpClump *const clump = props_test::MakeBoxClump(0.5f);
        RwFrame *const root = RwFrameCreate();
        RwFrameAddChild(RpClumpGetFrame(clump), root);
        std::vector<RwUInt32> flags(size_t(kNodeCount), 0);
        for (RwInt32 i = 1; i < kNodeCount; ++i) {
            RwFrame *const child = RwFrameCreate();
            RwFrameGetMatrix(child)->pos = RwV3d{0.0f, float(i) * 0.1f, 0.0f};
            RwFrameAddChild(root, child);
            RpHAnimFrameSetID(child, kNodeIds[i]);
            flags[size_t(i)] = i + 1 < kNodeCount ? (rpHANIMPUSHPARENTMATRIX | rpHANIMPOPPARENTMATRIX)
                                                  : rpHANIMPOPPARENTMATRIX;
        }
        RpHAnimHierarchy *const h = RpHAnimHierarchyCreate(kNodeCount, flags.data(), const_cast<RwInt32 *>(kNodeIds),
                                                           0, rpHANIMSTDKEYFRAMESIZE);
        RpHAnimFrameSetID(root, kNodeIds[0]);
        RpHAnimFrameSetHierarchy(root, h);
        return clump;
    }
    // Every node held at its rest place for the duration.
    static RtAnimAnimation *MakeAnimation(float duration)
    {
        RtAnimAnimation *const a = RtAnimAnimationCreate(rpHANIMSTDKEYFRAMETYPEID, 2 * kNodeCount, 0, duration);
        for (RwInt32 i = 0; i < 2 * kNodeCount; ++i) {
            auto *const k = static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i));
            const RwInt32 node = i % kNodeCount;
            k->time = i < kNodeCount ? 0.0f : duration;
            k->q = RtQuat{{0, 0, 0}, 1};
            k->t = RwV3d{0.0f, node == 0 ? 0.0f : float(node) * 0.1f, 0.0f};
            k->prevFrame =
                i < kNodeCount ? nullptr : static_cast<RpHAnimKeyFrame *>(rtANIMGETKEYFRAME(a, i - kNodeCount));
        }
        return a;
    }
    void LoadResource(const std::vector<RwUInt8> &bytes, const char *type, const char *name, const RwsGuid &guid)
    {
        RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(stream, nullptr);
        EXPECT_NE(ResourceRegistry::LoadEmbedded(name, guid, type, stream, uint32_t(bytes.size())), nullptr) << name;
        RwStreamClose(stream, nullptr);
    }
    // The resources under GUIDs of their own, each once.
    std::vector<RwsGuid> LoadResources(const BossResources &resources)
    {
        std::vector<RwsGuid> guids;
        for (const std::string &name : resources.clumps) {
            const RwsGuid guid = ResourceGuid(nextResource++);
            RpClump *const clump = MakeBossClump();
            LoadResource(engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); }),
                         "rwID_CLUMP", name.c_str(), guid);
            RpClumpDestroy(clump);
            guids.push_back(guid);
        }
        for (const std::string &name : resources.animations) {
            const RwsGuid guid = ResourceGuid(nextResource++);
            RtAnimAnimation *const animation = MakeAnimation(1.0f);
            LoadResource(
                engine_test::WrittenBytes([animation](RwStream *s) { RtAnimAnimationStreamWrite(animation, s); }),
                "rwID_HANIMANIMATION", name.c_str(), guid);
            RtAnimAnimationDestroy(animation);
            guids.push_back(guid);
        }
        return guids;
    }
    // The boss "Geekdorf" at the position with its resources and the sections `fill` writes.
    CGeekdorf *Boss(RwV3d position = {0, 0, 0}, const BossResources &resources = BossResources(),
                    const std::function<void(AttributePacketWriter &)> &fill = nullptr)
    {
        const std::vector<RwsGuid> guids = LoadResources(resources);
        const uint32_t n = 700 + uint32_t(made.size());
        AttributePacketWriter writer("CGeekdorf");
        writer.InstanceId(player_test::Guid(n));
        RwMatrix m = {};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        m.pos = position;
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
        for (const RwsGuid &guid : guids)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, guid);
        if (fill)
            fill(writer);
        const AttributePacket packet = level.Open(writer);
        level.Name(player_test::Guid(n), "Geekdorf");
        auto *const boss = dynamic_cast<CGeekdorf *>(ClassFactory::CreateByName("CGeekdorf", packet));
        EXPECT_NE(boss, nullptr);
        if (!boss)
            return nullptr;
        EntityRegistry::Add(boss, player_test::Guid(n));
        boss->HandleAttributes(packet);
        boss->OnFirstStreamProcessed();
        made.push_back(boss);
        return Named(boss);
    }
    // The game-play flow of a boss fight (type 3).
    void BossFight()
    {
        const std::vector<uint8_t> bytes = AttributePacketWriter("CGameplayFlow")
                                               .InstanceId(player_test::Guid(900))
                                               .Section("CGameplayFlow")
                                               .CommandUInt32(CGameplayFlow::kCmdKind, 3)
                                               .Finish();
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        goal->HandleAttributes(packet);
    }

    // Ticks the boss (20 ms each) until the predicate holds, at most `limit` ticks; false when
    // it never did.
    template <class Predicate>
    static bool TickUntil(CGeekdorf *boss, Predicate done, int limit = 500)
    {
        for (int i = 0; i < limit; ++i) {
            if (done())
                return true;
            AdvanceMs(20);
            boss->Update();
        }
        return done();
    }

    uint32_t nextResource = 1;
};

}  // namespace boss_test
