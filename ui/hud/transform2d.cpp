/*
 * Converts five-number 2-D transforms into engine matrices, and accumulated matrices back into
 * five numbers. A CTransform2d merely holds and blends its fields until GetMatrix builds a matrix
 * in a fixed order, whereas a CAccTransform2d changes its matrix on each call, so there the order
 * of the calls decides the result. Angles are radians on the script side and pass through
 * Transform2dDegrees on their way to the engine. ToTransform2d leads from the second type to the
 * first, and ScriptReadTransform2dArg finds the C++ object behind a script's table.
 */
#include "ui/hud/transform2d.h"

#include <cmath>

#include "framework/binder/script_binder.h"
#include "framework/binder/script_readers.h"

namespace {

constexpr RwUInt32 kIdentityFlags = 0x20003;
const RwV3d kZAxis = {0.0f, 0.0f, 1.0f};

// The flags are ORed in, not assigned, so a caller clears them first; otherwise bits from the
// matrix's earlier contents stay set.
void Identity(RwMatrix &m)
{
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.pos = {0.0f, 0.0f, 0.0f};
    m.flags |= kIdentityFlags;
}

const CScriptTypeRegistration g_transformType(CTransform2d::GetScriptTypeName(), CTransform2d::BindScript);
const CScriptTypeRegistration g_accType(CAccTransform2d::GetScriptTypeName(), CAccTransform2d::BindScript);

}  // namespace

float Transform2dDegrees(float radians)
{
    // Worked out in double and narrowed once at the end. The last factor is 1/pi, so 1.5707964
    // comes out as about 90.
    return static_cast<float>(static_cast<double>(radians) * 180.0 * 0.31830987732601135);
}

void CTransform2d::SetIdentity() { *this = CTransform2d(); }

void CTransform2d::SetTranslation(float x, float y)
{
    m_translationX = x;
    m_translationY = y;
}

void CTransform2d::SetScale(float x, float y)
{
    m_scaleX = x;
    m_scaleY = y;
}

// With scale 2, a quarter turn and a move by (10, 0), the point (1, 0) goes to (2, 0), then (0,
// 2), then (10, 2). Moving first would let the scale and the turn act on the translation as well.
void CTransform2d::GetMatrix(RwMatrix &out) const
{
    // The caller's matrix may be uninitialised, and Identity keeps whatever flag bits it finds.
    out.flags = 0;
    Identity(out);
    const RwV3d scale = {m_scaleX, m_scaleY, 0.0f};
    RwMatrixScale(&out, &scale, rwCOMBINEPOSTCONCAT);
    RwMatrixRotate(&out, &kZAxis, Transform2dDegrees(m_rotation), rwCOMBINEPOSTCONCAT);
    const RwV3d move = {m_translationX, m_translationY, 0.0f};
    RwMatrixTranslate(&out, &move, rwCOMBINEPOSTCONCAT);
}

CTransform2d operator*(const CTransform2d &t, float f)
{
    CTransform2d r;
    r.m_rotation = t.m_rotation * f;
    r.m_translationX = t.m_translationX * f;
    r.m_translationY = t.m_translationY * f;
    r.m_scaleX = t.m_scaleX * f;
    r.m_scaleY = t.m_scaleY * f;
    return r;
}

CTransform2d operator+(const CTransform2d &a, const CTransform2d &b)
{
    CTransform2d r;
    r.m_rotation = a.m_rotation + b.m_rotation;
    r.m_translationX = a.m_translationX + b.m_translationX;
    r.m_translationY = a.m_translationY + b.m_translationY;
    r.m_scaleX = a.m_scaleX + b.m_scaleX;
    r.m_scaleY = a.m_scaleY + b.m_scaleY;
    return r;
}

// The difference of two equal transforms has scale 0, not 1, so it is a step to add rather than a
// placement. From scale 1 to scale 3 in four steps, (b - a) * 0.25 gives 0.5 a step.
CTransform2d operator-(const CTransform2d &a, const CTransform2d &b)
{
    CTransform2d r;
    r.m_rotation = a.m_rotation - b.m_rotation;
    r.m_translationX = a.m_translationX - b.m_translationX;
    r.m_translationY = a.m_translationY - b.m_translationY;
    r.m_scaleX = a.m_scaleX - b.m_scaleX;
    r.m_scaleY = a.m_scaleY - b.m_scaleY;
    return r;
}

// The constructor relies on this to fill m_matrix, whose flags hold nothing defined until they are
// cleared here.
void CAccTransform2d::SetIdentity()
{
    m_matrix.flags = 0;
    Identity(m_matrix);
}

// The turn applies after everything gathered so far, the position included: a move by (10, 0)
// followed by a quarter turn leaves the position at (0, 10).
void CAccTransform2d::Rotate(float radians)
{
    RwMatrixRotate(&m_matrix, &kZAxis, Transform2dDegrees(radians), rwCOMBINEPOSTCONCAT);
}

// Scales the position gathered so far too: after a move by (10, 0), Scale(2, 2) puts it at (20,
// 0).
void CAccTransform2d::Scale(float x, float y)
{
    const RwV3d scale = {x, y, 0.0f};
    RwMatrixScale(&m_matrix, &scale, rwCOMBINEPOSTCONCAT);
}

void CAccTransform2d::Translate(float x, float y)
{
    const RwV3d move = {x, y, 0.0f};
    RwMatrixTranslate(&m_matrix, &move, rwCOMBINEPOSTCONCAT);
}

void CAccTransform2d::ToTransform2d(CTransform2d *out)
{
    if (!out)
        return;
    // Both lengths have to be taken before the rows are made unit length below, or the scale would
    // read as 1.
    const float scaleX = RwV3dLength(&m_matrix.right);
    const float scaleY = RwV3dLength(&m_matrix.up);
    RwMatrixOrthoNormalize(&m_matrix, &m_matrix);
    RwV3d axis = {0.0f, 0.0f, 0.0f}, centre = {0.0f, 0.0f, 0.0f};
    float degrees = 0.0f;
    RwMatrixQueryRotate(&m_matrix, &axis, &degrees, &centre);
    // The query answers an angle of 0..180 degrees about a unit axis: a turn about -z is the
    // same turn backwards, and a script that turned by a negative angle reads it back so.
    float radians = degrees * 0.017453292f;
    if (axis.z < 0.0f)
        radians = -radians;
    out->SetRotation(radians);
    out->SetTranslation(m_matrix.pos.x, m_matrix.pos.y);
    out->SetScale(scaleX, scaleY);
}

CTransform2d *ScriptReadTransform2dArg(scr_State *L, int index)
{
    // The push below moves the top of the stack, so an index counted from the top would then point
    // at another value.
    index = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, index))
        return nullptr;
    scr_pushstring(L, "_thisptr");
    scr_rawget(L, index);
    IObject *const object = scr_islightuserdata(L, -1) ? static_cast<IObject *>(scr_touserdata(L, -1)) : nullptr;
    scr_pop(L, 1);
    // Liveness is tested before the dynamic_cast, which reads the object itself and would touch
    // freed memory after a release. The cast then answers null for an object of another type, such
    // as an accumulator.
    if (!object || !IObject::IsLiveObject(object))
        return nullptr;
    return dynamic_cast<CTransform2d *>(object);
}

// The class table has to exist before methods are added to it. Its name is also the one the object
// factory passes when it pushes a new transform, so the two must agree.
void CTransform2d::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CTransform2d>(type, &CTransform2d::SetIdentity, "SetIdentity");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::SetRotation, "SetRotation");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::GetRotation, "GetRotation");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::SetTranslation, "SetTranslation");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::GetTranslationX, "GetTranslationX");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::GetTranslationY, "GetTranslationY");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::SetScale, "SetScale");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::GetScaleX, "GetScaleX");
    binder->AddMethod<CTransform2d>(type, &CTransform2d::GetScaleY, "GetScaleY");
}

void CAccTransform2d::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CAccTransform2d>(type, &CAccTransform2d::SetIdentity, "SetIdentity");
    binder->AddMethod<CAccTransform2d>(type, &CAccTransform2d::Rotate, "Rotate");
    binder->AddMethod<CAccTransform2d>(type, &CAccTransform2d::Scale, "Scale");
    binder->AddMethod<CAccTransform2d>(type, &CAccTransform2d::Translate, "Translate");
    binder->AddMethod<CAccTransform2d>(type, &CAccTransform2d::ToTransform2d, "ToTransform2d");
}
