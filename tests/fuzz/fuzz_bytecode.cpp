// Bytecode from arbitrary bytes: the first bytes choose the sizes of the
// tables a unit may refer to and its start, the rest is the unit. Every input goes
// through the verifier with those tables; a unit that the interpreter also
// accepts for the running game (a string table, a few built-ins, the built-in
// variables, a global scope) is pre-decoded and run, under a budget of
// branches, and must release everything it made.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Internal.h"
#include "VM/VM_Verify.h"

namespace {

constexpr size_t kTableBytes = 10;
constexpr int kBranchBudget = 4;  // times 4096 branches

int g_pumps = 0;

// Like the runner's own built-ins, these read their fixed arguments without
// testing argc, and one that takes any number reads as many as a body may.
void F_One(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetReal(result, 1.0); }
void F_First(RValue* result, CInstance*, CInstance*, int, RValue* args) { RValue::Assign(result, &args[0]); }
void F_Text(RValue* result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(result, "text"); }
void F_Pair(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    const char* a = KQGS(args, 0);
    const char* b = KQGS(args, 1);
    RValue_SetReal(result, static_cast<double>((a ? strlen(a) : 0) + (b ? strlen(b) : 0)));
}
void F_Any(RValue* result, CInstance*, CInstance*, int, RValue* args)
{
    size_t length = 0;
    for (int i = 0; i < BuiltinArgs::kMax; ++i)
        if (const char* text = KQGS(args, i)) length += strlen(text);
    RValue_SetReal(result, static_cast<double>(length));
}

// The archive of the running game: a string table of three texts.
std::vector<uint8_t> StringArchive()
{
    std::vector<uint8_t> a;
    auto u32 = [&a](uint32_t v) {
        for (int i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put = [&a](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) a[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const char* texts[] = {"", "a", "bytecode"};
    a.insert(a.end(), {'F', 'O', 'R', 'M'});
    u32(0);
    a.insert(a.end(), {'S', 'T', 'R', 'G'});
    const size_t length = a.size();
    u32(0);
    const size_t body = a.size();
    u32(3);
    const size_t offsets = a.size();
    for (int i = 0; i < 3; ++i) u32(0);
    for (int i = 0; i < 3; ++i) {
        put(offsets + 4 * i, static_cast<uint32_t>(a.size()));
        u32(static_cast<uint32_t>(strlen(texts[i])));
        a.insert(a.end(), texts[i], texts[i] + strlen(texts[i]) + 1);
        while (a.size() % 4) a.push_back(0);
    }
    put(length, static_cast<uint32_t>(a.size() - body));
    put(4, static_cast<uint32_t>(a.size() - 8));
    return a;
}

KQObjectBase* g_global = nullptr;

// Made at the first input: the runner's tables are other files' globals.
bool Setup()
{
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    g_ErrorOptions.headless = true;
    VM_SetScriptErrorHandler([](const char*) {});
    VM_Install();
    VMServices services;
    services.reportOverflow = [](const char*) {};
    // The budget: after it the run is stopped as an error in a watch stops it.
    services.processMessages = [] {
        if (++g_pumps >= kBranchBudget)
            if (VM_FRAME* f = VM_CurrentFrame()) f->stop = true;
    };
    VM_SetServices(services);
    BuiltinVar_RegisterAll();
    Builtin_Register("one", F_One, 0, 0);
    Builtin_Register("first", F_First, 1, 0);
    Builtin_Register("text", F_Text, 0, 0);
    Builtin_Register("pair", F_Pair, 2, 0);
    Builtin_Register("any", F_Any, kBuiltinAnyArgs, 0);
    static const std::vector<uint8_t> archive = StringArchive();
    uint8_t* base = GameData_TakeCopy(archive.data(), archive.size());
    GameData_PrePass(base, GameData_Size());
    Variable_ResizeNameTables(16, 16, 8);
    g_global = KQObjectBase_AllocPooled(16, VALUE_UNSET, true);
    Variable_SetGlobalScope(g_global);
    Variable_SetGlobalCount(16);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    if (!ready || size < kTableBytes || size > 1 << 14) return 0;
    VMVerifyContext c;
    c.archiveCode = (data[0] & 1) == 0;
    c.objectRuntime = (data[0] & 2) != 0;
    c.stringCount = data[1];
    c.debugStringCount = data[2];
    c.builtinVariableCount = data[3];
    c.globalCount = data[4];
    c.instanceCount = data[5];
    c.builtinCount = data[7];
    c.builtinCounts = [](int32_t id, const char** name, BuiltinArity* arity) {
        if (const BUILTIN_FUNCTION* record = Builtin_Record(id)) {
            *name = record->name;
            *arity = record->arity;
        }
    };
    c.scriptCount = data[8];
    c.extensionCount = data[9] & 3;
    const uint8_t* words = data + kTableBytes;
    const auto length = static_cast<int32_t>(size - kTableBytes);
    const int32_t start = (data[6] % 64) * 4;

    VMVerifyResult result;
    VM_Verify(words, length, start, c, &result);
    if (result.ok) {
        int32_t count = 0;
        uint8_t* items = VM_StackItemsAt(words, length, start, c, start, &count);
        MEM_FREE(items);
    }

    // The run: an owned copy of the words, as a unit of the game.
    CCode* code = new CCode(-1, 0);
    auto* buffer = new VMBuffer();
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    memcpy(copy, words, static_cast<size_t>(length));
    buffer->words = copy;
    buffer->ownsWords = true;
    buffer->size = length;
    buffer->localsCount = 8;
    code->code = buffer;
    code->localsCount = 8;
    code->name = "fuzz";
    code->parentOffset = start;
    if (VM_Predecode(buffer, start, "fuzz")) {
        g_pumps = 0;
        RValue value = RValue_Undefined();
        auto* self = reinterpret_cast<CInstance*>(g_global);
        VM_ExecuteBytecode(code, self, self, &value);
        RValue::Free(&value);
        g_RuntimeError = false;
    }
    delete code;
    // Everything the run made is released again.
    if (VMStr_LiveCount() != 0) __builtin_trap();
    return 0;
}
