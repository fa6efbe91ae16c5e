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

namespace {
bool SaveAreaPath(const char* name, char* path, size_t pathSize) { return LoadSave_SaveFilename(path, pathSize, name); }
}  // namespace

bool Asset_SavePng(const char* name, const void* pixels, int32_t width, int32_t height, PixelOrder order)
{
    if (!Image_IsSafeSaveName(name)) return false;
    const SavePathResolver previous = Image_SetSavePathResolver(SaveAreaPath);
    const bool ok = write_png_file(name, pixels, width, height, order);
    Image_SetSavePathResolver(previous);
    return ok;
}
