/*
 * Connects Steam's workshop and screenshot interfaces to the game's event and data-structure maps.
 * Steam_UGCRequest issues an asynchronous call under a fresh request id, and the matching handler
 * posts a map carrying that id when the reply arrives. Standing callbacks post subscribe,
 * unsubscribe and install events, while the item getters and setters call the library and answer
 * at once. Folders of installed items join SaveWhitelist at start-up, on install and when install
 * info is read. The init functions create the callbacks and their shutdown counterparts delete
 * them.
 */
#include "Steam/Steam_UGC.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Console.h"
#include "File/Platform_File.h"
#include "IO/IO_Async.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Steam/Steam_Binding.h"
#include "Steam/Steam_Callbacks.h"
#include "Support/Support_DSPool.h"

namespace {

tagIConsole* Log() { return Console_Debug(); }

// Single bits of the state word that op 52 returns for an item. A state of 12, for example, is 4 +
// 8: installed and needing an update.
constexpr uint32_t kStateLegacy = 1u << 1;
constexpr uint32_t kStateInstalled = 1u << 2;
constexpr uint32_t kStateNeedsUpdate = 1u << 3;
constexpr uint32_t kStateDownloading = 1u << 4;
constexpr uint32_t kStateDownloadPending = 1u << 5;
constexpr uint32_t kMaxQueryResults = 100;

struct UGCCallbacks {
    SteamCallback* subscribed = nullptr;
    SteamCallback* unsubscribed = nullptr;
    SteamCallback* installed = nullptr;
};
UGCCallbacks* g_ugcCallbacks = nullptr;
SteamCallback* g_screenshotCallback = nullptr;
// Set by the callback and cleared by Steam_TakeScreenshotRequest, so several requests between two
// polls count as one.
bool g_screenshotRequested = false;

void* UGC() { return Steam_Interface(STEAM_UGC); }
const char* Text(const char* text) { return text ? text : ""; }

void OnItemSubscribed(void*, const void* data)
{
    const auto* d = static_cast<const SteamPublishedFileSubscribed*>(data);
    // Events about items of another app are dropped before anything is logged or posted.
    if (d->appId != Steam_UtilsAppId()) return;
    // The log shows only the low 32 bits of the id: 4294967301 (2^32 + 5) prints as 5. The map
    // below carries all 64 bits.
    Log()->Output("Steam UGC - an item was subscribed (%ld)\n", static_cast<long>(static_cast<uint32_t>(d->publishedFileId)));
    SteamResultMap map;
    map.Text("event_type", "ugc_item_subscribed").Int64("published_file_id", static_cast<int64_t>(d->publishedFileId));
    map.Post();
}

void OnItemUnsubscribed(void*, const void* data)
{
    const auto* d = static_cast<const SteamPublishedFileSubscribed*>(data);
    if (d->appId != Steam_UtilsAppId()) return;
    Log()->Output("Steam UGC - an item was unsubscribed (%ld)\n",
                  static_cast<long>(static_cast<uint32_t>(d->publishedFileId)));
    SteamResultMap map;
    map.Text("event_type", "ugc_item_unsubscribed").Int64("published_file_id", static_cast<int64_t>(d->publishedFileId));
    map.Post();
}

void OnItemInstalled(void*, const void* data)
{
    const auto* d = static_cast<const SteamItemInstalled*>(data);
    if (d->appId != Steam_UtilsAppId()) return;
    Log()->Output("SteamUGC - an item was installed (%x)\n", static_cast<uint32_t>(d->publishedFileId));
    // The folder is whitelisted before the event is posted, so it is already on the list when
    // something reacts to the event.
    Steam_WhitelistItemFolder(d->publishedFileId);
    SteamResultMap map;
    map.Text("event_type", "ugc_item_installed").Int64("published_file_id", static_cast<int64_t>(d->publishedFileId));
    map.Post();
}

void OnScreenshotRequested(void*, const void*) { g_screenshotRequested = true; }

// ---- call results ----------------------------------------------------------------------

SteamResultMap Begin(SteamCallResult* self, const char* eventType)
{
    SteamResultMap map;
    // The id is the one Request stored and returned to its caller, which is how a script matches
    // this event to its request.
    map.Real("id", self->kept.id).Text("event_type", eventType);
    return map;
}

void OnCreateItem(SteamCallResult* self, const void* data, bool io)
{
    const auto* d = static_cast<const SteamCreateItemResult*>(data);
    SteamResultMap map = Begin(self, "ugc_create_item");
    map.Real("result", Steam_ResultCode(d->result, io))
        .Real("legal_agreement_required", d->userNeedsToAcceptAgreement ? 1 : 0)
        .Int64("published_file_id", static_cast<int64_t>(d->publishedFileId));
    map.Post();
    self->Finish();
}

void OnSubmitUpdate(SteamCallResult* self, const void* data, bool io)
{
    const auto* d = static_cast<const SteamSubmitItemUpdateResult*>(data);
    SteamResultMap map = Begin(self, "ugc_update_item");
    map.Real("result", Steam_ResultCode(d->result, io))
        .Real("legal_agreement_required", d->userNeedsToAcceptAgreement ? 1 : 0);
    map.Post();
    self->Finish();
}

// Subscribe and unsubscribe replies share one layout, so the two handlers differ only in the event
// name they pass here.
void PostSubscription(SteamCallResult* self, const void* data, bool io, const char* eventType)
{
    const auto* d = static_cast<const SteamSubscribeResult*>(data);
    SteamResultMap map = Begin(self, eventType);
    map.Real("result", Steam_ResultCode(d->result, io)).Int64("published_file_id", static_cast<int64_t>(d->publishedFileId));
    map.Post();
    self->Finish();
}

void OnSubscribe(SteamCallResult* self, const void* data, bool io) { PostSubscription(self, data, io, "ugc_subscribe_item"); }
void OnUnsubscribe(SteamCallResult* self, const void* data, bool io)
{
    PostSubscription(self, data, io, "ugc_unsubscribe_item");
}

void OnDownload(SteamCallResult* self, const void* data, bool io)
{
    const auto* d = static_cast<const SteamDownloadUGCResult*>(data);
    SteamResultMap map = Begin(self, "ugc_download");
    map.Real("result", Steam_ResultCode(d->result, io))
        .Text("original_filename", Steam_FieldText(d->fileName).c_str())
        .Text("dest_filename", self->kept.text)
        .Int64("ugc_handle", static_cast<int64_t>(d->file));
    map.Post();
    self->Finish();
}

void OnItemDetails(SteamCallResult* self, const void* data, bool io)
{
    const auto* d = static_cast<const SteamUGCRequestDetailsResult*>(data);
    SteamResultMap map = Begin(self, "ugc_item_details");
    const double code = Steam_ResultCode(d->details.result, io);
    map.Real("result", code).Real("cached_data", d->cachedData ? 1 : 0);
    // The detail fields are added only for code 1, so a failed request posts just its id, event
    // type, result and cached flag.
    if (code == 1) Steam_UGCDetailsToMap(d->details, &map);
    map.Post();
    self->Finish();
}

// Posts the summary of a query page and, when it succeeded with results, one map per item in
// "results_list". A failed or empty query has no such key, so readers must check for it first.
void OnQuery(SteamCallResult* self, const void* data, bool io)
{
    const auto* d = static_cast<const SteamUGCQueryCompleted*>(data);
    SteamResultMap map = Begin(self, "ugc_query");
    const double code = Steam_ResultCode(d->result, io);
    map.Real("result", code)
        .Real("num_results", d->numResultsReturned)
        .Real("total_matching", d->totalMatchingResults)
        .Int64("ugc_query_handle", static_cast<int64_t>(d->query))
        .Real("cached_data", d->cachedData ? 1 : 0);
    if (code == 1 && d->numResultsReturned > 0 && UGC()) {
        const int32_t list = DSList_Create();
        // One heap buffer serves all rows, as the structure is large: the details reply that
        // embeds it is registered with 9784 bytes.
        auto* details = new SteamUGCDetails;
        // A page never holds more than the library's own maximum; the cap
        // keeps a wrong count from spinning.
        const uint32_t count = d->numResultsReturned < kMaxQueryResults ? d->numResultsReturned : kMaxQueryResults;
        for (uint32_t i = 0; i < count; ++i) {
            // Clears what the previous row left, so fields the library does not fill cannot carry
            // over into this item.
            memset(details, 0, sizeof *details);
            // A row that cannot be read is skipped, so the list may be shorter than "num_results".
            // With 250 reported results, the cap also limits the loop to 100 while "num_results"
            // still says 250.
            if (Steam_Op<uint8_t>(UGC(), 4, d->query, i, details) != 1) continue;
            SteamResultMap item;
            Steam_UGCDetailsToMap(*details, &item);
            DSList_AddMap(list, item.Index());
        }
        delete details;
        map.List("results_list", list);
    }
    // Must stay after the loop, which reads its rows through the same query handle. It runs for
    // failed and empty queries as well.
    if (UGC()) Steam_Op<uint8_t>(UGC(), 13, d->query);
    map.Post();
    self->Finish();
}

// A request: its id, the handler keeping it, then the library's call.
int32_t Request(int id, int size, SteamCallResult::Handler handler, uint64_t (*issue)(void* context), void* context,
                const char* keptText = nullptr)
{
    const int32_t requestId = Async_TakeRequestId();
    SteamCallResult* r = SteamCallResult::New(id, size, handler);
    r->kept.id = requestId;
    // The text is copied into the call result because the caller's pointer need not live until the
    // reply. Anything beyond kSteamDestinationMax characters is cut off.
    if (keptText) snprintf(r->kept.text, kSteamDestinationMax + 1, "%s", keptText);
    // The id and text are stored before the call is issued, so the handler finds them whenever the
    // reply is delivered.
    r->Set(issue(context));
    return requestId;
}

// The save-area path of a name when it is there, else the bundle path.
bool FindLocal(const char* name, char* path, size_t size, bool folder)
{
    // Folders are tested on the resolved path with File_IsDirectory, files by name before the path
    // is built. When the result is false, path may hold a rejected candidate or nothing at all and
    // must not be used.
    if (folder) {
        if (LoadSave_SaveFilename(path, size, name) && File_IsDirectory(path)) return true;
        return LoadSave_BundleFilename(path, size, name) && File_IsDirectory(path);
    }
    if (LoadSave_SaveFileExists(name) && LoadSave_SaveFilename(path, size, name)) return true;
    return LoadSave_BundleFileExists(name) && LoadSave_BundleFilename(path, size, name);
}

const char* StatusText(int32_t status)
{
    static const char* const kTexts[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                         "UploadingPreviewFile", "CommittingChanges"};
    // Codes index the table directly, so 3 gives "UploadingContent"; a negative code or one above
    // 5 gives "unknown" instead of reading outside the array.
    return status >= 0 && status <= 5 ? kTexts[status] : "unknown";
}

}  // namespace

// The callbacks are created before the interface is checked, so they exist even when the function
// stops early. After that, each item already subscribed gets its folder whitelisted, because no
// install event need come for items installed in an earlier run.
void Steam_UGC_Init()
{
    g_ugcCallbacks = new UGCCallbacks;
    g_ugcCallbacks->subscribed = new SteamCallback(kSteamIdItemSubscribed, 16, nullptr, OnItemSubscribed);
    g_ugcCallbacks->unsubscribed = new SteamCallback(kSteamIdItemUnsubscribed, 16, nullptr, OnItemUnsubscribed);
    g_ugcCallbacks->installed = new SteamCallback(kSteamIdItemInstalled, 16, nullptr, OnItemInstalled);
    if (Steam_UserLoggedOn()) {
        Log()->Output("Logged in steam user id %ld\n", static_cast<long>(static_cast<uint32_t>(Steam_UserSteamId())));
    }
    if (!UGC()) {
        Log()->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    const uint32_t count = Steam_Op<uint32_t>(UGC(), 50);
    Log()->Output("Found %d subscribed items\n", static_cast<int32_t>(count));
    if (count == 0) return;
    std::vector<uint64_t> ids(count);
    uint32_t got = Steam_Op<uint32_t>(UGC(), 51, ids.data(), count);
    // The second call may return fewer ids than the first one counted, and only those are used.
    // The clamp keeps the loop inside the vector, which has room for count ids.
    if (got > count) got = count;
    for (uint32_t i = 0; i < got; ++i) Steam_WhitelistItemFolder(ids[i]);
}

void Steam_UGC_Shutdown()
{
    // Without a prior init, or on a second call, there is nothing to delete. The three callbacks
    // go before their holder, which has no destructor to delete them.
    if (!g_ugcCallbacks) return;
    delete g_ugcCallbacks->subscribed;
    delete g_ugcCallbacks->unsubscribed;
    delete g_ugcCallbacks->installed;
    delete g_ugcCallbacks;
    g_ugcCallbacks = nullptr;
}

void Steam_Screenshots_Init()
{
    g_screenshotRequested = false;
    g_screenshotCallback = new SteamCallback(kSteamIdScreenshotRequested, 1, nullptr, OnScreenshotRequested);
    if (void* screenshots = Steam_Interface(STEAM_SCREENSHOTS)) Steam_Op<void>(screenshots, 3, true);
}

void Steam_Screenshots_Shutdown()
{
    delete g_screenshotCallback;
    g_screenshotCallback = nullptr;
}

// Maps a call kind to its reply id, reply size and handler, then hands over to Request. The issue
// function runs before this returns, so context only has to live for the duration of the call; the
// returned id appears as "id" in the later event.
int32_t Steam_UGCRequest(SteamUGCCall call, uint64_t (*issue)(void* context), void* context, const char* keptText)
{
    struct Kind {
        int id;
        int size;
        SteamCallResult::Handler handler;
    };
    static const Kind kKinds[] = {
        {kSteamIdCreateItem, 24, OnCreateItem},   {kSteamIdSubmitItemUpdate, 8, OnSubmitUpdate},
        {kSteamIdSubscribe, 16, OnSubscribe},     {kSteamIdUnsubscribe, 16, OnUnsubscribe},
        {kSteamIdUGCDetails, 9784, OnItemDetails}, {kSteamIdUGCQuery, 24, OnQuery},
        {kSteamIdDownloadUGC, 296, OnDownload},
    };
    // The enum value is the row index, so the rows above must stay in the order of SteamUGCCall
    // and a new kind needs its row at the same position.
    const Kind& kind = kKinds[static_cast<int>(call)];
    return Request(kind.id, kind.size, kind.handler, issue, context, keptText);
}

// Reading clears the flag, so one request is reported to one caller only; a second poller would
// see false.
bool Steam_TakeScreenshotRequest()
{
    const bool requested = g_screenshotRequested;
    g_screenshotRequested = false;
    return requested;
}

namespace {

// The folder a legacy item's file lies in, else the path itself.
std::string ItemFolder(uint32_t state, const char* path)
{
    // An item without the legacy bit already has a folder as its path, so it is returned
    // unchanged.
    if (!(state & kStateLegacy)) return path;
    char* folder = File_GetDirectory(path);
    // A missing directory becomes an empty text, which Whitelist ignores. Trailing slashes are
    // then stripped, so "/a/b/" becomes "/a/b", while a lone "/" stays because the loop stops at
    // one character.
    std::string text = folder ? folder : "";
    MemoryManager::Free(folder);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void Whitelist(uint32_t state, const char* path)
{
    const std::string folder = ItemFolder(state, path);
    // The same folder can arrive from start-up, an install event and an install-info query, so one
    // already listed is not added again.
    if (folder.empty() || FileWhitelist_Contains(SaveWhitelist, folder.c_str())) return;
    Log()->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
    FileWhitelist_Add(&SaveWhitelist, folder.c_str(), true);
}

}  // namespace

// Does nothing for an item whose install info the library does not give, such as one subscribed
// but not yet installed. The state word is needed as well, since its legacy bit decides whether
// the path is a file or a folder.
void Steam_WhitelistItemFolder(uint64_t item)
{
    if (!UGC()) return;
    const uint32_t state = Steam_Op<uint32_t>(UGC(), 52, item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024] = {};
    if (Steam_Op<uint8_t>(UGC(), 53, item, &size, folder, static_cast<uint32_t>(sizeof folder), &stamp) != 1) return;
    // Forces a terminator, so the text stays bounded even if the library fills the whole buffer.
    folder[sizeof folder - 1] = 0;
    Whitelist(state, folder);
}

int32_t Steam_UGCGetItemInstallInfo(uint64_t item, int32_t mapIndex)
{
    if (!UGC()) return 0;
    const uint32_t state = Steam_Op<uint32_t>(UGC(), 52, item);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[512] = {};
    const bool ok = Steam_Op<uint8_t>(UGC(), 53, item, &size, folder, static_cast<uint32_t>(sizeof folder), &stamp) == 1;
    folder[sizeof folder - 1] = 0;
    // A negative index means the caller wants no map. Otherwise the map is cleared even on
    // failure, so old values never pass for this item's; an empty map goes with a return of 0.
    if (mapIndex >= 0) {
        DSMap_Clear(mapIndex);
        if (ok) {
            DSMap_AddReal(mapIndex, "size_on_disk", static_cast<double>(size));
            DSMap_AddReal(mapIndex, "legacy_item", (state & kStateLegacy) ? 1 : 0);
            DSMap_AddString(mapIndex, "folder", folder);
        }
    }
    // Whitelisting does not depend on the map, so asking with a negative index still opens the
    // folder to the game.
    if (ok) Whitelist(state, folder);
    return ok ? 1 : 0;
}

int32_t Steam_UGCGetItemUpdateInfo(uint64_t item, int32_t mapIndex)
{
    if (!UGC()) return 0;
    uint64_t downloaded = 0;
    uint64_t total = 0;
    const bool ok = Steam_Op<uint8_t>(UGC(), 54, item, &downloaded, &total) == 1;
    // The state flags come from a separate call, but they reach the map only if the download info
    // above was obtained; that call alone decides the return value.
    const uint32_t state = Steam_Op<uint32_t>(UGC(), 52, item);
    if (mapIndex >= 0) {
        DSMap_Clear(mapIndex);
        if (ok) {
            DSMap_AddReal(mapIndex, "needs_update", (state & kStateNeedsUpdate) ? 1 : 0);
            DSMap_AddReal(mapIndex, "is_downloading", (state & kStateDownloading) ? 1 : 0);
            DSMap_AddReal(mapIndex, "bytes_downloaded", static_cast<double>(downloaded));
            DSMap_AddReal(mapIndex, "bytes_total", static_cast<double>(total));
            DSMap_AddReal(mapIndex, "is_legacy", (state & kStateLegacy) ? 1 : 0);
            DSMap_AddReal(mapIndex, "is_download_pending", (state & kStateDownloadPending) ? 1 : 0);
            DSMap_AddReal(mapIndex, "is_installed", (state & kStateInstalled) ? 1 : 0);
        }
    }
    return ok ? 1 : 0;
}

// Returns 1 whenever the interface exists, even for status 0, "Invalid". Callers must read
// "status_code" to learn whether the update handle was good.
int32_t Steam_UGCGetItemUpdateProgress(uint64_t update, int32_t mapIndex)
{
    if (!UGC()) return 0;
    uint64_t processed = 0;
    uint64_t total = 0;
    const int32_t status = Steam_Op<int32_t>(UGC(), 43, update, &processed, &total);
    if (mapIndex >= 0) {
        DSMap_Clear(mapIndex);
        DSMap_AddReal(mapIndex, "status_code", status);
        DSMap_AddString(mapIndex, "status_string", StatusText(status));
        DSMap_AddReal(mapIndex, "bytes_processed", static_cast<double>(processed));
        DSMap_AddReal(mapIndex, "bytes_total", static_cast<double>(total));
    }
    return 1;
}

int32_t Steam_UGCSetItemContent(uint64_t update, const char* folder)
{
    char path[1024];
    // The name must resolve to an existing directory; the preview setter below passes false and so
    // looks for a file. In both, the library receives the resolved path, not the name the caller
    // gave.
    if (!UGC() || !FindLocal(Text(folder), path, sizeof path, true)) {
        Log()->Output("ERROR:failed to find content directory %s\n", Text(folder));
        return 0;
    }
    Log()->Output("Found content directory: %s\n", path);
    const int32_t ok = Steam_Op<uint8_t>(UGC(), 38, update, static_cast<const char*>(path)) == 1 ? 1 : 0;
    Log()->Output("SetItemContent result=%d\n", ok);
    return ok;
}

int32_t Steam_UGCSetItemPreview(uint64_t update, const char* file)
{
    char path[1024];
    if (!UGC() || !FindLocal(Text(file), path, sizeof path, false)) {
        Log()->Output("ERROR:failed to find preview file %s\n", Text(file));
        return 0;
    }
    Log()->Output("found preview file: %s\n", path);
    const int32_t ok = Steam_Op<uint8_t>(UGC(), 39, update, static_cast<const char*>(path)) == 1 ? 1 : 0;
    Log()->Output("SetItemPreview result=%d\n", ok);
    return ok;
}

// Returns -1 when the file or the interface is missing, otherwise the library's 32-bit value.
// Widening that unsigned value to int64_t keeps it apart from the error: 0xFFFFFFFF comes back as
// 4294967295, not -1.
int64_t Steam_SendScreenshot(const char* file, int32_t width, int32_t height)
{
    char path[1024];
    void* screenshots = Steam_Interface(STEAM_SCREENSHOTS);
    if (!FindLocal(Text(file), path, sizeof path, false)) {
        Log()->Output("steam_send_screenshot: failed to find file %s\n", Text(file));
        return -1;
    }
    if (!screenshots) return -1;
    return Steam_Op<uint32_t>(screenshots, 1, static_cast<const char*>(path), static_cast<const char*>(nullptr), width,
                              height);
}
