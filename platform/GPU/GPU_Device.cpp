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
