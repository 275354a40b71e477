// Per-object matrices of the vertex-shader paths. The world matrix of the object being drawn
// and three derived matrices (inverse, orthonormalised inverse for directions, orthonormalised
// world for normals) are cached until the next object sets its matrix.
#include <cmath>

#include "engine/core/vector.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/world/d3d9_vs_render.h"
#include "host/gfx/device_state.h"

namespace {

// Borrowed from the caller and read again when a derived matrix is first asked for, so it has to
// stay valid and unchanged until the next SetWorldMatrix. Null stands for the identity.
const RwMatrix *world = nullptr;
gfx::Matrix world4x4 = gfx::IdentityMatrix();
// Each derived matrix is worked out on first use; these flags tell which ones belong to the
// current world matrix.
bool haveInverse = false, haveOrthoInverse = false, haveOrthoWorld = false;
gfx::Matrix inverse, orthoInverse, orthoWorld;

bool IsIdentity(const RwMatrix *m) { return !m || (m->flags & rwMATRIXINTERNALIDENTITY); }
// The orthonormal type is compared as a whole mask, so having just some of its bits is not enough.
// Null is not accepted, so callers test IsIdentity first.
bool IsOrthonormal(const RwMatrix *m) { return (m->flags & rwMATRIXTYPEORTHONORMAL) == rwMATRIXTYPEORTHONORMAL; }

// Matrices here multiply row vectors and keep the translation in row 3. Transposed, each register
// holds one column, so a shader gets one result component from one dot product. A translation of
// (5, 6, 7) ends up in the w of registers 0, 1 and 2.
void Transpose(const gfx::Matrix &m, RpD3D9ShaderRegisters out)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[i][j] = m.m[j][i];
        }
    }
}

gfx::Matrix ViewProjection() { return gfx::Multiply(*RwD3D9GetViewMatrix(), *RwD3D9GetProjectionMatrix()); }

// The general inverse of an affine matrix (last column 0, 0, 0, 1).
gfx::Matrix InvertAffine(const gfx::Matrix &m)
{
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    // Cofactors of the first row; they give the determinant and also become the first column of
    // the inverse.
    const float co00 = e * i - f * h, co01 = f * g - d * i, co02 = d * h - e * g;
    const float det = a * co00 + b * co01 + c * co02;
    gfx::Matrix r = gfx::IdentityMatrix();
    // A flattened or broken matrix has no usable inverse; the identity keeps infinities and NaNs
    // out of the constants.
    if (det == 0.0f || !std::isfinite(det)) {
        return r;
    }
    const float k = 1.0f / det;
    r.m[0][0] = co00 * k;
    r.m[1][0] = co01 * k;
    r.m[2][0] = co02 * k;
    r.m[0][1] = (c * h - b * i) * k;
    r.m[1][1] = (a * i - c * g) * k;
    r.m[2][1] = (b * g - a * h) * k;
    r.m[0][2] = (b * f - c * e) * k;
    r.m[1][2] = (c * d - a * f) * k;
    r.m[2][2] = (a * e - b * d) * k;
    // Undoes the translation after the 3x3 part, which has to be complete by now. With a scale of
    // 2 and a position of (4, 0, 0) the inverse scales by 0.5 and moves x by -2.
    for (int j = 0; j < 3; ++j) {
        r.m[3][j] = -(m.m[3][0] * r.m[0][j] + m.m[3][1] * r.m[1][j] + m.m[3][2] * r.m[2][j]);
    }
    return r;
}

// Picks the cheapest way the matrix flags allow: nothing for an identity, a transpose for an
// orthonormal matrix, and the full cofactor inverse for the rest.
const gfx::Matrix &Inverse()
{
    if (!haveInverse) {
        if (IsIdentity(world)) {
            inverse = gfx::IdentityMatrix();
        } else if (IsOrthonormal(world)) {
            RpD3D9MatrixInvertOrthonormal(world, &inverse);
        } else {
            inverse = InvertAffine(world4x4);
        }
        haveInverse = true;
    }
    return inverse;
}

// The world matrix with any scale or skew taken out, so that normals keep their length. Only a
// matrix not flagged orthonormal pays for the normalising.
const gfx::Matrix &OrthoWorld()
{
    if (!haveOrthoWorld) {
        if (IsIdentity(world)) {
            orthoWorld = gfx::IdentityMatrix();
        } else if (IsOrthonormal(world)) {
            orthoWorld = world4x4;
        } else {
            RwMatrix normalised;
            RwMatrixOrthoNormalize(&normalised, world);
            orthoWorld = rpD3D9Matrix4x4(&normalised);
        }
        haveOrthoWorld = true;
    }
    return orthoWorld;
}

const gfx::Matrix &OrthoInverse()
{
    if (!haveOrthoInverse) {
        const gfx::Matrix &w = OrthoWorld();
        orthoInverse = gfx::IdentityMatrix();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // For an orthonormal matrix the transpose is the inverse. The translation stays
                // zero, because only directions go through this matrix.
                orthoInverse.m[i][j] = w.m[j][i];
            }
        }
        haveOrthoInverse = true;
    }
    return orthoInverse;
}

}  // namespace

// Widens the 4x3 engine matrix. The last column is written as 0, 0, 0, 1 rather than read from the
// source, and null gives the identity.
gfx::Matrix rpD3D9Matrix4x4(const RwMatrix *matrix)
{
    gfx::Matrix m = gfx::IdentityMatrix();
    if (!matrix) {
        return m;
    }
    const RwV3d *rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
    for (int i = 0; i < 4; ++i) {
        m.m[i][0] = rows[i]->x;
        m.m[i][1] = rows[i]->y;
        m.m[i][2] = rows[i]->z;
        m.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return m;
}

// Has to run before any other function here is used for an object. Clearing all three flags
// together keeps the inverse of the previous object from being used for this one.
void RpD3D9VertexShaderSetWorldMatrix(const RwMatrix *matrix)
{
    world = matrix;
    world4x4 = rpD3D9Matrix4x4(matrix);
    haveInverse = haveOrthoInverse = haveOrthoWorld = false;
}

void RpD3D9VertexShaderGetCombinedTransform(RpD3D9ShaderRegisters out)
{
    const gfx::Matrix vp = ViewProjection();
    Transpose(world ? gfx::Multiply(world4x4, vp) : vp, out);
}

void RpD3D9VertexShaderGetWorldViewTransform(RpD3D9ShaderRegisters out)
{
    gfx::Matrix wv;
    RpD3D9GetWorldViewMatrix(&wv);
    Transpose(wv, out);
}

void RpD3D9GetWorldViewMatrix(gfx::Matrix *out)
{
    *out = world ? gfx::Multiply(world4x4, *RwD3D9GetViewMatrix()) : *RwD3D9GetViewMatrix();
    // Restores the exact affine last column after the multiplication.
    if (world) {
        out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
        out->m[3][3] = 1.0f;
    }
}

void RpD3D9GetInverseWorldMatrix(gfx::Matrix *out) { *out = Inverse(); }

// Valid only for unit axes at right angles: the 3x3 part is transposed, and each translation
// component is minus the position projected on an axis. With unrotated axes and position (5, 0,
// 0), row 3 becomes (-5, 0, 0).
void RpD3D9MatrixInvertOrthonormal(const RwMatrix *m, gfx::Matrix *out)
{
    *out = gfx::IdentityMatrix();
    if (!m) {
        return;
    }
    const RwV3d *axes[3] = {&m->right, &m->up, &m->at};
    for (int i = 0; i < 3; ++i) {
        out->m[0][i] = axes[i]->x;
        out->m[1][i] = axes[i]->y;
        out->m[2][i] = axes[i]->z;
        out->m[3][i] = -RwV3dDotProduct(&m->pos, axes[i]);
    }
}

void RpD3D9GetWorldMatrixProduct(gfx::Matrix *out, const gfx::Matrix *matrix)
{
    *out = world ? gfx::Multiply(world4x4, *matrix) : *matrix;
}

void RpD3D9GetTransposedWorldProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix)
{
    gfx::Matrix m = IsIdentity(world) ? *matrix : gfx::Multiply(world4x4, *matrix);
    Transpose(m, out);
    // The fourth register is set to 0, 0, 0, 1, so a last column in the given matrix that is not
    // affine does not get through.
    out[3][0] = out[3][1] = out[3][2] = 0.0f;
    out[3][3] = 1.0f;
}

void RpD3D9GetTransposedWorldViewProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix)
{
    gfx::Matrix wv;
    RpD3D9GetWorldViewMatrix(&wv);
    Transpose(gfx::Multiply(wv, *matrix), out);
    out[3][0] = out[3][1] = out[3][2] = 0.0f;
    out[3][3] = 1.0f;
}

// As the plain world product, but through the orthonormalised world, so a scaled object does not
// stretch its normals.
void RpD3D9GetTransposedNormalWorldProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix)
{
    Transpose(world ? gfx::Multiply(OrthoWorld(), *matrix) : *matrix, out);
    out[3][0] = out[3][1] = out[3][2] = 0.0f;
    out[3][3] = 1.0f;
}

void RpD3D9GetTransposedNormalWorldViewProduct(RpD3D9ShaderRegisters out, const gfx::Matrix *matrix)
{
    // Row vectors apply matrices from left to right: world first, then view, then the given
    // matrix.
    const gfx::Matrix wv = gfx::Multiply(world ? OrthoWorld() : gfx::IdentityMatrix(), *RwD3D9GetViewMatrix());
    Transpose(gfx::Multiply(wv, *matrix), out);
    out[3][0] = out[3][1] = out[3][2] = 0.0f;
    out[3][3] = 1.0f;
}

void RpD3D9GetTransposedNormalWorld(RpD3D9ShaderRegisters out)
{
    // Works on a copy, because clearing the translation in the cached matrix would spoil it for
    // later callers.
    gfx::Matrix m = world ? OrthoWorld() : gfx::IdentityMatrix();
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    Transpose(m, out);
    out[0][3] = out[1][3] = out[2][3] = 0.0f;
}

void RpD3D9GetTransposedProjection(RpD3D9ShaderRegisters out) { Transpose(*RwD3D9GetProjectionMatrix(), out); }

void RpD3D9WorldToObjectDirection(const RwV3d *in, RwV3d *out)
{
    if (!world) {
        *out = *in;
        return;
    }
    const gfx::Matrix &m = OrthoInverse();
    // Copied first, so that in and out may be the same vector.
    const RwV3d v = *in;
    out->x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0];
    out->y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1];
    out->z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2];
}

void RpD3D9WorldToObjectPoint(const RwV3d *in, RwV3d *out)
{
    if (!world) {
        *out = *in;
        return;
    }
    // Unlike directions, points need the true inverse with its scale and translation.
    const gfx::Matrix &m = Inverse();
    const RwV3d v = *in;
    out->x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0];
    out->y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1];
    out->z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2];
}

void RpD3D9WorldToObjectRadius(RwReal radius, RwReal *out)
{
    // Without scale, lengths are the same in both spaces and the radius passes through.
    if (!world || IsIdentity(world) || IsOrthonormal(world)) {
        *out = radius;
        return;
    }
    const gfx::Matrix &m = Inverse();
    // 1 / sqrt(3), which makes (k, k, k) a unit vector along the diagonal. Its image therefore
    // takes in the scale of all three axes.
    const RwReal k = 0.57735026f;
    RwV3d d;
    d.x = k * (m.m[0][0] + m.m[1][0] + m.m[2][0]);
    d.y = k * (m.m[0][1] + m.m[1][1] + m.m[2][1]);
    d.z = k * (m.m[0][2] + m.m[1][2] + m.m[2][2]);
    // radius / |M^-1 d|: the inverse shrinks a scaled object's directions.
    *out = radius * RwInvSqrt(RwV3dDotProduct(&d, &d));
}
