#include "Link/Game_Link.h"

#include <vector>

#include "Link/Game_Unit.h"

// The compiled-code table that asset_tool writes from the manifest
// (Game_CodeTable.cpp): one entry per code unit, empty for a unit not written.
extern const int32_t g_GameCodeCount;
extern const COMPILED_CODE_ENTRY g_GameCodeTable[];

namespace {

// The null-terminated name lists of the link record, gathered from the cells
// each game folder's list registers (Link/Game_Unit.h). Built once: the cells
// live for the whole process, and a restart binds the same cells again.
struct NameLists {
    std::vector<VARIABLE_LINK_ENTRY*> variables;
    std::vector<BUILTIN_LINK_ENTRY*> builtins;

    NameLists()
    {
        for (GameVariable* v = GameVariable_First(); v; v = v->Next()) variables.push_back(v->Entry());
        for (GameBuiltin* b = GameBuiltin_First(); b; b = b->Next()) builtins.push_back(b->Entry());
        variables.push_back(nullptr);
        builtins.push_back(nullptr);
    }
};

NameLists& Lists()
{
    static NameLists lists;
    return lists;
}

}  // namespace

void LinkRecord_Fill(COMPILED_CODE_LINK* link)
{
    NameLists& lists = Lists();
    *link = COMPILED_CODE_LINK{};
    link->archive = g_GameArchiveStart;
    link->archiveLength = static_cast<size_t>(g_GameArchiveEnd - g_GameArchiveStart);
    // Game variables take their ids from the runner's name list as they are
    // bound, so the link names no fixed slot tables.
    link->globalVariableCount = 0;
    link->instanceVariableCount = 0;
    link->codeCount = g_GameCodeCount;
    link->variables = lists.variables.data();
    link->builtins = lists.builtins.data();
    link->code = g_GameCodeTable;
    link->frameHead = &g_pCurrentFrame;
}
