// Script 2-D transforms: CTransform2d, five numbers (rotation, translation, scale) that become an
// engine matrix as scale, then rotation about z, then translation; and CAccTransform2d, a full
// matrix that rotations, scalings and translations accumulate into and that reads back as a
// CTransform2d. Scripts make them through the object factory (object_factory.h).
#pragma once

#include "engine/core/matrix.h"
#include "framework/shared/object.h"

struct scr_State;

class CTransform2d : public IObject {
public:
    static const char *GetScriptTypeName() { return "CTransform2d*"; }
    static void BindScript();

    CTransform2d() = default;
    CTransform2d(const CTransform2d &other) = default;
    CTransform2d &operator=(const CTransform2d &other) = default;
    ~CTransform2d() override = default;

    void Assign(const CTransform2d &other) { *this = other; }
    void SetIdentity();
    void SetRotation(float radians) { m_rotation = radians; }
    float GetRotation() const { return m_rotation; }
    void SetTranslation(float x, float y);
    float GetTranslationX() const { return m_translationX; }
    float GetTranslationY() const { return m_translationY; }
    void SetScale(float x, float y);
    float GetScaleX() const { return m_scaleX; }
    float GetScaleY() const { return m_scaleY; }
    // Identity, scaled by (scale x, scale y, 0), rotated about z, translated; all post-concatenated.
    void GetMatrix(RwMatrix &out) const;

    // Field by field: the rotation and translation are scaled and summed as well as the scale,
    // which is what the icon ramps step with.
    friend CTransform2d operator*(const CTransform2d &t, float f);
    friend CTransform2d operator*(float f, const CTransform2d &t) { return t * f; }
    friend CTransform2d operator+(const CTransform2d &a, const CTransform2d &b);
    friend CTransform2d operator-(const CTransform2d &a, const CTransform2d &b);

private:
    float m_rotation = 0.0f;
    float m_translationX = 0.0f;
    float m_translationY = 0.0f;
    float m_scaleX = 1.0f;
    float m_scaleY = 1.0f;
};

class CAccTransform2d : public IObject {
public:
    static const char *GetScriptTypeName() { return "CAccTransform2d*"; }
    static void BindScript();

    CAccTransform2d() { SetIdentity(); }
    ~CAccTransform2d() override = default;

    void SetIdentity();
    void Rotate(float radians);
    void Scale(float x, float y);
    void Translate(float x, float y);
    // Scale from the row lengths, then the matrix is orthonormalised in place and its rotation
    // and position read. A rotation about -z comes back negative.
    void ToTransform2d(CTransform2d *out);
    void GetMatrix(RwMatrix &out) const { out = m_matrix; }

private:
    RwMatrix m_matrix;
};

// The degrees the engine's rotations take for an angle in radians.
float Transform2dDegrees(float radians);

// The CTransform2d that the object table at index designates; null for anything else, for a
// transform that no longer exists included.
CTransform2d *ScriptReadTransform2dArg(scr_State *L, int index);
