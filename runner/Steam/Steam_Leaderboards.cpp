/*
 * Turns leaderboard requests made by name into library calls made by handle. A request whose board
 * is already found is sent at once; otherwise it waits in g_queue while a lookup runs, and the
 * answer either sends the waiting requests or drops those of that name. Uploads end in a posted
 * map, while downloads fill a block in a request record that Steam_LeaderboardDownloadResult turns
 * into a map. The table, its name index and the queue are set up by Steam_Leaderboards_Init and
 * emptied by Steam_Leaderboards_Shutdown.
 */
#include "Steam/Steam_Leaderboards.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Support/Support_DSPool.h"
#include "IO/IO_Async.h"
#include "Memory/Memory_Manager.h"
#include "Steam/Steam_Binding.h"
#include "Steam/Steam_Callbacks.h"
#include "Support/Support_Base64.h"
#include "Support/Support_DSCommon.h"

namespace {

tagIConsole* Log() { return Console_Debug(); }

constexpr int32_t kTableGrowth = 64;
// The limit in bytes: details travel as 32-bit words, so 64 words make the 256 bytes named in the
// truncation message.
constexpr int32_t kDetailBytes = kSteamMaxDetails * 4;

// An entry exists from the moment its lookup starts; handle means nothing until found is set. A
// failed lookup removes the entry, so that a later request can try again.
struct Board {
    uint64_t handle = 0;
    std::string name;  // at most 128 characters
    bool found = false;
    bool createRequested = false;
};

// One request waiting for its board's handle. A download uses kind, start, end, record and
// requestId; an upload uses score, postId, force and details. The record pointer is borrowed, not
// owned.
struct QueuedRequest {
    std::string name;
    bool upload = false;
    int32_t kind = 0;
    int32_t score = 0;
    int32_t start = 0;
    int32_t end = 0;
    HTTP_REQ_CONTEXT* record = nullptr;
    int32_t requestId = 0;
    int32_t postId = 0;
    bool force = false;
    std::vector<uint32_t> details;
};

// The data block of a download record.
struct DownloadDetail {
    uint32_t count;
    uint32_t words[kSteamMaxDetails];
};
// Lives in the buffer of a download's request record: Steam_DownloadScores asks for a buffer of
// this size, OnScoresDownloaded fills it and Steam_LeaderboardDownloadResult reads it through the
// same cast. It must therefore stay plain data without constructors.
struct DownloadBlock {
    uint64_t board;
    char name[kSteamBoardNameSize];
    int32_t count;
    SteamLeaderboardEntry entries[kSteamMaxEntries];
    DownloadDetail details[kSteamMaxEntries];
};
// Pins the layout, so a change to a limit or to the entry record stops the build here.
static_assert(sizeof(DownloadBlock) == 29344);

std::vector<Board>* g_boards = nullptr;
int32_t g_capacity = 0;
// Name to position in *g_boards. Positions are kept rather than pointers because the vector moves
// its elements when it grows; Append and Remove must keep both in step.
std::unordered_map<std::string, size_t> g_boardIndex;
std::deque<QueuedRequest> g_queue;  // newest first
int32_t g_nextPostId = 1;           // for the whole run

void* Stats() { return Steam_Interface(STEAM_USER_STATS); }

std::string BoardName(const char* name)
{
    std::string text = name ? name : "";
    // Cut rather than refused, so two names with the same first 128 characters share one board.
    // Table keys and queue names both come through here, or waiting requests would not match their
    // board.
    if (text.size() > static_cast<size_t>(kSteamBoardNameSize)) text.resize(kSteamBoardNameSize);
    return text;
}

// The pointer is good only until the next Append or Remove.
Board* Lookup(const std::string& name)
{
    if (!g_boards) return nullptr;
    auto it = g_boardIndex.find(name);
    return it == g_boardIndex.end() ? nullptr : &(*g_boards)[it->second];
}

Board* Append(const std::string& name)
{
    g_boards->push_back(Board{0, name, false, false});
    g_boardIndex[name] = g_boards->size() - 1;
    // The table grows by a block whenever an append fills it.
    if (static_cast<int32_t>(g_boards->size()) >= g_capacity) {
        // Grown as soon as the table is full, so the next push_back has room: the 64th board
        // raises the capacity from 64 to 128.
        g_capacity += kTableGrowth;
        g_boards->reserve(static_cast<size_t>(g_capacity));
    }
    // Taken after the reserve, which may have moved the elements.
    return &g_boards->back();
}

void Remove(const std::string& name)
{
    auto it = g_boardIndex.find(name);
    if (it == g_boardIndex.end()) return;
    const size_t at = it->second;
    g_boardIndex.erase(it);
    // The last board fills the gap and its index entry follows: removing position 1 of 4 moves the
    // board at 3 to 1. When the removed board is itself the last, this step must be skipped, or
    // its name would return to the index.
    if (at + 1 != g_boards->size()) {
        (*g_boards)[at] = std::move(g_boards->back());
        g_boardIndex[(*g_boards)[at].name] = at;
    }
    g_boards->pop_back();
}

const char* LibraryBoardName(uint64_t handle)
{
    const char* name = Stats() ? Steam_Op<const char*>(Stats(), 24, handle) : nullptr;
    return name ? name : "";
}

void OnLeaderboardFound(SteamCallResult* self, const void* data, bool ioFailure);
void OnScoresDownloaded(SteamCallResult* self, const void* data, bool ioFailure);
void OnScoreUploaded(SteamCallResult* self, const void* data, bool ioFailure);

uint64_t IssueLookup(const SteamCallKept& kept)
{
    // With no interface the handle is 0, which Set stores without registering.
    if (!Stats()) return 0;
    return kept.flag ? Steam_Op<uint64_t>(Stats(), 22, kept.text, kept.a, kept.b)
                     : Steam_Op<uint64_t>(Stats(), 23, kept.text);
}

void StartLookup(const std::string& name, bool create, int32_t a, int32_t b)
{
    SteamCallResult* r = SteamCallResult::New(kSteamIdLeaderboardFind, 16, OnLeaderboardFound);
    // The name is kept in the call result because the answer is matched to its board by name, and
    // a retry needs it again.
    snprintf(r->kept.text, sizeof r->kept.text, "%s", name.c_str());
    r->kept.flag = create;
    r->kept.a = a;
    r->kept.b = b;
    r->Set(IssueLookup(r->kept));
}

void SendDownload(uint64_t board, int32_t requestId, int32_t kind, int32_t start, int32_t end)
{
    SteamCallResult* r = SteamCallResult::New(kSteamIdLeaderboardDownloaded, 24, OnScoresDownloaded);
    // Only the record's id is kept, not a pointer, so the answer has to find the record again and
    // can tell when it is gone.
    r->kept.id = requestId;
    r->Set(Stats() ? Steam_Op<uint64_t>(Stats(), 28, board, kind, start, end) : 0);
}

void SendUpload(uint64_t board, int32_t postId, bool force, int32_t score, const std::vector<uint32_t>& details)
{
    SteamCallResult* r = SteamCallResult::New(kSteamIdLeaderboardUploaded, 32, OnScoreUploaded);
    r->kept.id = postId;
    // An upload without details passes a null pointer and a count of 0.
    const uint32_t* words = details.empty() ? nullptr : details.data();
    r->Set(Stats() ? Steam_Op<uint64_t>(Stats(), 31, board, force ? 2 : 1, score, words,
                                        static_cast<int32_t>(details.size()))
                   : 0);
}

void SendQueued()
{
    // Walks the whole queue, not just the board found last, and leaves requests whose board is
    // still unknown. As new requests go to the front, the newest is sent first.
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        Board* board = Lookup(it->name);
        if (!board || !board->found) {
            ++it;
            continue;
        }
        const char* name = LibraryBoardName(board->handle);
        if (it->upload) {
            Log()->Output("Sending queued LB post: %s, %d \n", name, it->score);
            SendUpload(board->handle, it->postId, it->force, it->score, it->details);
        } else {
            Log()->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name, it->requestId, it->kind,
                          it->start, it->end);
            SendDownload(board->handle, it->requestId, it->kind, it->start, it->end);
        }
        // Erasing from a deque invalidates its iterators, so the walk goes on from the one
        // returned.
        it = g_queue.erase(it);
    }
}

void FinishRecord(HTTP_REQ_CONTEXT* record, int32_t status)
{
    record->httpStatus = status;
    // Stored last: a reader that sees the finished state must also see the status and the filled
    // block.
    record->state.store(ASYNC_STATE_FINISHED);
}

void FailQueued(const std::string& name)
{
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if (it->name != name) {
            ++it;
            continue;
        }
        // Only a download has a record to end; status -1 makes its result map report failure.
        if (!it->upload && it->record) FinishRecord(it->record, -1);
        it = g_queue.erase(it);
    }
}

void OnLeaderboardFound(SteamCallResult* self, const void* data, bool ioFailure)
{
    const auto* d = static_cast<const SteamLeaderboardFindResult*>(data);
    // Copied, because Finish deletes the object that holds the text.
    const std::string name = self->kept.text;
    Board* board = Lookup(name);
    if (!board) {
        Log()->Output("ERROR: failed to find entry for leaderboard: %s\n", name.c_str());
        self->Finish();
        return;
    }
    // For a lookup kept.id counts the retries, starting from 0. The same call result is armed
    // again, so the name and creation integers carry over. Once the count reaches the limit, an IO
    // failure is handled as a board not found.
    if (ioFailure && self->kept.id < kSteamLeaderboardLookupRetries) {
        Log()->Output("IO Error finding leaderboard \"%s\" - retrying\n", name.c_str());
        ++self->kept.id;
        self->Set(IssueLookup(self->kept));
        return;
    }
    if (!ioFailure && d->found) {
        Log()->Output("found leaderboard: %s\n", name.c_str());
        board->handle = d->leaderboard;
        board->found = true;
        // Must come after handle and found are set, since SendQueued looks the board up afresh and
        // skips it while found is false.
        SendQueued();
    } else {
        Log()->Output("Failed to find leaderboard \"%s\"\n", name.c_str());
        // The waiting requests go first, then the entry, so the next request for this name starts
        // a new lookup.
        FailQueued(name);
        Remove(name);
    }
    self->Finish();
}

HTTP_REQ_CONTEXT* FindRecord(int32_t id)
{
    // The lock covers the walk only; the record is used after it is released.
    DSLockGuard lock;
    for (HTTP_REQ_CONTEXT* r = Async_ListHead(); r; r = r->next) {
        if (r->id == id && r->process) return r;
    }
    return nullptr;
}

void OnScoresDownloaded(SteamCallResult* self, const void* data, bool ioFailure)
{
    const auto* d = static_cast<const SteamLeaderboardScoresDownloaded*>(data);
    HTTP_REQ_CONTEXT* record = FindRecord(self->kept.id);
    // Freed early, since only the id was needed; self must not be used below this line.
    self->Finish();
    if (!record) {
        Log()->Output("ERROR: failed to identify context for leaderboard download result\n");
        return;
    }
    if (ioFailure) {
        Log()->Output("Download leaderboard scores: IO Failure\n");
        FinishRecord(record, -1);
        return;
    }
    auto* block = reinterpret_cast<DownloadBlock*>(record->buffer);
    int32_t count = d->entryCount;
    // The library's count is forced into the block's range, because the loop below writes one
    // entry and one detail for each.
    if (count > kSteamMaxEntries) count = kSteamMaxEntries;
    if (count < 0) count = 0;
    block->count = count;
    block->board = d->leaderboard;
    snprintf(block->name, sizeof block->name, "%s", LibraryBoardName(d->leaderboard));
    block->name[sizeof block->name - 1] = 0;
    Log()->Output("got scores for lb:%s %d entries\n", block->name, count);
    for (int32_t i = 0; i < count; ++i) {
        SteamLeaderboardEntry* entry = &block->entries[i];
        DownloadDetail* detail = &block->details[i];
        // Cleared first, so an entry the library does not fill reads as zeros with no details
        // rather than as leftover buffer content.
        memset(entry, 0, sizeof *entry);
        memset(detail, 0, sizeof *detail);
        if (Stats()) Steam_Op<uint8_t>(Stats(), 30, d->entries, i, entry, detail->words, kSteamMaxDetails);
        int32_t words = entry->details;
        // The entry's own count may exceed the words array or be negative, so it is clamped: -1
        // becomes 0, and 70 becomes 64.
        if (words > kSteamMaxDetails) words = kSteamMaxDetails;
        detail->count = static_cast<uint32_t>(words < 0 ? 0 : words);
    }
    // Status 1 is the one value that Steam_LeaderboardDownloadResult takes as success.
    FinishRecord(record, 1);
}

void OnScoreUploaded(SteamCallResult* self, const void* data, bool ioFailure)
{
    const auto* d = static_cast<const SteamLeaderboardScoreUploaded*>(data);
    const char* name = LibraryBoardName(d->leaderboard);
    if (ioFailure) {
        Log()->Output("IO Error uploading score %d to \"%s\"\n", d->score, name);
    } else if (d->success) {
        Log()->Output(d->scoreChanged ? "uploaded score %d to lb %s - score was updated\n"
                                      : "uploaded score %d to lb %s - score was not updated\n",
                      d->score, name);
    } else {
        Log()->Output("Failed to upload score %d to \"%s\"\n", d->score, name);
    }
    // Both flags in the map hang on this, so updated is 1 only for a successful upload that
    // changed the score. The post_id is the number Steam_UploadScore returned, which lets a script
    // match the event to its call.
    const bool success = !ioFailure && d->success;
    SteamResultMap map;
    map.Text("event_type", "leaderboard_upload")
        .Text("lb_name", name)
        .Real("success", success ? 1 : 0)
        .Real("updated", success && d->scoreChanged ? 1 : 0)
        .Real("post_id", self->kept.id)
        .Real("score", d->score);
    map.Post();
    self->Finish();
}

// Appends the text with every quote and backslash escaped.
void AppendEscaped(std::string* out, const char* text)
{
    // A null text adds nothing.
    for (const char* c = text ? text : ""; *c; ++c) {
        if (*c == '"' || *c == '\\') out->push_back('\\');
        out->push_back(*c);
    }
}

// Builds the event map from a finished record. It hands the map back through mapIndex and returns
// the event subtype instead of calling Post. On failure the keys are still present, but lb_name,
// num_entries and entries are the real 0, so a script should check status (0 or -1) first.
int Steam_LeaderboardDownloadResult(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex)
{
    const auto* block = reinterpret_cast<const DownloadBlock*>(record->buffer);
    const bool ok = record->httpStatus == 1;
    SteamResultMap map;
    map.Text("event_type", "leaderboard_download").Real("id", record->id).Real("status", ok ? 0 : -1);
    if (ok) {
        std::vector<SteamDownloadEntry> entries(static_cast<size_t>(block->count));
        void* friends = Steam_Interface(STEAM_FRIENDS);
        for (int32_t i = 0; i < block->count; ++i) {
            const SteamLeaderboardEntry& e = block->entries[i];
            const char* name = friends ? Steam_Op<const char*>(friends, 7, e.steamIdUser) : nullptr;
            const DownloadDetail& detail = block->details[i];
            // The words are pointed to, not copied, so the block must outlive the text built from
            // them. A count of 0 gives a null pointer, which leaves the data field out.
            entries[i] = {name ? name : "", e.score, e.globalRank, detail.count ? detail.words : nullptr,
                          static_cast<int32_t>(detail.count)};
        }
        char* text = Steam_LeaderboardEntriesText(entries.data(), block->count);
        map.Text("lb_name", block->name).Real("num_entries", block->count).Text("entries", text);
        // The text was allocated for the caller, so it is released here.
        MemoryManager::Free(text);
    } else {
        map.Real("lb_name", 0).Real("num_entries", 0).Real("entries", 0);
    }
    *mapIndex = map.Index();
    return kSteamEventSubtype;
}

}  // namespace

void Steam_Leaderboards_Init()
{
    // Deleting first makes a repeated call start clean. The post id counter is left alone, so ids
    // do not repeat after a restart of the layer.
    delete g_boards;
    g_boards = new std::vector<Board>;
    g_capacity = kTableGrowth;
    g_boards->reserve(static_cast<size_t>(g_capacity));
    g_boardIndex.clear();
    g_queue.clear();
}

void Steam_Leaderboards_Shutdown()
{
    delete g_boards;
    g_boards = nullptr;
    g_capacity = 0;
    g_boardIndex.clear();
    g_queue.clear();  // queued download records stay with the request list
}

bool Steam_GetLeaderboardHandle(const char* name, uint64_t* handle)
{
    Board* board = Lookup(BoardName(name));
    if (!board || !board->found) return false;
    *handle = board->handle;
    return true;
}

// True only when the handle is known now. The first call for a name adds the board and starts the
// lookup; calls made while it runs return false without starting another, and callers queue their
// request.
bool Steam_FindLeaderboard(const char* text, uint64_t* handle)
{
    if (!g_boards) return false;
    const std::string name = BoardName(text);
    if (Board* board = Lookup(name)) {
        if (!board->found) return false;
        *handle = board->handle;
        return true;
    }
    // The entry must exist before the answer comes, as OnLeaderboardFound gives up on a name that
    // is not in the table.
    Append(name);
    StartLookup(name, false, 0, 0);
    return false;
}

bool Steam_FindOrCreateLeaderboard(const char* text, uint64_t* handle, int32_t sortMethod, int32_t displayType)
{
    if (!g_boards) return false;
    const std::string name = BoardName(text);
    Board* board = Lookup(name);
    if (board && board->found) {
        *handle = board->handle;
        return true;
    }
    // Stops a second creating lookup. A plain lookup in progress does not count: it cannot create
    // the board, so a creating one is still sent beside it.
    if (board && board->createRequested) return false;
    if (!board) board = Append(name);
    board->createRequested = true;
    StartLookup(name, true, sortMethod, displayType);
    return false;
}

int32_t Steam_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType)
{
    if (!Steam_UserLoggedOn()) {
        Log()->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    uint64_t handle = 0;
    // The handle is not needed: 1 says that the request was accepted, not that the board exists.
    Steam_FindOrCreateLeaderboard(name, &handle, sortMethod, displayType);
    return 1;
}

int32_t Steam_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end)
{
    if (!Steam_UserLoggedOn()) {
        Log()->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // Made before the board is looked up, because its id is the return value whether the download
    // is sent now or queued.
    auto* record = Mem_New<HTTP_REQ_CONTEXT>(nullptr, sizeof(DownloadBlock), Steam_LeaderboardDownloadResult, nullptr, nullptr, false);
    record->httpStatus = 0;
    const int32_t id = record->id;
    uint64_t handle = 0;
    if (Steam_FindLeaderboard(name, &handle)) {
        SendDownload(handle, id, kind, start, end);
    } else {
        QueuedRequest request;
        request.name = BoardName(name);
        request.kind = kind;
        request.start = start;
        request.end = end;
        request.record = record;
        request.requestId = id;
        // Queued after the lookup was started; that works because the answer comes later, with the
        // library's callbacks.
        g_queue.push_front(std::move(request));
    }
    return id;
}

int32_t Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex, bool force)
{
    if (!Steam_UserLoggedOn()) {
        Log()->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    std::vector<uint32_t> details;
    if (bufferIndex >= 0) {
        IBuffer* buffer = Buffer_Get(bufferIndex);
        if (!buffer) {
            // A missing buffer does not stop the upload: the score still goes out, without
            // details.
            Log()->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
        } else {
            // Data runs up to the buffer's current position, not its full size, so a buffer
            // rewound to 0 sends no details.
            int32_t n = buffer->m_position;
            if (n > buffer->m_size) n = buffer->m_size;
            if (n > kDetailBytes) {
                Log()->Output(
                    "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n",
                    buffer->m_position);
                n = kDetailBytes;
            }
            if (n > 0) {
                // The zeroed area pads the last word: 5 bytes become (5 + 3) / 4 = 2 words, the
                // final 3 bytes being 0.
                uint8_t area[kDetailBytes] = {};
                memcpy(area, buffer->m_data, static_cast<size_t>(n));
                details.resize(static_cast<size_t>((n + 3) / 4));
                memcpy(details.data(), area, details.size() * 4);
            }
        }
    }
    // Taken only after the login check, so a refused call uses up no id.
    const int32_t postId = g_nextPostId++;
    uint64_t handle = 0;
    if (Steam_FindLeaderboard(name, &handle)) {
        SendUpload(handle, postId, force, score, details);
    } else {
        QueuedRequest request;
        request.name = BoardName(name);
        request.upload = true;
        request.score = score;
        request.postId = postId;
        request.force = force;
        request.details = std::move(details);
        g_queue.push_front(std::move(request));
    }
    return postId;
}

// Builds the entries as JSON text in memory from MEM_ALLOC, which the caller must release with
// MemoryManager::Free. No entries give an empty list, not null.
char* Steam_LeaderboardEntriesText(const SteamDownloadEntry* entries, int32_t count)
{
    std::string text = "{\n\"entries\": [\n";
    char number[64];
    for (int32_t i = 0; i < count; ++i) {
        const SteamDownloadEntry& e = entries[i];
        text += "{ \"name\":\"";
        AppendEscaped(&text, e.name);
        // Fits with room to spare: two numbers of 11 characters and 22 of fixed text make 44, plus
        // the terminator.
        snprintf(number, sizeof number, "\" , \"score\":%d , \"rank\":%d", e.score, e.rank);
        text += number;
        if (e.details && e.detailCount > 0) {
            const size_t bytes = static_cast<size_t>(e.detailCount) * 4;
            std::vector<char> encoded(Base64_EncodedSize(bytes));
            Base64_Encode(e.details, bytes, encoded.data());
            text += ", \"data\":\"";
            // Added as a C string, so the encoder has to end its output with a zero.
            text += encoded.data();
            text += "\" }";
        } else {
            text += " }";
        }
        // A comma goes between entries only, since JSON allows none after the last.
        text += i + 1 < count ? ",\n" : "\n";
    }
    text += "]}";
    char* out = static_cast<char*>(MEM_ALLOC(text.size() + 1));
    memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// 0 while there is no table, 64 after Steam_Leaderboards_Init; it grows by blocks and does not
// shrink when boards are removed.
int32_t Steam_LeaderboardCapacity() { return g_capacity; }
int32_t Steam_LeaderboardCount() { return g_boards ? static_cast<int32_t>(g_boards->size()) : 0; }
int32_t Steam_QueuedLeaderboardRequests() { return static_cast<int32_t>(g_queue.size()); }
int32_t Steam_NextPostId() { return g_nextPostId; }
