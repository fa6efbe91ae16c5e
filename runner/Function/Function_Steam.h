// The steam_* built-ins (their bodies: runner/Steam/).
#pragma once

// Steam_Init, then the steam_* built-ins (registry flag 0).
void InitSteamFunctions();
