// The shader, vertex-format and vertex-buffer built-in families.
#pragma once

#include "Function/Function_Args.h"

// The 16 shader built-ins (the "Shaders.." family, first).
void InitShaderFunctions();
const BuiltinRow* Shader_BuiltinRows(int* count);

// The vertex_format_* built-ins ("Shaders..", after the shader family) and
// the vertex_* built-ins ("Buffers..", after InitBufferFunctions).
void VertexFormat_RegisterBuiltins();
void VertexBuffer_RegisterBuiltins();
const BuiltinRow* VertexFormat_BuiltinRows(int* count);
const BuiltinRow* VertexBuffer_BuiltinRows(int* count);
// Points the twelve writers, vertex_submit and vertex_freeze at the checked
// routines (checked) or at the release-mode ones.
void VertexBuffer_SetReleaseModeBuiltins(bool checked);
