// A stand-in for the Steam client library that the Steam tests load as
// "libsteam_api.so": the eleven flat entry points, interface objects whose
// tables hold the operations the runner uses at their positions (every other
// position traps), and a control API for the tests: scripted answers per
// interface and position, a call log with arguments, posted callbacks and
// completed calls.
//
// Built twice: FAKE_STEAM_WITHOUT_RUN_CALLBACKS leaves SteamAPI_RunCallbacks
// out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Steam/Platform_Steam.h"

// Acts as a library whose interface objects are plain structs pointing at tables of functions. The
// caller gets the client object from SteamClient, asks it for the other interfaces, and calls
// operations by table position; each operation logs its arguments and looks up its result by
// interface and position. All scripting, logging and registration lives in one State, which the
// control functions fill and read. Posted callbacks and completed calls only queue up there until
// SteamAPI_RunCallbacks delivers them. The tables are filled while the library loads, before any
// entry point is used. The macro gives the entry points unmangled, visible names so they can be
// looked up at run time.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Must stay above the highest position filled, 54 at present, since Put does not check its slot.
constexpr int kSlots = 64;

// The order must match kNames, which is indexed by these values, and IFACES must stay last because
// it sizes the arrays.
enum Iface { CLIENT, USER, FRIENDS, UTILS, USERSTATS, APPS, STORAGE, SCREENSHOTS, UGC, OTHER, IFACES };
const char* const kNames[] = {"client", "user", "friends", "utils", "userstats", "apps", "storage", "screenshots",
                              "ugc", "other"};

// Has the memory layout of a C++ object with virtual functions: the first word points at the
// function table, and the object's address is passed as the first argument of each call.
struct Object {
    void* const* table;
};

// Everything a test can script or observe. The maps are keyed by interface and position, so one
// operation can have a standing answer, queued answers, a text and a number at the same time.
struct State {
    std::string log;
    std::map<std::pair<int, int>, long long> answers;
    // Answers used up one per call, ahead of the standing one in answers.
    std::map<std::pair<int, int>, std::deque<long long>> once;
    std::map<std::pair<int, int>, std::string> texts;
    // Numbers handed back through out pointers, kept as doubles and cast to the type of each
    // operation.
    std::map<std::pair<int, int>, double> outs;
    std::map<int, std::vector<SteamCallbackBase*>> callbacks;
    // One listener per call handle, dropped once its result is delivered.
    std::map<uint64_t, SteamCallbackBase*> results;
    std::deque<std::pair<int, std::vector<uint8_t>>> posted;
    struct Completed {
        uint64_t call;
        std::vector<uint8_t> data;
        bool io;
    };
    std::deque<Completed> completed;
    uint64_t nextCall = 1000;
    bool initSafe = true;
    // -1 matches no client position, so by default each accessor returns its object.
    int nullClientOp = -1;
    SteamWarningHook hook = nullptr;
    int runs = 0;
};
State& S()
{
    static State s;  // freed when the library is unloaded
    return s;
}

int IfaceOf(const char* name)
{
    for (int i = 0; i < IFACES; ++i)
        if (strcmp(kNames[i], name) == 0) return i;
    // Names not in the list share OTHER, whose table is never filled and so traps at every
    // position.
    return OTHER;
}

// Takes the oldest queued answer, then the standing one, then the fallback. With a standing 1 and
// a queued 0, the first call gets 0 and the later ones 1. A drained queue stays in the map, hence
// the check for empty.
long long Answer(int iface, int slot, long long fallback)
{
    auto key = std::make_pair(iface, slot);
    auto once = S().once.find(key);
    if (once != S().once.end() && !once->second.empty()) {
        long long v = once->second.front();
        once->second.pop_front();
        return v;
    }
    auto it = S().answers.find(key);
    return it == S().answers.end() ? fallback : it->second;
}

double Out(int iface, int slot, double fallback = 0)
{
    auto it = S().outs.find({iface, slot});
    return it == S().outs.end() ? fallback : it->second;
}

// The pointer refers to the string in the map, so it holds until that text is set again or the
// state is reset.
const char* TextOf(int iface, int slot, const char* fallback)
{
    auto it = S().texts.find({iface, slot});
    return it == S().texts.end() ? fallback : it->second.c_str();
}

// The overloads mark the argument type in the log: f and d for float and double, a trailing u for
// 32-bit unsigned. A const char* is shown as quoted text, while a writable char* buffer falls to
// the pointer template and shows as ptr, so its unset contents are not read.
std::string Show(const char* v) { return v ? "\"" + std::string(v) + "\"" : "null"; }
std::string Show(bool v) { return v ? "true" : "false"; }
std::string Show(float v)
{
    char t[64];
    snprintf(t, sizeof t, "f%g", v);
    return t;
}
std::string Show(double v)
{
    char t[64];
    snprintf(t, sizeof t, "d%g", v);
    return t;
}
std::string Show(int32_t v) { return std::to_string(v); }
std::string Show(uint32_t v) { return std::to_string(v) + "u"; }
[[maybe_unused]] std::string Show(int64_t v) { return std::to_string(v); }
std::string Show(uint64_t v) { return std::to_string(v); }
template <typename T>
std::string Show(T* p)
{
    return p ? "ptr" : "null";
}

template <typename... A>
void Log(int iface, int slot, A... a)
{
    // Builds one line per call, such as storage.1("a.txt",ptr,16). The fold runs left to right,
    // which keeps the arguments in order and puts a comma before each but the first.
    std::string line = std::string(kNames[iface]) + "." + std::to_string(slot) + "(";
    bool first = true;
    ((line += (first ? "" : ","), line += Show(a), first = false), ...);
    S().log += line + ")\n";
}

// A plain operation: logged, then its scripted answer (0 by default).
template <int I, int N, typename R, typename... A>
R Op(void*, A... a)
{
    Log(I, N, a...);
    // Chosen at compile time because the numeric cast in the last branch would not compile for a
    // text result. Texts default to an empty string, never null.
    if constexpr (std::is_same_v<R, void>) {
        return;
    } else if constexpr (std::is_same_v<R, const char*>) {
        return TextOf(I, N, "");
    } else {
        return static_cast<R>(Answer(I, N, 0));
    }
}

// An asynchronous call: a new call handle unless one is scripted.
template <int I, int N, typename... A>
uint64_t Call(void*, A... a)
{
    Log(I, N, a...);
    // The counter advances even when the answer is scripted. fake_steam_last_call therefore
    // reports the counter's handle, not the scripted one; the first unscripted call gets 1000.
    const uint64_t handle = S().nextCall++;
    return static_cast<uint64_t>(Answer(I, N, static_cast<long long>(handle)));
}

// Stops the test program at once with a message, where an empty table position would be a jump to
// null.
[[noreturn]] void Trap()
{
    fprintf(stderr, "fake steam: an unused interface position was called\n");
    abort();
}

struct Table {
    void* slots[kSlots];
    Table()
    {
        for (void*& s : slots) s = reinterpret_cast<void*>(&Trap);
    }
    // The cast drops the signature, so the compiler cannot check it: the parameters must match the
    // way the runner calls that position.
    template <typename F>
    void Put(int slot, F f)
    {
        slots[slot] = reinterpret_cast<void*>(f);
    }
};

// Defined before g_built, because globals of one source file are initialised in order. The
// constructors fill in the traps first, and BuildTables then replaces some of them.
Table g_tables[IFACES];
Object g_objects[IFACES];

// ---- operations with out values -------------------------------------------------------

bool StatFloat(void*, const char* name, float* out)
{
    Log(USERSTATS, 1, name, out);
    *out = static_cast<float>(Out(USERSTATS, 1));
    // Operations with out values succeed unless scripted otherwise, and the out value is written
    // even when the answer is failure.
    return Answer(USERSTATS, 1, 1) != 0;
}
bool StatInt(void*, const char* name, int32_t* out)
{
    Log(USERSTATS, 2, name, out);
    *out = static_cast<int32_t>(Out(USERSTATS, 2));
    return Answer(USERSTATS, 2, 1) != 0;
}
bool Achievement(void*, const char* name, bool* out)
{
    Log(USERSTATS, 6, name, out);
    *out = Out(USERSTATS, 6) != 0;
    return Answer(USERSTATS, 6, 1) != 0;
}
// Makes up an entry from its index: index 2 gives user 7002, rank 3 and score 30. With 3 details
// scripted and room for 2, it writes 200 and 201 while the entry still reports 3.
bool ReadEntry(void*, uint64_t entries, int32_t index, SteamLeaderboardEntry* entry, int32_t* details, int32_t max)
{
    Log(USERSTATS, 30, entries, index, entry, details, max);
    entry->steamIdUser = 7000 + static_cast<uint64_t>(index);
    entry->globalRank = index + 1;
    entry->score = (index + 1) * 10;
    entry->details = static_cast<int32_t>(Out(USERSTATS, 30));
    for (int i = 0; i < max && i < entry->details; ++i) details[i] = index * 100 + i;
    entry->ugcHandle = 0;
    return true;
}
// The second value needs a key of its own, so it is scripted under 120, which is not a table
// position.
bool Quota(void*, int32_t* total, int32_t* available)
{
    Log(STORAGE, 20, total, available);
    *total = static_cast<int32_t>(Out(STORAGE, 20));
    *available = static_cast<int32_t>(Out(STORAGE, 120));
    return true;
}
int32_t FileReadOp(void*, const char* name, void* buffer, int32_t size)
{
    Log(STORAGE, 1, name, buffer, size);
    const char* text = TextOf(STORAGE, 1, "");
    // Copies no more than the buffer holds and adds no terminator: "hello" with size 3 gives "hel"
    // and 3. A scripted answer changes the returned count but not the bytes copied.
    const int32_t n = static_cast<int32_t>(strlen(text)) < size ? static_cast<int32_t>(strlen(text)) : size;
    memcpy(buffer, text, static_cast<size_t>(n));
    return static_cast<int32_t>(Answer(STORAGE, 1, n));
}
bool FileWriteOp(void*, const char* name, const void* bytes, int32_t size)
{
    // The bytes carry a length and no terminator, so they are copied into a string for the log.
    // That temporary lives until Log returns. The log shows the content up to the first zero byte,
    // next to the full size.
    Log(STORAGE, 0, name, std::string(static_cast<const char*>(bytes), static_cast<size_t>(size)).c_str(), size);
    return Answer(STORAGE, 0, 1) != 0;
}
bool SetTags(void*, uint64_t update, const SteamParamStringArray* tags)
{
    std::string list;
    // Joins the tags with bars, so two tags a and b are logged as "a|b" followed by 2.
    for (int i = 0; i < tags->count; ++i) list += (i ? "|" : "") + std::string(tags->strings[i]);
    Log(UGC, 37, update, list.c_str(), tags->count);
    return Answer(UGC, 37, 1) != 0;
}
uint32_t Subscribed(void*, uint64_t* ids, uint32_t capacity)
{
    Log(UGC, 51, ids, capacity);
    // Without a script the whole capacity is filled. A scripted 2 with capacity 5 writes 100 and
    // 101; a count above the capacity is returned as is, but the writes stop at the capacity.
    uint32_t n = static_cast<uint32_t>(Answer(UGC, 51, capacity));
    for (uint32_t i = 0; i < n && i < capacity; ++i) ids[i] = 100 + i;
    return n;
}
bool InstallInfo(void*, uint64_t item, uint64_t* size, char* folder, uint32_t folderSize, uint32_t* stamp)
{
    Log(UGC, 53, item, size, folder, folderSize, stamp);
    *size = static_cast<uint64_t>(Out(UGC, 53));
    // A path longer than the buffer is cut and still terminated.
    snprintf(folder, folderSize, "%s", TextOf(UGC, 53, ""));
    *stamp = 0;
    return Answer(UGC, 53, 1) != 0;
}
bool UpdateInfo(void*, uint64_t item, uint64_t* downloaded, uint64_t* total)
{
    Log(UGC, 54, item, downloaded, total);
    *downloaded = 5;
    *total = 10;
    return Answer(UGC, 54, 1) != 0;
}
// The amounts are fixed at 3 of 4; only the returned status can be scripted.
int32_t Progress(void*, uint64_t update, uint64_t* processed, uint64_t* total)
{
    Log(UGC, 43, update, processed, total);
    *processed = 3;
    *total = 4;
    return static_cast<int32_t>(Answer(UGC, 43, 0));
}
bool QueryResult(void*, uint64_t query, uint32_t index, SteamUGCDetails* details)
{
    Log(UGC, 4, query, index, details);
    // Ids and titles follow the index, so index 1 gives 501 and "item 1". Fields not set here keep
    // what the caller had in them.
    details->publishedFileId = 500 + index;
    details->result = 1;
    snprintf(details->title, sizeof details->title, "item %u", index);
    return Answer(UGC, 4, 1) != 0;
}

// ---- the client ----------------------------------------------------------------------

template <int N, int I>
void* Accessor(void*, int32_t user, int32_t pipe, const char* version)
{
    Log(CLIENT, N, user, pipe, version);
    // Returns null for the one client position chosen by fake_steam_null_accessor, which lets a
    // test take away a single interface.
    return S().nullClientOp == N ? nullptr : &g_objects[I];
}
// Separate from Accessor because this position takes a pipe but no user.
void* UtilsAccessor(void*, int32_t pipe, const char* version)
{
    Log(CLIENT, 9, pipe, version);
    return S().nullClientOp == 9 ? nullptr : &g_objects[UTILS];
}
void SetWarningHook(void*, SteamWarningHook hook)
{
    Log(CLIENT, 21, hook);
    S().hook = hook;
}

// The numbers in the template arguments pick the log name and the scripted answers, while the slot
// given to Put decides which call arrives there, so the two must agree on every line.
bool BuildTables()
{
    Table& c = g_tables[CLIENT];
    c.Put(5, Accessor<5, USER>);
    c.Put(8, Accessor<8, FRIENDS>);
    c.Put(9, UtilsAccessor);
    // Several positions share the OTHER object: asking for these interfaces works, but calling
    // anything on them traps.
    c.Put(10, Accessor<10, OTHER>);
    c.Put(11, Accessor<11, OTHER>);
    c.Put(13, Accessor<13, USERSTATS>);
    c.Put(15, Accessor<15, APPS>);
    c.Put(16, Accessor<16, OTHER>);
    c.Put(17, Accessor<17, STORAGE>);
    c.Put(18, Accessor<18, SCREENSHOTS>);
    c.Put(23, Accessor<23, OTHER>);
    c.Put(24, Accessor<24, OTHER>);
    c.Put(25, Accessor<25, OTHER>);
    c.Put(26, Accessor<26, UGC>);
    c.Put(27, Accessor<27, OTHER>);
    c.Put(28, Accessor<28, OTHER>);
    c.Put(29, Accessor<29, OTHER>);
    c.Put(30, Accessor<30, OTHER>);
    c.Put(34, Accessor<34, OTHER>);
    c.Put(35, Accessor<35, OTHER>);
    c.Put(21, SetWarningHook);

    Table& u = g_tables[USER];
    // The template arguments are interface, position and return type, then the types of the
    // parameters after the object pointer.
    u.Put(1, Op<USER, 1, bool>);
    u.Put(2, Op<USER, 2, uint64_t>);

    Table& f = g_tables[FRIENDS];
    f.Put(0, Op<FRIENDS, 0, const char*>);
    f.Put(7, Op<FRIENDS, 7, const char*, uint64_t>);
    f.Put(28, Op<FRIENDS, 28, void, const char*>);
    f.Put(29, Op<FRIENDS, 29, void, const char*, uint64_t>);
    f.Put(30, Op<FRIENDS, 30, void, const char*>);
    f.Put(31, Op<FRIENDS, 31, void, uint32_t, int32_t>);
    f.Put(37, Op<FRIENDS, 37, bool, uint64_t, bool>);

    Table& t = g_tables[UTILS];
    t.Put(9, Op<UTILS, 9, uint32_t>);
    t.Put(17, Op<UTILS, 17, bool>);

    Table& a = g_tables[APPS];
    a.Put(4, Op<APPS, 4, const char*>);
    a.Put(5, Op<APPS, 5, const char*>);

    Table& s = g_tables[USERSTATS];
    s.Put(0, Op<USERSTATS, 0, bool>);
    s.Put(1, StatFloat);
    s.Put(2, StatInt);
    // Operations made with Op answer 0, so a bool one reports failure until a test scripts it,
    // unlike StatFloat and StatInt, which succeed by default.
    s.Put(3, Op<USERSTATS, 3, bool, const char*, float>);
    s.Put(4, Op<USERSTATS, 4, bool, const char*, int32_t>);
    s.Put(5, Op<USERSTATS, 5, bool, const char*, float, double>);
    s.Put(6, Achievement);
    s.Put(7, Op<USERSTATS, 7, bool, const char*>);
    s.Put(8, Op<USERSTATS, 8, bool, const char*>);
    s.Put(10, Op<USERSTATS, 10, bool>);
    s.Put(21, Op<USERSTATS, 21, bool, bool>);
    // Call is used where the result arrives later: the caller gets a handle, and a test finishes
    // it with fake_steam_complete.
    s.Put(22, Call<USERSTATS, 22, const char*, int32_t, int32_t>);
    s.Put(23, Call<USERSTATS, 23, const char*>);
    s.Put(24, Op<USERSTATS, 24, const char*, uint64_t>);
    s.Put(28, Call<USERSTATS, 28, uint64_t, int32_t, int32_t, int32_t>);
    s.Put(30, ReadEntry);
    s.Put(31, Call<USERSTATS, 31, uint64_t, int32_t, int32_t, const uint32_t*, int32_t>);

    Table& r = g_tables[STORAGE];
    r.Put(0, FileWriteOp);
    r.Put(1, FileReadOp);
    r.Put(5, Op<STORAGE, 5, bool, const char*>);
    r.Put(6, Op<STORAGE, 6, bool, const char*>);
    r.Put(7, Call<STORAGE, 7, const char*>);
    r.Put(8, Op<STORAGE, 8, bool, const char*, int32_t>);
    r.Put(13, Op<STORAGE, 13, bool, const char*>);
    r.Put(14, Op<STORAGE, 14, bool, const char*>);
    r.Put(15, Op<STORAGE, 15, int32_t, const char*>);
    r.Put(20, Quota);
    r.Put(21, Op<STORAGE, 21, bool>);
    r.Put(22, Op<STORAGE, 22, bool>);
    r.Put(30, Call<STORAGE, 30, const char*, const char*, uint32_t, const char*, const char*, int32_t, int32_t, int32_t>);
    r.Put(54, Call<STORAGE, 54, uint64_t, const char*, uint32_t>);

    Table& sc = g_tables[SCREENSHOTS];
    sc.Put(1, Op<SCREENSHOTS, 1, uint32_t, const char*, const char*, int32_t, int32_t>);
    sc.Put(3, Op<SCREENSHOTS, 3, void, bool>);

    Table& g = g_tables[UGC];
    g.Put(0, Op<UGC, 0, uint64_t, uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, int32_t>);
    g.Put(1, Op<UGC, 1, uint64_t, int32_t, int32_t, uint32_t, uint32_t, int32_t>);
    g.Put(3, Call<UGC, 3, uint64_t>);
    g.Put(4, QueryResult);
    g.Put(13, Op<UGC, 13, bool, uint64_t>);
    for (int op : {14, 15, 24, 26}) (void)op;
    g.Put(14, Op<UGC, 14, bool, uint64_t, const char*>);
    g.Put(15, Op<UGC, 15, bool, uint64_t, const char*>);
    g.Put(17, Op<UGC, 17, bool, uint64_t, bool>);
    g.Put(21, Op<UGC, 21, bool, uint64_t, bool>);
    g.Put(23, Op<UGC, 23, bool, uint64_t, int32_t>);
    g.Put(24, Op<UGC, 24, bool, uint64_t, const char*>);
    g.Put(25, Op<UGC, 25, bool, uint64_t, bool>);
    g.Put(26, Op<UGC, 26, bool, uint64_t, const char*>);
    g.Put(27, Op<UGC, 27, bool, uint64_t, int32_t>);
    g.Put(29, Call<UGC, 29, uint64_t, int32_t>);
    g.Put(30, Call<UGC, 30, int32_t, int32_t>);
    g.Put(31, Op<UGC, 31, uint64_t, int32_t, uint64_t>);
    g.Put(32, Op<UGC, 32, bool, uint64_t, const char*>);
    g.Put(33, Op<UGC, 33, bool, uint64_t, const char*>);
    g.Put(36, Op<UGC, 36, bool, uint64_t, int32_t>);
    g.Put(37, SetTags);
    g.Put(38, Op<UGC, 38, bool, uint64_t, const char*>);
    g.Put(39, Op<UGC, 39, bool, uint64_t, const char*>);
    g.Put(42, Call<UGC, 42, uint64_t, const char*>);
    g.Put(43, Progress);
    g.Put(48, Call<UGC, 48, uint64_t>);
    g.Put(49, Call<UGC, 49, uint64_t>);
    g.Put(50, Op<UGC, 50, uint32_t>);
    g.Put(51, Subscribed);
    g.Put(52, Op<UGC, 52, uint32_t, uint64_t>);
    g.Put(53, InstallInfo);
    g.Put(54, UpdateInfo);

    for (int i = 0; i < IFACES; ++i) g_objects[i].table = g_tables[i].slots;
    return true;
}
const bool g_built = BuildTables();

}  // namespace

// ---- flat entry points ---------------------------------------------------------------

EXPORT bool SteamAPI_Init() { return true; }
EXPORT bool SteamAPI_InitSafe()
{
    S().log += "InitSafe\n";
    return S().initSafe;
}
// Reports no client at all if the tables have not been built yet.
EXPORT void* SteamClient() { return g_built ? &g_objects[CLIENT] : nullptr; }
#ifndef FAKE_STEAM_WITHOUT_RUN_CALLBACKS
EXPORT void SteamAPI_RunCallbacks()
{
    ++S().runs;
    // The queue is taken out before delivery, so a callback posted by a listener waits for the
    // next run and does not disturb this loop.
    auto posted = std::move(S().posted);
    S().posted.clear();
    for (auto& [id, data] : posted) {
        // A copy, because a listener may register or unregister while it runs and so change the
        // list being walked.
        auto listeners = S().callbacks[id];
        for (SteamCallbackBase* l : listeners) l->table->run(l, data.data());
    }
    // Taken only after the callbacks have run, so a call completed by one of those listeners is
    // still delivered in this run.
    auto completed = std::move(S().completed);
    S().completed.clear();
    for (auto& c : completed) {
        auto it = S().results.find(c.call);
        // A completion for a handle nobody registered is dropped, not kept for later.
        if (it == S().results.end()) continue;
        SteamCallbackBase* l = it->second;
        // A call result fires once. The entry and the flag are cleared before the listener runs,
        // so that it can register itself for another call without having that undone.
        S().results.erase(it);
        l->flags &= static_cast<uint8_t>(~kSteamCallbackRegistered);
        l->table->runResult(l, c.data.data(), c.io, c.call);
    }
}
#endif
EXPORT void SteamAPI_Shutdown() { S().log += "Shutdown\n"; }
EXPORT int32_t SteamAPI_GetHSteamUser() { return 11; }
// Differs from the user handle, so the log of an accessor call shows which of the two was passed
// where.
EXPORT int32_t SteamAPI_GetHSteamPipe() { return 22; }
EXPORT void SteamAPI_RegisterCallback(SteamCallbackBase* l, int id)
{
    l->flags |= kSteamCallbackRegistered;
    S().callbacks[id].push_back(l);
    S().log += "RegisterCallback(" + std::to_string(id) + "," + std::to_string(l->table->size(l)) + ")\n";
}
EXPORT void SteamAPI_UnregisterCallback(SteamCallbackBase* l)
{
    l->flags &= static_cast<uint8_t>(~kSteamCallbackRegistered);
    // The list is found by the listener's own callbackId, so that must equal the id it was
    // registered under for the removal to take effect. One registration is removed per call.
    auto& list = S().callbacks[l->callbackId];
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == l) {
            list.erase(it);
            break;
        }
    }
}
EXPORT void SteamAPI_RegisterCallResult(SteamCallbackBase* l, uint64_t call)
{
    l->flags |= kSteamCallbackRegistered;
    S().results[call] = l;
}
EXPORT void SteamAPI_UnregisterCallResult(SteamCallbackBase* l, uint64_t call)
{
    auto it = S().results.find(call);
    // Removes the entry only while it still belongs to this listener, since a later registration
    // for the same handle replaces the earlier one.
    if (it != S().results.end() && it->second == l) S().results.erase(it);
}

// ---- control -------------------------------------------------------------------------

EXPORT void fake_steam_reset()
{
    State& s = S();
    // Also forgets registrations, the warning hook and queued deliveries, and restarts handles at
    // 1000. The tables are outside State and stay built.
    s = State{};
}
EXPORT void fake_steam_answer(const char* iface, int slot, long long value) { S().answers[{IfaceOf(iface), slot}] = value; }
EXPORT void fake_steam_answer_next(const char* iface, int slot, long long value)
{
    // Queued behind earlier ones, so several calls script a sequence of results.
    S().once[{IfaceOf(iface), slot}].push_back(value);
}
EXPORT void fake_steam_text(const char* iface, int slot, const char* text) { S().texts[{IfaceOf(iface), slot}] = text; }
EXPORT void fake_steam_out(const char* iface, int slot, double value) { S().outs[{IfaceOf(iface), slot}] = value; }
// Points into the live log, so the text must be read or copied before the next logged call or
// clear.
EXPORT const char* fake_steam_log() { return S().log.c_str(); }
EXPORT void fake_steam_clear_log() { S().log.clear(); }
EXPORT void fake_steam_post_callback(int id, const void* data, int size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are copied, so the caller's buffer may go away before the callbacks run.
    S().posted.emplace_back(id, std::vector<uint8_t>(bytes, bytes + size));
}
EXPORT void fake_steam_complete(uint64_t call, const void* data, int size, int ioFailure)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    S().completed.push_back({call, std::vector<uint8_t>(bytes, bytes + size), ioFailure != 0});
}
// Gives 999 when no call has been started yet.
EXPORT uint64_t fake_steam_last_call() { return S().nextCall - 1; }
EXPORT void fake_steam_set_init_safe(int ok) { S().initSafe = ok != 0; }
EXPORT void fake_steam_null_accessor(int clientOp) { S().nullClientOp = clientOp; }
EXPORT void fake_steam_warn(const char* text)
{
    // Does nothing until the runner has installed its hook through the client.
    if (S().hook) S().hook(0, text);
}
EXPORT int fake_steam_registered()
{
    // Counts pending call results and callback listeners together, so 0 means that none of either
    // is left registered.
    int n = static_cast<int>(S().results.size());
    for (auto& [id, list] : S().callbacks) n += static_cast<int>(list.size());
    return n;
}
EXPORT int fake_steam_runs() { return S().runs; }
