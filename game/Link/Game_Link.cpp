#include "Link/Game_Link.h"

#include "Code/Code_Compiled.h"

// The compiled-code table that asset_tool writes from the manifest
// (Game_CodeTable.cpp): one entry per code unit, empty for a unit not written.
extern const int32_t g_GameCodeCount;
extern const COMPILED_CODE_ENTRY g_GameCodeTable[];

namespace {

VARIABLE_LINK_ENTRY* g_variableNames[] = {nullptr};
BUILTIN_LINK_ENTRY* g_builtinNames[] = {nullptr};

}  // namespace

void LinkRecord_Fill(COMPILED_CODE_LINK* link)
{
    *link = COMPILED_CODE_LINK{};
    link->archive = g_GameArchiveStart;
    link->archiveLength = static_cast<size_t>(g_GameArchiveEnd - g_GameArchiveStart);
    link->globalVariableCount = 0;
    link->instanceVariableCount = 0;
    link->codeCount = g_GameCodeCount;
    link->variables = g_variableNames;
    link->builtins = g_builtinNames;
    link->code = g_GameCodeTable;
    link->frameHead = &g_pCurrentFrame;
}
