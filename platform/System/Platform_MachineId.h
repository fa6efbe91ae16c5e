// The machine's identity text: the systemd / D-Bus machine id, the number that
// binds the secure map files to the machine that wrote them.
//
// Sources, in order: "/etc/machine-id", else "/var/lib/dbus/machine-id". A
// source counts when its first line, less the line end and trailing blanks,
// is exactly 32 hexadecimal digits; the digits are handed out as read (never
// parsed, reformatted or case-changed). An empty file, "uninitialized" or
// anything else passes to the next source.
//
// The id identifies the machine: nothing here logs or prints it.
#pragma once

#include <cstddef>

// Length of a machine id in characters.
constexpr size_t kMachineIdLength = 32;

// Writes the first source's id and a terminator into out (size bytes, at
// least kMachineIdLength + 1) and returns true; false, with out "" (when
// size > 0), when no source holds an id or out is too small.
bool Platform_ReadMachineId(char* out, size_t size);

// For tests: the files tried instead of the two above, in order (count of
// them, copied). Null restores the defaults.
void Platform_SetMachineIdPaths(const char* const* paths, size_t count);
