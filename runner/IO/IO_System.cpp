/*
 * Gives out a text that identifies the machine: the override if one is set, else the platform's
 * id, else "NOT SUPPORTED". Callers get a new memory-manager copy each time, so the stored
 * override is not exposed to them.
 */
#include "IO/IO_System.h"

#include <cstring>

#include "Memory/Memory_Manager.h"
#include "System/Platform_MachineId.h"

namespace {

constexpr const char* kNotSupported = "NOT SUPPORTED";

char* g_override = nullptr;  // memory-manager copy, or null

char* CopyText(const char* text)
{
    const size_t length = strlen(text);
    auto* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
    if (copy) memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

char* OS_GetMachineGuid()
{
    if (g_override) return CopyText(g_override);
    char id[kMachineIdLength + 1];
    return CopyText(Platform_ReadMachineId(id, sizeof id) ? id : kNotSupported);
}

void OS_SetMachineGuidOverride(const char* id)
{
    MEM_FREE(g_override);
    // A null id removes the override, and the platform's id is answered again.
    g_override = id ? CopyText(id) : nullptr;
}
