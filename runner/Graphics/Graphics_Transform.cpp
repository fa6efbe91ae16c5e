/*
 * Builds the world, view and projection matrices that scripts ask for and hands them to
 * GR_Matrix_Set. Set calls replace the world matrix; add calls read it, multiply and write it
 * back, so their order matters. The transform stack saves and restores that live world matrix and
 * may be empty, while the matrix stack holds matrices of its own and keeps at least one entry.
 * Points are row vectors: translation sits in row 3 and the left factor of a product acts first.
 * Frustum_TestSphere uses the planes from the last Frustum_Build, so a changed camera needs a new
 * build.
 */
#include "Graphics/Graphics_Transform.h"

#include <algorithm>
#include <cmath>

#include "Asset/Asset_Header.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

Matrix44 g_transforms[kTransformStackSize];
// Index of the newest saved matrix, with -1 for an empty stack.
int32_t g_transformTop = -1;
Matrix44 g_matrixStack[kMatrixStackSize];
int32_t g_matrixTop = 0;
// Per plane, three factors for x, y and z and a fourth that is added. They are zero until
// Frustum_Build runs, and until then a sphere with a radius of 0 or more passes the test.
float g_planes[6][4] = {};

void SetWorld(const Matrix44& m)
{
    GR_Matrix_Set(MATRIX_WORLD, m);
    GR_InvalidateCullBounds();
}

// The new transform is the right factor, so it acts after what the world already does: with a
// translation of 10 in x set first, adding a scale of 2 sends x = 0 to 20, not 10.
void AddWorld(const Matrix44& t)
{
    Matrix44 world, product;
    GR_Matrix_Get(MATRIX_WORLD, world);
    Matrix_Multiply(product, world, t);
    SetWorld(product);
}

Matrix44 Translation(float x, float y, float z)
{
    Matrix44 m;
    m.SetIdentity();
    m(3, 0) = x, m(3, 1) = y, m(3, 2) = z;
    return m;
}

Matrix44 Scaling(float x, float y, float z)
{
    Matrix44 m;
    m.SetIdentity();
    m(0, 0) = x, m(1, 1) = y, m(2, 2) = z;
    return m;
}

Matrix44 Rotation(int axis, float angle)
{
    Matrix44 m;
    if (axis == 0) Matrix_BuildRotationX(m, angle);
    else if (axis == 1) Matrix_BuildRotationY(m, angle);
    else Matrix_BuildRotationZ(m, angle);
    return m;
}

// The angle is negated before the build, whereas Rotation passes its angle on unchanged.
Matrix44 AxisRotation(float x, float y, float z, float angle)
{
    Matrix44 m;
    const float axis[3] = {x, y, z};
    Matrix_BuildRotationAxis(m, axis, -angle);
    return m;
}

void SetView(const float from[3], const float to[3], const float up[3])
{
    Matrix44 view;
    Matrix_BuildLookAt(view, from, to, up);
    GR_Matrix_Set(MATRIX_VIEW, view);
    GR_InvalidateCullBounds();
}

void SetProjection(const Matrix44& m)
{
    GR_Matrix_Set(MATRIX_PROJECTION, m);
    GR_InvalidateCullBounds();
}

}  // namespace

void Matrix_BuildTransform(Matrix44& out, float x, float y, float z, float xrot, float yrot, float zrot, float sx,
                           float sy, float sz)
{
    const float b = -xrot * kDegToRad, c = -yrot * kDegToRad, d = -zrot * kDegToRad;
    const Matrix44 rx = {{1, 0, 0, 0, 0, std::cos(b), std::sin(b), 0, 0, -std::sin(b), std::cos(b), 0, 0, 0, 0, 1}};
    const Matrix44 ry = {{std::cos(c), 0, -std::sin(c), 0, 0, 1, 0, 0, std::sin(c), 0, std::cos(c), 0, 0, 0, 0, 1}};
    const Matrix44 rz = {{std::cos(d), std::sin(d), 0, 0, -std::sin(d), std::cos(d), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    Matrix44 yx, r;
    Matrix_Multiply(yx, ry, rx);
    Matrix_Multiply(r, yx, rz);
    const float scale[3] = {sx, sy, sz};
    // Each column gets one scale factor, so scaling acts after the rotation, along the fixed axes:
    // with zrot 90, sx 2 and sy 3 the point (1, 0, 0) turns to (0, -1, 0) and ends at (0, -3, 0).
    // Row 3 is written separately, which leaves the translation unscaled.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) out(row, col) = r(row, col) * scale[col];
        out(row, 3) = 0;
    }
    out(3, 0) = x, out(3, 1) = y, out(3, 2) = z, out(3, 3) = 1;
}

bool GR_Set3DMode(bool on)
{
    if (on != GR_Get3DMode()) {
        // Must come before the state changes, so that vertices already batched are drawn in the
        // old mode.
        VertexBuilder_Flush();
        GR_Set3DModeFlag(on);
        GR_SetPerspective(on);
        GPUState_SetHidden(on);
    }
    return true;
}

void GR_SetDepthFromScript(float z)
{
    GR_SetDepth(Header_LayerMode() || GR_Get3DMode() ? std::clamp(z, -16000.0f, 16000.0f) : 0.0f);
}

// Changes the view alone; the projection matrix and the orthographic setting stay as they were.
void GR_SetProjectionLookAt(const float from[3], const float to[3], const float up[3]) { SetView(from, to, up); }

void GR_SetProjectionExt(const float from[3], const float to[3], const float up[3], float angle, float aspect,
                         float nearZ, float farZ)
{
    SetView(from, to, up);
    GR_SetProjectionOrthographic(false);
    Matrix44 p;
    Matrix_BuildPerspectiveFov(p, angle * kDegToRad, aspect, nearZ, farZ);
    SetProjection(p);
}

void GR_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    const float a = -angle * 3.1415927f / 180.0f;
    // The camera looks from z = -16000 towards z = 0, so the depth range 1 to 32000 covers z from
    // -15999 to 16000. Rotation goes through the up vector: angle 90 gives up = (-1, 0, 0).
    const float from[3] = {x + w / 2, y + h / 2, -16000}, to[3] = {x + w / 2, y + h / 2, 0};
    const float up[3] = {std::sin(a), std::cos(a), 0};
    SetView(from, to, up);
    GR_SetProjectionOrthographic(true);
    Matrix44 p;
    Matrix_BuildOrtho(p, w, -h, 1, 32000);
    SetProjection(p);
}

void GR_SetProjectionPerspective(float x, float y, float w, float h, float angle)
{
    const float a = -angle * 3.1415927f / 180.0f;
    const float from[3] = {x + w / 2, y + h / 2, -w}, to[3] = {x + w / 2, y + h / 2, 0};
    const float up[3] = {std::sin(a), std::cos(a), 0};
    SetView(from, to, up);
    GR_SetProjectionOrthographic(false);
    Matrix44 p;
    // The view is 1 wide and h / w high at distance 1, so at distance w, where z = 0 lies, it
    // covers w by h: 640 by 480 gives 0.75, which grows to 480. A width of 0 gives height 0
    // instead of a division by zero.
    Matrix_BuildPerspective(p, 1, w != 0 ? h / w : 0, 1, 32000);
    SetProjection(p);
}

void GR_TransformVertex(float* x, float* y, float* z)
{
    Matrix44 w;
    GR_Matrix_Get(MATRIX_WORLD, w);
    // Copied first, because *x is overwritten before the sums for *y and *z need its old value.
    const float px = *x, py = *y, pz = *z;
    *x = px * w(0, 0) + py * w(1, 0) + pz * w(2, 0) + w(3, 0);
    *y = px * w(0, 1) + py * w(1, 1) + pz * w(2, 1) + w(3, 1);
    *z = px * w(0, 2) + py * w(1, 2) + pz * w(2, 2) + w(3, 2);
}

void GR_Transform_SetIdentity()
{
    Matrix44 m;
    m.SetIdentity();
    SetWorld(m);
}
void GR_Transform_SetTranslation(float x, float y, float z) { SetWorld(Translation(x, y, z)); }
void GR_Transform_SetScaling(float x, float y, float z) { SetWorld(Scaling(x, y, z)); }
void GR_Transform_SetRotationX(float angle) { SetWorld(Rotation(0, angle)); }
void GR_Transform_SetRotationY(float angle) { SetWorld(Rotation(1, angle)); }
void GR_Transform_SetRotationZ(float angle) { SetWorld(Rotation(2, angle)); }
void GR_Transform_SetRotationAxis(float x, float y, float z, float angle) { SetWorld(AxisRotation(x, y, z, angle)); }
void GR_Transform_AddTranslation(float x, float y, float z) { AddWorld(Translation(x, y, z)); }
void GR_Transform_AddScaling(float x, float y, float z) { AddWorld(Scaling(x, y, z)); }
void GR_Transform_AddRotationX(float angle) { AddWorld(Rotation(0, angle)); }
void GR_Transform_AddRotationY(float angle) { AddWorld(Rotation(1, angle)); }
void GR_Transform_AddRotationZ(float angle) { AddWorld(Rotation(2, angle)); }
void GR_Transform_AddRotationAxis(float x, float y, float z, float angle) { AddWorld(AxisRotation(x, y, z, angle)); }

void GR_TransformStack_Clear() { g_transformTop = -1; }
bool GR_TransformStack_IsEmpty() { return g_transformTop < 0; }

bool GR_TransformStack_Push()
{
    if (g_transformTop >= kTransformStackSize - 1) return false;
    GR_Matrix_Get(MATRIX_WORLD, g_transforms[++g_transformTop]);
    return true;
}

bool GR_TransformStack_Pop()
{
    if (g_transformTop < 0) return false;
    SetWorld(g_transforms[g_transformTop--]);
    return true;
}

bool GR_TransformStack_Top()
{
    if (g_transformTop < 0) return false;
    GR_Matrix_Set(MATRIX_WORLD, g_transforms[g_transformTop]);
    return true;
}

// Drops the newest saved matrix and leaves the world matrix alone, unlike a pop.
bool GR_TransformStack_Discard()
{
    if (g_transformTop < 0) return false;
    --g_transformTop;
    return true;
}

void MatrixStack_Reset()
{
    g_matrixTop = 0;
    g_matrixStack[0].SetIdentity();
}

int32_t MatrixStack_TopIndex() { return g_matrixTop; }
// Hands out the entry itself, so writing through the reference changes the stack.
Matrix44& MatrixStack_Top() { return g_matrixStack[g_matrixTop]; }

bool MatrixStack_Push(const Matrix44* m)
{
    if (g_matrixTop >= kMatrixStackSize - 1) return false;
    // Bound before the index moves, so it still refers to the old top.
    const Matrix44& below = g_matrixStack[g_matrixTop];
    ++g_matrixTop;
    // As the left factor, m acts before the entry below, the reverse of AddWorld. Null duplicates
    // the top.
    if (m) Matrix_Multiply(g_matrixStack[g_matrixTop], *m, below);
    else g_matrixStack[g_matrixTop] = below;
    return true;
}

void MatrixStack_Pop()
{
    // Popping the base takes the index to -1, and the reset brings it back to 0 with an identity
    // entry.
    if (--g_matrixTop < 0) MatrixStack_Reset();
}

void Frustum_Build()
{
    Matrix44 view, projection, m;
    GR_Matrix_Get(MATRIX_VIEW, view);
    GR_Matrix_Get(MATRIX_PROJECTION, projection);
    Matrix_Multiply(m, view, projection);
    float c[4][4];  // column i: one value from each row
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 4; ++r) c[i][r] = m(r, i);
    // A point is in view where x and y lie between -w and w, and z between 0 and w. Each bound
    // gives one plane: x >= -w is w + x >= 0, so column 3 plus column 0. Depth starts at 0, so
    // plane 4 is column 2 alone.
    for (int k = 0; k < 4; ++k) {
        g_planes[0][k] = c[3][k] + c[0][k];
        g_planes[1][k] = c[3][k] - c[0][k];
        g_planes[2][k] = c[3][k] - c[1][k];
        g_planes[3][k] = c[3][k] + c[1][k];
        g_planes[4][k] = c[2][k];
        g_planes[5][k] = c[3][k] - c[2][k];
    }
    for (auto& p : g_planes) {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (length > 0)
            for (int k = 0; k < 3; ++k) p[k] /= length;
    }
}

// The centre is in world coordinates, as the planes come from view and projection only. One
// negative sum rejects the sphere; a sum of exactly 0 passes.
bool Frustum_TestSphere(float x, float y, float z, float r)
{
    for (const auto& p : g_planes)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + r < 0) return false;
    return true;
}
