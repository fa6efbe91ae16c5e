#include "Code/Code_Exec.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"

BUILTIN_FUNCTION* g_CurrentBuiltin = nullptr;
SCRIPT_ARGUMENTS g_ScriptArguments = {0, nullptr};

// ---- the depth of compiled script calls ------------------------------------------

namespace {

// The main thread's stack, as its attributes give it: of it at most 256 MiB
// is counted (an unlimited stack would take the memory before the bound),
// and a quarter of that, from 1 MiB to 16 MiB, is kept below the deepest
// script call. Nothing is refused when the stack is unknown.
ScriptDepthGuard MainStackGuard()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return {0, 0};
    void* base = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &base, &size) == 0 && base && size > 0;
    pthread_attr_destroy(&attributes);
    if (!known) return {0, 0};
    const uintptr_t top = reinterpret_cast<uintptr_t>(base) + size;
    const size_t counted = std::min<size_t>(size, size_t{256} << 20);
    const size_t kept = std::clamp<size_t>(counted / 4, size_t{1} << 20, size_t{16} << 20);
    if (kept >= counted) return {0, 0};
    return {top - counted, kept};
}

// Made while the program starts, on its main thread.
const ScriptDepthGuard g_mainStack = MainStackGuard();
void (*g_overflowReport)(const char*) = nullptr;

}  // namespace

ScriptDepthGuard g_ScriptDepthGuard = g_mainStack;

void ScriptDepth_Refuse(const char* codeName)
{
    if (ScriptDepth_Overflowed()) return;
    g_ScriptDepthGuard.window = UINTPTR_MAX;  // every call of the run
    if (!codeName) codeName = "<unknown>";
    if (g_overflowReport) g_overflowReport(codeName);
    else Console_Release()->Output("Stack overflow... %s\n", codeName);
}

void ScriptDepth_EndOfRun() { g_ScriptDepthGuard = g_mainStack; }
bool ScriptDepth_Overflowed() { return g_ScriptDepthGuard.window == UINTPTR_MAX; }
void ScriptDepth_SetReport(void (*report)(const char* codeName)) { g_overflowReport = report; }

namespace {
// Built-in calls with up to this many arguments copy them on the stack.
constexpr int kStackArguments = 32;
}  // namespace

void Builtin_ReportOutOfMemory(const BUILTIN_FUNCTION* record, RValue* result)
{
    RValue::Free(result);
    *result = RValue_Undefined();
    char message[128];
    snprintf(message, sizeof message, "%s : out of memory", record->name);
    Error_ReportRuntime(message, false);
}

void Builtin_Run(const BUILTIN_FUNCTION* record, RValue* result, CInstance* self, CInstance* other, int argc,
                 RValue* args)
{
    try {
        record->function(result, self, other, argc, args);
    } catch (const std::bad_alloc&) {
        Builtin_ReportOutOfMemory(record, result);
    }
}

static_assert(BuiltinArgs::kMax <= kStackArguments, "the padded arguments fit the stack copies");

RValue* VM_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                       RValue** args)
{
    if (argc < 0) argc = 0;
    RValue local[kStackArguments];
    RValue* copies = local;
    if (argc > kStackArguments)
        copies = static_cast<RValue*>(MEM_ALLOC_NOCLEAR(sizeof(RValue) * static_cast<size_t>(argc)));
    for (int i = 0; i < argc; ++i) memcpy(static_cast<void*>(&copies[i]), args[i], sizeof(RValue));
    VM_CallBuiltinValues(self, other, result, argc, index, copies, copies == local ? kStackArguments : argc);
    if (copies != local) MEM_FREE(copies);
    return result;
}

static_assert(kBuiltinReadRoom == BuiltinArgs::kMax, "the callers' room holds every padding");

namespace {

// Every call VM_CallBuiltinValues does not take at once: an extension
// function, a built-in without a body, one that reads past argc.
[[gnu::noinline]] RValue* CallBuiltinPadded(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                                            RValue* args, int room)
{
    const bool extension = index >= kExtensionIdBase;
    BUILTIN_FUNCTION* record =
        !extension && index >= 0 && index < g_BuiltinCount ? &g_BuiltinFunctions[index] : nullptr;
    assert((extension || record) && "built-in index outside the registry");

    // A body may read up to its largest count whatever argc is: below that
    // the values after the arguments are undefined.
    RValue padded[BuiltinArgs::kMax];
    const int reads = record ? Builtin_ReadCount(record) : 0;
    if (argc < reads) {
        if (reads > room) {
            for (int i = 0; i < argc; ++i) padded[i] = args[i];
            args = padded;
        }
        for (int i = argc; i < reads; ++i) args[i] = RValue_Undefined();
    }

    RValue::Clear(result);

    if (extension && !Builtin_CallExtension(index, argc, args, result)) RValue_SetReal(result, 0.0);
    if (record && record->function) Builtin_RunAsCurrent(record, result, self, other, argc, args);
    return result;
}

}  // namespace

RValue* VM_CallBuiltinValues(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                             RValue* args, int room)
{
    if (argc < 0) argc = 0;
    BUILTIN_FUNCTION* record = Builtin_DirectRecord(index, argc);
    if (!record) return CallBuiltinPadded(self, other, result, argc, index, args, room);
    RValue::Clear(result);
    Builtin_RunAsCurrent(record, result, self, other, argc, args);
    return result;
}

// ---- value and string helpers ---------------------------------------------------

void RValue_InitString(RValue* value, const char* text)
{
    MemoryManager::PushContext("string copy");
    value->pStr = CSharedString::New(text);
    MemoryManager::PopContext();
    value->flags = 0;
    value->kind = VALUE_STRING;
}

void RValue_SetStringShared(RValue* value, CSharedString* record)
{
    // Take the reference first: the value may hold the same record.
    if (record) ++record->refCount;
    RValue::Clear(value);
    value->pStr = record;
    value->kind = VALUE_STRING;
}

char* VM_ConcatStrings(const char* a, const char* b)
{
    if (!a && !b) return nullptr;
    const size_t la = a ? strlen(a) : 0;
    const size_t lb = b ? strlen(b) : 0;
    char* out = static_cast<char*>(MEM_ALLOC_NOCLEAR(la + lb + 1));
    if (!out) return nullptr;
    if (la) memcpy(out, a, la);
    if (lb) memcpy(out + la, b, lb);
    out[la + lb] = '\0';
    return out;
}

char* VM_StrDup(const char* text)
{
    if (!text) return nullptr;
    MemoryManager::PushContext("string copy");
    char* copy = Mem_CopyText(text);
    MemoryManager::PopContext();
    return copy;
}

void VM_Free(void* block) { MEM_FREE(block); }

void String_DupTrimmed(char** owned, const char* text)
{
    MEM_FREE(*owned);
    *owned = nullptr;
    if (!text) return;
    auto blank = [](char c) { return static_cast<signed char>(c) <= 32; };
    const char* begin = text;
    const char* end = text + strlen(text);
    while (begin < end && blank(*begin)) ++begin;
    while (end > begin && blank(end[-1])) --end;
    *owned = Mem_CopyBytes(begin, static_cast<size_t>(end - begin));
}
