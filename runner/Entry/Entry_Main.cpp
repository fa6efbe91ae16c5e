// Program entry. Finds the game data ("data.win" beside the program, which
// "-game <file>" replaces; a game linked into the program wins over both),
// loads it and prepares the game. The window, the first room and the main
// loop are not started here yet: the program ends once the game is prepared.
#include <cstdio>
#include <cstring>
#include <string>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "IO/IO_LoadSave.h"
#include "File/Platform_File.h"
#include "Object/Object_Def.h"
#include "Script/Script_Main.h"
#include "Thread/Platform_Thread.h"

// Defined by each program: the game's tables, or the plain runner's empty record.
void LinkRecord_Fill(COMPILED_CODE_LINK* link);

namespace {

// The loading steps of the start-up sequence, in its order.
bool LoadAndPrepare()
{
    RunnerLoadGame();
    if (!GameData_Base()) return false;  // the game end was requested
    Console_Progress()->Output("Get Resolution\n");
    GameData_PrePass(GameData_Base(), GameData_Size());
    Console_Progress()->Output("Init Graphics\n");
    if (!Runner_InitGraphics()) return false;
    if (!LoadGameData()) {
        Console_Debug()->Output("Failed to load the game\n");
        return false;
    }
    Console_Progress()->Output("PrepareGame()\n");
    return PrepareGame();
}

void FreeAll()
{
    Object_FreeAll();
    Script_FreeAll();
    Code_FreeAll();
    RunnerGame_Free();
}

}  // namespace

int main(int argc, char** argv)
{
    Thread_MarkMain();

    std::string game;
    const std::string exe = Platform_GetExePath();
    const std::string besideProgram = exe.substr(0, exe.rfind('/') + 1) + "data.win";
    if (!exe.empty() && LoadSave_FileExists(besideProgram.c_str())) game = besideProgram;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-game") == 0 && i + 1 < argc) game = argv[++i];
        else if (strcmp(argv[i], "-headless") == 0) g_ErrorOptions.headless = true;
    }

    RunnerGameHooks hooks;
    hooks.fillLink = LinkRecord_Fill;
    RunnerGame_SetHooks(hooks);
    RunnerGame_InstallLoaderHooks(GameDataHooks{});
    RunnerGame_SetGameFileName(game.c_str());

    const bool ok = LoadAndPrepare();
    FreeAll();
    return ok ? 0 : 1;
}
