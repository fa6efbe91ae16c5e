/*
 * Builds 4x4 matrices and keeps the view, projection and world slots together with the two
 * products derived from them. The build functions write only to their out argument, while
 * GR_Matrix_Set is how a caller's matrix reaches the slots: it flushes, stores, multiplies and
 * then marks what depends on them as stale. MatrixIdentityScope goes through that same call on
 * entry and on exit, so one scope costs as much as six ordinary sets.
 */
#include "Graphics/Graphics_Matrix.h"

#include <cmath>
#include <cstring>

#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"

namespace {

Matrix44 Identity()
{
    Matrix44 m;
    m.SetIdentity();
    return m;
}

// Slots 3 and 4 must stay the products of slots 0 to 2. Starting all five as the identity meets
// that rule, because identity times identity is the identity.
Matrix44 g_slots[MATRIX_SLOT_COUNT] = {Identity(), Identity(), Identity(), Identity(), Identity()};

constexpr float kDegToRad = 0.017453292f;

void Normalise(float v[3])
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays as it is, since dividing it by its length would give NaN.
    if (len == 0.0f) return;
    v[0] /= len;
    v[1] /= len;
    v[2] /= len;
}

void Cross(float out[3], const float a[3], const float b[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

void Matrix44::SetIdentity()
{
    memset(m, 0, sizeof(m));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

bool Matrix44::Invert()
{
    const float* a = m;
    float inv[16];
    // Each inv element is a signed 3x3 minor, stored already transposed, so only the division by
    // the determinant remains. The separate array is needed because a points at m, and later
    // elements still read the old values.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands the determinant along the first row from minors already computed. For a diagonal of
    // 2, 2, 2, 1, inv[0] is 4, det is 2 * 4 = 8 and m[0] becomes 4 / 8 = 0.5.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f) return false;
    for (int i = 0; i < 16; ++i) m[i] = inv[i] / det;
    return true;
}

void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b)
{
    // Elements are stored as soon as they are computed, so an input that shared storage with out
    // would be read half overwritten.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out(r, c) = a(r, 0) * b(0, c) + a(r, 1) * b(1, c) + a(r, 2) * b(2, c) + a(r, 3) * b(3, c);
}

void Matrix_BuildLookAt(Matrix44& out, const float eye[3], const float target[3], const float up[3])
{
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Normalise(f);
    float u0[3] = {up[0], up[1], up[2]};
    Normalise(u0);
    float s[3];
    // The order of the operands matters: up cross forward points right in a left-handed system,
    // and swapping them would mirror the view.
    Cross(s, u0, f);
    Normalise(s);
    float u[3];
    // The caller's up need not be perpendicular to the view direction; this second cross product
    // replaces it with one that is.
    Cross(u, f, s);
    Normalise(u);
    out.SetIdentity();
    for (int i = 0; i < 3; ++i) {
        // The axes fill columns, so a row vector times the matrix gives its dot product with each
        // axis.
        out(i, 0) = s[i];
        out(i, 1) = u[i];
        out(i, 2) = f[i];
    }
    // Moves the eye to the origin. With the eye at (0, 0, -10) looking at the origin, f is (0, 0,
    // 1) and out(3, 2) is 10, so the world origin lies 10 units ahead.
    out(3, 0) = -Dot(s, eye);
    out(3, 1) = -Dot(u, eye);
    out(3, 2) = -Dot(f, eye);
}

void Matrix_BuildOrtho(Matrix44& out, float w, float h, float n, float f)
{
    out.SetIdentity();
    if (w == 0.0f || h == 0.0f || n == f) return;
    out(0, 0) = 2.0f / w;
    out(1, 1) = 2.0f / h;
    // With n = 1 and f = 5 the scale is 0.25 and the offset below is -0.25, so z = 1 gives depth 0
    // and z = 5 gives depth 1.
    out(2, 2) = 1.0f / (f - n);
    out(3, 2) = n / (n - f);
}

void Matrix_BuildPerspective(Matrix44& out, float w, float h, float n, float f)
{
    out.SetIdentity();
    if (w == 0.0f || h == 0.0f || n == f) return;
    // Here w and h are the size of the view at the near plane, hence the factor n.
    out(0, 0) = 2.0f * n / w;
    out(1, 1) = 2.0f * n / h;
    out(2, 2) = f / (f - n);
    // Copies view z into the output w, so the later divide by w shrinks distant points. With n = 1
    // and f = 5, z = 5 gives (1.25 * 5 - 1.25) / 5 = 1.
    out(2, 3) = 1.0f;
    out(3, 2) = -n * f / (f - n);
    out(3, 3) = 0.0f;
}

void Matrix_BuildPerspectiveFov(Matrix44& out, float fov, float aspect, float n, float f)
{
    out.SetIdentity();
    if (fov == 0.0f || aspect == 0.0f || n == f) return;
    // The angle is vertical and in radians, unlike the degrees of the rotation functions. A right
    // angle gives y = 1, and aspect is width over height, so it only narrows the x scale.
    const float y = 1.0f / std::tan(fov / 2.0f);
    out(1, 1) = y;
    out(0, 0) = y / aspect;
    out(2, 2) = f / (f - n);
    out(2, 3) = 1.0f;
    out(3, 2) = -n * f / (f - n);
    out(3, 3) = 0.0f;
}

void Matrix_BuildRotationX(Matrix44& out, float degrees)
{
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    out.SetIdentity();
    out(1, 1) = c;
    out(1, 2) = -s;
    out(2, 1) = s;
    out(2, 2) = c;
}

void Matrix_BuildRotationY(Matrix44& out, float degrees)
{
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    out.SetIdentity();
    out(0, 0) = c;
    out(0, 2) = s;
    out(2, 0) = -s;
    out(2, 2) = c;
}

void Matrix_BuildRotationZ(Matrix44& out, float degrees)
{
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
    out.SetIdentity();
    // At 90 degrees the row vector (1, 0, 0) becomes (0, -1, 0).
    out(0, 0) = c;
    out(0, 1) = -s;
    out(1, 0) = s;
    out(1, 1) = c;
}

void Matrix_BuildRotationAxis(Matrix44& out, const float axis[3], float degrees)
{
    // Works on a normalised copy, so the caller's axis may have any non-zero length and is not
    // changed.
    float v[3] = {axis[0], axis[1], axis[2]};
    Normalise(v);
    const float x = v[0], y = v[1], z = v[2];
    const float a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    out.SetIdentity();
    out(0, 0) = x * t * x + c;
    out(0, 1) = x * t * y + s * z;
    out(0, 2) = x * t * z - s * y;
    out(1, 0) = x * t * y - s * z;
    out(1, 1) = y * t * y + c;
    out(1, 2) = t * y * z + x * s;
    out(2, 0) = x * t * z + s * y;
    out(2, 1) = t * y * z - x * s;
    out(2, 2) = z * t * z + c;
}

void GR_Matrix_Get(int32_t slot, Matrix44& out)
{
    if (slot < 0 || slot >= MATRIX_SLOT_COUNT) out.SetIdentity();
    else out = g_slots[slot];
}

void GR_Matrix_Set(int32_t slot, const Matrix44& matrix)
{
    // The upper limit is MATRIX_WORLD rather than the slot count, which keeps callers from
    // overwriting the derived slots.
    if (!GR_Device() || slot < 0 || slot > MATRIX_WORLD) return;
    // Must come before the store, or vertices already batched would be drawn with the new matrix.
    VertexBuilder_Flush();
    g_slots[slot] = matrix;
    // World times view goes first because the next product reads it.
    Matrix_Multiply(g_slots[MATRIX_WORLD_VIEW], g_slots[MATRIX_WORLD], g_slots[MATRIX_VIEW]);
    Matrix_Multiply(g_slots[MATRIX_WORLD_VIEW_PROJECTION], g_slots[MATRIX_WORLD_VIEW], g_slots[MATRIX_PROJECTION]);
    StateManager_Get().MarkDirty(CStateManager::kDirtyMatrices);
    GR_InvalidateCullBounds();
}

void GR_Matrix_Reset()
{
    // Writes the slots directly, without the flush and dirty marks of GR_Matrix_Set. The derived
    // slots need no multiplication, as the identity is already their right value.
    for (Matrix44& m : g_slots) m.SetIdentity();
}

const Matrix44* GR_Matrix_Slots() { return g_slots; }

MatrixIdentityScope::MatrixIdentityScope()
{
    Matrix44 identity;
    identity.SetIdentity();
    for (int32_t slot = 0; slot < 3; ++slot) {
        // Each slot is saved just before it is replaced. Setting one of these three changes only
        // itself and the derived slots, so the ones still to be saved are intact.
        GR_Matrix_Get(slot, m_saved[slot]);
        GR_Matrix_Set(slot, identity);
    }
}

MatrixIdentityScope::~MatrixIdentityScope()
{
    // The first set flushes what was batched inside the scope while the identity matrices still
    // apply. The derived slots are not saved, since each set recomputes them.
    for (int32_t slot = 0; slot < 3; ++slot) GR_Matrix_Set(slot, m_saved[slot]);
}
