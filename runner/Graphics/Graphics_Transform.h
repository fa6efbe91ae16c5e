// The transforms behind the matrix and older 3D built-ins: the world
// transform setters and adders, the transform stack of world matrices, the
// script-side matrix stack, camera projections, the view frustum, 3D mode
// and the depth of 2D drawing as scripts set it. Every matrix change goes
// through GR_Matrix_Set (Graphics_Matrix.h). Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_Matrix.h"

// matrix_build: rotations about y, then x, then z (degrees), scaled per
// axis, then moved.
void Matrix_BuildTransform(Matrix44& out, float x, float y, float z, float xrot, float yrot, float zrot, float sx,
                           float sy, float sz);

// 3D mode: flushes, stores the flag, perspective and hidden-surface follow it.
bool GR_Set3DMode(bool on);
// In layer mode or 3D mode the depth becomes z limited to +-16000, else 0.
void GR_SetDepthFromScript(float z);

void GR_SetProjectionLookAt(const float from[3], const float to[3], const float up[3]);
void GR_SetProjectionExt(const float from[3], const float to[3], const float up[3], float angle, float aspect,
                         float nearZ, float farZ);
void GR_SetProjectionOrtho(float x, float y, float w, float h, float angle);
void GR_SetProjectionPerspective(float x, float y, float w, float h, float angle);
// (x, y, z, 1) x world, in place.
void GR_TransformVertex(float* x, float* y, float* z);

void GR_Transform_SetIdentity();
void GR_Transform_SetTranslation(float x, float y, float z);
void GR_Transform_SetScaling(float x, float y, float z);
void GR_Transform_SetRotationX(float angle);
void GR_Transform_SetRotationY(float angle);
void GR_Transform_SetRotationZ(float angle);
void GR_Transform_SetRotationAxis(float x, float y, float z, float angle);
void GR_Transform_AddTranslation(float x, float y, float z);
void GR_Transform_AddScaling(float x, float y, float z);
void GR_Transform_AddRotationX(float angle);
void GR_Transform_AddRotationY(float angle);
void GR_Transform_AddRotationZ(float angle);
void GR_Transform_AddRotationAxis(float x, float y, float z, float angle);

// The transform stack: 51 world matrices.
constexpr int32_t kTransformStackSize = 51;
void GR_TransformStack_Clear();
bool GR_TransformStack_IsEmpty();
bool GR_TransformStack_Push();
bool GR_TransformStack_Pop();
bool GR_TransformStack_Top();
bool GR_TransformStack_Discard();

// The matrix stack of the scripts: entry 0 the base, 51 entries.
constexpr int32_t kMatrixStackSize = 51;
void MatrixStack_Reset();  // top 0, entry 0 identity
int32_t MatrixStack_TopIndex();
Matrix44& MatrixStack_Top();
// False when full (nothing changes); with m, the new top is m x the one below.
bool MatrixStack_Push(const Matrix44* m);
void MatrixStack_Pop();

// frustum_build and frustum_test_sphere.
void Frustum_Build();
bool Frustum_TestSphere(float x, float y, float z, float r);
