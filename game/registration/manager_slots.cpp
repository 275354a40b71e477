#include "game/registration/manager_slots.h"

#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "audio/loopback_mix.h"
#include "game/flow/game_manager.h"
#include "render/video/fmv_behavior.h"
#include "ui/hud/hud_panel.h"
#include "ui/hud/image_renderer.h"
#include "ui/hud/object_factory.h"
#include "ui/screen/conversation_hud.h"
#include "ui/screen/show_text_manager.h"

void FillRenderAndUiManagerSlots()
{
    // Game-wide: the HUD's three (programs without a scene manager make them as scene services).
    SetGameManagerSlot(GameManager::ObjectFactory, SingletonSlot<CObjectFactory>());
    SetGameManagerSlot(GameManager::Hud, SingletonSlot<CHUD>());
    SetGameManagerSlot(GameManager::ImageRenderer, SingletonSlot<CImageRenderer>());
    // Per level: the texts and the conversation panel, and the video behaviour, the last of a
    // scene's managers to be made and to be deleted.
    SetLevelManagerSlot(LevelManager::ShowTextManager, SingletonSlot<CShowTextManager>());
    SetLevelManagerSlot(LevelManager::ConversationHud, SingletonSlot<CConversationHUD>());
    SetLevelManagerSlot(LevelManager::Video, SingletonSlot<CFMVBehavior>());
}

void FillAudioManagerSlots()
{
    GameManagerSlot core;
    core.create = [] {
        if (DUVAudio::GetExisting())
            return false;
        DUVAudio::Create();
        // The owner links its update on the ticks as it is made: the mix comes right after it.
        if (CLoopbackMix *const mix = CLoopbackMix::GetExisting())
            mix->Attach();
        return true;
    };
    core.destroy = [] {
        if (!DUVAudio::GetExisting())
            return false;
        // What the mix rendered stays with it; a later owner links it again.
        if (CLoopbackMix *const mix = CLoopbackMix::GetExisting())
            mix->Detach();
        DUVAudio::DestroyInstance();
        return true;
    };
    SetGameManagerSlot(GameManager::AudioCore, core);
    SetGameManagerSlot(GameManager::AudioSystem, SingletonSlot<CAudioSystem>());
}
