// An engine started as the game starts it, ready to load a built level outside the game: a
// memory-only window of the given size, the full device profile, the world, spline, animation,
// hierarchy and skin plug-ins, the main camera, every game class a level may name, the game
// camera a level's camera entity takes, the scene manager's services (the image renderer and the
// HUD panel), the audio on a loopback output of its own and the level stream's dispatcher with
// its chunks. Everything is undone in reverse order on destruction.
// For test programs that link the whole game (the app's and the tools' tests).
#pragma once

#include "audio/audio_startup.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/anim.h"
#include "engine/world/hanim.h"
#include "engine/world/skin.h"
#include "engine/world/spline.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/shell/main_camera.h"
#include "game/actors/actor_classes.h"
#include "game/enemies/enemy_classes.h"
#include "game/boss/geekdorf.h"
#include "game/robots/enemy.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/global_gameplay.h"
#include "game/flow/progress_indicator.h"
#include "game/flow/save_game_data.h"
#include "framework/shell/scene_services.h"
#include "game/flow/scripted_game_object.h"
#include "game/player/pickup_point.h"
#include "game/player/player_classes.h"
#include "game/props/props_classes.h"
#include "game/registration/game_registration.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "host/sound/sound_system.h"
#include "render/camera.h"
#include "render/effects/effects_classes.h"
#include "render/particles/particle_system.h"
#include "render/render_classes.h"
#include "render/sky/sky_classes.h"
#include "render/video/fmv_behavior.h"
#include "render/video/video_classes.h"
#include "ui/hud/hud_classes.h"
#include "ui/map/map_classes.h"
#include "ui/overlay/overlay_classes.h"
#include "ui/overlay/statistics_classes.h"
#include "ui/screen/screen_classes.h"

#include <memory>

namespace test_support {

class DemoLevelEngine {
public:
    DemoLevelEngine(int width, int height) : m_savedAdapter(gfx::DefaultAdapterConfig())
    {
        gfx::AdapterConfig config;
        config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.width = width;
        desc.height = height;
        desc.memoryOnly = true;
        m_window = os::Window::Create(desc);
        RwD3D9Install();
        if (!RwEngineInit(nullptr, 0, 4 << 20) || !RpWorldPluginAttach() || !RpSplinePluginAttach() ||
            !RtAnimInitialize() || !RpHAnimPluginAttach() || !RpSkinPluginAttach())
            return;
        m_initialised = true;
        const RwEngineOpenParams params = {m_window.get()};
        if (!RwEngineOpen(&params))
            return;
        m_opened = true;
        if (!RwEngineStart())
            return;
        m_started = true;
        m_camera = CreateMainCamera(width, height, 32);
        if (!m_camera)
            return;
        LinkGameClasses();  // as the game does
        CCamera::Create();      // a scene makes it before its level
        CFMVBehavior::Create();  // and the video behaviour
        CGameplayFlow::Create();    // the scene manager's level goal and level rules
        CGlobalGameplay::Create();
        CreateSceneServices();  // the scene manager's (the image renderer and the HUD panel)
        snd::CreateOptions sound;
        sound.output = snd::Output::Loopback;
        snd::SetCreateOptions(sound);
        AudioStartup();
        CStreamHandler::Create();
        RegisterEntityChunks();
        RegisterResourceChunks();
        RegisterMessageChunk();
    }
    ~DemoLevelEngine()
    {
        if (m_camera) {
            DestroySceneServices();
            CGlobalGameplay::DestroyInstance();
            CGameplayFlow::DestroyInstance();
            CFMVBehavior::DestroyInstance();
            CCamera::DestroyInstance();
            UnregisterMessageChunk();
            UnregisterResourceChunks();
            UnregisterEntityChunks();
            CStreamHandler::DestroyInstance();
            AudioShutdown();
            snd::SetCreateOptions(snd::CreateOptions{});
            DestroyMainCamera(m_camera);
        }
        if (m_started)
            RwEngineStop();
        if (m_opened)
            RwEngineClose();
        if (m_initialised)
            RwEngineTerm();
        RwEngineSetDriver(nullptr, nullptr);
        gfx::SetDefaultAdapterConfig(m_savedAdapter);
    }
    DemoLevelEngine(const DemoLevelEngine &) = delete;
    DemoLevelEngine &operator=(const DemoLevelEngine &) = delete;

    // The main camera; null when the engine did not start.
    RwCamera *Camera() const { return m_camera; }

private:
    gfx::AdapterConfig m_savedAdapter;
    std::unique_ptr<os::Window> m_window;
    bool m_initialised = false;
    bool m_opened = false;
    bool m_started = false;
    RwCamera *m_camera = nullptr;
};

}  // namespace test_support
