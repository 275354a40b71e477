#include "framework/levels/level_scene.h"

namespace {

RpWorld *g_worlds[3] = {nullptr, nullptr, nullptr};
bool g_cameraDraws = false;

}  // namespace

void SetLevelSceneWorlds(RpWorld *opaque, RpWorld *transparent, RpWorld *additive)
{
    g_worlds[0] = opaque;
    g_worlds[1] = transparent;
    g_worlds[2] = additive;
}

RpWorld *GetLevelSceneWorld() { return g_worlds[0]; }
RpWorld *GetLevelSceneTransparentWorld() { return g_worlds[1]; }
RpWorld *GetLevelSceneAdditiveWorld() { return g_worlds[2]; }
void SetLevelSceneCameraDraws(bool draws) { g_cameraDraws = draws; }
bool LevelSceneCameraDraws() { return g_cameraDraws; }

