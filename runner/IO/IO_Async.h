// Asynchronous request records: everything that finishes outside the step
// that started it (an HTTP request, a grouped buffer save or load, a dialog,
// an audio or gamepad notice) is one record in a single list. The
// asynchronous stage (HandleAsync) walks the list once per step, lets
// running records report progress, and turns each finished record into an
// Other event whose result map the handlers read through async_load.
//
// Records
//   A record is made with the base constructor, which links it into the list
//   (at the head, or at the tail for posted results), gives it the next
//   request id and a fresh, empty response-headers map. The list owns its
//   records; a record owns its URL copies, its buffer and its headers map.
//   Delete (virtual) destroys and frees; it does not unlink.
//
// Request ids
//   One process-wide counter, starting at 0, shared by every kind of record.
//   Ids are never negative: after INT32_MAX the counter starts again at 0.
//
// Result maps
//   The map a process callback makes belongs to the stage: it is destroyed
//   after the event, but only when the pool slot still holds that very map
//   (a handler that destroyed it and made another one at the same index keeps
//   the new one). The headers map of a record names a live map only while
//   its event runs.
//
// Locking
//   The list is guarded by "DsMutex" (DS_Lock): making, linking, unlinking
//   and the whole delivery stage hold it, so results may be posted from any
//   thread. Callbacks and event handlers run under it. Other threads may
//   change a record's own atomic fields (state, received, content length)
//   but never its link.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Code/Code_Value.h"

class HTTP_REQ_CONTEXT;

// Called once when the record is delivered: builds the result map, writes its
// index through mapIndex and returns the event sub-event (60 or more to run
// an event).
using AsyncProcessFn = int (*)(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
// Called after delivery, before the record is deleted.
using AsyncCleanupFn = int (*)(HTTP_REQ_CONTEXT* record);
// Called by the stage on every step while the record is listed.
using AsyncPollFn = void (*)(HTTP_REQ_CONTEXT* record);

// States every kind shares; makers add their own (the HTTP client 5 to 10).
constexpr int32_t ASYNC_STATE_RUNNING = 1;
constexpr int32_t ASYNC_STATE_PROGRESS = 3;  // progress reported on every step
constexpr int32_t ASYNC_STATE_FINISHED = 7;  // delivered and deleted by the next stage

// Sub-events: below kAsyncFirstEvent nothing is delivered.
constexpr int kAsyncFirstEvent = 60;
constexpr int EVENT_OTHER_ASYNC_HTTP = 62;  // ev_async

class HTTP_REQ_CONTEXT {
public:
    // Under "DsMutex": a buffer of bufferSize bytes filled with 0xFF (none for
    // 0), state 1, active, linked (tail when append and the list is not
    // empty, else head), the callbacks, a copy of the URL (null allowed), the
    // next id, HTTP status 200 and a new empty headers map.
    HTTP_REQ_CONTEXT(const char* url, size_t bufferSize, AsyncProcessFn process,
                     AsyncCleanupFn cleanup, void* userData, bool append);
    // Frees the buffer and URLs and destroys the headers map (when it is
    // still the one made here). Does not unlink.
    virtual ~HTTP_REQ_CONTEXT();
    // Destroys and frees a record made with Mem_New.
    virtual void Delete();

    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Destroys the headers map now and sets responseHeaders to -1 (a request
    // that got no reply reports no headers). Takes "DsMutex".
    void DropResponseHeaders();
    // Adds a string pair to the headers map unless the name is there already
    // (the first of repeated names wins). Takes "DsMutex"; false when the map
    // is gone or the pair was not added.
    bool AddResponseHeader(const char* name, const char* value);

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t active = 0;
    std::atomic<int32_t> state{0};
    AsyncProcessFn process = nullptr;
    AsyncCleanupFn cleanup = nullptr;
    AsyncPollFn poll = nullptr;
    void* userData = nullptr;
    char* url = nullptr;        // as given (memory-manager text), or null
    char* publicUrl = nullptr;  // the URL without user name and password: what maps carry
    int32_t id = 0;
    int32_t httpStatus = 200;
    int32_t responseHeaders = -1;  // map index
    uint8_t* buffer = nullptr;     // memory-manager block
    size_t capacity = 0;
    std::atomic<size_t> received{0};
    std::atomic<int64_t> contentLength{-1};  // -1 until known

    // The identity of the headers map (an owned-map mark), so that a reused
    // index is never destroyed in its place.
    RValue headersMark;
    // The stage pass that last visited the record.
    uint64_t visitPass = 0;
};

// User data of a posted result.
struct ASYNC_EVENT_DATA {
    int32_t mapIndex;
    int32_t subtype;
    int32_t bufferIndex;        // -1 for none
    uint32_t bufferGeneration;  // identity of the posted buffer
    RValue mapMark;             // identity of the posted map
};

// ---- the list -------------------------------------------------------------------

// The first record (callers hold "DsMutex" while they walk).
HTTP_REQ_CONTEXT* Async_ListHead();
// Number of records listed.
int32_t Async_ListCount();
// Unlinks the record wherever it stands (nothing when it is not listed).
// Takes "DsMutex".
void Async_Unlink(HTTP_REQ_CONTEXT* record);
// Unlinks the record and deletes it.
void HTTP_RemoveRequest(HTTP_REQ_CONTEXT* record);

// The id the next record will carry.
int32_t Async_PeekRequestId();
// Sets the counter (tests; a negative value counts as 0).
void Async_SetNextRequestId(int32_t id);

// Hands a finished result to the stage: a record appended at the tail in
// state 7 whose delivery runs Other event `subtype` with the map as
// async_load. The map then belongs to the stage (destroyed after the event,
// or in the clean-up when no event took it). Any thread. Returns the record.
HTTP_REQ_CONTEXT* Async_PostEvent(int32_t mapIndex, int32_t subtype);
// The same; the clean-up also deletes the buffer (index 0 or more) when its
// slot still holds the buffer it held at posting.
HTTP_REQ_CONTEXT* Async_PostEventWithBuffer(int32_t mapIndex, int32_t bufferIndex, int32_t subtype);
// The callbacks of posted results.
int Async_EventProcess(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
int Async_EventCleanup(HTTP_REQ_CONTEXT* record);

// ---- services to other modules --------------------------------------------------

// Hands this module's posting and request ids to the buffer module's
// asynchronous groups (their results come as posted results, their ids from
// the one counter). Runner start-up calls it; Async_Shutdown undoes it.
void Async_Init();
// The posting hook of the buffer module: Async_PostEvent without its result.
void Async_PostEventHook(int32_t mapIndex, int32_t subtype);
// Takes the next request id (the counter moves on).
int32_t Async_TakeRequestId();

// ---- the stage ------------------------------------------------------------------

// Work the stage runs before it takes "DsMutex", in this order, before the
// finished HTTP workers are reaped. Null members: nothing.
struct AsyncStageServices {
    void (*storeResponses)() = nullptr;     // queued in-app store responses
    void (*pushNotifications)() = nullptr;  // push notifications (none on this platform)
    void (*deferredCalls)() = nullptr;      // deferred script calls
};
void Async_SetStageServices(const AsyncStageServices& services);
const AsyncStageServices& Async_GetStageServices();

// The HTTP client's workers (IO_Http.h), which the HTTP client installs
// when it starts its first worker: reap runs in the stage after the
// services above, stop first thing in Async_Shutdown. Null: nothing.
struct AsyncWorkerHooks {
    void (*reap)() = nullptr;
    void (*stop)() = nullptr;
};
void Async_SetWorkerHooks(const AsyncWorkerHooks& hooks);

// The map of the result being delivered, which async_load reads; -1 when
// none.
extern int32_t g_AsyncLoad;

// The asynchronous stage: the services above, the workers' reap, the buffer
// groups' file work (Buffer_AsyncStep, which posts its results), then under
// "DsMutex" one walk of the list from the head in which each active record is
// visited once: its poll callback; in state 3 (with a process callback) a
// progress event; in state 7 it is unlinked, delivered (process callback,
// event, result map destroyed), cleaned up and deleted. Records made during
// the stage are visited when the walk reaches them.
void HandleAsync();
// Other event `subEvent` on every instance that has it, without the gate of
// event dispatch (results reach instances even while a room change is
// pending). Only 60 to 64, 67 and 69 to 75 are delivered; others are ignored.
void HandleAsyncEvent(int subEvent);
bool Async_IsDeliveredSubEvent(int subEvent);

// The progress map of a running request: "id", "status" 1, "url",
// "contentLength" and "sizeDownloaded"; returns 62.
int HttpReq_ProgressMap(HTTP_REQ_CONTEXT* record, void* data, int32_t* mapIndex);

// A copy of a URL without the user name and password of its authority
// (memory-manager text; null for null).
char* Async_StripUserInfo(const char* url);

// Whether an owned-map mark still names the map it was made for.
bool Async_MapIsLive(const RValue* mark);

// End of the run (and tests): stops the HTTP workers (the stop hook), then
// deletes every record, calling its clean-up callback first, and gives the
// buffer module its own posting and id hooks back. Call before the buffer
// table and the container pools are freed. The id counter starts again at 0.
void Async_Shutdown();
