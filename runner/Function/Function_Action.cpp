/*
 * Runs other built-ins by name on behalf of the actions, applies the relative flag and registers
 * the family's rows. An action builds its arguments with Real, Text or Copy and hands them to Call
 * or CallReal, which look the function up, run it and free the arguments. RelX, RelY and Rel read
 * g_ActionRelative at the moment they are called. InitActionFunctions first resets the particle
 * slots, then registers the game, media and old rows in that order.
 */
#include "Function/Function_Action.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Function/Function_ActionShared.h"
#include "Object/Object_Instance.h"
#include "Run/Run_Event.h"

namespace action {

namespace {

ActionParticleState g_particles;

// Registry indexes by name (the callers' literals), checked against the
// record on every use: a registry rebuilt since (a restart, a test) is
// searched again.
BuiltinFn Resolve(const char* name)
{
    // Keyed by the pointer, not the text: the same name at two addresses simply gets two entries.
    // The key must stay valid for the life of the map, so pass literals, not temporary strings.
    static std::unordered_map<const char*, int> s_index;
    auto it = s_index.find(name);
    if (it != s_index.end()) {
        const BUILTIN_FUNCTION* record = Builtin_Record(it->second);
        if (record && strcmp(record->name, name) == 0) return record->function;
    }
    const int index = Builtin_FindRegistered(name);
    if (index < 0) return nullptr;
    s_index[name] = index;
    return Builtin_Record(index)->function;
}

}  // namespace

float RelX(const CInstance* self, float x) { return g_ActionRelative && self ? x + self->x : x; }
float RelY(const CInstance* self, float y) { return g_ActionRelative && self ? y + self->y : y; }
float Rel(float value, float current) { return g_ActionRelative ? value + current : value; }

// Takes over the arguments: they are freed here even when the name is not found, so a borrowed
// value must go in through Copy. The return value says that the built-in was found, not that it
// succeeded.
bool Call(const char* name, RValue* result, CInstance* self, CInstance* other,
          std::initializer_list<RValue> args)
{
    std::vector<RValue> values(args);
    const BuiltinFn fn = Resolve(name);
    RValue scratch = RValue_Undefined();
    if (fn) fn(result ? result : &scratch, self, other, static_cast<int>(values.size()), values.data());
    RValue::Free(&scratch);
    for (RValue& v : values) RValue::Free(&v);
    return fn != nullptr;
}

double CallReal(const char* name, CInstance* self, std::initializer_list<RValue> args)
{
    RValue result = RValue_Undefined();
    Call(name, &result, self, self, args);
    // A missing built-in or a result of another kind gives NaN, which fails ordered comparisons
    // such as "> 0.5".
    const double d = result.Kind() == VALUE_REAL ? result.val : std::nan("");
    RValue::Free(&result);
    return d;
}

RValue Real(double d) { return RValue_Real(d); }

RValue Text(const std::string& text)
{
    RValue v = RValue_Undefined();
    RValue_SetStringLen(&v, text.data(), text.size());
    return v;
}

RValue Copy(const RValue* value)
{
    RValue v = RValue_Undefined();
    if (value) RValue::Assign(&v, value);
    return v;
}

ActionParticleState& ParticleState() { return g_particles; }

}  // namespace action

namespace {

// The old actions that have no effect any more.
KSL_BUILTIN(F_ActionNothing) {}

constexpr BuiltinRow kOldRows[] = {
    {"action_path_old", F_ActionNothing, 3, 0},
    {"action_draw_font", F_ActionNothing, 1, 0},
    {"action_draw_font_old", F_ActionNothing, 6, 0},
    {"action_fill_color", F_ActionNothing, 1, 0},
    {"action_fill_colour", F_ActionNothing, 1, 0},
    {"action_line_color", F_ActionNothing, 1, 0},
    {"action_line_colour", F_ActionNothing, 1, 0},
    {"action_highscore", F_ActionNothing, 0, 0},
};

void RegisterRows(const BuiltinRow* rows, int count)
{
    for (int i = 0; i < count; ++i) Builtin_Register(rows[i].name, rows[i].function, rows[i].argc, rows[i].flag);
}

}  // namespace

const ActionParticleState& Action_ParticleState() { return action::ParticleState(); }

void InitActionFunctions()
{
    action::ParticleState() = ActionParticleState{};
    const action::RowTable game = action::GameRows();
    const action::RowTable media = action::MediaRows();
    RegisterRows(game.rows, game.count);
    RegisterRows(media.rows, media.count);
    RegisterRows(kOldRows, static_cast<int>(std::size(kOldRows)));
}
