// Steam workshop items (the library's UGC interface) and screenshots.
//
// Installed item folders join the save whitelist (SaveWhitelist) so game code
// may read from them; nothing loads code from them. Download destinations
// follow the save area's rules: an absolute name or one climbing out with
// ".." is refused before the library is asked.
//
// Screenshot requests between two checks count as one.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Steam/Steam_Builtin.h"

void Steam_UGC_Init();
void Steam_UGC_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();

void Steam_WhitelistItemFolder(uint64_t item);
int32_t Steam_UGCGetItemInstallInfo(uint64_t item, int32_t mapIndex);
int32_t Steam_UGCGetItemUpdateInfo(uint64_t item, int32_t mapIndex);
int32_t Steam_UGCGetItemUpdateProgress(uint64_t update, int32_t mapIndex);
int32_t Steam_UGCSetItemContent(uint64_t update, const char* folder);
int32_t Steam_UGCSetItemPreview(uint64_t update, const char* file);
int64_t Steam_SendScreenshot(const char* file, int32_t width, int32_t height);

extern const SteamBuiltinRow kSteamUGCBuiltins[];
extern const int kSteamUGCBuiltinCount;
