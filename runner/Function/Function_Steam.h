// The steam_* built-ins (their bodies: the other Function_Steam*.cpp files).
#pragma once

// Steam_Init, then the steam_* built-ins (registry flag 0).
void InitSteamFunctions();
