/*
 * Keeps buffers in a growing table whose slot number is the handle callers hold, and runs saves
 * and loads of those buffers as queued requests. A save or load call makes a file node; outside a
 * group it becomes a request at once, inside one it waits in a pending list until the group ends.
 * Buffer_AsyncStep later does the file work, turns the result into a ds map and hands it to the
 * post hook. Slots are reused, so a load compares generation numbers to notice that its target has
 * changed. All state is in globals here, released by Buffer_FreeAll.
 */
#include "Buffer/Buffer_Table.h"

#include <algorithm>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "File/Platform_File.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPool.h"

const char* const kBufferIllegalIndexMessage = "Illegal Buffer Index";

namespace {

// ---- the table ----------------------------------------------------------------

IBuffer** g_slots = nullptr;
uint32_t* g_generations = nullptr;  // per slot: buffers it has held
// Slots allocated, not buffers alive: empty slots count too, and it bounds both arrays.
int32_t g_count = 0;

bool InRange(int32_t index) { return index >= 0 && index < g_count; }

// Doubles both arrays and clears the new half. Existing indices stay valid, but pointers into the
// arrays do not, because the blocks may move.
bool GrowTable()
{
    // Doubling a larger count would overflow int32_t.
    if (g_count > INT32_MAX / 2) return false;
    const int32_t grown = g_count == 0 ? kBufferTableFirstSize : g_count * 2;
    auto* slots = static_cast<IBuffer**>(MEM_REALLOC(g_slots, static_cast<size_t>(grown) * sizeof(IBuffer*)));
    if (!slots) return false;
    // Stored before the second reallocation is tried, because the old block is gone by now whether
    // or not that one succeeds.
    g_slots = slots;
    auto* generations =
        static_cast<uint32_t*>(MEM_REALLOC(g_generations, static_cast<size_t>(grown) * sizeof(uint32_t)));
    if (!generations) return false;  // the slots grew; the count stays until both have
    g_generations = generations;
    for (int32_t i = g_count; i < grown; ++i) {
        g_slots[i] = nullptr;
        g_generations[i] = 0;
    }
    g_count = grown;
    return true;
}

// ---- errors --------------------------------------------------------------------

void DefaultReporter(const char* message) { Error_ReportRuntime(message, false); }
BufferErrorFn g_reporter = DefaultReporter;

// ---- text copies ---------------------------------------------------------------

// "<folder>/<name>" in a new memory-manager block.
char* JoinPath(const char* folder, const char* name)
{
    const size_t a = strlen(folder);
    const size_t b = strlen(name);
    // Room for both texts, the slash and a terminator: "save" and "a.dat" need 4 + 5 + 2 = 11
    // bytes. The terminator is not written here, so this relies on MEM_ALLOC returning cleared
    // memory.
    auto* path = static_cast<char*>(MEM_ALLOC(a + b + 2));
    if (!path) return nullptr;
    memcpy(path, folder, a);
    path[a] = '/';
    memcpy(path + a + 1, name, b);
    return path;
}

// ---- asynchronous state ---------------------------------------------------------

char* g_openGroup = nullptr;
// The two pending lists hold nodes only while a group is open, and never both at once, since the
// save and load calls refuse to mix.
BUFFER_ASYNC_FILE* g_pendingSaves = nullptr;  // newest first
BUFFER_ASYNC_FILE* g_pendingLoads = nullptr;
ASYNC_SAVE_LOAD_REQ_CONTEXT* g_requests = nullptr;  // newest first
BufferAsyncGroupOptions g_options = {nullptr, nullptr, false, 0, 0};

// Frees a whole chain with the names and data it owns. It is also used on a single half-built
// node, which works because the node's unset pointers, next included, are null in cleared memory.
void FreeNodes(BUFFER_ASYNC_FILE* node)
{
    while (node) {
        BUFFER_ASYNC_FILE* next = node->next;
        MEM_FREE(node->fileName);
        MEM_FREE(node->data);
        MEM_FREE(node);
        node = next;
    }
}

int32_t CountNodes(const BUFFER_ASYNC_FILE* node)
{
    int32_t n = 0;
    for (; node; node = node->next) ++n;
    return n;
}

// ---- posting service ------------------------------------------------------------

BufferPostedEvent* g_posted = nullptr;
int32_t g_postedCount = 0;
int32_t g_postedCapacity = 0;

// The default post hook: keeps events in an array that grows 8, 16, 32 and so on, until
// Buffer_ClearPosted empties it.
void RecordPosted(int32_t mapIndex, int32_t eventSubtype)
{
    if (g_postedCount == g_postedCapacity) {
        const int32_t grown = g_postedCapacity == 0 ? 8 : g_postedCapacity * 2;
        void* block = MEM_REALLOC(g_posted, static_cast<size_t>(grown) * sizeof(BufferPostedEvent));
        if (!block) return;
        g_posted = static_cast<BufferPostedEvent*>(block);
        g_postedCapacity = grown;
    }
    g_posted[g_postedCount++] = {mapIndex, eventSubtype};
}

int32_t g_nextRequestId = 0;
// Ids start at 0, so 0 is a valid request and callers must test for a negative value to detect
// failure.
int32_t CountRequestIds() { return g_nextRequestId++; }

AsyncPostEventFn g_post = RecordPosted;
AsyncRequestIdFn g_requestId = CountRequestIds;

// A group name becomes a folder name in the file paths, so separators are excluded along with
// whitespace.
bool IsGroupNameChar(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\\' && c != '/'; }

}  // namespace

// ---------------------------------------------------------------------------
// Table

int32_t Buffer_AllocSlot()
{
    // The lowest empty slot wins. Nothing is reserved: until the caller stores a buffer there, a
    // second call returns the same index.
    for (int32_t i = 0; i < g_count; ++i)
        if (!g_slots[i]) return i;
    // Growing appends empty slots, so the old count is the index of the first new one.
    const int32_t first = g_count;
    return GrowTable() ? first : -1;
}

int32_t Buffer_Add(IBuffer* buffer)
{
    if (!buffer) return -1;
    const int32_t index = Buffer_AllocSlot();
    if (index < 0) return -1;
    g_slots[index] = buffer;
    // The generation changes each time the slot takes a buffer, and skips 0 on wraparound. 0 is
    // thus left for slots that have never been filled and for indices out of range.
    if (++g_generations[index] == 0) g_generations[index] = 1;
    return index;
}

int32_t Buffer_Create(int32_t size, int32_t kind, int32_t alignment)
{
    IBuffer* buffer = nullptr;
    switch (kind) {
    case BUFFER_FAST:
        buffer = Mem_New<Buffer_Fast>(size, alignment);
        break;
    case BUFFER_FIXED:
    case BUFFER_GROW:
    case BUFFER_WRAP:
    case BUFFER_VBUFFER:
        buffer = Mem_New<Buffer_Standard>(size, kind, alignment);
        break;
    default:
        VM_ScriptError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                       "buffer_vbuffer");
        return -1;
    }
    // A failed allocation arrives here as null and Buffer_Add turns it into -1. If the table could
    // not grow instead, the buffer exists without an owner and is deleted below.
    const int32_t index = Buffer_Add(buffer);
    if (index < 0 && buffer) buffer->Delete();
    return index;
}

int32_t Buffer_WrapMemory(void* memory, int32_t size, bool ownsMemory)
{
    IBuffer* buffer = Mem_New<Buffer_Standard>(memory, size, BUFFER_FIXED, 1, ownsMemory);
    const int32_t index = Buffer_Add(buffer);
    if (index < 0 && buffer) buffer->Delete();
    return index;
}

IBuffer* Buffer_Get(int32_t index) { return InRange(index) ? g_slots[index] : nullptr; }

uint32_t Buffer_Generation(int32_t index) { return InRange(index) ? g_generations[index] : 0; }

void Buffer_Free(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return;
    // Emptied before the delete, so a lookup made while the buffer is being destroyed finds
    // nothing. The generation stays as it is and moves on when the slot is filled again.
    g_slots[index] = nullptr;
    buffer->Delete();
}

int32_t Buffer_WriteValue(int32_t index, int32_t type, RValue* value)
{
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) {
        Buffer_ReportError(kBufferIllegalIndexMessage);
        return -1;
    }
    return buffer->Write(type, value);
}

int32_t Buffer_TableCount() { return g_count; }

void Buffer_FreeAll()
{
    for (int32_t i = 0; i < g_count; ++i) Buffer_Free(i);
    MEM_FREE(g_slots);
    MEM_FREE(g_generations);
    g_slots = nullptr;
    g_generations = nullptr;
    g_count = 0;

    // Requests still queued are dropped without being processed or posted. They have to go along
    // with the table, because their load nodes carry generations that start again from 0 in a new
    // one.
    while (ASYNC_SAVE_LOAD_REQ_CONTEXT* record = g_requests) {
        g_requests = record->next;
        record->Delete();
    }
    FreeNodes(g_pendingSaves);
    FreeNodes(g_pendingLoads);
    g_pendingSaves = nullptr;
    g_pendingLoads = nullptr;
    MEM_FREE(g_openGroup);
    g_openGroup = nullptr;
    MEM_FREE(g_options.subtitle);
    MEM_FREE(g_options.slotTitle);
    g_options = {nullptr, nullptr, false, 0, 0};
    // Must run before g_posted is freed, since it reads the recorded map indices from that array.
    Buffer_ClearPosted();
    MEM_FREE(g_posted);
    g_posted = nullptr;
    g_postedCapacity = 0;
    g_nextRequestId = 0;
}

// Null restores the default, so g_reporter can be called without a check.
void Buffer_SetErrorReporter(BufferErrorFn fn) { g_reporter = fn ? fn : DefaultReporter; }
void Buffer_ReportError(const char* message) { g_reporter(message); }

// ---------------------------------------------------------------------------
// Requests

void ASYNC_SAVE_LOAD_REQ_CONTEXT::Delete()
{
    FreeNodes(files);
    MEM_FREE(groupName);
    MEM_FREE(this);
}

int32_t Buffer_AsyncQueueFile(int32_t mode, BUFFER_ASYNC_FILE* list, const char* groupName, bool groupFlag)
{
    // The nodes now belong to the request.
    if (list == g_pendingSaves) g_pendingSaves = nullptr;
    if (list == g_pendingLoads) g_pendingLoads = nullptr;

    if (mode == BUFFER_ASYNC_LOAD) {
        int32_t inBundle = 0;
        for (const BUFFER_ASYNC_FILE* node = list; node; node = node->next) {
            Console_Debug()->Output("LOAD: checking file %s\n", node->fileName);
            if (LoadSave_BundleFileExists(node->fileName)) ++inBundle;
        }
        const int32_t files = CountNodes(list);
        Console_Debug()->Output("LOAD: numFiles %d, numBundleFiles %d\n", files, inBundle);
        // All or none may come from the bundle: with 3 files, a count of 0 or 3 passes, while 1 or
        // 2 frees the list and refuses the request.
        if (inBundle > 0 && inBundle < files) {
            FreeNodes(list);
            VM_ScriptError("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }

    auto* record = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(MEM_ALLOC(sizeof(ASYNC_SAVE_LOAD_REQ_CONTEXT)));
    // The name is copied because Buffer_AsyncGroupEnd frees its own right after queuing. A failed
    // record also leaves name null, so the one test below covers both allocations.
    char* name = record ? Mem_CopyText(groupName ? groupName : "") : nullptr;
    if (!name) {
        MEM_FREE(record);
        FreeNodes(list);
        return -1;
    }
    record->id = g_requestId();
    record->state = kAsyncStateRunning;
    record->files = list;
    record->groupName = name;
    record->mode = static_cast<uint8_t>(mode);
    // Starts as success; Buffer_AsyncProcess lowers it to 0 when a file fails.
    record->status = 1;
    record->error = 0;
    record->groupFlag = groupFlag ? 1 : 0;
    // Pushed at the head, so requests queued in the order 0, 1, 2 are processed 2, 1, 0.
    record->next = g_requests;
    g_requests = record;
    return record->id;
}

namespace {

// The whole file of a name: from the save area when it has it, else from the
// bundle; null when neither does.
void* ReadEither(const char* name, int32_t* length)
{
    // The choice rests on existence alone: if the save file exists but cannot be read, the bundle
    // copy is not tried.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, length);
    return LoadSave_ReadBundleFile(name, length);
}

bool SaveNode(const char* folder, const BUFFER_ASYNC_FILE* node)
{
    char* path = JoinPath(folder, node->fileName);
    // Gives the write a non-null pointer when the node has no data, so an empty buffer still goes
    // through the write call with 0 bytes.
    static const uint8_t kNothing = 0;
    const bool ok = path && LoadSave_WriteSaveFile(path, node->data ? node->data : &kNothing,
                                                   static_cast<size_t>(std::max(node->size, 0)));
    MEM_FREE(path);
    return ok;
}

bool LoadNode(const char* group, const BUFFER_ASYNC_FILE* node)
{
    int32_t length = 0;
    // The group's folder is tried first and the bare name second. An ungrouped load of "a.dat"
    // therefore looks for "default/a.dat" and then "a.dat", each in the save area before the
    // bundle.
    char* path = JoinPath(group, node->fileName);
    void* bytes = path ? ReadEither(path, &length) : nullptr;
    MEM_FREE(path);
    if (!bytes) bytes = ReadEither(node->fileName, &length);
    if (!bytes) return false;

    // The buffer may have been deleted, and its slot reused, since the call.
    IBuffer* buffer = Buffer_Get(node->bufferIndex);
    bool ok = false;
    // Example: a load queued at generation 3 finds 4 if the slot was freed and filled again. The
    // bytes are then dropped and the file counts as failed, rather than overwriting an unrelated
    // buffer.
    if (buffer && Buffer_Generation(node->bufferIndex) == node->bufferGeneration) {
        // Grows whatever the kind; a wrap buffer of size 0 takes nothing.
        const bool grow = !(buffer->m_kind == BUFFER_WRAP && buffer->m_size <= 0);
        // An empty file counts as loaded even when the copy returns a negative result.
        ok = Buffer_CopyMemory(buffer, bytes, length, 0, node->size, node->offset, grow, false, false) >= 0 ||
             length == 0;
    }
    MEM_FREE(bytes);
    return ok;
}

}  // namespace

void Buffer_AsyncProcess(ASYNC_SAVE_LOAD_REQ_CONTEXT* record)
{
    // A finished record is left alone, so processing one ahead of Buffer_AsyncStep does not repeat
    // its file work.
    if (!record || record->state == kAsyncStateFinished) return;
    if (record->mode == BUFFER_ASYNC_SAVE) {
        char folder[1024];
        // Saves need the group name resolved to a full folder first; if that fails, every file in
        // the request fails. Loads pass the plain group name instead.
        const bool resolved = LoadSave_SaveFilename(folder, sizeof folder, record->groupName);
        for (const BUFFER_ASYNC_FILE* node = record->files; node; node = node->next) {
            // One failure marks the whole request as failed, but the remaining files are still
            // attempted.
            if (!resolved || !SaveNode(folder, node)) record->status = 0;
        }
    } else {
        for (const BUFFER_ASYNC_FILE* node = record->files; node; node = node->next) {
            if (!LoadNode(record->groupName, node)) record->status = 0;
        }
    }
    record->state = kAsyncStateFinished;
}

int32_t Buffer_AsyncResultMap(ASYNC_SAVE_LOAD_REQ_CONTEXT* record, void*, int32_t* mapIndex)
{
    // Each entry takes three arguments: key, number and a text pointer, which is null for these
    // numeric values.
    const int32_t index = DSMap_CreateFromPairs(3, "id", static_cast<double>(record->id), nullptr, "status",
                                                static_cast<double>(record->status), nullptr, "error",
                                                static_cast<double>(record->error), nullptr);
    if (mapIndex) *mapIndex = index;
    return kBufferAsyncEventSubtype;
}

void Buffer_AsyncStep()
{
    // Held for the whole loop, so creating the maps and the calls to the post hook both happen
    // under the lock.
    DSLockGuard lock;
    // The head is taken anew each time: delivering may queue new requests.
    while (ASYNC_SAVE_LOAD_REQ_CONTEXT* record = g_requests) {
        Buffer_AsyncProcess(record);
        // Unlinked and deleted before posting, so the hook sees a list without this request. The
        // map is not freed here: it passes to the hook. Requests the hook queues are handled
        // before this function returns.
        g_requests = record->next;
        int32_t mapIndex = -1;
        const int32_t subtype = Buffer_AsyncResultMap(record, nullptr, &mapIndex);
        record->Delete();
        g_post(mapIndex, subtype);
    }
}

ASYNC_SAVE_LOAD_REQ_CONTEXT* Buffer_AsyncPending() { return g_requests; }

// ---------------------------------------------------------------------------
// Groups

bool Buffer_AsyncGroupBegin(const char* name)
{
    if (g_openGroup) {
        VM_ScriptError("only one buffer group at a time");
        return false;
    }
    // An empty name would put the group's files at the root of the file
    // system ("/<file>").
    bool valid = name && *name;
    // Testing valid first keeps a null name from being dereferenced. A name such as "slot 1" stops
    // at the space and is refused.
    for (const char* c = name; valid && *c; ++c) valid = IsGroupNameChar(*c);
    if (!valid) {
        VM_ScriptError("Group name should not contain whitespace or slash characters.");
        return false;
    }
    g_openGroup = Mem_CopyText(name ? name : "");
    return g_openGroup != nullptr;
}

int32_t Buffer_AsyncSave(int32_t index, const char* fileName, int32_t offset, int32_t size)
{
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) {
        Buffer_ReportError(kBufferIllegalIndexMessage);
        return -1;
    }
    if (g_pendingLoads) {
        // Queuing the save anyway would leave it or the loads behind when
        // the group ends.
        VM_ScriptError("mixing async save and loads in the same group");
        return -1;
    }
    // The region clamped as IBuffer::Save clamps it; a size below 0 runs to
    // the end.
    const int64_t total = buffer->m_data ? buffer->m_size : 0;
    int64_t start = 0;
    int64_t count = 0;
    // For a 100-byte buffer, offset 90 with size 50 gives start 90 and count 10; offset 150 is
    // pulled back to 99, leaving count 1. A buffer without bytes keeps 0 and 0.
    if (total > 0) {
        start = std::clamp<int64_t>(offset, 0, total - 1);
        count = std::min<int64_t>(size < 0 ? total : size, total - start);
    }

    auto* node = static_cast<BUFFER_ASYNC_FILE*>(MEM_ALLOC(sizeof(BUFFER_ASYNC_FILE)));
    if (!node) return -1;
    node->fileName = Mem_CopyText(fileName ? fileName : "");
    node->data = count > 0 ? static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(count))) : nullptr;
    if (!node->fileName || (count > 0 && !node->data)) {
        FreeNodes(node);
        return -1;
    }
    // The bytes are copied now, so changing or freeing the buffer before the request runs does not
    // affect what is written.
    if (count > 0) memcpy(node->data, buffer->m_data + start, static_cast<size_t>(count));
    // The node carries its own data, so it refers to no buffer.
    node->bufferIndex = -1;
    node->size = static_cast<int32_t>(count);
    node->offset = static_cast<int32_t>(start);
    node->next = g_pendingSaves;
    g_pendingSaves = node;
    // Inside a group there is no request yet, so -1 here means the file is pending and cannot be
    // told from a failure. The id comes from Buffer_AsyncGroupEnd.
    if (g_openGroup) return -1;
    return Buffer_AsyncQueueFile(BUFFER_ASYNC_SAVE, g_pendingSaves, "default", false);
}

int32_t Buffer_AsyncLoad(int32_t index, const char* fileName, int32_t offset, int32_t size)
{
    if (!Buffer_Get(index)) {
        Buffer_ReportError(kBufferIllegalIndexMessage);
        return -1;
    }
    if (g_pendingSaves) {
        VM_ScriptError("mixing async save and loads in the same group");
        return -1;
    }
    auto* node = static_cast<BUFFER_ASYNC_FILE*>(MEM_ALLOC(sizeof(BUFFER_ASYNC_FILE)));
    if (!node) return -1;
    node->fileName = Mem_CopyText(fileName ? fileName : "");
    if (!node->fileName) {
        FreeNodes(node);
        return -1;
    }
    node->bufferIndex = index;
    // Only the index and its generation are kept, not the pointer, because the buffer may be gone
    // by the time LoadNode runs.
    node->bufferGeneration = Buffer_Generation(index);
    node->size = size;
    node->offset = offset;
    node->next = g_pendingLoads;
    g_pendingLoads = node;
    // As with saves, -1 is also the normal result while a group is open.
    if (g_openGroup) return -1;
    return Buffer_AsyncQueueFile(BUFFER_ASYNC_LOAD, g_pendingLoads, "default", false);
}

int32_t Buffer_AsyncGroupEnd()
{
    if (!g_openGroup) {
        VM_ScriptError("no matching buffer_group_begin");
        return -1;
    }
    int32_t id = -1;
    // At most one of the lists has nodes, so the order of these tests does not decide anything.
    if (g_pendingLoads) {
        id = Buffer_AsyncQueueFile(BUFFER_ASYNC_LOAD, g_pendingLoads, g_openGroup, true);
    } else if (g_pendingSaves) {
        id = Buffer_AsyncQueueFile(BUFFER_ASYNC_SAVE, g_pendingSaves, g_openGroup, true);
    } else {
        VM_ScriptError("no content in group to save");
    }
    // The group closes on every path from here, even when it was empty or queuing failed, so a new
    // one can begin. The name is freed only now because the request copies it while being queued.
    MEM_FREE(g_openGroup);
    g_openGroup = nullptr;
    return id;
}

int32_t Buffer_AsyncGroupOption(const char* option, RValue* value)
{
    // Options can be set with or without an open group and outlast it: ending a group does not
    // reset them, only Buffer_FreeAll does.
    if (!option) return 0;
    if (strcmp(option, "subtitle") == 0 || strcmp(option, "slottitle") == 0) {
        // The second letter tells the two apart: 'u' in "subtitle", 'l' in "slottitle".
        char*& slot = option[1] == 'u' ? g_options.subtitle : g_options.slotTitle;
        const char* text = value ? KQGS(value, 0) : nullptr;
        MEM_FREE(slot);
        slot = Mem_CopyText(text);
        return 1;
    }
    if (strcmp(option, "showdialog") == 0) {
        g_options.showDialog = value && KQGB(value, 0);
        return 1;
    }
    if (strcmp(option, "temprloc") == 0) {
        // Only a folder of the save area is admitted: a path from game code
        // never opens the rest of the file system to writes.
        const char* folder = value ? KQGS(value, 0) : nullptr;
        char full[kLoadSavePathSize];
        const char* save = LoadSave_GetSaveFolder();
        // The folder must be non-empty, a save folder must be set, the resolved path must fit in
        // full, and it must lie below the save folder. Otherwise the option is only logged.
        if (folder && *folder && *save && LoadSave_SaveFilename(full, sizeof full, folder) &&
            Platform_PathAfterFolder(full, save)) {
            // Checked first so that setting the same folder again adds no duplicate entry.
            if (!FileWhitelist_Contains(SaveWhitelist, full)) FileWhitelist_Add(&SaveWhitelist, full, true);
        } else {
            Console_Debug()->Output("temprloc '%s' ignored: not a folder of the save area\n", folder ? folder : "");
        }
        return 0;
    }
    if (strcmp(option, "savepadindex") == 0) {
        g_options.savePadIndex = value ? KQGI32(value, 0) : 0;
        return 0;
    }
    if (strcmp(option, "saveslotsize") == 0) {
        g_options.saveSlotSize = value ? KQGI32(value, 0) : 0;
        return 0;
    }
    Console_Debug()->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
    return 0;
}

// A reference to the live options: its text pointers are freed when the subtitle or slot title is
// set again, so copy them to keep them.
const BufferAsyncGroupOptions& Buffer_AsyncGroupOptions() { return g_options; }
const char* Buffer_AsyncOpenGroup() { return g_openGroup; }

// ---------------------------------------------------------------------------
// Posting service

AsyncPostEventFn Buffer_SetAsyncPostHook(AsyncPostEventFn fn)
{
    const AsyncPostEventFn previous = g_post;
    // Null brings back the recording default. The previous hook is returned so that a caller can
    // restore it. A custom hook receives the maps itself, and Buffer_ClearPosted knows nothing of
    // those.
    g_post = fn ? fn : RecordPosted;
    return previous;
}

AsyncRequestIdFn Buffer_SetAsyncIdHook(AsyncRequestIdFn fn)
{
    const AsyncRequestIdFn previous = g_requestId;
    g_requestId = fn ? fn : CountRequestIds;
    return previous;
}

int32_t Buffer_PostedCount() { return g_postedCount; }

BufferPostedEvent Buffer_PostedEvent(int32_t i)
{
    if (i < 0 || i >= g_postedCount) return {-1, -1};
    return g_posted[i];
}

void Buffer_ClearPosted()
{
    for (int32_t i = 0; i < g_postedCount; ++i) {
        // Recorded maps are destroyed with their events, but a map that someone has already
        // destroyed is skipped.
        if (DS_Exists(g_posted[i].mapIndex, DS_TYPE_MAP)) DSMap_Destroy(g_posted[i].mapIndex);
    }
    // The array keeps its capacity for the next events; Buffer_FreeAll releases it.
    g_postedCount = 0;
}
