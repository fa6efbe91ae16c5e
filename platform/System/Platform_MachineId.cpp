/*
 * Tries a global list of files in order and hands out the id from the first one that passes the
 * format check. The list can be swapped at run time and has no lock, so change it only while no
 * other thread is reading the id.
 */
#include "System/Platform_MachineId.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kDefaultPaths[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

std::vector<std::string> DefaultPaths() { return {std::begin(kDefaultPaths), std::end(kDefaultPaths)}; }

std::vector<std::string> g_paths = DefaultPaths();

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The id in a file, when it holds one: its first line is 32 hexadecimal
// digits, possibly followed by blanks.
bool ReadIdFile(const std::string& path, char id[kMachineIdLength + 1])
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    char line[128];
    const size_t got = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    line[got] = '\0';
    // Without a line end this gives the whole length, so a file lacking a final newline still
    // counts.
    size_t end = strcspn(line, "\r\n");
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    // The length must match exactly: 31 or 33 digits fail before any digit is looked at.
    if (end != kMachineIdLength) return false;
    for (size_t k = 0; k < kMachineIdLength; ++k)
        if (!IsHexDigit(line[k])) return false;
    memcpy(id, line, kMachineIdLength);
    id[kMachineIdLength] = '\0';
    return true;
}

}  // namespace

bool Platform_ReadMachineId(char* out, size_t size)
{
    if (!out) return false;
    if (size > 0) out[0] = '\0';
    if (size < kMachineIdLength + 1) return false;
    for (const std::string& path : g_paths) {
        if (ReadIdFile(path, out)) return true;
    }
    out[0] = '\0';
    return false;
}

void Platform_SetMachineIdPaths(const char* const* paths, size_t count)
{
    if (!paths) {
        g_paths = DefaultPaths();
        return;
    }
    // A count of 0 leaves no files to try, so every read then fails.
    g_paths.clear();
    for (size_t k = 0; k < count; ++k)
        if (paths[k]) g_paths.emplace_back(paths[k]);
}
