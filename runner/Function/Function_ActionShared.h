// What the action library's files share: the relative arguments, calls of
// other families' built-ins by name, the texts the actions draw or show, and
// the two halves of the registration table.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Function/Function_Action.h"
#include "Function/Function_Args.h"

class CInstance;

namespace action {

// x (y) plus the instance's x (y) when the relative flag is set.
float RelX(const CInstance* self, float x);
float RelY(const CInstance* self, float y);
// value plus current when the relative flag is set.
float Rel(float value, float current);

// Calls the registered built-in of that name with the arguments, which it
// then releases. The result (when given) is the callee's; false, with
// nothing done, when no built-in of that name is registered.
bool Call(const char* name, RValue* result, CInstance* self, CInstance* other,
          std::initializer_list<RValue> args);
// The same for a built-in whose result is a number (NaN when there is none).
double CallReal(const char* name, CInstance* self, std::initializer_list<RValue> args);

RValue Real(double d);
RValue Text(const std::string& text);
// A copy of the value (one more reference for a string or an array).
RValue Copy(const RValue* value);

// The particle state the particle actions change.
ActionParticleState& ParticleState();

struct RowTable {
    const BuiltinRow* rows;
    int count;
};
// Motion, instances, sprites, rooms, timing, questions, scores and the game.
RowTable GameRows();
// Drawing, particles, sound, CD, video and resources.
RowTable MediaRows();

}  // namespace action
