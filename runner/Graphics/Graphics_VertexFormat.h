// User vertex formats: the format table and the format being built.
//
// A format is a list of elements {offset, type, usage, bit}; types 1..4 are
// one to four floats, 5 four normalised bytes (a colour), 6 four unsigned
// integer bytes; usages 1 POSITION ... 14 SAMPLE. Ids are 0x1000000 | n, n
// counting finished formats. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "GPU/GPU_Device.h"

constexpr int32_t kVertexFormatMaxElements = 32;

struct VertexFormatElement {
    uint32_t offset = 0;
    int32_t type = 0;
    int32_t usage = 0;
    uint32_t bit = 0;
    int32_t usageIndex = 0;  // earlier elements of the same usage
};

struct CVertexFormat {
    uint32_t id = 0;
    std::vector<VertexFormatElement> elements;
    uint32_t allBits = 0;
    uint32_t stride = 0;
    uint32_t usageMask = 0;  // OR of 1 << usage
    void AddElement(int32_t type, int32_t usage, uint32_t bit);
};

// Bytes of an element type (0 for an unknown type).
uint32_t VertexFormat_TypeSize(int32_t type);
// The semantic name of a usage ("INVALID" for 0 and unknown ones).
const char* VertexFormat_UsageName(int32_t usage);

// Building: false when one is already open / none is open.
bool VertexFormat_Begin();
bool VertexFormat_IsOpen();
// The open format's next element bit; 0 once 32 elements are in.
uint32_t VertexFormat_NextBit();
// Appends to the open format; false without one or past 32 elements.
bool VertexFormat_Add(int32_t type, int32_t usage);
// Finishes the open format: its id, or 0 without one.
uint32_t VertexFormat_End();
void VertexFormat_Delete(uint32_t id);
CVertexFormat* VertexFormat_Find(uint32_t id);
// Every format freed and the id counter back to 0 (game end).
void VertexFormat_FreeAll();

// The elements the built-in shaders read of a format: the first position,
// colour, normal and texture-coordinate elements; false for an unknown id.
bool VertexFormat_BuiltinElements(uint32_t id, uint32_t* stride, uint32_t* mask, GpuElement* elements,
                                  int32_t* count);
// The GPU element format of a type.
GpuElementFormat VertexFormat_ElementFormat(int32_t type);
