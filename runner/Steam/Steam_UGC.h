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

#include <cstddef>
#include <cstdint>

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
// Whether the player asked for a screenshot since the last call.
bool Steam_TakeScreenshotRequest();

// The longest download destination (characters).
constexpr size_t kSteamDestinationMax = 1023;

// The asynchronous workshop calls, each answered by its own result map
// (other event 69) carrying the request id.
enum class SteamUGCCall { CreateItem, SubmitUpdate, Subscribe, Unsubscribe, ItemDetails, Query, Download };
// Takes a request id, makes the call result that answers it (keeping
// keptText, the download's destination), then makes the library's call
// through issue(context) and hands its handle to the call result. Returns the
// request id.
int32_t Steam_UGCRequest(SteamUGCCall call, uint64_t (*issue)(void* context), void* context,
                         const char* keptText = nullptr);
