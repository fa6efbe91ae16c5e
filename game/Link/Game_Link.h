// The game's side of the compiled-code link: its linked archive and its
// tables, handed to the runner by LinkRecord_Fill.
#pragma once

#include <cstdint>

#include "Code/Code_Exec.h"

// The linked archive (Game_Archive.cpp): its first byte and the byte after
// its last.
extern "C" uint8_t g_GameArchiveStart[];
extern "C" uint8_t g_GameArchiveEnd[];

// Fills the link record: the linked archive, the variable counts, the
// variable and built-in name lists, the code table and the frame chain.
void LinkRecord_Fill(COMPILED_CODE_LINK* link);
