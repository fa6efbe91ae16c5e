// Script() of the game's thin layer calls a script as code compiled for a
// known script does: a script that ends without a value, or whose unit is
// not in the program, gives no value, so a caller that tests for one does
// not take it for the number 0 (object 0, con_Music, for the spawners).
#include <gtest/gtest.h>

#include "Link/Game_Unit.h"
#include "runner/Code/archive_builder.h"
#include "runner/Code/code_fixture.h"

namespace {

RValue* EndsWithoutAValue(CInstance*, CInstance*, RValue* result, int, RValue**) { return result; }
RValue* LastArgument(CInstance*, CInstance*, RValue* result, int argc, RValue** args)
{
    if (argc > 0) RValue::Assign(result, args[argc - 1]);
    return result;
}
COMPILED_CODE_ENTRY g_table[] = {
    {"ksl_Script_ends_without_a_value", EndsWithoutAValue},
    {"ksl_Script_last_argument", LastArgument},
};

// SCPT chunk: scripts 0 and 1 -> units 0 and 1, script 2 -> no unit.
struct ThreeScripts {
    ArchiveBuilder a;
    ThreeScripts()
    {
        const char* names[] = {"ends_without_a_value", "last_argument", "unbound"};
        uint32_t n[3];
        for (int i = 0; i < 3; ++i) n[i] = a.String(names[i]);
        const uint32_t body = a.Here();
        const uint32_t slots = a.List(3);
        for (uint32_t i = 0; i < 3; ++i) {
            a.Patch32(slots + 4 * i, a.Here());
            a.U32(n[i]);
            a.U32(i < 2 ? i : 0xffffffffu);
        }
        EXPECT_TRUE(Script_Load(a.At(body), a.Size() - body, a.Data(), a.Size()));
    }
};

TEST_F(CodeFixture, AScriptThatEndsWithoutAValueGivesNoneToTheGamesCaller)
{
    COMPILED_CODE_LINK link = {};
    link.code = g_table;
    link.codeCount = 2;
    Code_InstallLink(&link);
    ThreeScripts scripts;
    ASSERT_TRUE(Script_Prepare(nullptr));

    EXPECT_TRUE(Script(0, nullptr, nullptr, 50, 20).IsUndefined());
    EXPECT_TRUE(Script(2, nullptr, nullptr, 50, 20).IsUndefined());
    EXPECT_TRUE(Script(1, nullptr, nullptr, 50, 20).Is(20));
    // The arguments are the callee's only for its call.
    EXPECT_EQ(g_ScriptArguments.count, 0);
}

}  // namespace
