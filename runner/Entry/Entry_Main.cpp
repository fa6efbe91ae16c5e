// Program entry: binds the program's compiled-game record to the runner and
// runs the restart loop.
#include "Asset/Asset_Game.h"
#include "Code/Code_Exec.h"
#include "Run/Run_Main.h"

// Defined by each program: the game's tables, or the plain runner's empty record.
void LinkRecord_Fill(COMPILED_CODE_LINK* link);

int main(int argc, char** argv)
{
    RunnerGameHooks hooks;
    hooks.fillLink = LinkRecord_Fill;
    RunnerGame_SetHooks(hooks);
    return Runner_Main(argc, argv);
}
