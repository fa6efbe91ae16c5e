#include "Link/Game_Unit.h"

#include "Code/Code_Main.h"
#include "Script/Script_Main.h"

namespace {

// Heads of the cell lists: constant-initialised, so a cell constructed
// before any other static object still finds a valid list.
constinit GameVariable* s_variables = nullptr;
constinit GameBuiltin* s_builtins = nullptr;

}  // namespace

// -1 until the runner binds the name; the loader turns it into the id.
GameVariable::GameVariable(const char* name, bool builtIn)
    : m_entry{name, -1}, m_next(s_variables), m_builtIn(builtIn)
{
    s_variables = this;
}

GameBuiltin::GameBuiltin(const char* name) : m_entry{name, -1}, m_next(s_builtins)
{
    s_builtins = this;
}

GameVariable* GameVariable_First() { return s_variables; }
GameBuiltin* GameBuiltin_First() { return s_builtins; }

void Game_CallScript(CInstance* self, CInstance* other, RValue* result, int argc, int32_t scriptIndex,
                     RValue** args)
{
    const CScript* script = Script_Get(scriptIndex);
    if (!script || script->codeIndex < 0) return;
    const COMPILED_CODE_ENTRY* entry =
        script->compiledEntry ? script->compiledEntry : Code_CompiledEntry(script->codeIndex);
    if (!entry) return;
    const SCRIPT_ARGUMENTS saved = VM_SetArguments(argc, args);
    if (entry->script) entry->script(self, other, result, argc, args);
    else if (entry->event) entry->event(self, other);
    VM_RestoreArguments(saved);
}
