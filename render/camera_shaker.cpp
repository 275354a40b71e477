#include "render/camera_shaker.h"

#include "engine/core/matrix.h"
#include "framework/binder/script_binder.h"

#include <cmath>

void CCameraShaker::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CCameraShaker>(type, &CCameraShaker::Shake, "Shake");
}

CCameraShaker::CCameraShaker(const AttributePacket &packet) : CAttributeHandler(packet)
{
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

CCameraShaker::~CCameraShaker()
{
    // A camera must not keep shaking through a shaker that is gone.
    if (CCamera *const camera = CCamera::GetExisting())
        if (camera->GetShaker() == this)
            camera->SetShaker(nullptr);
    CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
}

void CCameraShaker::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        float value = 0.0f;
        if (!command.ReadFloat(value))
            continue;
        switch (command.GetCommandId()) {
        case 0: m_decay = value; break;
        case 1: m_duration = value; break;
        case 2: m_firstFrequency = value; break;
        case 3: m_secondFrequency = value; break;
        case 4: m_firstAmplitude = value; break;
        case 5: m_secondAmplitude = value; break;
        default: break;
        }
    }
}

void CCameraShaker::Shake()
{
    if (CCamera *const camera = CCamera::GetExisting())
        camera->SetShaker(this);
    m_remaining = m_duration;
}

void CCameraShaker::Update(CCamera *camera)
{
    if (!camera || !(m_remaining > 0.0f))
        return;
    RwMatrix *const m = camera->GetMatrix();
    const RwV3d p = m->pos;
    const RwV3d back = {-p.x, -p.y, -p.z};
    RwMatrixTranslate(m, &back, rwCOMBINEPOSTCONCAT);
    // An angle that is no number (a remaining value or amplitude past the float range) would
    // leave no number in the camera's matrix, its position included: that turn is left out.
    const float firstAngle = m_remaining * std::sin(m_firstFrequency * m_remaining) * m_firstAmplitude;
    if (std::isfinite(firstAngle)) {
        const RwV3d up = m->up;
        RwMatrixRotate(m, &up, firstAngle, rwCOMBINEPOSTCONCAT);
    }
    const float secondAngle = m_remaining * std::sin(m_secondFrequency * m_remaining) * m_secondAmplitude;
    if (std::isfinite(secondAngle)) {
        const RwV3d right = m->right;
        RwMatrixRotate(m, &right, secondAngle, rwCOMBINEPOSTCONCAT);
    }
    RwMatrixTranslate(m, &p, rwCOMBINEPOSTCONCAT);
    camera->MarkMatrixChanged();
    // A decay of 0 shakes on until the shake is replaced or its shaker goes. One below 0 would
    // make the shake grow without end: it shakes once and stops.
    if (m_decay < 0.0f) {
        m_remaining = 0.0f;
        camera->SetShaker(nullptr);
        return;
    }
    m_remaining -= m_decay;
    if (m_remaining <= 0.0f)
        camera->SetShaker(nullptr);
}
