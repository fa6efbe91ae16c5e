// Variables reached by a name given as text at run time: the cores of
// variable_global_* and variable_instance_*.
//
// A name resolves as compiled code's names do at load: the name of a
// built-in variable gives its id; else the id of the game variable of that
// name, in the scheme the runner names variables by (the global or instance
// name table of an archive that carries them, else the name list compiled
// code binds through), so these reach what game code wrote; else the named
// properties of the global scope object or of the instance. A game
// variable whose slot the object cannot hold (a global beyond the declared
// ones) lives in the named properties under its name, so every name can be
// written and read back.
//
// Unset values count as not existing and read as undefined. Reads never
// make a variable. These never address array elements.
//
// Main thread only.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class KQObjectBase;

bool Variable_GlobalExists(const char* name);
// A copy of the global's value into out (its old content released);
// undefined when the name is unknown or the value unset.
void Variable_GlobalGet(const char* name, RValue* out);
// Writes the global: a built-in variable through its setter (when it has
// one), any other name as a game variable, added to the names when new.
void Variable_GlobalSet(const char* name, RValue* value);

// Whether any live instance the target names (an instance id, an object
// index with its descendants, all, self, other) has the variable set.
bool Variable_InstanceExists(CInstance* self, CInstance* other, int32_t target, const char* name);
// The variable of the instance with that id; undefined for an id no
// instance has (negative ids and object indexes included), an unknown name
// or an unset value.
void Variable_InstanceGet(int32_t id, const char* name, RValue* out);
// Writes the variable of the instance with that id; nothing when there is
// none. A name that is neither a built-in variable nor known yet becomes a
// game variable (added to the names).
void Variable_InstanceSet(int32_t id, const char* name, RValue* value);
// out becomes a new array (its old content released) of the names of the
// instance's set variables: its named properties (bucket order), then its
// slots (storage order). Empty for an unknown id.
void Variable_InstanceGetNames(int32_t id, RValue* out);
// Calls fn with the name and value of each set variable of the object (an
// instance or a struct), in the order above. Nothing for null.
using VariableMemberFn = void (*)(void* context, const char* name, const RValue* value);
void Variable_ObjectEachMember(KQObjectBase* object, VariableMemberFn fn, void* context);
