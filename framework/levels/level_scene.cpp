/*
 * Keeps no state of its own: the shown scene is a pointer held by the chunk dispatcher, so each
 * function looks the dispatcher up first and the scene is gone when the dispatcher is.
 */
#include "framework/levels/level_scene.h"

#include "framework/levels/stream_handler.h"

bool ShowLevelScene(const ILevelScene *scene)
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    if (!dispatcher)
        return false;
    dispatcher->SetLevelScene(scene);
    return true;
}

void HideLevelScene(const ILevelScene *scene)
{
    CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    // The comparison keeps a scene that is hidden late from removing another one shown in the
    // meantime.
    if (dispatcher && scene && dispatcher->GetLevelScene() == scene)
        dispatcher->SetLevelScene(nullptr);
}

const ILevelScene *GetLevelScene()
{
    const CStreamHandler *const dispatcher = CStreamHandler::GetExisting();
    return dispatcher ? dispatcher->GetLevelScene() : nullptr;
}

RpWorld *GetLevelSceneWorld()
{
    const ILevelScene *const scene = GetLevelScene();
    return scene ? scene->GetWorld() : nullptr;
}

RpWorld *GetLevelSceneTransparentWorld()
{
    const ILevelScene *const scene = GetLevelScene();
    return scene ? scene->GetTransparentWorld() : nullptr;
}

RpWorld *GetLevelSceneAdditiveWorld()
{
    const ILevelScene *const scene = GetLevelScene();
    return scene ? scene->GetAdditiveWorld() : nullptr;
}

