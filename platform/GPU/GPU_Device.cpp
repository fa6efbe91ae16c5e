/*
 * Gives the pixel byte size of upload formats and screens shader blobs, telling program text from
 * binary; no state is kept.
 */
#include "GPU/GPU_Device.h"

int32_t GpuFormat_Bytes(GpuFormat format)
{
    switch (format) {
    case GpuFormat::RGBA8:
    case GpuFormat::R32F: return 4;
    case GpuFormat::BGRA4:
    case GpuFormat::R16F: return 2;
    default: return 0;
    }
}

size_t GpuProgram_TextLength(const char* code, size_t length)
{
    if (!code) return 0;
    while (length > 0 && code[length - 1] == '\0') --length;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(code[i]);
        // Tab to carriage return (9..13) and bytes from 128 up pass.
        if (c < 9 || (c > 13 && c < 32)) return 0;
    }
    return length;
}
