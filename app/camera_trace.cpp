#include "camera_trace.h"

#include "framework/entities/entity_registry.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/application.h"
#include "framework/shell/main_loop.h"
#include "game/flow/scripted_game_object.h"
#include "render/camera.h"
#include "render/render_services.h"

#include <cstdio>
#include <utility>

void CCameraTrace::Start(std::vector<std::string> objects)
{
    m_objects = std::move(objects);
    if (!m_started)
        CameraRenderEvent.AddDelegate(this, &CCameraTrace::OnFrame, 0);
    m_started = true;
}

void CCameraTrace::Stop()
{
    if (m_started)
        CameraRenderEvent.RemoveDelegate(this, &CCameraTrace::OnFrame);
    m_started = false;
}

void CCameraTrace::OnFrame(RwCamera *camera)
{
    const CCamera *const game = CCamera::GetExisting();
    const CameraWorldHooks &hooks = GetRenderServices().camera;
    RwMatrix board;
    if (!camera || !game || game->GetMode() != CAMERA_MODE_BOAT || !hooks.followedObject ||
        !hooks.followedObject(board))
        return;
    // The pose the frame is drawn from: the game camera's own frame.
    RwFrame *const frame = game->GetFrame();
    const RwMatrix *const m = frame ? RwFrameGetWorldMatrix(frame) : nullptr;
    if (!m)
        return;
    // The view window the frame is drawn with: the game camera sets it as it draws (after this),
    // from its tangent, three quarters as high as wide.
    const float tangent = game->GetViewWindowTangent();
    std::printf("camera %d tick %u eye %.4f %.4f %.4f right %.4f %.4f %.4f up %.4f %.4f %.4f at %.4f %.4f %.4f "
                "window %.4f %.4f near %.4f board %.4f %.4f %.4f",
                GetFramesRun(), GetGameClockMs() / 20u, m->pos.x, m->pos.y, m->pos.z, m->right.x, m->right.y,
                m->right.z, m->up.x, m->up.y, m->up.z, m->at.x, m->at.y, m->at.z, tangent, 0.75f * tangent,
                camera->nearPlane, board.pos.x, board.pos.y, board.pos.z);
    // Whether the board shows past what stands in the field: the line from the eye to it clear.
    if (hooks.sightBlocked)
        std::printf(" sight %s", hooks.sightBlocked(m->pos) ? "blocked" : "clear");
    for (const std::string &name : m_objects) {
        // The first of that name that has a place in the world.
        for (RWS::CAttributeHandler *h = EntityRegistry::FindByName(name.c_str()); h; h = h->GetNextWithSameName()) {
            if (auto *const object = dynamic_cast<CScriptedGameObject *>(h)) {
                RwV3d p;
                object->GetPosition3d(p);
                std::printf(" %s %.4f %.4f %.4f", name.c_str(), p.x, p.y, p.z);
                break;
            }
        }
    }
    std::printf("\n");
    std::fflush(stdout);  // whole lines, between whatever else the run prints
}
