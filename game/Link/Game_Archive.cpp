// The game's archive, linked into the program as writable data: the bytes of
// the file the build wrote (GAME_ARCHIVE_FILE), between g_GameArchiveStart
// and g_GameArchiveEnd. The runner never works on these bytes directly: each
// run of the restart loop copies them first.
#include "Link/Game_Link.h"

#ifndef GAME_ARCHIVE_FILE
#error "GAME_ARCHIVE_FILE names the archive the build wrote"
#endif

__asm__(".pushsection .data.game_archive,\"aw\",@progbits\n"
        ".balign 16\n"
        ".globl g_GameArchiveStart\n"
        "g_GameArchiveStart:\n"
        ".incbin \"" GAME_ARCHIVE_FILE "\"\n"
        ".globl g_GameArchiveEnd\n"
        "g_GameArchiveEnd:\n"
        ".byte 0\n"
        ".popsection\n");
