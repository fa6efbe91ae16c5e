/*
 * Answers questions about the system the game runs on and carries work from one frame to the next.
 * Language and region are worked out afresh from the environment on each call, through two
 * constant tables. The pause event and the script calls are stored when they happen and acted on
 * later, by PlatformServices_Update and ScriptCallQueue_Process, which have to be called regularly
 * for them to take effect. Of the shared state, only the call queue is guarded by a lock; the
 * flags are plain variables.
 */
#include "IO/IO_Platform.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "IO/IO_Achievement.h"
#include "IO/IO_Async.h"
#include "Script/Script_Main.h"
#include "Support/Support_DSPool.h"
#include "Thread/Platform_Thread.h"

namespace {

// One pairing of id and code, read both ways: OS_LanguageIdForLocale goes from code to id,
// OS_LanguageCodeForId back from id to code.
struct LanguageRow {
    int32_t id;
    const char* code;
};

// Searched in order, first match wins (46 and 3 occur twice: the second row
// of each is never reached).
constexpr LanguageRow kLanguages[] = {
    {54, "af"},   {28, "sq"},  {132, "gsw"}, {94, "am"},   {1, "ar"},    {43, "hy"},   {77, "as"},  {44, "az"},
    {109, "ba"},  {45, "eu"},  {35, "be"},   {69, "bn"},   {126, "br"},  {2, "bg"},    {146, "ku"}, {92, "chr"},
    {3, "ca"},    {4, "zh"},   {131, "co"},  {26, "hr"},   {5, "cs"},    {6, "da"},    {140, "prs"}, {101, "dv"},
    {19, "nl"},   {9, "en"},   {37, "et"},   {56, "fo"},   {100, "fil"}, {11, "fi"},   {12, "fr"},  {98, "fy"},
    {86, "gl"},   {55, "ka"},  {7, "de"},    {8, "el"},    {111, "kl"},  {71, "gu"},   {104, "ha"}, {117, "haw"},
    {13, "he"},   {57, "hi"},  {14, "hu"},   {15, "is"},   {112, "ig"},  {33, "id"},   {93, "iu"},  {60, "ga"},
    {52, "xh"},   {53, "zu"},  {16, "it"},   {17, "ja"},   {75, "kn"},   {63, "kk"},   {83, "kh"},  {134, "qut"},
    {135, "rw"},  {87, "kok"}, {18, "ko"},   {64, "ky"},   {84, "lo"},   {38, "lv"},   {39, "lt"},  {46, "dsb"},
    {110, "lb"},  {47, "mk"},  {62, "ms"},   {76, "ml"},   {58, "mt"},   {129, "mi"},  {122, "arn"}, {78, "mr"},
    {124, "moh"}, {80, "mn"},  {97, "ne"},   {20, "no"},   {130, "oc"},  {72, "or"},   {99, "ps"},  {21, "pl"},
    {22, "pt"},   {103, "ff"}, {70, "pa"},   {107, "quz"}, {24, "ro"},   {23, "rm"},   {25, "ru"},  {133, "sah"},
    {59, "smn"},  {79, "sa"},  {108, "nso"}, {50, "tn"},   {91, "si"},   {27, "sk"},   {36, "sl"},  {10, "es"},
    {65, "sw"},   {29, "sv"},  {90, "syr"},  {40, "tg"},   {95, "tzm"},  {73, "ta"},   {68, "tt"},  {74, "te"},
    {30, "th"},   {81, "bo"},  {115, "ti"},  {31, "tr"},   {66, "tk"},   {34, "uk"},   {46, "hsb"}, {32, "ur"},
    {128, "ug"},  {67, "uz"},  {3, "ca"},    {42, "vi"},   {82, "cy"},   {136, "wo"},  {120, "ii"}, {106, "yo"},
};
// Stops the build when a row is added or lost without this number being changed too.
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 120);

// Locale language names whose language the table knows under another code
// (or shares one id with another language).
constexpr LanguageRow kLocaleAliases[] = {
    {83, "km"},  {20, "nb"},   {20, "nn"},  {26, "sr"},  {26, "bs"}, {100, "tl"},
    {146, "ckb"}, {87, "gom"}, {108, "st"}, {72, "ory"},
};

// An event sets g_pausePending; the next PlatformServices_Update moves it to g_pausedThisFrame,
// and the update after that clears it. Scripts therefore see the pause for a whole frame, whenever
// the event arrived.
bool g_pausePending = false;
bool g_pausedThisFrame = false;
bool g_restarted = false;

// ScriptCallQueue_Process keeps this lock while scripts run, and a script that queues a call takes
// it again on the same thread, so the mutex has to allow re-entry.
CMutex& CallLock() { return CMUTEX_ON_FIRST_USE("comskslcallbacks"); }

// A queued call owns its argument values, which are copies made in ScriptCallQueue_Add; each call
// taken off the queue has to end in FreeCall.
struct ScriptCall {
    int32_t script;
    std::vector<RValue> args;
};
std::deque<ScriptCall> g_calls;

void FreeCall(ScriptCall* call)
{
    for (RValue& v : call->args) RValue::Free(&v);
    call->args.clear();
}

}  // namespace

// ---- language and region -----------------------------------------------------------------

const char* OS_LanguageCodeForId(int32_t id)
{
    for (const LanguageRow& row : kLanguages)
        if (row.id == id) return row.code;
    // The id 0 that OS_LanguageIdForLocale gives for an unknown language has no row, so it ends
    // here too.
    return "--";
}

int32_t OS_LanguageIdForLocale(const char* locale)
{
    // 9 is the id of "en". The "C." prefix catches names such as "C.UTF-8", which would otherwise
    // be cut to "c" and found in neither table.
    if (!locale || !*locale || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0 ||
        strncmp(locale, "C.", 2) == 0)
        return 9;
    std::string language;
    // Cuts at the first separator and lowers the case: "da_DK.UTF-8" gives "da", hence 6, and
    // "pt-BR" gives "pt", hence 22.
    for (const char* p = locale; *p && *p != '_' && *p != '.' && *p != '@' && *p != '-'; ++p)
        language += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    if (language.empty()) return 0;
    // An alias leads to the code of the row it shares: "nb" gives 20, which OS_LanguageCodeForId
    // turns into "no".
    for (const LanguageRow& row : kLocaleAliases)
        if (language == row.code) return row.id;
    // This search goes by code, so it does reach the second row of 46: "hsb" gives 46, which then
    // reads back as "dsb".
    for (const LanguageRow& row : kLanguages)
        if (language == row.code) return row.id;
    return 0;
}

std::string OS_MessagesLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        // A variable that is set but empty counts as unset, and the next one is tried.
        if (value && *value) return value;
    }
    return "C";
}

// The result points at a constant of the table or at "--", so it stays valid after the temporary
// locale string is gone.
const char* OS_GetLanguageName() { return OS_LanguageCodeForId(OS_LanguageIdForLocale(OS_MessagesLocale().c_str())); }

std::string OS_GetRegionName()
{
    const std::string locale = OS_MessagesLocale();
    const size_t underscore = locale.find('_');
    if (underscore == std::string::npos) return "";
    std::string region;
    // Stops at the first byte that is no letter: "da_DK.UTF-8" gives "DK", and a numeric region as
    // in "es_419" gives "".
    for (size_t i = underscore + 1; i < locale.size() && isalpha(static_cast<unsigned char>(locale[i])); ++i)
        region += static_cast<char>(toupper(static_cast<unsigned char>(locale[i])));
    return region;
}

// ---- the pause event --------------------------------------------------------------------

void OS_RegisterPauseEvent() { g_pausePending = true; }
bool OS_IsPaused() { return g_pausedThisFrame; }

void OS_ResetPause()
{
    g_pausePending = false;
    g_pausedThisFrame = false;
}

void PlatformServices_Update()
{
    AchievementQueue_Update();
    // Several events before one update count as one pause. An event that arrives during a paused
    // frame takes this branch again and keeps the pause up for another frame.
    if (g_pausePending) {
        Console_Debug()->Output("Pause event has been registered for this frame\n");
        g_pausedThisFrame = true;
        g_pausePending = false;
    } else if (g_pausedThisFrame) {
        Console_Debug()->Output("Pause event has been unregistered\n");
        g_pausedThisFrame = false;
    }
}

// ---- other queries ----------------------------------------------------------------------

int OS_NiceForPriority(int32_t priority)
{
    // Nice values run the other way round: the higher the priority, the lower the number.
    switch (priority) {
    case -3: return 19;
    case -2: return 10;
    case -1: return 5;
    case 1: return -5;
    case 2: return -10;
    case 3: return -20;
    default: return 0;
    }
}

void OS_SetProgramPriority(int32_t priority)
{
    // Refused (EACCES / EPERM without privileges): the game runs on as it was.
    (void)setpriority(PRIO_PROCESS, 0, OS_NiceForPriority(priority));
}

bool OS_IsNetworkConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (const ifaddrs* i = list; i && !connected; i = i->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before its
        // family is read. Entries of other families, such as the link layer, do not count as a
        // connection.
        if (!i->ifa_addr || (i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const int family = i->ifa_addr->sa_family;
        connected = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return connected;
}

void OS_SetRestarted(bool restarted) { g_restarted = restarted; }
bool OS_Restarted() { return g_restarted; }

// ---- deferred script calls --------------------------------------------------------------

void ScriptCallQueue_Add(int32_t script, int argc, const RValue* args)
{
    ScriptCall call{script, {}};
    // A null args queues a call without arguments, whatever argc says.
    for (int i = 0; i < argc && args; ++i) {
        RValue copy = RValue_Undefined();
        RValue::Assign(&copy, &args[i]);
        call.args.push_back(copy);
    }
    // The arguments are copied before the lock is taken, so it is held just for the append.
    std::lock_guard<CMutex> hold(CallLock());
    g_calls.push_back(std::move(call));
}

void ScriptCallQueue_Process()
{
    // Held for the whole drain: another thread that adds a call waits until the queue is empty.
    std::lock_guard<CMutex> hold(CallLock());
    while (!g_calls.empty()) {
        // The call leaves the queue before its script runs, so a script that adds calls or clears
        // the queue cannot disturb the arguments in use.
        ScriptCall call = std::move(g_calls.front());
        g_calls.pop_front();
        if (call.script < 0) {
            FreeCall(&call);
            continue;
        }
        // Borrows the storage of call.args, so FreeCall has to wait until the script has returned.
        RValueArray arguments{static_cast<int32_t>(call.args.size()), call.args.data()};
        RValue result = RValue_Undefined();
        Script_Run(call.script, nullptr, nullptr, arguments.count, &result, &arguments);
        if (g_RuntimeError) Error_ReportRuntime(Error_GetLastErrorText(), false);
        RValue::Free(&result);
        FreeCall(&call);
    }
}

int32_t ScriptCallQueue_Count()
{
    std::lock_guard<CMutex> hold(CallLock());
    return static_cast<int32_t>(g_calls.size());
}

void ScriptCallQueue_Clear()
{
    std::lock_guard<CMutex> hold(CallLock());
    for (ScriptCall& call : g_calls) FreeCall(&call);
    g_calls.clear();
}

// ---- cloud ----------------------------------------------------------------------------------

int Cloud_ProcessResult(HTTP_REQ_CONTEXT* record, void*, int32_t* mapIndex)
{
    const int32_t status = record->httpStatus;
    // The data with two terminators, so that a status-0 result holds the
    // description and then the result text.
    std::string data(reinterpret_cast<const char*>(record->buffer ? record->buffer : reinterpret_cast<const uint8_t*>("")),
                     record->buffer ? record->received.load() : 0);
    data.push_back('\0');
    data.push_back('\0');
    // For status 0, the data "done", a terminator and "text" gives the description "done" and the
    // result "text". With "done" alone, the added terminators make the result an empty string
    // instead of a read past the end. Both pointers lead into data, which must stay unchanged
    // until the map is built.
    const char* first = data.c_str();
    const char* second = first + strlen(first) + 1;
    // The sign of the status decides what the first text means: an error below 0, the description
    // at 0, the result above 0.
    const char* error = status < 0 ? first : nullptr;
    const char* resultText = status == 0 ? second : status > 0 ? first : nullptr;
    const char* description = status == 0 ? first : nullptr;
    // The null text of the pairs whose value is the number before it.
    constexpr const char* kReal = nullptr;
    *mapIndex = DSMap_CreateFromPairs(5, "id", static_cast<double>(record->id), kReal, "errorString", 0.0, error,
                                      "resultString", 0.0, resultText, "status", static_cast<double>(status), kReal,
                                      "description", 0.0, description);
    return EVENT_OTHER_ASYNC_CLOUD;
}
