// The built-in variable table: a fixed table of 500 entries, each a name with
// its getter and optional setter. A built-in variable's id is its index.
// Also holds the global scope's per-slot flag bytes, which the table's
// release frees with it.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

constexpr int kBuiltinVarMax = 500;

using BuiltinVarGetFn = bool (*)(CInstance* instance, int arrayIndex, RValue* out);
using BuiltinVarSetFn = bool (*)(CInstance* instance, int arrayIndex, RValue* value);

// How the setter of a variable kept in one float field of the instance
// stores it: not as a plain store (a setter of its own, or none), as the
// value made single, or as a coordinate (SetPosition with the other one).
enum BuiltinFieldStore : uint8_t {
    BUILTIN_STORE_SETTER = 0,
    BUILTIN_STORE_SINGLE = 1,
    BUILTIN_STORE_X = 2,
    BUILTIN_STORE_Y = 3,
};

struct BUILTIN_VARIABLE {
    char* name;            // private copy (memory-manager block)
    BuiltinVarGetFn getter;
    BuiltinVarSetFn setter;  // null for a read-only variable
    uint8_t canSet;          // true exactly when a setter was given
    // The getter reads this float field of the instance and nothing else
    // (null: it does more), and the setter stores it so: what compiled code
    // does inline (Code/Code_Compiled.h).
    float CInstance::* field;
    BuiltinFieldStore fieldStore;
};

extern BUILTIN_VARIABLE g_BuiltinVariables[kBuiltinVarMax];
extern int g_BuiltinVariableCount;
// Each entry's field again (BUILTIN_VARIABLE::field, written with it by
// BuiltinVar_Add), in a table of its own: an inline read indexes it by the
// id in steps of a field, not of an entry.
extern float CInstance::* g_BuiltinVariableFields[kBuiltinVarMax];
// Each entry's fieldStore again, in the same way.
extern BuiltinFieldStore g_BuiltinFieldStores[kBuiltinVarMax];
// The ids below it name the entries whose fields the inline paths may read
// and write (Variable_FieldOf): g_BuiltinVariableCount while they are open,
// else 0, so that one test covers both. Kept by the table's changes and
// BuiltinVar_SetFieldsInline.
extern int g_BuiltinFieldLimit;
// Opens or closes the inline field paths (closed while the built-in
// variables get another instance than the object itself).
void BuiltinVar_SetFieldsInline(bool open);

// Adds an entry; when all 500 are in use, reports
// "INTERNAL ERROR: Adding too many variables" through the message hook and
// adds nothing. Returns the new entry's index, or -1 when refused. An entry
// added installs BuiltinVar_Find and BuiltinVar_NameOf as the built-in names
// of the code's variable ids (Variable_SetBuiltinNames, Code/Code_Variable.h).
int BuiltinVar_Add(const char* name, BuiltinVarGetFn getter, BuiltinVarSetFn setter,
                   float CInstance::* field = nullptr, BuiltinFieldStore store = BUILTIN_STORE_SETTER);

// Index of the first entry with exactly this name, -1 when none.
int BuiltinVar_Find(const char* name);

// The entry's name, or "<unknown built-in variable>" outside the table.
const char* BuiltinVar_NameOf(int id);

// The entry at id, null outside the table.
const BUILTIN_VARIABLE* BuiltinVar_Get(int id);

// Whether the variable at id has a setter (false outside the table).
bool BuiltinVar_CanSet(int id);

// Frees every name, clears all entries and the count, and frees the global
// per-slot flag bytes.
void BuiltinVar_FreeAll();

// Where the table reports its fault message; by default standard error and
// a message box (none when the runner runs headless).
using BuiltinVarMessageFn = void (*)(const char* text);
void BuiltinVar_SetMessageHook(BuiltinVarMessageFn fn);

// Per-slot flag bytes of the global scope: a flag of 1 for slot k sends an
// untargeted access of id k + 100000 to the global scope.
constexpr int kGlobalFlagsInitial = 10000;
extern uint8_t* g_GlobalFlags;
extern int g_GlobalFlagCount;

// Makes the flag array 10000 zero bytes (runner start-up).
void GlobalFlags_Init();
// Resizes the array to n bytes (new bytes zero); 0 or less frees it.
void GlobalFlags_SetLength(int n);
// The flag of slot id - 100000; 0 when that slot is outside the array.
int GlobalFlag_Get(int id);
