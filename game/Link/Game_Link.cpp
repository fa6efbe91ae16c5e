#include "Link/Game_Link.h"

#include "Code/Code_Compiled.h"

namespace {

// The placeholder game's one script: it does nothing and returns undefined.
RValue* ksl_Script_placeholder(CInstance*, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_placeholder");
    return result;
}

VARIABLE_LINK_ENTRY* g_variableNames[] = {nullptr};
BUILTIN_LINK_ENTRY* g_builtinNames[] = {nullptr};

const COMPILED_CODE_ENTRY g_codeTable[] = {
    {"ksl_Script_placeholder", ksl_Script_placeholder},
};

}  // namespace

void LinkRecord_Fill(COMPILED_CODE_LINK* link)
{
    *link = COMPILED_CODE_LINK{};
    link->archive = g_GameArchiveStart;
    link->archiveLength = static_cast<size_t>(g_GameArchiveEnd - g_GameArchiveStart);
    link->globalVariableCount = 0;
    link->instanceVariableCount = 0;
    link->codeCount = static_cast<int32_t>(sizeof g_codeTable / sizeof g_codeTable[0]);
    link->variables = g_variableNames;
    link->builtins = g_builtinNames;
    link->code = g_codeTable;
    link->frameHead = &g_pCurrentFrame;
}
