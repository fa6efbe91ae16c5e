// The programs a test started and has not ended yet, each the leader of a
// process group of its own: a test program that is stopped by a signal ends
// them (the whole group) before it goes, so no game outlives its test.
#pragma once

#include <sys/types.h>

// Records a started program's group; false when the table is full (the
// program is then ended by its owner alone).
bool TestPrograms_Own(pid_t group);
// Forgets a group its owner has ended.
void TestPrograms_Disown(pid_t group);
// Kills every recorded group (SIGKILL); safe in a signal handler.
void TestPrograms_KillAll();
