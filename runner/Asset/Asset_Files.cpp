/*
 * Finds and reads run-time asset files, trying the game bundle before the save area, and tells web
 * addresses from file names.
 */
#include "Asset/Asset_Files.h"

#include <cstring>

#include "IO/IO_LoadSave.h"

bool g_ImageLoadPending = false;

bool Asset_FileExists(const char* name)
{
    return name && *name && (LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name));
}

uint8_t* Asset_ReadFile(const char* name, int32_t* size)
{
    *size = 0;
    if (!name || !*name) return nullptr;
    // A bundle file that exists but cannot be read falls through to the save area.
    if (LoadSave_BundleFileExists(name))
        if (void* data = LoadSave_ReadBundleFile(name, size)) return static_cast<uint8_t*>(data);
    if (LoadSave_SaveFileExists(name))
        if (void* data = LoadSave_ReadSaveFile(name, size)) return static_cast<uint8_t*>(data);
    *size = 0;
    return nullptr;
}

bool Asset_IsUrl(const char* name)
{
    return name && (strncmp(name, "http://", 7) == 0 || strncmp(name, "https://", 8) == 0);
}
