#include "Code/Code_Exec.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"

BUILTIN_FUNCTION* g_CurrentBuiltin = nullptr;
SCRIPT_ARGUMENTS g_ScriptArguments = {0, nullptr};

namespace {
// Built-in calls with up to this many arguments copy them on the stack.
constexpr int kStackArguments = 32;
}  // namespace

void Builtin_Run(const BUILTIN_FUNCTION* record, RValue* result, CInstance* self, CInstance* other, int argc,
                 RValue* args)
{
    try {
        record->function(result, self, other, argc, args);
    } catch (const std::bad_alloc&) {
        RValue::Free(result);
        *result = RValue_Undefined();
        char message[128];
        snprintf(message, sizeof message, "%s : out of memory", record->name);
        Error_ReportRuntime(message, false);
    }
}

int Builtin_ReadCount(const BUILTIN_FUNCTION* record)
{
    // A body that takes more than one count tests argc, but may still read
    // past what it was given before it does: it sees undefined values up to
    // the largest count it takes.
    const int largest = record->arity.Largest();
    return largest >= 0 && largest <= BuiltinArgs::kMax ? largest : BuiltinArgs::kMax;
}

static_assert(BuiltinArgs::kMax <= kStackArguments, "the padded arguments fit the stack copies");

RValue* VM_CallBuiltin(CInstance* self, CInstance* other, RValue* result, int argc, int index,
                       RValue** args)
{
    if (argc < 0) argc = 0;
    const bool extension = index >= kExtensionIdBase;
    BUILTIN_FUNCTION* record = extension ? nullptr : Builtin_Record(index);
    assert((extension || record) && "built-in index outside the registry");

    RValue local[kStackArguments];
    RValue* copies = local;
    if (argc > kStackArguments)
        copies = static_cast<RValue*>(MEM_ALLOC_NOCLEAR(sizeof(RValue) * static_cast<size_t>(argc)));
    for (int i = 0; i < argc; ++i) memcpy(static_cast<void*>(&copies[i]), args[i], sizeof(RValue));
    const int reads = record ? Builtin_ReadCount(record) : 0;
    for (int i = argc; i < reads; ++i) copies[i] = RValue_Undefined();

    RValue::Clear(result);

    if (extension && !Builtin_CallExtension(index, argc, copies, result)) RValue_SetReal(result, 0.0);
    if (record && record->function) {
        BUILTIN_FUNCTION* savedRecord = g_CurrentBuiltin;
        const char* savedName = Builtin_GetCurrentName();
        g_CurrentBuiltin = record;
        Builtin_SetCurrentName(record->name);
        Builtin_Run(record, result, self, other, argc, copies);
        g_CurrentBuiltin = savedRecord;
        Builtin_SetCurrentName(savedName);
    }

    if (copies != local) MEM_FREE(copies);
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
