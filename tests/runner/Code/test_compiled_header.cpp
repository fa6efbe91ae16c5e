// The helper header of compiled game code stands on its own: a unit that
// includes nothing else can use the whole runtime interface.
#include "Code/Code_Compiled.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_raised;

// What a compiled unit writes when its code raises an error.
void UnitThatFails(CInstance*, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_test_Step_0");
    frame.SetLine(4);
    VM_ScriptError("unit error %d", 4);
}

TEST(CompiledHeader, ARaisedErrorReachesTheHandler)
{
    const ScriptErrorHandler previous =
        VM_SetScriptErrorHandler([](const char* message) { g_raised = message; });
    UnitThatFails(nullptr, nullptr);
    VM_SetScriptErrorHandler(previous);
    EXPECT_EQ(g_raised, "unit error 4");
    g_RuntimeError = false;
}

}  // namespace
