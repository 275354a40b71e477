// The game's whole start-up registration, as the game's entry makes it (LinkGameClasses): every
// entity class a level may name is known to the class factory and made from its creation
// packet, every script type is known to the binder and builds its class table, the layers of
// the game classes collide with their partners and the resource handlers are in the list.
#include "effect_fixture.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/scripting/game_script_state.h"
#include "game/enemies/navigation_mesh.h"
#include "game/enemies/rail_path.h"
#include "game/enemies/spline_entities.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/global_gameplay.h"
#include "game/flow/save_game_data.h"
#include "game/hud/gui_gauge.h"
#include "game/objects/game_classes.h"
#include "game/registration/game_registration.h"
#include "physics/collision_filter.h"
#include "render/camera.h"
#include "render/effects/light_volume.h"
#include "render/effects/uv_anim.h"
#include "script/auxlib.h"
#include "tests/support/game_class_layers.h"
#include "ui/hud/gui_icon.h"
#include "ui/hud/gui_number.h"
#include "ui/hud/gui_text.h"
#include "ui/hud/hud_panel.h"
#include "ui/hud/image_renderer.h"
#include "ui/screen/conversation_hud.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The entity classes levels may name, each under its class name (64).
const char *const kFactoryClasses[] = {
    "CActor",
    "CActorAppearanceTemplate",
    "CAnimatedEnvironment",
    "CAnimatedMovingEnemy",
    "CAnimatedProp",
    "CBoostBoard",
    "CBriefingScreen",
    "CBullet",
    "CCamera",
    "CCameraShaker",
    "CCollisionTriggerMatricesChecker",
    "CCollisionTriggerMatrix",
    "CConversationHUD",
    "CCutsceneActor",
    "CDebugRenderer",
    "CDestructibleProp",
    "CElectricField",
    "CEnemy",
    "CFade",
    "CFatalityObjectBehavior",
    "CGUIGauge",
    "CGUIIconBehaviour",
    "CGUIMap",
    "CGUINumberBehaviour",
    "CGUITextBehaviour",
    "CGameplayFlow",
    "CGeekdorf",
    "CGlobalGameplay",
    "CHUD",
    "CHighscoreScreen",
    "CImageRenderer",
    "CInGameCutScene",
    "CJumpPad",
    "CMachineGunPad",
    "CMissile",
    "CMissilePad",
    "CMissionIndicator",
    "CMotionBlur",
    "CMovingEnemy",
    "CNavigator",
    "CPerformanceVisualizer",
    "CPickupPoint",
    "CPlayer",
    "CProgressIndicator",
    "CRailPath",
    "CRespawnManagerBehaviour",
    "CSaveGameData",
    "CSceneBehavior",
    "CScreenTextBox",
    "CShieldPad",
    "CSkyDome",
    "CSmartBomb",
    "CSmartBombPad",
    "CSpeedPad",
    "CSpline",
    "CSplineBox",
    "CSplineManagerBehaviour",
    "CSplineNode",
    "CStatScreen",
    "CStopWatch",
    "CThunder",
    "CUVAnimController",
    "CWaypoint",
    "CWbRenderBehavior",
};

// The classes scripts see, each as its class name followed by "*" (71).
const char *const kScriptClasses[] = {
    "CAbstractVehicle",
    "CAccTransform2d",
    "CActor",
    "CActorAppearance",
    "CAnimatedEnvironment",
    "CAnimatedMovingEnemy",
    "CAnimatedProp",
    "CBoostBoard",
    "CBriefingScreen",
    "CCamera",
    "CCameraBehaviorCutscene",
    "CCameraShaker",
    "CCollisionTriggerMatricesChecker",
    "CCollisionTriggerMatrix",
    "CConversationHUD",
    "CCutsceneActor",
    "CDamageableObject",
    "CDebugRenderer",
    "CDestructibleProp",
    "CElectricField",
    "CEnemy",
    "CFade",
    "CFatalityObjectBehavior",
    "CFullTextOverlay",
    "CGameplayFlow",
    "CGeekdorf",
    "CGlobalGameplay",
    "CScriptTime",
    "CGUIGauge",
    "CGUIIconBehaviour",
    "CGUIMap",
    "CGUINumberBehaviour",
    "CGUITextBehaviour",
    "CHighscoreScreen",
    "CHUD",
    "CImageRenderer",
    "CInGameCutScene",
    "CInputManagerBase",
    "IVehicle",
    "IVehicleController",
    "CJumpPad",
    "CLocalizationManager",
    "CMachineGunPad",
    "CMissilePad",
    "CMissionIndicator",
    "CMovingEnemy",
    "CNavigator",
    "CObjectFactory",
    "CPad",
    "CPickupPoint",
    "CPlayer",
    "CProgressIndicator",
    "CRailPath",
    "CRateCounter",
    "CSaveGameData",
    "CSceneManager",
    "CGlobalScriptFunctions",
    "CScreenTextBox",
    "CScriptedGameObject",
    "CShieldPad",
    "CShowTextManager",
    "CSmartBombPad",
    "CSpeedPad",
    "CSpline",
    "CStatistics",
    "CStatScreen",
    "CStopWatch",
    "CSystemDebugInfo",
    "CTextRenderer",
    "CTransform2d",
    "CWaypoint",
};

// The behaviour singletons: the factory hands out the one instance instead of making one.
struct Singleton {
    const char *name;
    RWS::CAttributeHandler *(*existing)();
};
template <class T>
RWS::CAttributeHandler *ExistingOf()
{
    return T::GetExisting();
}
const Singleton kSingletons[] = {
    {"CCamera", ExistingOf<CCamera>},
    {"CConversationHUD", ExistingOf<CConversationHUD>},
    {"CGameplayFlow", ExistingOf<CGameplayFlow>},
    {"CGlobalGameplay", ExistingOf<CGlobalGameplay>},
    {"CHUD", ExistingOf<CHUD>},
    {"CImageRenderer", ExistingOf<CImageRenderer>},
    {"CRailPath", ExistingOf<CRailPath>},
    {"CSaveGameData", ExistingOf<CSaveGameData>},
};

bool IsSingleton(const std::string &name)
{
    for (const Singleton &s : kSingletons)
        if (name == s.name)
            return true;
    return false;
}

TEST(GameRegistration, EveryEntityClassOfTheGameIsKnownToTheFactory)
{
    EXPECT_EQ(std::size(kFactoryClasses), 64u);
    EXPECT_GE(LinkGameClasses(), std::size(kFactoryClasses));
    for (const char *name : kFactoryClasses) {
        EXPECT_TRUE(ClassFactory::IsRegistered(name)) << name;
        // Every class allocates its objects in pool blocks of whole 64-byte granules, except the
        // singletons, whose one instance is never made by the factory.
        const uint32_t poolSize = ClassFactory::GetPoolSize(name);
        if (IsSingleton(name)) {
            EXPECT_EQ(poolSize, 0u) << name;
        } else {
            EXPECT_GT(poolSize, 0u) << name;
            EXPECT_EQ(poolSize % 64u, 0u) << name;
        }
    }
}

// The GUI behaviours are each made by their own class's create function: the factory's entry
// under the class name is the one a removal through that function takes out.
struct GuiCreateFunction {
    const char *name;
    ClassCreateFunction create;
};
const GuiCreateFunction kGuiCreateFunctions[] = {
    {"CGUIIconBehaviour", CGUIIconBehaviour::Create},
    {"CGUIGauge", CGUIGauge::Create},
    {"CGUINumberBehaviour", CGUINumberBehaviour::Create},
    {"CGUITextBehaviour", CGUITextBehaviour::Create},
};

TEST(GameRegistration, EachGuiBehaviourIsMadeByItsOwnCreateFunction)
{
    LinkGameClasses();
    for (const GuiCreateFunction &entry : kGuiCreateFunctions) {
        const uint32_t poolSize = ClassFactory::GetPoolSize(entry.name);
        ASSERT_TRUE(ClassFactory::IsRegistered(entry.name)) << entry.name;
        ClassFactory::Unregister(entry.name, entry.create);
        EXPECT_FALSE(ClassFactory::IsRegistered(entry.name)) << entry.name << " was made by another function";
        ClassFactory::Register(entry.name, entry.create, poolSize, true);
        EXPECT_EQ(ClassFactory::GetPoolSize(entry.name), poolSize) << entry.name;
    }
}

TEST(GameRegistration, EveryScriptTypeOfTheGameIsKnownToTheBinderAndBuildsItsClassTable)
{
    EXPECT_EQ(std::size(kScriptClasses), 71u);
    LinkGameClasses();
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    for (const char *name : kScriptClasses)
        EXPECT_TRUE(binder->IsRegistered(std::string(name) + "*")) << name;
    ScriptMemoryLimit memory;
    scr_State *const L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
    for (const char *name : kScriptClasses) {
        const std::string type = std::string(name) + "*";
        ASSERT_TRUE(binder->BindType(type)) << type;
        // The bind function builds the class table under exactly that name.
        ScriptPushGlobal(L, type);
        EXPECT_TRUE(scr_istable(L, -1)) << type;
        scr_pop(L, 1);
    }
    ScriptCloseGameState(L);
}

TEST(GameRegistration, TheGameClassLayersCollideWithThePartnersTheyList)
{
    LinkGameClasses();
    for (const auto &[layer, partners] : test_support::GameClassLayers())
        for (const int partner : partners) {
            EXPECT_TRUE(IsLayerPairEnabled(uint32_t(layer), uint32_t(partner))) << layer << " with " << partner;
            EXPECT_TRUE(IsLayerPairEnabled(uint32_t(partner), uint32_t(layer))) << partner << " with " << layer;
        }
    // Listed on one side only, and listed on neither.
    EXPECT_TRUE(IsLayerPairEnabled(15, 17));
    EXPECT_TRUE(IsLayerPairEnabled(17, 15));
    EXPECT_TRUE(IsLayerPairEnabled(10, 11));
    EXPECT_TRUE(IsLayerPairEnabled(11, 10));
    EXPECT_FALSE(IsLayerPairEnabled(17, 18));
    EXPECT_FALSE(IsLayerPairEnabled(18, 17));
}

// Each handler answers for its type of resource; nothing else claims that type first.
template <class Handler>
bool HandlerOfType(const char *type)
{
    return dynamic_cast<Handler *>(FindResourceHandler(type)) != nullptr;
}

TEST(GameRegistration, TheResourceHandlersOfTheGameClassesAreInTheList)
{
    LinkGameClasses();
    EXPECT_TRUE(HandlerOfType<CEntityNameListResource>("wbID_ENTITYNAMELIST"));
    EXPECT_TRUE(HandlerOfType<CTextureResource>("wbID_Texture"));
    EXPECT_TRUE(HandlerOfType<CWorldGeometryResource>("wbID_WORLDGEOMETRY"));
    EXPECT_TRUE(HandlerOfType<CLightVolumeResourceHandler>("LVO"));
    EXPECT_TRUE(HandlerOfType<CUVAnimResourceHandler>("UVA"));
    EXPECT_TRUE(HandlerOfType<CNavigationMeshResource>("wbID_NAVIGATIONMESH"));
    EXPECT_TRUE(HandlerOfType<CRailPathResourceHandler>(CRailPathResourceHandler::kType));
    EXPECT_TRUE(HandlerOfType<CSplineResourceHandler>(CSplineResourceHandler::kType));
}

// The demo level's engine as the game starts it, with the managers a level's entities use
// (those of the effect tests) and every behaviour singleton in place, as the scene manager and
// the level have them.
class GameRegistrationCreation : public app_test::GameEffectTest {
protected:
    void SetUp() override
    {
        GameEffectTest::SetUp();
        if (!CSaveGameData::GetExisting())
            madeSaveData = CSaveGameData::Create();
        if (!CRailPath::GetExisting())
            madeRailPath = CRailPath::Create();
        // The conversation panel is a manager of each level's scene.
        if (!CConversationHUD::GetExisting())
            madeConversation = CConversationHUD::Create();
    }
    void TearDown() override
    {
        if (madeConversation)
            CConversationHUD::DestroyInstance();
        if (madeRailPath)
            CRailPath::DestroyInstance();
        if (madeSaveData)
            CSaveGameData::DestroyInstance();
        GameEffectTest::TearDown();
    }
    // The entity the factory makes of the class from a creation packet that names it.
    RWS::CAttributeHandler *CreateNamed(const char *className, uint32_t serial)
    {
        packets.push_back(AttributePacketWriter(className).InstanceId(RwsGuid{{0x7E6, serial, 0, 0}}).Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet)) << className;
        return ClassFactory::CreateByName(className, packet);
    }

    CRailPath *madeRailPath = nullptr;
    CSaveGameData *madeSaveData = nullptr;
    CConversationHUD *madeConversation = nullptr;
    std::vector<std::vector<uint8_t>> packets;
};

TEST_F(GameRegistrationCreation, EachEntityClassIsMadeFromItsCreationPacket)
{
    uint32_t serial = 0;
    for (const char *name : kFactoryClasses) {
        if (IsSingleton(name))
            continue;
        RWS::CAttributeHandler *const entity = CreateNamed(name, ++serial);
        ASSERT_NE(entity, nullptr) << name;
        EXPECT_STREQ(entity->GetClassName(), name);
        entity->DeleteEntity();
    }
}

TEST_F(GameRegistrationCreation, EachBehaviourSingletonComesBackAsTheSameInstance)
{
    uint32_t serial = 100;
    for (const Singleton &singleton : kSingletons) {
        RWS::CAttributeHandler *const instance = singleton.existing();
        ASSERT_NE(instance, nullptr) << singleton.name;
        RWS::CAttributeHandler *const first = CreateNamed(singleton.name, ++serial);
        EXPECT_EQ(first, instance) << singleton.name;
        ASSERT_NE(first, nullptr) << singleton.name;
        EXPECT_STREQ(first->GetClassName(), singleton.name);
        // A level lets it go; the next level is handed the same object again.
        first->DeleteEntity();
        RWS::CAttributeHandler *const second = CreateNamed(singleton.name, ++serial);
        EXPECT_EQ(second, instance) << singleton.name;
        if (second)
            second->DeleteEntity();
        EXPECT_EQ(singleton.existing(), instance) << singleton.name;
    }
}

}  // namespace
