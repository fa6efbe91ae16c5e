// The matrix and transform built-ins: reading and setting the view,
// projection and world matrices, building matrices as arrays of 16, the
// script-side matrix stack, the view frustum, and the older 3D interface's
// world transforms, transform stack, projections, depth and 3D mode.
#include "Function/Function_3D.h"

#include <iterator>

#include "Code/Code_Error.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_Transform.h"
#include "Graphics/Graphics_Viewport.h"

namespace {

// Types 0 to 2 are accepted; -1 or 3 reports the error and leaves the result unwritten.
// VM_ScriptError is a void call, so returning it reports and leaves in one step, a form the other
// bodies use too.
KSL_BUILTIN(F_MatrixGet)
{
    const int32_t type = BuiltinArgs(argc, args, 1).I32(0);
    if (type < 0 || type > 2) return VM_ScriptError("Illegal matrix type");
    Matrix44 m;
    GR_Matrix_Get(type, m);
    Array_CreateMatrix(result, m);
}

// The type is checked before the array is read, so a call with both a bad type and a bad array
// reports the type. Nothing in the graphics state changes until both have passed.
KSL_BUILTIN(F_MatrixSet)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t type = a.I32(0);
    if (type < 0 || type > 2) return VM_ScriptError("Illegal matrix type");
    Matrix44 m;
    if (!Array_ReadMatrix(a.At(1), m.m)) return VM_ScriptError("Illegal matrix");
    // Culling bounds are dropped for a new world matrix alone; a view or projection change skips
    // this call.
    if (type == MATRIX_WORLD) GR_InvalidateCullBounds();
    GR_Matrix_Set(type, m);
}

KSL_BUILTIN(F_MatrixBuildIdentity)
{
    Matrix44 m;
    m.SetIdentity();
    Array_CreateMatrix(result, m);
}

KSL_BUILTIN(F_MatrixBuild)
{
    // KQGF indexes args directly and does not go through the padded reader, so the count must be
    // exactly 9 before slot 8 is touched.
    if (argc != 9) return VM_ScriptError("Illegal argument count or type");
    Matrix44 m;
    Matrix_BuildTransform(m, KQGF(args, 0), KQGF(args, 1), KQGF(args, 2), KQGF(args, 3), KQGF(args, 4),
                          KQGF(args, 5), KQGF(args, 6), KQGF(args, 7), KQGF(args, 8));
    Array_CreateMatrix(result, m);
}

KSL_BUILTIN(F_MatrixBuildLookAt)
{
    BuiltinArgs a(argc, args, 9);
    // The nine numbers form three points in script order: slots 0 to 2 are from, 3 to 5 are to, 6
    // to 8 are up.
    const float from[3] = {a.F(0), a.F(1), a.F(2)}, to[3] = {a.F(3), a.F(4), a.F(5)}, up[3] = {a.F(6), a.F(7), a.F(8)};
    Matrix44 m;
    Matrix_BuildLookAt(m, from, to, up);
    Array_CreateMatrix(result, m);
}

KSL_BUILTIN(F_MatrixBuildOrtho)
{
    BuiltinArgs a(argc, args, 4);
    Matrix44 m;
    Matrix_BuildOrtho(m, a.F(0), a.F(1), a.F(2), a.F(3));
    Array_CreateMatrix(result, m);
}

KSL_BUILTIN(F_MatrixBuildPerspective)
{
    BuiltinArgs a(argc, args, 4);
    // A perspective projection scales by the inverse of the view's width and height, so a zero has
    // no finite matrix. The test is for exact zero; negative sizes go on to the builder.
    if (a.F(0) == 0 || a.F(1) == 0)
        return VM_ScriptError("matrix_build_projection_perspective() - can't have width or height of zero");
    Matrix44 m;
    Matrix_BuildPerspective(m, a.F(0), a.F(1), a.F(2), a.F(3));
    Array_CreateMatrix(result, m);
}

KSL_BUILTIN(F_MatrixBuildPerspectiveFov)
{
    BuiltinArgs a(argc, args, 4);
    if (a.F(0) == 0 || a.F(1) == 0)
        return VM_ScriptError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    Matrix44 m;
    // The script gives the field of view in degrees and the builder gets radians: the factor is pi
    // / 180, so 60 becomes about 1.0472. The other three arguments are passed unscaled.
    Matrix_BuildPerspectiveFov(m, a.F(0) * 0.017453292f, a.F(1), a.F(2), a.F(3));
    Array_CreateMatrix(result, m);
}

KSL_BUILTIN(F_MatrixMultiply)
{
    // The two operands are read straight from args, so this count check is what keeps args[1] in
    // range.
    if (argc != 2) return VM_ScriptError("Illegal argument count");
    Matrix44 a, b, product;
    bool arrayA = false, arrayB = false;
    // Both operands are read before either is judged, so a wrong kind is reported ahead of a wrong
    // shape. With a 3-element array first and a number second, the message is the argument type
    // one, not the matrix one.
    const bool goodA = Array_ReadMatrix(&args[0], a.m, &arrayA);
    const bool goodB = Array_ReadMatrix(&args[1], b.m, &arrayB);
    if (!arrayA || !arrayB) return VM_ScriptError("Illegal argument type");
    if (!goodA || !goodB) return VM_ScriptError("Illegal matrix");
    Matrix_Multiply(product, a, b);
    Array_CreateMatrix(result, product);
}

KSL_BUILTIN(F_MatrixTransformVertex)
{
    BuiltinArgs a(argc, args, 4);
    Matrix44 m;
    bool array = false;
    const bool good = Array_ReadMatrix(a.At(0), m.m, &array);
    if (!array) return VM_ScriptError("Illegal argument type");
    // A row shorter (or longer) than 16 is refused rather than read past.
    if (!good) return VM_ScriptError("Illegal matrix");
    const float x = a.F(1), y = a.F(2), z = a.F(3);
    // The vertex is a row vector with an implied fourth component of 1, so row 3 of the matrix is
    // the translation. With an identity matrix whose m(3, 0) is 10, the vertex (1, 2, 3) gives
    // (11, 2, 3). Column 3 is not read and there is no perspective divide, so a projection matrix
    // does not give screen positions here.
    const double out[3] = {x * m(0, 0) + y * m(1, 0) + z * m(2, 0) + m(3, 0),
                           x * m(0, 1) + y * m(1, 1) + z * m(2, 1) + m(3, 1),
                           x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + m(3, 2)};
    Array_CreateReals(result, 3, out);
}

// The frustum is shared state: this call takes no matrix and frustum_test_sphere passes just its
// four numbers, so the two work as a pair, with the build coming first. The result is a plain 0.
KSL_BUILTIN(F_FrustumBuild)
{
    Frustum_Build();
    Result_Real(result, 0);
}

KSL_BUILTIN(F_FrustumTestSphere)
{
    BuiltinArgs a(argc, args, 4);
    Result_Real(result, Frustum_TestSphere(a.F(0), a.F(1), a.F(2), a.F(3)) ? 1 : 0);
}

// The matrix is optional, so the body looks at argc itself instead of using the padded reader. No
// argument hands null to MatrixStack_Push; otherwise args[0] must be an array that reads as a
// matrix. Both ways end in the same report when the push is refused.
KSL_BUILTIN(F_MatrixStackPush)
{
    if (argc == 0) {
        if (!MatrixStack_Push(nullptr)) VM_ScriptError("matrix_stack_push() - stack is full");
        return;
    }
    // The kind is tested first so that a non-array gets its own message through the runtime error
    // report, while an array of the wrong shape goes to the script error below.
    if (args[0].Kind() != VALUE_ARRAY) return Error_ReportRuntime("matrix_stack_push() - argument must be matrix", false);
    Matrix44 m;
    if (!Array_ReadMatrix(&args[0], m.m)) return VM_ScriptError("matrix_stack_multiply() - matrix not valid");
    if (!MatrixStack_Push(&m)) VM_ScriptError("matrix_stack_push() - stack is full");
}

// The popped matrix is not handed to the script; a caller that needs it has to read
// matrix_stack_top before popping.
KSL_BUILTIN(F_MatrixStackPop) { MatrixStack_Pop(); }

KSL_BUILTIN(F_MatrixStackSet)
{
    if (argc != 1 || args[0].Kind() != VALUE_ARRAY)
        return Error_ReportRuntime("matrix_stack_set() - expects matrix", false);
    // The array is read into a local first, so one that fails to read leaves the top of the stack
    // as it was.
    Matrix44 m;
    if (!Array_ReadMatrix(&args[0], m.m)) return VM_ScriptError("matrix_stack_set() - Illegal matrix");
    // MatrixStack_Top gives a reference, so this overwrites the top entry in place and the depth
    // of the stack does not change.
    MatrixStack_Top() = m;
}

KSL_BUILTIN(F_MatrixStackClear) { MatrixStack_Reset(); }
KSL_BUILTIN(F_MatrixStackTop) { Array_CreateMatrix(result, MatrixStack_Top()); }
// Emptiness is judged by the index of the top entry, not by a count: index 0 reads as empty, so
// the entry at 0 does not count as a pushed one.
KSL_BUILTIN(F_MatrixStackIsEmpty) { Result_Real(result, MatrixStack_TopIndex() == 0 ? 1 : 0); }

// ---- the older 3D interface

KSL_BUILTIN(F_D3DStart) { Result_Real(result, GR_Set3DMode(true) ? 1 : 0); }
// Start and end share one mode switch, and its bool answer comes back to the script as 1 or 0.
KSL_BUILTIN(F_D3DEnd) { Result_Real(result, GR_Set3DMode(false) ? 1 : 0); }
KSL_BUILTIN(F_D3DSetDepth) { GR_SetDepthFromScript(BuiltinArgs(argc, args, 1).F(0)); }

// Takes its nine numbers in the same order as matrix_build_lookat, but applies them to the
// graphics state instead of returning an array.
KSL_BUILTIN(F_D3DSetProjection)
{
    BuiltinArgs a(argc, args, 9);
    const float from[3] = {a.F(0), a.F(1), a.F(2)}, to[3] = {a.F(3), a.F(4), a.F(5)}, up[3] = {a.F(6), a.F(7), a.F(8)};
    GR_SetProjectionLookAt(from, to, up);
}

KSL_BUILTIN(F_D3DSetProjectionExt)
{
    BuiltinArgs a(argc, args, 13);
    const float from[3] = {a.F(0), a.F(1), a.F(2)}, to[3] = {a.F(3), a.F(4), a.F(5)}, up[3] = {a.F(6), a.F(7), a.F(8)};
    // The last four numbers are passed on exactly as given. In particular no degree conversion
    // happens here, unlike in matrix_build_projection_perspective_fov.
    GR_SetProjectionExt(from, to, up, a.F(9), a.F(10), a.F(11), a.F(12));
}

KSL_BUILTIN(F_D3DSetProjectionOrtho)
{
    BuiltinArgs a(argc, args, 5);
    GR_SetProjectionOrtho(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}

KSL_BUILTIN(F_D3DSetProjectionPerspective)
{
    BuiltinArgs a(argc, args, 5);
    GR_SetProjectionPerspective(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}

KSL_BUILTIN(F_TransformSetIdentity) { GR_Transform_SetIdentity(); }
// The three macros below turn a graphics call into a built-in that reads 3, 1 or 4 floats and
// passes them on in script order. The number read in the macro has to agree with the argument
// count of the row in kOlder3DTransformRows. None of them writes a result.
#define XYZ_TRANSFORM(fn, core)                    \
    KSL_BUILTIN(fn)                                \
    {                                              \
        BuiltinArgs a(argc, args, 3);              \
        core(a.F(0), a.F(1), a.F(2));              \
    }
// The reader is a temporary that lives to the end of the full expression, so it is still valid
// while the core runs. The angle is passed on in the script's own unit.
#define ANGLE_TRANSFORM(fn, core) \
    KSL_BUILTIN(fn) { core(BuiltinArgs(argc, args, 1).F(0)); }
#define AXIS_TRANSFORM(fn, core)                   \
    KSL_BUILTIN(fn)                                \
    {                                              \
        BuiltinArgs a(argc, args, 4);              \
        core(a.F(0), a.F(1), a.F(2), a.F(3));      \
    }
// The Set and Add forms differ just in the core they name. This first line, for example, defines
// F_TransformSetTranslation, which passes slots 0, 1 and 2 to GR_Transform_SetTranslation.
XYZ_TRANSFORM(F_TransformSetTranslation, GR_Transform_SetTranslation)
XYZ_TRANSFORM(F_TransformSetScaling, GR_Transform_SetScaling)
ANGLE_TRANSFORM(F_TransformSetRotationX, GR_Transform_SetRotationX)
ANGLE_TRANSFORM(F_TransformSetRotationY, GR_Transform_SetRotationY)
ANGLE_TRANSFORM(F_TransformSetRotationZ, GR_Transform_SetRotationZ)
AXIS_TRANSFORM(F_TransformSetRotationAxis, GR_Transform_SetRotationAxis)
XYZ_TRANSFORM(F_TransformAddTranslation, GR_Transform_AddTranslation)
XYZ_TRANSFORM(F_TransformAddScaling, GR_Transform_AddScaling)
ANGLE_TRANSFORM(F_TransformAddRotationX, GR_Transform_AddRotationX)
ANGLE_TRANSFORM(F_TransformAddRotationY, GR_Transform_AddRotationY)
ANGLE_TRANSFORM(F_TransformAddRotationZ, GR_Transform_AddRotationZ)
AXIS_TRANSFORM(F_TransformAddRotationAxis, GR_Transform_AddRotationAxis)

KSL_BUILTIN(F_TransformStackClear) { GR_TransformStack_Clear(); }
KSL_BUILTIN(F_TransformStackEmpty) { Result_Real(result, GR_TransformStack_IsEmpty() ? 1 : 0); }
// Push, pop, top and discard return the bool of the graphics call as 1 or 0, so a script can
// notice a call that was refused.
KSL_BUILTIN(F_TransformStackPush) { Result_Real(result, GR_TransformStack_Push() ? 1 : 0); }
KSL_BUILTIN(F_TransformStackPop) { Result_Real(result, GR_TransformStack_Pop() ? 1 : 0); }
KSL_BUILTIN(F_TransformStackTop) { Result_Real(result, GR_TransformStack_Top() ? 1 : 0); }
KSL_BUILTIN(F_TransformStackDiscard) { Result_Real(result, GR_TransformStack_Discard() ? 1 : 0); }

// Unlike matrix_transform_vertex this takes no matrix: the graphics layer supplies the transform.
// The coordinates go in by pointer and are replaced, so out must be filled after the call. They
// are single precision until they are widened for the array.
KSL_BUILTIN(F_D3DTransformVertex)
{
    BuiltinArgs a(argc, args, 3);
    float x = a.F(0), y = a.F(1), z = a.F(2);
    GR_TransformVertex(&x, &y, &z);
    const double out[3] = {x, y, z};
    Array_CreateReals(result, 3, out);
}

}  // namespace

// A row is the script name, the body, the argument count and the flag byte. The count matches what
// the body reads, so change both together. A const array at namespace scope is local to its source
// file unless it was declared extern beforehand, so other files depend on such a declaration.
const BuiltinRow kOlder3DTransformRows[] = {
    {"d3d_start", F_D3DStart, 0, 1},
    {"d3d_end", F_D3DEnd, 0, 1},
    {"d3d_set_depth", F_D3DSetDepth, 1, 1},
    {"d3d_set_projection", F_D3DSetProjection, 9, 1},
    {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13, 1},
    {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5, 1},
    {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5, 1},
    {"d3d_transform_set_identity", F_TransformSetIdentity, 0, 1},
    {"d3d_transform_set_translation", F_TransformSetTranslation, 3, 1},
    {"d3d_transform_set_scaling", F_TransformSetScaling, 3, 1},
    {"d3d_transform_set_rotation_x", F_TransformSetRotationX, 1, 1},
    {"d3d_transform_set_rotation_y", F_TransformSetRotationY, 1, 1},
    {"d3d_transform_set_rotation_z", F_TransformSetRotationZ, 1, 1},
    {"d3d_transform_set_rotation_axis", F_TransformSetRotationAxis, 4, 1},
    {"d3d_transform_add_translation", F_TransformAddTranslation, 3, 1},
    {"d3d_transform_add_scaling", F_TransformAddScaling, 3, 1},
    {"d3d_transform_add_rotation_x", F_TransformAddRotationX, 1, 1},
    {"d3d_transform_add_rotation_y", F_TransformAddRotationY, 1, 1},
    {"d3d_transform_add_rotation_z", F_TransformAddRotationZ, 1, 1},
    {"d3d_transform_add_rotation_axis", F_TransformAddRotationAxis, 4, 1},
    {"d3d_transform_stack_clear", F_TransformStackClear, 0, 1},
    {"d3d_transform_stack_empty", F_TransformStackEmpty, 0, 1},
    {"d3d_transform_stack_push", F_TransformStackPush, 0, 1},
    {"d3d_transform_stack_pop", F_TransformStackPop, 0, 1},
    {"d3d_transform_stack_top", F_TransformStackTop, 0, 1},
    {"d3d_transform_stack_discard", F_TransformStackDiscard, 0, 1},
    {"d3d_transform_vertex", F_D3DTransformVertex, 3, 1},
};
// Taken from the array itself, 27 rows at present, so adding a row needs no second edit. It must
// stay below the full definition of the array.
const int kOlder3DTransformCount = static_cast<int>(std::size(kOlder3DTransformRows));

// matrix_build and matrix_multiply check their count again in the body because they read args
// without padding; the counts of 9 and 2 here must agree with those checks.
const BuiltinRow kMatrixRows[] = {
    {"matrix_get", F_MatrixGet, 1, 1},
    {"matrix_set", F_MatrixSet, 2, 1},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0, 1},
    {"matrix_build", F_MatrixBuild, 9, 1},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9, 1},
    {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4, 1},
    {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4, 1},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4, 1},
    {"matrix_multiply", F_MatrixMultiply, 2, 1},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4, 1},
    {"frustum_build", F_FrustumBuild, 0, 1},
    {"frustum_test_sphere", F_FrustumTestSphere, 4, 1},
};
const int kMatrixCount = static_cast<int>(std::size(kMatrixRows));

// The push row carries 0, and its body looks at argc to tell a call without a matrix from one with
// a matrix.
const BuiltinRow kMatrixStackRows[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0, 1},
    {"matrix_stack_pop", F_MatrixStackPop, 0, 1},
    {"matrix_stack_set", F_MatrixStackSet, 1, 1},
    {"matrix_stack_clear", F_MatrixStackClear, 0, 1},
    {"matrix_stack_top", F_MatrixStackTop, 0, 1},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0, 1},
};
const int kMatrixStackCount = static_cast<int>(std::size(kMatrixStackRows));
