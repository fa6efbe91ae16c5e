/*
 * Hands out a fresh copy of either the override text or the platform's id, so a caller can free
 * what it gets without touching the stored override.
 */
#include "Support/Support_MachineId.h"

#include <cstring>

#include "Memory/Memory_Manager.h"
#include "System/Platform_MachineId.h"

namespace {

constexpr const char* kNotSupported = "NOT SUPPORTED";

char* g_override = nullptr;  // memory-manager copy, or null

}  // namespace

char* OS_GetMachineGuid()
{
    if (g_override) return Mem_CopyText(g_override);
    char id[kMachineIdLength + 1];
    return Mem_CopyText(Platform_ReadMachineId(id, sizeof id) ? id : kNotSupported);
}

void OS_SetMachineGuidOverride(const char* id)
{
    MEM_FREE(g_override);
    g_override = id ? Mem_CopyText(id) : nullptr;
}
