// Image, font and vector files that assets load at run time. A file is
// looked for in the game bundle first and then in the save area, so a file
// dropped into the save area never replaces one the game ships; names from
// game code read "\" as "/" and cannot leave either place (the resolvers of
// IO_LoadSave.h refuse absolute names and "..").
#pragma once

#include <cstdint>

// Whether either place has the file.
bool Asset_FileExists(const char* name);
// The whole file in a new memory-manager block (free with MEM_FREE) and its
// size; null when neither place has it.
uint8_t* Asset_ReadFile(const char* name, int32_t* size);

// Whether a name is an http or https URL (an asset to download).
bool Asset_IsUrl(const char* name);

// Set when a sprite or background download starts: an image load is
// outstanding.
extern bool g_ImageLoadPending;
