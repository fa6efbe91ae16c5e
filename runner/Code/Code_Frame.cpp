/*
 * Stores the one chain head that all ScriptFrameScope objects link through.
 */
#include "Code/Code_Frame.h"

SCRIPT_FRAME* g_pCurrentFrame = nullptr;
