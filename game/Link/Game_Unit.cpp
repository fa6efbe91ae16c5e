/*
 * Does the out-of-line work behind the cells, values and script calls of the game's units. Each
 * cell's constructor pushes it onto one of two static lists, which the link record's name lists
 * are gathered from. The Val functions rebuild a temporary RValue from three fields passed by
 * value, hand it to the runtime, and mark a resulting array before the bits go back to a Val.
 * Game_CallScript takes the script calls that find no direct compiled function.
 */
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
    // m_next took the old head in the initialiser list, so this line completes a push to the
    // front. No cell is ever unlinked, so each must outlive the last walk.
    s_variables = this;
}

GameBuiltin::GameBuiltin(const char* name) : m_entry{name, -1}, m_next(s_builtins)
{
    s_builtins = this;
}

// The holder an array a Val took from its arrival cell is marked with: no
// holder's address, so no variable takes the array over in place while a
// Val may still read it.
constinit const RValue g_ValValueHolder{};

namespace {

RValue FromFields(double payload, uint32_t flags, uint32_t kind)
{
    RValue value;
    value.val = payload;
    value.flags = flags;
    value.kind = kind;
    return value;
}

// An array the cell would own is marked as held by a value instead.
void MarkValueHeld(RValue* cell)
{
    // Only an owner equal to this cell's address is replaced, since the bits soon move into a Val
    // and that address goes stale; an array that a variable owns keeps its owner.
    if (cell->Kind() == VALUE_ARRAY && cell->pArr && cell->pArr->owner == cell)
        cell->pArr->owner = const_cast<RValue*>(&g_ValValueHolder);
}

}  // namespace

void Val_Copy(RValue* cell, double payload, uint32_t flags, uint32_t kind) noexcept
{
    const RValue from = FromFields(payload, flags, kind);
    *cell = RValue_Undefined();
    // The source is a bare bit copy, so Assign adds the cell's own reference and the source is not
    // freed. The cell was made undefined first, leaving nothing there to release.
    RValue::Assign(cell, &from);
    MarkValueHeld(cell);
}

void Val_Release(double payload, uint32_t flags, uint32_t kind) noexcept
{
    RValue value = FromFields(payload, flags, kind);
    RValue::Free(&value);
}

double Val_AsReal(double payload, uint32_t flags, uint32_t kind) noexcept
{
    RValue value = FromFields(payload, flags, kind);
    return RValue_AsReal(&value);
}

void Val_Operate(void (*op)(RValue*, RValue*, RValue*), RValue* cell, double a, uint32_t aFlags, uint32_t aKind,
                 double b, uint32_t bFlags, uint32_t bKind)
{
    // Both operands borrow the caller's references, so neither is released after op.
    RValue left = FromFields(a, aFlags, aKind), right = FromFields(b, bFlags, bKind);
    *cell = RValue_Undefined();
    op(cell, &left, &right);
    MarkValueHeld(cell);
}

void Val_Return(RValue* result, double payload, uint32_t flags, uint32_t kind) noexcept
{
    const RValue value = FromFields(payload, flags, kind);
    Ksl_Return(result, &value);
}

void Val_GetVar(RValue* cell, KQObjectBase* object, int32_t id, int32_t index)
{
    *cell = RValue_Undefined();
    Ksl_GetVar(object, id, cell, index);
    MarkValueHeld(cell);
}

void Val_SetVar(KQObjectBase* object, int32_t id, int32_t index, double payload, uint32_t flags, uint32_t kind)
{
    RValue value = FromFields(payload, flags, kind);
    Ksl_SetVar(object, id, &value, index);
}

void Val_GetElement(RValue* cell, KQObjectBase* object, int32_t id, int32_t index)
{
    Val_GetVar(cell, object, id, ArrayIndex_OfGame(index));
}

void Val_SetElement(KQObjectBase* object, int32_t id, int32_t index, double payload, uint32_t flags, uint32_t kind)
{
    Val_SetVar(object, id, ArrayIndex_OfGame(index), payload, flags, kind);
}

int32_t Val_Compare(double a, uint32_t aFlags, uint32_t aKind, double b, uint32_t bFlags,
                    uint32_t bKind) noexcept
{
    const RValue left = FromFields(a, aFlags, aKind), right = FromFields(b, bFlags, bKind);
    return RValue_Compare(&left, &right, g_MathEpsilon);
}

void Game_ReleaseScriptArgument(RValue* cell) noexcept
{
    // Ownership goes first because Val_Release frees a copy at another address, while the owner
    // test matches only the argument cell's own address.
    game_call::ReleaseOwnership(cell, &g_ValValueHolder);
    Val_Release(cell->val, cell->flags, cell->kind);
}

GameVariable* GameVariable_First() { return s_variables; }
GameBuiltin* GameBuiltin_First() { return s_builtins; }

void Game_RefuseScriptCall(int32_t scriptIndex)
{
    const CScript* script = Script_Get(scriptIndex);
    const COMPILED_CODE_ENTRY* entry =
        !script || script->codeIndex < 0 ? nullptr
        : script->CompiledEntry()        ? script->CompiledEntry()
                                         : Code_CompiledEntry(script->codeIndex);
    // A script with no compiled entry is reported under its script name instead.
    ScriptDepth_Refuse(entry ? entry->name : Script_NameOf(scriptIndex));
}

void Game_CallScript(CInstance* self, CInstance* other, RValue* result, int argc, int32_t scriptIndex,
                     RValue** args)
{
    const CScript* script = Script_Get(scriptIndex);
    if (!script || script->codeIndex < 0) return;
    const COMPILED_CODE_ENTRY* entry =
        script->CompiledEntry() ? script->CompiledEntry() : Code_CompiledEntry(script->codeIndex);
    if (!entry) return;
    if (ScriptDepth_Refuses()) {
        ScriptDepth_Refuse(entry->name);
        return;
    }
    const ScriptArgumentsScope list(argc, args);
    // The event form receives neither the arguments nor result, so result keeps what the caller
    // put there, which is undefined for a call through Script().
    if (entry->script) entry->script(self, other, result, argc, args);
    else if (entry->event) entry->event(self, other);
}
