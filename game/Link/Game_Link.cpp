#include "Link/Game_Link.h"

#include <cstring>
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
//
// The first `slots` entries are the game's variable names, each once: entry i
// names slot i of the instance and global name tables, and binding gives it
// id 100000 + i, so names reached by text (variable_instance_get, the test
// harness) and by id meet in the same cell. Built-in variables and the cells
// of names another folder listed too follow; they bind by name alone.
struct NameLists {
    std::vector<VARIABLE_LINK_ENTRY*> variables;
    std::vector<BUILTIN_LINK_ENTRY*> builtins;
    int32_t slots = 0;

    NameLists()
    {
        std::vector<VARIABLE_LINK_ENTRY*> rest;
        for (GameVariable* v = GameVariable_First(); v; v = v->Next()) {
            const bool listed = !v->BuiltIn() && !Listed(v->Name());
            (listed ? variables : rest).push_back(v->Entry());
        }
        slots = static_cast<int32_t>(variables.size());
        variables.insert(variables.end(), rest.begin(), rest.end());
        for (GameBuiltin* b = GameBuiltin_First(); b; b = b->Next()) builtins.push_back(b->Entry());
        variables.push_back(nullptr);
        builtins.push_back(nullptr);
    }

    // Linear: runs once at start-up over a few hundred names.
    bool Listed(const char* name) const
    {
        for (const VARIABLE_LINK_ENTRY* e : variables)
            if (std::strcmp(e->name, name) == 0) return true;
        return false;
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
    link->globalVariableCount = lists.slots;
    link->instanceVariableCount = lists.slots;
    link->codeCount = g_GameCodeCount;
    link->variables = lists.variables.data();
    link->builtins = lists.builtins.data();
    link->code = g_GameCodeTable;
    link->frameHead = &g_pCurrentFrame;
}
