// Listener objects the Steam library calls: callbacks (one object per result
// type an area listens to, alive from its bring-up to its shutdown) and call
// results (one object per asynchronous call, freed after its answer), and
// the helpers that build and post the Steam result maps (other event 69).
//
// A call result is registered only for a non-zero call handle: a call that
// returned 0 never answers. An answer whose handle is not the one stored (the
// object was set to a newer call) is ignored.
//
// Every call result still alive when Steam shuts down is unregistered and
// freed by Steam_FreeCallResults.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "Steam/Platform_Steam.h"

// The asynchronous event subtype of every Steam result.
constexpr int kSteamEventSubtype = 69;

class SteamCallback {
public:
    using Handler = void (*)(void* owner, const void* data);
    // Registers at once with the result type's id.
    SteamCallback(int callbackId, int dataSize, void* owner, Handler handler);
    ~SteamCallback();  // unregisters while registered
    SteamCallback(const SteamCallback&) = delete;
    SteamCallback& operator=(const SteamCallback&) = delete;

    SteamCallbackBase base;  // what the library sees: first
    int32_t dataSize;
    void* owner;
    Handler handler;
};

// What a call result's handler keeps of its request.
struct SteamCallKept {
    int32_t id = 0;     // request id or post id
    int32_t a = 0;      // the leaderboard creation integers
    int32_t b = 0;
    bool flag = false;  // the leaderboard lookup creates
    char text[1024] = {};  // leaderboard name or download destination
};

class SteamCallResult {
public:
    // The object itself, the record and the library's IO-failure flag.
    using Handler = void (*)(SteamCallResult* self, const void* data, bool ioFailure);
    // Made on the heap; freed by Finish (or Steam_FreeCallResults).
    static SteamCallResult* New(int callbackId, int dataSize, Handler handler);
    ~SteamCallResult();  // unregisters a stored handle
    SteamCallResult(const SteamCallResult&) = delete;
    SteamCallResult& operator=(const SteamCallResult&) = delete;

    // Unregisters the stored handle, stores the new one and registers it
    // when it is not 0.
    void Set(uint64_t call);
    // Unregisters what is still stored and deletes the object.
    void Finish();

    static SteamCallResult* FromBase(SteamCallbackBase* base);

    SteamCallbackBase base;  // what the library sees: first
    uint64_t call = 0;
    int32_t dataSize;
    Handler handler;
    SteamCallKept kept;
    SteamCallResult* prevLive = nullptr;
    SteamCallResult* nextLive = nullptr;

private:
    SteamCallResult(int callbackId, int dataSize, Handler handler);
};

// Deletes every call result still alive (Steam shutdown).
void Steam_FreeCallResults();
int32_t Steam_LiveCallResults();

// ---- result maps ----------------------------------------------------------------------

// A new map filled key by key in order; Post hands it to the asynchronous
// stage as other event 69.
class SteamResultMap {
public:
    SteamResultMap();
    SteamResultMap& Real(const char* key, double value);
    SteamResultMap& Text(const char* key, const char* value);
    SteamResultMap& Int64(const char* key, int64_t value);
    SteamResultMap& List(const char* key, int32_t list);
    int32_t Index() const { return m_index; }
    void Post();

private:
    int32_t m_index;
};

// A text field of a library record, read no further than the field even when
// the library left it unterminated.
template <size_t N>
std::string Steam_FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// The item keys of one workshop item's details into a map.
void Steam_UGCDetailsToMap(const SteamUGCDetails& details, SteamResultMap* map);

// The text of a real "result" key: the library's code, 0 after an IO failure.
inline double Steam_ResultCode(int32_t code, bool ioFailure) { return ioFailure ? 0.0 : code; }
