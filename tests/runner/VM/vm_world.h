// The fixture of the interpreter's tests: games written in the archive
// writer's description language (their code assembled), loaded through the
// archive loader with the interpreter installed, a run room with object
// definitions and instances made on demand, and every error, overflow and
// start-up message captured instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Archive_Description.h"
#include "Archive_Writer.h"
#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Asset/Asset_Header.h"
#include "Code/Code_Error.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Frame.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Load.h"

namespace vm_test {

struct Captured {
    std::vector<std::string> errors;     // VM_ScriptError and VM_ExecError
    std::vector<std::string> log;        // what test_log was given
    std::vector<std::string> messages;   // start-up failures
    std::vector<std::string> overflows;  // "Stack overflow..." reports
    std::vector<int> exits;
    int nested = 0;                      // deepest VM_NestedRuns seen by test_nest
};
inline Captured& Seen()
{
    static Captured captured;
    return captured;
}

// The text of a value as the tests compare it.
inline std::string Show(RValue* v)
{
    switch (v->Kind()) {
    case VALUE_STRING: return std::string("\"") + RValue_StringText(v) + "\"";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    case VALUE_BOOL: return v->val != 0.0 ? "bool 1" : "bool 0";
    case VALUE_INT32: return "int " + std::to_string(v->v32);
    case VALUE_INT64: return "long " + std::to_string(v->v64);
    case VALUE_REAL: {
        char text[64];
        snprintf(text, sizeof text, "%.17g", v->val);
        return text;
    }
    default: return std::string("kind ") + std::to_string(v->Kind());
    }
}

// ---- the test built-ins ---------------------------------------------------------------

// test_log(args...): its arguments, joined by ",", go to the log; the result is argc.
inline void F_TestLog(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::string line;
    for (int i = 0; i < argc; ++i) line += (i ? "," : "") + Show(&args[i]);
    Seen().log.push_back(line);
    RValue_SetReal(result, argc);
}
// test_args(): the current argument list of the running script, as test_log logs.
inline void F_TestArgs(RValue* result, CInstance*, CInstance*, int, RValue*)
{
    std::string line;
    for (int i = 0; i < Script_ArgumentCount(); ++i) line += (i ? "," : "") + Show(Script_Argument(i));
    Seen().log.push_back(line);
    RValue_SetReal(result, Script_ArgumentCount());
}
// test_self(): the id of self (-1 for a script object that is no instance).
inline void F_TestSelf(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    CInstance* instance = Variable_InstanceOf(reinterpret_cast<KQObjectBase*>(self));
    RValue_SetReal(result, instance ? instance->id : -1);
}
// test_nest(unit): runs code unit `unit` as a nested run (recording the depth).
inline void F_TestNest(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    if (VM_NestedRuns() > Seen().nested) Seen().nested = VM_NestedRuns();
    RValue_SetReal(result, 0);
    if (argc < 1) return;
    CCode* code = Code_Get(Code_Add(static_cast<int32_t>(RValue_AsReal(&args[0]))));
    RValue inner = RValue_Undefined();
    VM_ExecuteBytecode(code, self, other, &inner);
    RValue::Free(&inner);
}

// More built-ins a fixture registers before the test built-ins (null: none).
inline void (*g_extraBuiltins)() = nullptr;

inline void RegisterTestBuiltins()
{
    if (g_extraBuiltins) g_extraBuiltins();
    Builtin_Register("test_log", F_TestLog, -1, 0);
    Builtin_Register("test_args", F_TestArgs, 0, 0);
    Builtin_Register("test_self", F_TestSelf, 0, 0);
    Builtin_Register("test_nest", F_TestNest, 1, 0);
}

class VmWorld : public ::testing::Test {
public:
    CRoom* room = nullptr;
    int32_t nextId = 100000;

    void SetUp() override
    {
        Reset();
        Object_Init();
        room = new CRoom();
        RunRoom = room;
        Run_ClearPendingLists();
        Instance_SetServices({});
        g_ErrorOptions.headless = true;
        BuiltinVar_RegisterAll();
        VM_SetScriptErrorHandler([](const char* message) { Seen().errors.emplace_back(message); });
        Error_SetExitHook([](int code) { Seen().exits.push_back(code); });
        RunnerGameHooks hooks;
        hooks.message = [](const char* text) { Seen().messages.emplace_back(text); };
        RunnerGame_SetHooks(hooks);
        VM_Install();
        VM_Init();
        VMServices services;
        services.reportOverflow = [](const char* name) { Seen().overflows.emplace_back(name); };
        VM_SetServices(services);
    }
    void TearDown() override
    {
        Reset();
        delete room;
        room = nullptr;
    }

    static void Reset()
    {
        Code_FreeAll();
        Script_FreeAll();
        Instance_DeleteAll();
        RunRoom = nullptr;
        Run_ClearPendingLists();
        Object_FreeAll();
        RunnerGame_Free();
        GameData_SetHooks(GameDataHooks{});
        RunnerGame_SetHooks(RunnerGameHooks{});
        Variable_ResetNames();
        KQObjectBase_FreePool();
        BuiltinVar_FreeAll();
        Builtin_FreeAll();
        Builtin_SetScriptLookup(nullptr);
        Error_SetExitHook(nullptr);
        Error_Reset();
        g_ErrorOptions = ErrorOptions{};
        VM_SetScriptErrorHandler(nullptr);
        VM_SetExecuteHook(nullptr);
        VM_SetServices(VMServices{});
        VM_SetObjectRuntime(VMObjectRuntime{});
        VM_SetDebuggerLink(VMDebuggerLink{});
        VM_SetDebugStrings(nullptr, 0);
        VM_ClearBreakpoints();
        VM_SetTrace(false);
        VM_SetListing(false);
        Debug_StepState() = DebugStepState{};
        ObjectRuntimeEnabled = false;
        g_ScriptArguments = {0, nullptr};
        g_pCurrentFrame = nullptr;
        Seen() = Captured{};
    }

    // Loads a game from its description (a header of version 15 first,
    // unless it has one); true when the loader and the verifier accepted it.
    bool Game(const std::string& description)
    {
        return GameOfBytes(Archive(description));
    }
    // The archive of a description, as Game loads it.
    static std::vector<uint8_t> Archive(const std::string& description)
    {
        const std::string text = description.find("header version") == std::string::npos
                                     ? "header version 15\noptions layout current\n" + description
                                     : description;
        return archive::BuildArchive(archive::ParseDescription(text, "."));
    }
    // Loads an archive's bytes as Game does.
    bool GameOfBytes(const std::vector<uint8_t>& bytes)
    {
        // The object table is read again: no instance may outlive it.
        Instance_DeleteAll();
        Code_FreeAll();
        Script_FreeAll();
        RunnerGame_Free();
        Builtin_FreeAll();
        GameDataHooks hooks;
        hooks.registerBuiltins = RegisterTestBuiltins;
        hooks.verifyCode = VM_VerifyArchive;
        RunnerGame_InstallLoaderHooks(hooks);
        RunnerGame_RegisterChunkReaders();
        uint8_t* base = GameData_TakeCopy(bytes.data(), bytes.size());
        GameData_PrePass(base, GameData_Size());
        if (!GameData_ProcessChunks(base, GameData_Size())) return false;
        return Script_Prepare(reinterpret_cast<CInstance*>(Variable_GlobalScope()));
    }

    // A new unit of code index `index` of the loaded game.
    static CCode* Unit(int32_t index) { return Code_Get(Code_Add(index)); }

    // Runs code unit `index`; the value it leaves (undefined when none).
    static RValue Run(int32_t index, CInstance* self = nullptr, CInstance* other = nullptr)
    {
        RValue result = RValue_Undefined();
        VM_ExecuteBytecode(Unit(index), self, other, &result);
        return result;
    }

    // A game of one unit of assembly, run once; its result as Show gives it
    // ("refused" when the game does not load).
    std::string Eval(const std::string& assembly)
    {
        if (!Game("code unit\nasm\n" + assembly + "\nend\n")) return "refused";
        RValue result = Run(0);
        const std::string text = Show(&result);
        RValue::Free(&result);
        return text;
    }

    CObject* Def()
    {
        CObject* object = Object_FindByIndex(Object_Add());
        Object_LinkParents();
        return object;
    }
    CInstance* Make(CObject* object)
    {
        auto* instance = new CInstance(0, 0, nextId++, object ? object->index : -1, true);
        Instance_IdMapAdd(instance->id, instance);
        room->instances.AddByDepth(instance);
        return instance;
    }
};

}  // namespace vm_test
