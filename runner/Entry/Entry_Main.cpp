// Program entry: binds the program's compiled-game record to the runner and
// runs the restart loop.
#include <malloc.h>
#include <sys/resource.h>

#include "Asset/Asset_Game.h"
#include "Code/Code_Exec.h"
#include "Run/Run_Main.h"

// Defined by each program: the game's tables, or the plain runner's empty record.
void LinkRecord_Fill(COMPILED_CODE_LINK* link);

int main(int argc, char** argv)
{
    // The C heap keeps blocks of up to 32 MiB and up to 128 MiB of free
    // space instead of handing them back to the system: a software GL
    // rasteriser (llvmpipe) takes its vertex and bin memory from the heap
    // and frees it after every frame, and would otherwise have it mapped and
    // faulted in anew each frame. A setting of the whole process, so it is
    // made here, before anything allocates (README, Performance).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // Each thread that allocates gets an arena of its own, and each arena
    // reserves 64 MiB of address space: with the rasteriser's threads, the
    // audio mixer's and the runner's own, some thirty of them. Under an
    // address-space limit (ulimit -v) that alone took most of 2.5 GB, and
    // the GL driver, its allocations refused, crashed at start. With a limit
    // the threads share a few arenas.
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 4);
    RunnerGameHooks hooks;
    hooks.fillLink = LinkRecord_Fill;
    RunnerGame_SetHooks(hooks);
    return Runner_Main(argc, argv);
}
