// The machine identifier of the secure map files.
#pragma once

// The machine identifier text: the machine id of the system (see
// System/Platform_MachineId.h), its hexadecimal digits as read, or
// "NOT SUPPORTED" when the system gives none. A new memory-manager text that
// the caller frees with MEM_FREE; null only when memory runs out. The text
// identifies the machine: it is never written to a console or log.
char* OS_GetMachineGuid();

// For tests: OS_GetMachineGuid answers a copy of this text instead of asking
// the system. Null goes back to the system's id.
void OS_SetMachineGuidOverride(const char* id);
