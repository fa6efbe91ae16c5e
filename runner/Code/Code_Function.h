// The built-in function registry. Every built-in family registers its
// functions by name at start-up; game code then calls them by number, the
// registry index. Name look-up (Builtin_Find) also resolves scripts and
// extension functions, whose modules install their look-ups as hooks.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

using BuiltinFn = void (*)(RValue* result, CInstance* self, CInstance* other, int argc,
                           RValue* args);

constexpr int kBuiltinNameSize = 64;  // at most 63 significant characters
constexpr int kBuiltinGrowStep = 500;
constexpr int kBuiltinAnyArgs = -1;

// Callable id ranges of Builtin_Find.
constexpr int kScriptIdBase = 100000;
constexpr int kExtensionIdBase = 500000;
constexpr int kScriptExecuteId = 499999;  // "script_execute" in a bytecode game

struct BUILTIN_FUNCTION {
    char name[kBuiltinNameSize];
    BuiltinFn function;
    int32_t argumentCount;  // -1: any number
    uint8_t flag;           // given at registration, read back by Builtin_Get
    int32_t nameId;         // -1 at registration
    // The argument counts a call may pass, which the bytecode verifier
    // holds calls to: the registered count (any number for -1) unless the
    // family declared another range. maxArguments -1: no maximum.
    int32_t minArguments;
    int32_t maxArguments;
};

// The registry: a memory-manager block of records, its count and capacity.
extern BUILTIN_FUNCTION* g_BuiltinFunctions;
extern int g_BuiltinCount;
extern int g_BuiltinCapacity;

// Appends a record. Duplicate names are allowed; look-ups find the first.
// A name longer than 63 characters is cut to 63.
void Builtin_Register(const char* name, BuiltinFn function, int argumentCount, int flag);

// The id of a callable by name: a script (index + 100000), an extension
// function (index + 500000), "script_execute" in a bytecode game (499999),
// else the first registry record of that name. Always writes *id (-1 when
// nothing has the name) and returns whether one was found.
bool Builtin_Find(const char* name, int* id);

// The index of the first registry record of that name, -1 when there is
// none; scripts and extension functions are not looked at. Compiled code's
// built-in index cells are bound with this, so a script that happens to
// share a built-in's name never takes over the built-in's cell.
int Builtin_FindRegistered(const char* name);
// The callable id (500000 + its id) of the extension function of that name,
// -1 when there is none.
int Builtin_FindExtension(const char* name);

// Fills the outputs from the record at index when it exists, else leaves them
// untouched. Null outputs are skipped.
bool Builtin_Get(int index, const char** name, BuiltinFn* function, int* argumentCount,
                 int* flag);

// The record at index, null outside the registry.
BUILTIN_FUNCTION* Builtin_Record(int index);

// Gives the first record of that name a new function; nothing when absent.
void Builtin_ReplaceFunction(const char* name, BuiltinFn function);

// Frees the record array; count and capacity become 0.
void Builtin_FreeAll();

// Declares the argument counts the built-in of that name accepts where they
// differ from its registered count (max -1: any number from min on); the
// body then tests argc itself. Nothing when the name is not registered.
void Builtin_SetAcceptedCounts(const char* name, int min, int max);

// Look-ups that later modules install. A name look-up returns an index or -1;
// the defaults find nothing and report a compiled-code game.
using BuiltinNameLookupFn = int (*)(const char* name);
using BuiltinGameTestFn = bool (*)();
void Builtin_SetScriptLookup(BuiltinNameLookupFn fn);     // Script_FindByName
void Builtin_SetExtensionLookup(BuiltinNameLookupFn fn);  // Extension_FindFunction
void Builtin_SetBytecodeGameTest(BuiltinGameTestFn fn);   // true while bytecode runs

// Calls the extension function of a callable id (500000 + its id): false when
// the id names none. The default knows none.
using BuiltinExtensionCallFn = bool (*)(int32_t callableId, int32_t argc, RValue* args, RValue* result);
void Builtin_SetExtensionCall(BuiltinExtensionCallFn fn);    // Extension_CallIndexed
bool Builtin_CallExtension(int32_t callableId, int32_t argc, RValue* args, RValue* result);
