// The buffer_* built-ins.
//
// Every built-in takes a buffer as an index into the buffer table
// (Buffer/Buffer_Table.h). An invalid index reports "Illegal Buffer Index"
// (a runtime error that does not end the game, through Buffer_ReportError)
// and does nothing else, unless a built-in says otherwise; results that a
// built-in presets are set before any check.
#pragma once

#include <cstdint>

// Registers the 37 buffer_* built-ins, in their fixed order, with registry
// flag 0.
void InitBufferFunctions();

// What the vertex-buffer built-ins need to know of a vertex buffer. The
// rendering layer installs the look-up; the default knows no vertex buffer.
struct BufferVertexSource {
    const uint8_t* data;    // the vertex bytes (plain memory)
    int64_t bytes;          // bytes at data
    int32_t vertexCount;
    int32_t vertexSize;     // bytes of one vertex by its format
    bool frozen;
    bool hasFormat;         // a format id is set
    bool formatValid;       // that id names a format
};
// Fills *out and returns true when the vertex buffer exists.
using BufferVertexLookupFn = bool (*)(int32_t vertexBuffer, BufferVertexSource* out);
// Installs the look-up (null restores the default); returns the previous.
BufferVertexLookupFn Buffer_SetVertexLookup(BufferVertexLookupFn fn);
