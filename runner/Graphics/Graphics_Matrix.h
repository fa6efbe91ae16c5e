// The renderer's matrices and its five matrix slots.
//
// Matrix44 is row-major (element (r, c) at index 4r + c) for row vectors:
// p' = p x M, translation in elements 12..14, A x B applies A first. The
// builders make left-handed view matrices and projections whose depth runs
// from 0 at the near plane to 1 at the far plane.
//
// Slots: 0 view, 1 projection, 2 world, 3 world x view, 4 world x view x
// projection; 3 and 4 are derived whenever a slot is set. Setting a slot
// flushes the vertex batch (its vertices were made for the old matrices),
// marks the built-in shaders' matrix constants for upload and marks the cull
// bounds stale; without a device nothing happens.
//
// Main thread only.
#pragma once

#include <cstdint>

struct Matrix44 {
    float m[16];
    void SetIdentity();
    // False (matrix unchanged) when the determinant is exactly 0.
    bool Invert();
    float& operator()(int row, int column) { return m[row * 4 + column]; }
    float operator()(int row, int column) const { return m[row * 4 + column]; }
};

// out = a x b; out must be a third matrix.
void Matrix_Multiply(Matrix44& out, const Matrix44& a, const Matrix44& b);
void Matrix_BuildLookAt(Matrix44& out, const float eye[3], const float target[3], const float up[3]);
// Identity when width, height or near - far is 0.
void Matrix_BuildOrtho(Matrix44& out, float width, float height, float nearZ, float farZ);
void Matrix_BuildPerspective(Matrix44& out, float width, float height, float nearZ, float farZ);
void Matrix_BuildPerspectiveFov(Matrix44& out, float fov, float aspect, float nearZ, float farZ);
// Angles in degrees.
void Matrix_BuildRotationX(Matrix44& out, float degrees);
void Matrix_BuildRotationY(Matrix44& out, float degrees);
void Matrix_BuildRotationZ(Matrix44& out, float degrees);
void Matrix_BuildRotationAxis(Matrix44& out, const float axis[3], float degrees);

enum MatrixSlot : int32_t {
    MATRIX_VIEW = 0,
    MATRIX_PROJECTION = 1,
    MATRIX_WORLD = 2,
    MATRIX_WORLD_VIEW = 3,
    MATRIX_WORLD_VIEW_PROJECTION = 4,
    MATRIX_SLOT_COUNT = 5,
};

// Copies a slot (identity for a slot outside 0..4).
void GR_Matrix_Get(int32_t slot, Matrix44& out);
// Sets slot 0, 1 or 2 (3 and 4 are derived; other slots are ignored).
void GR_Matrix_Set(int32_t slot, const Matrix44& matrix);
// All slots back to identity (start-up).
void GR_Matrix_Reset();
// Saves view, projection and world and sets them to the identity (clip-space
// drawing: clears, fills, the copy onto the window); puts them back when it
// goes.
class MatrixIdentityScope {
public:
    MatrixIdentityScope();
    ~MatrixIdentityScope();
    MatrixIdentityScope(const MatrixIdentityScope&) = delete;
    MatrixIdentityScope& operator=(const MatrixIdentityScope&) = delete;

private:
    Matrix44 m_saved[3];
};

// The slots as they are, for the constant upload (5 matrices).
const Matrix44* GR_Matrix_Slots();
