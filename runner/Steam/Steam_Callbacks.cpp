/*
 * Gives the Steam library listener objects whose function tables lead back to plain handler
 * functions, and builds the maps that carry results to the asynchronous stage. The library calls a
 * table entry with the base pointer; the entry casts it back to the whole object and runs the
 * stored handler on the data. A call result is made by New, armed by Set and deleted by Finish.
 * From construction to deletion it sits in one global list, so that shutdown can free those still
 * waiting.
 */
#include "Steam/Steam_Callbacks.h"

#include <cstddef>

#include "IO/IO_Async.h"
#include "Steam/Steam_Binding.h"
#include "Support/Support_DSPool.h"

namespace {

// Callbacks: a call-result delivery is treated as a plain callback.
void CallbackRunResult(SteamCallbackBase* base, void* data, bool, uint64_t)
{
    base->table->run(base, data);
}

void CallbackRun(SteamCallbackBase* base, void* data)
{
    // The cast holds only because base is the first member, which the constructor asserts.
    SteamCallback* self = reinterpret_cast<SteamCallback*>(base);
    self->handler(self->owner, data);
}

int CallbackSize(SteamCallbackBase* base) { return reinterpret_cast<SteamCallback*>(base)->dataSize; }

// Filled by position: the library calls through these slots as through a C++ virtual table, so
// their order must follow SteamCallbackTable.
const SteamCallbackTable kCallbackTable = {CallbackRunResult, CallbackRun, CallbackSize};

void ResultRunResult(SteamCallbackBase* base, void* data, bool ioFailure, uint64_t call)
{
    SteamCallResult* self = SteamCallResult::FromBase(base);
    if (call != self->call) return;
    // Cleared before the handler runs, for two reasons: the handler may delete the object with
    // Finish, so nothing may touch it afterwards, and it may call Set for a retry, whose new
    // handle a later clear would wipe out.
    self->call = 0;
    self->handler(self, data, ioFailure);
}

void ResultRun(SteamCallbackBase* base, void* data)
{
    SteamCallResult* self = SteamCallResult::FromBase(base);
    self->call = 0;
    self->handler(self, data, false);
}

int ResultSize(SteamCallbackBase* base) { return SteamCallResult::FromBase(base)->dataSize; }

const SteamCallbackTable kCallResultTable = {ResultRunResult, ResultRun, ResultSize};

// Head of the doubly linked list of live call results, newest first.
SteamCallResult* g_live = nullptr;
int32_t g_liveCount = 0;

}  // namespace

SteamCallback::SteamCallback(int callbackId, int size, void* handlerOwner, Handler onData)
    : base{&kCallbackTable, 0, callbackId}, dataSize(size), owner(handlerOwner), handler(onData)
{
    static_assert(offsetof(SteamCallback, base) == 0, "the library sees the listener's start");
    // Without the entry point the listener is built but stays unregistered.
    if (Steam_Flat().registerCallback) Steam_Flat().registerCallback(&base, callbackId);
}

SteamCallback::~SteamCallback()
{
    // No code here sets this flag: flags starts at 0 and the library marks the object when it
    // registers it.
    if ((base.flags & kSteamCallbackRegistered) && Steam_Flat().unregisterCallback)
        Steam_Flat().unregisterCallback(&base);
}

SteamCallResult::SteamCallResult(int callbackId, int size, Handler onResult)
    : base{&kCallResultTable, 0, callbackId}, dataSize(size), handler(onResult)
{
    nextLive = g_live;
    if (g_live) g_live->prevLive = this;
    g_live = this;
    ++g_liveCount;
}

SteamCallResult::~SteamCallResult()
{
    // A non-zero handle means the answer is still due; without this the library would later call
    // into freed memory.
    if (call != 0 && Steam_Flat().unregisterCallResult) Steam_Flat().unregisterCallResult(&base, call);
    // No predecessor means this object is the head, so the head moves on.
    if (prevLive) prevLive->nextLive = nextLive;
    else g_live = nextLive;
    if (nextLive) nextLive->prevLive = prevLive;
    --g_liveCount;
}

SteamCallResult* SteamCallResult::New(int callbackId, int size, Handler onResult)
{
    static_assert(offsetof(SteamCallResult, base) == 0, "the library sees the listener's start");
    return new SteamCallResult(callbackId, size, onResult);
}

SteamCallResult* SteamCallResult::FromBase(SteamCallbackBase* b) { return reinterpret_cast<SteamCallResult*>(b); }

void SteamCallResult::Set(uint64_t newCall)
{
    if (call != 0 && Steam_Flat().unregisterCallResult) Steam_Flat().unregisterCallResult(&base, call);
    call = newCall;
    if (call != 0 && Steam_Flat().registerCallResult) Steam_Flat().registerCallResult(&base, call);
}

// The object is gone after this, so a handler must copy what it still needs from kept first.
void SteamCallResult::Finish() { delete this; }

// Each delete unlinks the head, which moves g_live on and ends the loop; the handlers are not run.
void Steam_FreeCallResults()
{
    while (g_live) delete g_live;
}

int32_t Steam_LiveCallResults() { return g_liveCount; }

// ---- result maps ----------------------------------------------------------------------

SteamResultMap::SteamResultMap() : m_index(DSMap_Create()) {}

SteamResultMap& SteamResultMap::Real(const char* key, double value)
{
    DSMap_AddRealLocked(m_index, key, value);
    return *this;
}

SteamResultMap& SteamResultMap::Text(const char* key, const char* value)
{
    DSMap_AddStringLocked(m_index, key, value ? value : "");
    return *this;
}

SteamResultMap& SteamResultMap::Int64(const char* key, int64_t value)
{
    DSMap_AddInt64(m_index, key, value);
    return *this;
}

SteamResultMap& SteamResultMap::List(const char* key, int32_t list)
{
    DSMap_AddList(m_index, key, list);
    return *this;
}

// The class has no destructor, so a map that is neither posted nor passed on by Index stays
// allocated.
void SteamResultMap::Post() { Async_PostEvent(m_index, kSteamEventSubtype); }

// Ids and handles go in as Int64 because a real holds whole numbers exactly only up to 2^53:
// 9007199254740993 would become 9007199254740992. The account id is the low half of the owner's id
// read as signed, so 4294967295 gives -1.
void Steam_UGCDetailsToMap(const SteamUGCDetails& d, SteamResultMap* map)
{
    map->Int64("published_file_id", static_cast<int64_t>(d.publishedFileId))
        .Real("result", d.result)
        .Real("file_type", d.fileType)
        .Real("creator_app_id", d.creatorAppId)
        .Real("consumer_app_id", d.consumerAppId)
        .Text("title", Steam_FieldText(d.title).c_str())
        .Text("description", Steam_FieldText(d.description).c_str())
        .Int64("steam_id_owner", static_cast<int64_t>(d.steamIdOwner))
        .Real("time_created", d.timeCreated)
        .Real("time_updated", d.timeUpdated)
        .Real("time_added_to_user_list", d.timeAddedToUserList)
        .Real("visibility", d.visibility)
        .Real("banned", d.banned ? 1 : 0)
        .Real("accepted_for_use", d.acceptedForUse ? 1 : 0)
        .Real("tags_truncated", d.tagsTruncated ? 1 : 0)
        .Text("tags", Steam_FieldText(d.tags).c_str())
        .Int64("handle_file", static_cast<int64_t>(d.file))
        .Int64("handle_preview_file", static_cast<int64_t>(d.previewFile))
        .Text("filename", Steam_FieldText(d.fileName).c_str())
        .Real("file_size", d.fileSize)
        .Real("preview_file_size", d.previewFileSize)
        .Text("url", Steam_FieldText(d.url).c_str())
        .Real("votes_up", d.votesUp)
        .Real("votes_down", d.votesDown)
        .Real("score", d.score)
        .Real("num_children", d.numChildren)
        .Real("account_id_owner", static_cast<int32_t>(static_cast<uint32_t>(d.steamIdOwner)));
}
