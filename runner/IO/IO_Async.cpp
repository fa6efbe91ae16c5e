/*
 * Keeps the list of asynchronous requests and turns their results into script events. Constructing
 * a record links it into the list. HandleAsync walks that list, polls the active records, and for
 * a finished one calls process to get a map index and an event number, runs the event with the
 * index in g_AsyncLoad, then calls cleanup and deletes the record. Posted results take the same
 * path, as records marked finished at once. The list and its counters are shared under "DsMutex",
 * which nested calls here take again while it is held.
 */
#include "IO/IO_Async.h"

#include <climits>
#include <cstring>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Convert.h"
#include "IO/IO_InstanceEvents.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSPool.h"

int32_t g_AsyncLoad = -1;

namespace {

// All under "DsMutex".
HTTP_REQ_CONTEXT* g_head = nullptr;
int32_t g_nextId = 0;
uint64_t g_pass = 0;
// Raised whenever a record leaves the list, so a walk knows that the record
// it stands on may be gone.
uint64_t g_removals = 0;

AsyncStageServices g_stageServices;
AsyncWorkerHooks g_workers;

void RunService(void (*fn)())
{
    if (fn) fn();
}

}  // namespace

// ---- records ----------------------------------------------------------------------

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* urlText, size_t bufferSize,
                                   AsyncProcessFn processFn, AsyncCleanupFn cleanupFn,
                                   void* data, bool append)
{
    headersMark = RValue_Undefined();
    // Held to the end because the record joins the list before its callbacks, id and header map
    // are set; a walk on another thread must not meet it half built.
    DSLockGuard lock;
    if (bufferSize > 0) {
        buffer = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(bufferSize));
        if (buffer) {
            memset(buffer, 0xFF, bufferSize);
            capacity = bufferSize;
        }
    }
    state = ASYNC_STATE_RUNNING;
    active = 1;
    if (append && g_head) {
        HTTP_REQ_CONTEXT* last = g_head;
        while (last->next) last = last->next;
        last->next = this;
    } else {
        next = g_head;
        g_head = this;
    }
    process = processFn;
    cleanup = cleanupFn;
    poll = nullptr;
    userData = data;
    url = Mem_CopyText(urlText);
    publicUrl = Async_StripUserInfo(urlText);
    id = Async_TakeRequestId();
    httpStatus = 200;
    responseHeaders = DSMap_Create();
    if (responseHeaders >= 0) DS_SetOwnedIndex(&headersMark, KIND_MARK_MAP, responseHeaders);
}

// Neither takes the record off the list nor calls cleanup, so whoever deletes a listed record
// unlinks it first.
HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    MEM_FREE(buffer);
    MEM_FREE(url);
    MEM_FREE(publicUrl);
    buffer = nullptr;
    url = publicUrl = nullptr;
    DropResponseHeaders();
}

void HTTP_REQ_CONTEXT::Delete() { Mem_Delete(this); }

void HTTP_REQ_CONTEXT::DropResponseHeaders()
{
    DSLockGuard lock;
    DS_DestroyOwned(&headersMark);
    headersMark = RValue_Undefined();
    responseHeaders = -1;
}

bool HTTP_REQ_CONTEXT::AddResponseHeader(const char* name, const char* value)
{
    DSLockGuard lock;
    if (!name || !value || !Async_MapIsLive(&headersMark)) return false;
    CDS_Map* map = DSMap_Get(responseHeaders);
    return map && map->AddPair(name, 0.0, value);
}

// An index alone cannot tell the marked map from a later one in the same slot, so the flags stored
// in the mark are compared with those a new mark of that index receives. The probe is only
// compared: passing it to DS_DestroyOwned would destroy the live map.
bool Async_MapIsLive(const RValue* mark)
{
    if (!DS_IsOwnedMark(mark) || !(mark->kind & KIND_MARK_MAP) || mark->flags == 0) return false;
    // A fresh mark of the index records the map that sits there now.
    RValue probe = RValue_Undefined();
    DS_SetOwnedIndex(&probe, KIND_MARK_MAP, Real_ToInt32(mark->val));
    return probe.flags == mark->flags;
}

char* Async_StripUserInfo(const char* text)
{
    if (!text) return nullptr;
    const char* scheme = strstr(text, "://");
    const char* authority = scheme ? scheme + 3 : text;
    const char* end = authority + strcspn(authority, "/?#");
    // The user information ends at the last "@" of the authority.
    const char* at = nullptr;
    for (const char* p = authority; p < end; ++p)
        if (*p == '@') at = p;
    if (!at) return Mem_CopyText(text);
    const size_t head = static_cast<size_t>(authority - text);
    const size_t tail = strlen(at + 1);
    char* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(head + tail + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, head);
    memcpy(copy + head, at + 1, tail + 1);
    return copy;
}

// ---- the list ----------------------------------------------------------------------

HTTP_REQ_CONTEXT* Async_ListHead()
{
    DSLockGuard lock;
    return g_head;
}

int32_t Async_ListCount()
{
    DSLockGuard lock;
    int32_t count = 0;
    for (HTTP_REQ_CONTEXT* r = g_head; r; r = r->next) ++count;
    return count;
}

void Async_Unlink(HTTP_REQ_CONTEXT* record)
{
    if (!record) return;
    DSLockGuard lock;
    for (HTTP_REQ_CONTEXT** link = &g_head; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            record->next = nullptr;
            ++g_removals;
            return;
        }
    }
}

// Deletes without calling cleanup, so whatever userData points to is not released here.
void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* record)
{
    if (!record) return;
    DSLockGuard lock;
    Async_Unlink(record);
    record->Delete();
}

int32_t Async_PeekRequestId()
{
    DSLockGuard lock;
    return g_nextId;
}

void Async_SetNextRequestId(int32_t id)
{
    DSLockGuard lock;
    g_nextId = id < 0 ? 0 : id;
}

// ---- posted results ------------------------------------------------------------------

int Async_EventProcess(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapIndex)
{
    const auto* data = static_cast<const ASYNC_EVENT_DATA*>(userData);
    if (!data) return 0;
    if (mapIndex) *mapIndex = data->mapIndex;
    return data->subtype;
}

int Async_EventCleanup(HTTP_REQ_CONTEXT* record)
{
    auto* data = static_cast<ASYNC_EVENT_DATA*>(record ? record->userData : nullptr);
    if (!data) return 0;
    // Cleared first so that a second call finds no data and releases nothing twice.
    record->userData = nullptr;
    // Nothing happens when the stage (or a handler) destroyed the map already,
    // nor to a map made later at the same index.
    DS_DestroyOwned(&data->mapMark);
    // The index may by now name a later buffer; the generation noted at posting tells the two
    // apart.
    if (data->bufferIndex >= 0 && Buffer_Generation(data->bufferIndex) == data->bufferGeneration)
        Buffer_Free(data->bufferIndex);
    MEM_FREE(data);
    return 0;
}

HTTP_REQ_CONTEXT* Async_PostEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t subtype)
{
    auto* data = static_cast<ASYNC_EVENT_DATA*>(MEM_ALLOC(sizeof(ASYNC_EVENT_DATA)));
    if (!data) return nullptr;
    data->mapIndex = mapIndex;
    data->subtype = subtype;
    data->bufferIndex = bufferIndex;
    data->bufferGeneration = bufferIndex >= 0 ? Buffer_Generation(bufferIndex) : 0;
    data->mapMark = RValue_Undefined();
    DSLockGuard lock;
    if (DSMap_Get(mapIndex)) DS_SetOwnedIndex(&data->mapMark, KIND_MARK_MAP, mapIndex);
    // Appending delivers results in the order they were posted. The constructor also takes a
    // request id, so each posted event uses up one number.
    HTTP_REQ_CONTEXT* record =
        Mem_New<HTTP_REQ_CONTEXT>(nullptr, 0, Async_EventProcess, Async_EventCleanup, data, true);
    if (!record) {
        MEM_FREE(data);
        return nullptr;
    }
    record->state = ASYNC_STATE_FINISHED;
    return record;
}

HTTP_REQ_CONTEXT* Async_PostEvent(int32_t mapIndex, int32_t subtype)
{
    return Async_PostEventWithBuffer(mapIndex, -1, subtype);
}

// ---- services to other modules ---------------------------------------------------------

void Async_PostEventHook(int32_t mapIndex, int32_t subtype) { Async_PostEvent(mapIndex, subtype); }

int32_t Async_TakeRequestId()
{
    DSLockGuard lock;
    const int32_t id = g_nextId;
    // INT32_MAX wraps to 0, which avoids signed overflow and keeps ids from turning negative.
    g_nextId = g_nextId == INT32_MAX ? 0 : g_nextId + 1;
    return id;
}

void Async_Init()
{
    Buffer_SetAsyncPostHook(Async_PostEventHook);
    Buffer_SetAsyncIdHook(Async_TakeRequestId);
}

// ---- the stage --------------------------------------------------------------------------

void Async_SetStageServices(const AsyncStageServices& services) { g_stageServices = services; }
const AsyncStageServices& Async_GetStageServices() { return g_stageServices; }

bool Async_IsDeliveredSubEvent(int subEvent)
{
    return (subEvent >= 60 && subEvent <= 64) || subEvent == 67 ||
           (subEvent >= 69 && subEvent <= 75);
}

void Async_SetWorkerHooks(const AsyncWorkerHooks& hooks) { g_workers = hooks; }

namespace {

// Runs the event of the result now in async_load, then destroys that map
// when the slot still holds it; async_load is -1 afterwards.
void Deliver(int subEvent)
{
    RValue mark = RValue_Undefined();
    // Marked before the handler runs, because afterwards the index could belong to another map,
    // which must not be destroyed.
    if (g_AsyncLoad >= 0 && DSMap_Get(g_AsyncLoad))
        DS_SetOwnedIndex(&mark, KIND_MARK_MAP, g_AsyncLoad);
    if (subEvent >= kAsyncFirstEvent) HandleAsyncEvent(subEvent);
    DS_DestroyOwned(&mark);
    g_AsyncLoad = -1;
}

}  // namespace

void HandleAsyncEvent(int subEvent)
{
    if (!Async_IsDeliveredSubEvent(subEvent)) return;
    if (InstanceEvents().otherPass) InstanceEvents().otherPass(subEvent, false);
}

int HttpReq_ProgressMap(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex)
{
    CDS_Map* map = Mem_New<CDS_Map>();
    if (!map) return 0;
    map->AddPair("id", record->id, nullptr);
    map->AddPair("status", 1, nullptr);
    map->AddPair("url", 0, record->publicUrl ? record->publicUrl : "");
    map->AddPair("contentLength", static_cast<double>(record->contentLength.load()), nullptr);
    map->AddPair("sizeDownloaded", static_cast<double>(record->received.load()), nullptr);
    const int32_t index = DS_AddMap(map);
    // Without an index the map is still owned here. The event number is returned all the same,
    // with -1 as the map index.
    if (index < 0) Mem_Delete(map);
    if (mapIndex) *mapIndex = index;
    return EVENT_OTHER_ASYNC_HTTP;
}

void HandleAsync()
{
    RunService(g_stageServices.storeResponses);
    RunService(g_stageServices.pushNotifications);
    RunService(g_stageServices.deferredCalls);
    RunService(g_workers.reap);
    Buffer_AsyncStep();

    DSLockGuard lock;
    const uint64_t pass = ++g_pass;
    HTTP_REQ_CONTEXT* record = g_head;
    while (record) {
        if (!record->active || record->visitPass == pass) {
            record = record->next;
            continue;
        }
        // Marked before any callback, so that walks restarted from the head give each record at
        // most one turn per call.
        record->visitPass = pass;
        uint64_t removals = g_removals;
        if (record->poll) record->poll(record);
        // A callback that removed records may have removed this one: walk
        // again from the head, passing over the records visited already.
        if (g_removals != removals) {
            // This record counts as visited, so if it is still listed its state is looked at on
            // the next call.
            record = g_head;
            continue;
        }
        const int32_t state = record->state.load();
        // The record stays listed and its state is left as it is, so a progress event can go out
        // on each call until the state changes. The process callback is only tested here, not
        // called.
        if (state == ASYNC_STATE_PROGRESS && record->process) {
            g_AsyncLoad = -1;
            const int subEvent = HttpReq_ProgressMap(record, record->userData, &g_AsyncLoad);
            Deliver(subEvent);
            if (g_removals != removals) {
                record = g_head;
                continue;
            }
        } else if (state == ASYNC_STATE_FINISHED) {
            // Off the list before the event runs, so that handler code going through the list
            // cannot find and delete the record still in use here.
            Async_Unlink(record);
            g_AsyncLoad = -1;
            int subEvent = 0;
            if (record->process) subEvent = record->process(record, record->userData, &g_AsyncLoad);
            Deliver(subEvent);
            // Runs after the event because it may release the map and buffer that the handler
            // reads.
            if (record->cleanup) record->cleanup(record);
            record->Delete();
            // Unlinking cleared the next pointer, so the walk can only go on from the head.
            record = g_head;
            continue;
        }
        record = record->next;
    }
}

void Async_Shutdown()
{
    // Stopped first, since the loop below deletes records whatever their state, including ones
    // still running.
    RunService(g_workers.stop);
    DSLockGuard lock;
    while (HTTP_REQ_CONTEXT* record = g_head) {
        // Each record leaves the list before its cleanup, and the head is read again every round,
        // so a cleanup may itself remove other records. No event is raised for any of them.
        g_head = record->next;
        record->next = nullptr;
        ++g_removals;
        if (record->cleanup) record->cleanup(record);
        record->Delete();
    }
    g_nextId = 0;
    g_AsyncLoad = -1;
    Buffer_SetAsyncPostHook(nullptr);
    Buffer_SetAsyncIdHook(nullptr);
}
