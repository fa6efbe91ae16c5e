// The buffer table and the asynchronous saves and loads of buffers.
//
// Game code holds a buffer as an index into one process-wide table of
// slots. The table starts empty, is made 32 slots long when the first slot
// is needed and doubles whenever no slot is free; freed slots are reused
// lowest first. An index is valid when it is inside the table and its slot
// holds a buffer.
//
// Asynchronous requests: buffer_save_async and buffer_load_async queue file
// nodes, alone (group "default") or inside a named group opened by
// buffer_async_group_begin and closed by buffer_async_group_end. Each
// request becomes a record in a pending list (newest first); the
// asynchronous stage calls Buffer_AsyncStep, which does the file work of
// every pending record, builds its result map {"id", "status", "error"} and
// hands it, with event subtype 72, to the posting hook. Until the runner's
// asynchronous request list is in place, the default hook only records what
// is posted (Buffer_PostedCount / Buffer_PostedEvent); the request ids come
// from a replaceable id hook whose default is a counter of this module.
//
// Main thread only. Buffer_AsyncStep holds "DsMutex" while it works.
#pragma once

#include <cstdint>

#include "Buffer/Buffer_Core.h"

constexpr int32_t kBufferTableFirstSize = 32;
extern const char* const kBufferIllegalIndexMessage;  // "Illegal Buffer Index"

// ---------------------------------------------------------------------------
// Table

// The lowest free slot; when none is free the table grows (to 32, then
// doubling, the new slots cleared) and the first new slot is returned. The
// slot stays free until a buffer is stored in it. -1 when memory runs out.
int32_t Buffer_AllocSlot();
// Stores a buffer in the lowest free slot; its index, or -1 (the buffer is
// not taken) when the table cannot grow.
int32_t Buffer_Add(IBuffer* buffer);
// A new buffer in a slot: kind 3 a Buffer_Fast, kinds 0, 1, 2 and 4 a
// Buffer_Standard. Any other kind raises the fatal runtime error; -1 then.
int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment);
// A fixed buffer of alignment 1 over the caller's memory (freed with the
// buffer when ownsMemory is set; it must be a memory-manager block).
int32_t Buffer_WrapMemory(void* memory, int32_t size, bool ownsMemory);
// The buffer of an index; null when out of range or free.
IBuffer* Buffer_Get(int32_t index);
// How many buffers the slot has held: a request that keeps an index checks
// it still names the same buffer. 0 for an index out of range.
uint32_t Buffer_Generation(int32_t index);
// Deletes the buffer in the slot and clears it; nothing for an index out of
// range or a free slot.
void Buffer_Free(int32_t index);
// IBuffer::Write on the buffer of a valid index; otherwise the "Illegal
// Buffer Index" report and -1.
int32_t Buffer_WriteValue(int32_t index, int32_t type, RValue* value);
// The number of slots.
int32_t Buffer_TableCount();
// Deletes every buffer, frees the table, drops every pending request, node,
// open group and group option, and forgets what was posted (destroying its
// maps). The default request id counter starts from 0 again.
void Buffer_FreeAll();

// Non-fatal errors of the buffer built-ins go through the runtime error
// report without ending the game (Error_ReportRuntime) unless a test
// installs its own reporter (null restores the default).
using BufferErrorFn = void (*)(const char* message);
void Buffer_SetErrorReporter(BufferErrorFn fn);
void Buffer_ReportError(const char* message);

// ---------------------------------------------------------------------------
// Asynchronous requests

constexpr int32_t BUFFER_ASYNC_LOAD = 0;
constexpr int32_t BUFFER_ASYNC_SAVE = 1;
constexpr int32_t kBufferAsyncEventSubtype = 72;  // "other" event of a finished save or load
constexpr int32_t kAsyncStateRunning = 1;
constexpr int32_t kAsyncStateFinished = 7;

// One file of a request.
struct BUFFER_ASYNC_FILE {
    BUFFER_ASYNC_FILE* next;
    // The buffer that receives a load, kept as its index and slot generation
    // so that a buffer deleted meanwhile is never written.
    int32_t bufferIndex;
    uint32_t bufferGeneration;
    char* fileName;  // a copy of the name passed
    uint8_t* data;   // a save's bytes; null for a load
    int32_t size;    // bytes to write, or bytes to take from the file (-1: all)
    int32_t offset;  // where in the buffer the bytes came from / go
};

struct ASYNC_SAVE_LOAD_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT* next;  // the pending list
    int32_t id;
    int32_t state;                      // 1 made, 7 finished
    BUFFER_ASYNC_FILE* files;           // owned
    char* groupName;                    // owned; "default" without a group
    uint8_t mode;                       // BUFFER_ASYNC_LOAD or BUFFER_ASYNC_SAVE
    int32_t status;                     // 1; 0 once any file failed
    int32_t error;                      // always 0
    uint8_t groupFlag;                  // 1 when made by buffer_async_group_end

    // Frees the nodes, their names and data, the group name and the record.
    void Delete();
};

// Makes a request of the list (which it takes over) and puts it at the head
// of the pending list; its id. A load whose files are partly in the bundle
// raises the fatal error; -1 then and the list is freed.
int32_t Buffer_AsyncQueueFile(int32_t mode, BUFFER_ASYNC_FILE* list, const char* groupName, bool groupFlag);
// Does the request's file work once (state 7 afterwards): saves into the
// group's folder in the save area, loads from "<group>/<file>" or else
// "<file>", each from the save area first and then the bundle.
void Buffer_AsyncProcess(ASYNC_SAVE_LOAD_REQ_CONTEXT* record);
// A new map {"id", "status", "error"}; writes its index and returns 72.
int32_t Buffer_AsyncResultMap(ASYNC_SAVE_LOAD_REQ_CONTEXT* record, void* userData, int32_t* mapIndex);
// The asynchronous stage's part: under "DsMutex", every pending request from
// the head is processed, unlinked, its map posted and the request deleted.
void Buffer_AsyncStep();
// The head of the pending list (newest first).
ASYNC_SAVE_LOAD_REQ_CONTEXT* Buffer_AsyncPending();

// What the built-ins do (each raises its fatal errors through
// VM_ScriptError and, when that returns, gives up):
// opens a group; false when one is open or the name is empty or holds a
// blank, tab, CR, LF, slash or backslash.
bool Buffer_AsyncGroupBegin(const char* name);
// Queues a save of the region (clamped as IBuffer::Save clamps it; size -1:
// to the end) or a load into the buffer; without an open group the request
// is made at once and its id returned, inside one -1. -1 for an invalid
// index (reported) and when saves and loads are mixed.
int32_t Buffer_AsyncSave(int32_t index, const char* fileName, int32_t offset, int32_t size);
int32_t Buffer_AsyncLoad(int32_t index, const char* fileName, int32_t offset, int32_t size);
// Closes the open group, making its request; the id or -1.
int32_t Buffer_AsyncGroupEnd();
// Sets a group option; 1 for "subtitle", "slottitle" and "showdialog", 0
// otherwise. "temprloc" admits a folder inside the save area to the save
// whitelist; a folder anywhere else is ignored with a debug-console line.
int32_t Buffer_AsyncGroupOption(const char* option, RValue* value);

struct BufferAsyncGroupOptions {
    char* subtitle;   // memory-manager copies, null when unset
    char* slotTitle;
    bool showDialog;
    int32_t savePadIndex;
    int32_t saveSlotSize;
};
const BufferAsyncGroupOptions& Buffer_AsyncGroupOptions();
// The open group's name; null when no group is open.
const char* Buffer_AsyncOpenGroup();

// ---------------------------------------------------------------------------
// Posting service

// Hands a finished result map and its event subtype to the asynchronous
// stage (the shape of Async_PostEvent). The default records it.
using AsyncPostEventFn = void (*)(int32_t mapIndex, int32_t eventSubtype);
// The next request id of the process-wide counter. The default counts from 0.
using AsyncRequestIdFn = int32_t (*)();
// Each installs a hook (null restores the default) and returns the previous.
AsyncPostEventFn Buffer_SetAsyncPostHook(AsyncPostEventFn fn);
AsyncRequestIdFn Buffer_SetAsyncIdHook(AsyncRequestIdFn fn);

// What the default posting hook recorded, oldest first.
struct BufferPostedEvent {
    int32_t mapIndex;
    int32_t eventSubtype;
};
int32_t Buffer_PostedCount();
BufferPostedEvent Buffer_PostedEvent(int32_t i);  // {-1, -1} out of range
// Forgets the record, destroying the maps it names (as the asynchronous
// stage destroys a delivered map).
void Buffer_ClearPosted();
