// Global variables: the slots of the global scope object, read and written
// by id; their saved form inside a saved game; and the scope chain that
// starts at the global scope object (each scope object's `scope` link names
// the next one), walked by name when the script object runtime is on.
//
// The global scope's per-slot flag bytes live with the built-in variable
// table (GlobalFlags_Init, GlobalFlag_Get, g_GlobalFlags).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Code/Code_Function.h"
#include "Code/Code_Value.h"

class IBuffer;
class KQObjectBase;

// ---- the global scope object --------------------------------------------------

// The archive loader makes the global scope object and sets the number of
// global variables the game declares. Setting the object also installs the
// variable layer's hooks (Variable_InstallServices). The object stays the
// caller's: nothing here frees it.
void Variable_SetGlobalScope(KQObjectBase* object);
KQObjectBase* Variable_GlobalScope();
void Variable_SetGlobalCount(int32_t count);
int32_t Variable_GlobalCount();

// Installs what objects and property lists need from the variable layer: the
// slot level for property values, the target-not-found flag, the global
// scope object, and which objects are named by the global name table.
void Variable_InstallServices();

// ---- global variables by id ----------------------------------------------------

// Reads global id into out. With no dense array and a property list the list
// is read; otherwise slot id - 100000 with Variable_ReadSlot. When the object
// has a property list and out is then unset, the name of the global is
// looked up: a property of that name gives out a copy of it (with its
// references), else a built-in function of that name gives a callable object
// (when the script object runtime can make one). False without a global
// scope object or a slot (out is then the number 0).
bool Variable_ReadGlobal(int32_t id, int32_t packed, RValue* out);

// Writes global id. A slot keeps the flags it had, except that one unset
// before the write gets 7 (enumerable, configurable, writable). True, or
// false when there is no such global (nothing written).
bool Variable_WriteGlobal(int32_t id, int32_t packed, RValue* value);

// ---- saved globals ---------------------------------------------------------------

// Writes s32 global count, one serialised value per global slot (slot 0
// first), s32 flag count and one s32 (0 or 1) per flag byte.
void Variable_SaveGlobals(IBuffer* buffer);

// Reads the record above. Everything is read and checked before anything
// changes: a global count other than the running game's, a count that the
// bytes left cannot hold, a read past the end, or a wrap buffer (which would
// read round and round) raises "Save game format has changed", restores the
// buffer's position and returns false with globals and flags untouched.
// Otherwise each global slot gets its saved value (keeping its flags), the
// flag array becomes the saved one (freed for a count of 0), and the result
// is true. A saved pointer is never restored (it reads as undefined).
bool Variable_LoadGlobals(IBuffer* buffer);
// Reads the record as Variable_LoadGlobals would, changing nothing and
// raising no error: true (the position past the record) when it would be
// taken, else false with the position as it was.
bool Variable_CheckGlobals(IBuffer* buffer);

// The global properties of a saved game (a section of their own after the
// rooms, Run/Run_SaveGame.h): what the global scope holds beyond the record
// above, given by name so that a load in another run finds it again. These
// are the global variables past the game's global count (names added at run
// time, as variable_global_set adds them) and the global scope's named
// properties, each while set to a value whose saved form gives it back
// (objects, accessors, pointers, vectors and iterators are left out).
//
// Body: s32 entry count, then per entry an s32 kind (0 a named property, 1 a
// variable by name), its name as a text and its serialised value. Variables
// come first in slot order, then the named properties in the order a load
// must insert them to give the list back as it was.
//
// Whether the global scope holds any such entry (the section is written
// only then, so other streams stay as they were).
bool Variable_HasSavedProperties();
void Variable_WriteSavedProperties(IBuffer* buffer);
// Checks a body of byteCount bytes: counts bounded, kinds known, names not
// empty, values whole. True with the position past it.
bool Variable_CheckSavedProperties(IBuffer* buffer, int32_t byteCount);
// Applies a checked body: each named property is made when missing and
// takes its value (keeping its flags); each variable is written by name as
// variable_global_set writes it. What the stream does not name stays.
void Variable_ApplySavedProperties(IBuffer* buffer);

// ---- scope chain -------------------------------------------------------------------

// Services of the script object runtime. Each hook left null means "not
// available", and the operation keeps its plain result: an accessor object is
// read as itself and written over like any value, and an unset name that a
// built-in function has stays unset.
struct VariableObjectServices {
    // Makes out (unset, nothing to release) a new object whose "[[Call_Cpp]]"
    // property holds the function; true when made.
    bool (*newFunctionObject)(RValue* out, BuiltinFn function) = nullptr;
    // Calls the getter of an accessor object found in scope; result receives
    // what it returns (undefined for an unset getter). True when called.
    bool (*callAccessorGetter)(KQObjectBase* scope, RValue* result, KQObjectBase* accessor) = nullptr;
    // Calls the setter of the accessor object held by cell with the value.
    // True when called.
    bool (*callAccessorSetter)(KQObjectBase* scope, RValue* value, RValue* cell) = nullptr;
};
void Variable_SetObjectServices(const VariableObjectServices& services);

// Reads a variable along the scope chain (names from Variable_NameOf with
// scope -11): the first scope that holds it set, in a dense slot or, by
// name, in its property list, gives out a copy; an accessor object's getter
// is called; an unset name that a built-in function has gives a callable
// object. Returns whether out holds a value (else out is unset).
bool Scope_ReadVariable(int32_t id, int32_t packed, RValue* out);

// Writes the first scope's set slot or property of that variable, or the
// head scope when none has it (its property list when it has no dense array,
// else its slot). An accessor object's setter takes the value instead;
// another cell is written with Variable_WriteSlot, keeping its flags (7 for a
// cell unset before). False when no cell can hold it (no head scope, a slot
// beyond the dense array, a nameless variable for a property list).
bool Scope_WriteVariable(int32_t id, int32_t packed, RValue* value);

// Deletes the variable in the first scope that has it set: false (nothing
// changed) when its flags lack configurable (bit 1); otherwise a slot becomes
// unset or a property is removed, and the result is true. True when no scope
// has it.
bool Scope_DeleteVariable(int32_t id, int32_t packed);
