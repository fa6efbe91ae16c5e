/*
 * Keeps one process-wide set of callbacks and one runtime pointer, which is not freed here; while
 * it is null, callers get the null back end.
 */
#include "Skeleton/Platform_Skeleton.h"

namespace {

SkeletonCallbacks g_callbacks;
ISkeletonRuntime* g_runtime = nullptr;

}  // namespace

void Skeleton_SetCallbacks(const SkeletonCallbacks& callbacks) { g_callbacks = callbacks; }
const SkeletonCallbacks& Skeleton_GetCallbacks() { return g_callbacks; }

ISkeletonRuntime* Skeleton_Runtime() { return g_runtime ? g_runtime : Skeleton_NullRuntime(); }
void Skeleton_SetRuntime(ISkeletonRuntime* runtime) { g_runtime = runtime; }
