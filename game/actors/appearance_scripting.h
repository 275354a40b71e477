// The costume and animation methods scripts call on a scripted game object that wears a
// CActorAppearance (the actor and the robot enemy). Such a class derives from
// CAppearanceScripting<itself> and answers GetAppearance(); its BindScript adds the methods its
// scripts know, in its own order, and its script life uses the publishing helpers below, so that
// every wearer answers the same names with the same argument checks and results.
#pragma once

#include "framework/binder/script_binder.h"
#include "game/actors/actor_appearance.h"
#include "game/flow/scripted_game_object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

// The methods, each bound under its own name.
enum class AppearanceMethod : uint8_t {
    SetCostume,
    GetCostume,
    PlayAnim,
    PlayAnimHold,
    IsAnimPlaying,
    ReleaseAnim,
    SetAnimPosition,
    AddDeltaAnim,
    RemoveDeltaAnim,
    IsDeltaAnimPlaying,
    ClearAllDeltaAnims,
};

template <class Owner>
class CAppearanceScripting {
public:
    void ScriptSetCostume(int32_t index) { Appearance()->SelectClump(index); }
    int32_t ScriptGetCostume() { return Appearance()->GetCurrentClumpIndex(); }
    void ScriptPlayAnim(int32_t clip) { Appearance()->PlayAnim(clip); }
    void ScriptPlayAnimHold(int32_t clip) { Appearance()->PlayAnimHold(clip); }
    bool ScriptIsAnimPlaying(int32_t clip) { return Appearance()->IsAnimPlaying(clip); }
    // The clip playing is let go of, whichever clip the script names.
    void ScriptReleaseAnim(int32_t) { Appearance()->ReleaseAnim(); }
    // A place in the clip from 0 (its start) to 1 (its end), held to that range; a value that is
    // no number leaves the clip where it is.
    void ScriptSetAnimPosition(int32_t clip, float position)
    {
        if (std::isfinite(position))
            Appearance()->SetAnimTime(clip, std::clamp(position, 0.0f, 1.0f));
    }
    void ScriptAddDeltaAnim(int32_t id) { Appearance()->AddDeltaAnim(id); }
    void ScriptRemoveDeltaAnim(int32_t id) { Appearance()->RemoveDeltaAnim(id); }
    bool ScriptIsDeltaAnimPlaying(int32_t id) { return Appearance()->IsDeltaAnimPlaying(id); }
    void ScriptClearAllDeltaAnims() { Appearance()->ClearDeltaAnims(); }

    // Adds the methods to the class table of the script type, in the order given.
    static void BindAppearanceMethods(CScriptBinder *binder, const char *type,
                                      std::initializer_list<AppearanceMethod> methods)
    {
        using Scripting = CAppearanceScripting;
        for (const AppearanceMethod method : methods) {
            switch (method) {
            case AppearanceMethod::SetCostume:
                binder->AddMethod<Owner>(type, &Scripting::ScriptSetCostume, "SetCostume");
                break;
            case AppearanceMethod::GetCostume:
                binder->AddMethod<Owner>(type, &Scripting::ScriptGetCostume, "GetCostume");
                break;
            case AppearanceMethod::PlayAnim:
                binder->AddMethod<Owner>(type, &Scripting::ScriptPlayAnim, "PlayAnim");
                break;
            case AppearanceMethod::PlayAnimHold:
                binder->AddMethod<Owner>(type, &Scripting::ScriptPlayAnimHold, "PlayAnimHold");
                break;
            case AppearanceMethod::IsAnimPlaying:
                binder->AddMethod<Owner>(type, &Scripting::ScriptIsAnimPlaying, "IsAnimPlaying");
                break;
            case AppearanceMethod::ReleaseAnim:
                binder->AddMethod<Owner>(type, &Scripting::ScriptReleaseAnim, "ReleaseAnim");
                break;
            case AppearanceMethod::SetAnimPosition:
                binder->AddMethod<Owner>(type, &Scripting::ScriptSetAnimPosition, "SetAnimPosition");
                break;
            case AppearanceMethod::AddDeltaAnim:
                binder->AddMethod<Owner>(type, &Scripting::ScriptAddDeltaAnim, "AddDeltaAnim");
                break;
            case AppearanceMethod::RemoveDeltaAnim:
                binder->AddMethod<Owner>(type, &Scripting::ScriptRemoveDeltaAnim, "RemoveDeltaAnim");
                break;
            case AppearanceMethod::IsDeltaAnimPlaying:
                binder->AddMethod<Owner>(type, &Scripting::ScriptIsDeltaAnimPlaying, "IsDeltaAnimPlaying");
                break;
            case AppearanceMethod::ClearAllDeltaAnims:
                binder->AddMethod<Owner>(type, &Scripting::ScriptClearAllDeltaAnims, "ClearAllDeltaAnims");
                break;
            }
        }
    }

protected:
    // Once the level is read: the global of the instance name gets the costumes' clip names.
    void ExportAnimNamesToScript()
    {
        const char *const name = Self()->GetInstanceName();
        if (*name)
            Appearance()->ExportAnimNamesToScript(name);
    }
    // The object becomes the global of its instance name, of the script type, with the clip names.
    void PublishToScript(const char *type)
    {
        Owner *const self = Self();
        Appearance()->PublishWithClipNames(static_cast<CScriptedGameObject *>(self), type, self->GetInstanceName());
    }

private:
    Owner *Self() { return static_cast<Owner *>(this); }
    CActorAppearance *Appearance() { return Self()->GetAppearance(); }
};
