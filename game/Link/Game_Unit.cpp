#include "Link/Game_Unit.h"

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
