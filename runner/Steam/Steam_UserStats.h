// The logged-on Steam user, the overlay, achievements and statistics.
//
// Nothing of the statistics may be read or written before the library has
// delivered the user's statistics for this app (stats ready); every accepted
// change marks them pending, and the store step of each Steam_Process asks
// the library to store them, once per step, until it accepts.
//
// A persona-name request whose user information is still on its way
// (friends operation 37 true) is asked again each step, for at most
// kSteamPersonaNameSteps steps, then answered with the name the library has.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Steam/Steam_Builtin.h"

constexpr int kSteamPersonaNameSteps = 600;

void Steam_UserStats_Init();
void Steam_UserStats_Shutdown();
void Steam_Friends_Init();
void Steam_Friends_Shutdown();
void Steam_StoreStatsStep();
// The persona-name requests still waiting for their user's information.
void Steam_Friends_Step();
void Steam_PostPersonaName(int32_t requestId, const char* name, uint64_t steamId);

bool Steam_StatsReady();
bool Steam_StorePending();
// An accepted change of the statistics: the next store step stores them.
void Steam_MarkStorePending();
bool Steam_OverlayActive();
// Answers the request with the user's persona name at once, or, while the
// library still fetches the user's information, from a later step.
void Steam_AskPersonaName(int32_t requestId, uint64_t steamId);

// The steam_* built-ins of this part (their table: Function/Function_Steam.cpp).
STEAM_BUILTIN(F_SteamInitialised);
STEAM_BUILTIN(F_SteamGetAppId);
STEAM_BUILTIN(F_SteamGetUserAccountId);
STEAM_BUILTIN(F_SteamGetUserSteamId);
STEAM_BUILTIN(F_SteamIsUserLoggedOn);
STEAM_BUILTIN(F_SteamGetPersonaName);
STEAM_BUILTIN(F_SteamGetUserPersonaName);
STEAM_BUILTIN(F_SteamCurrentGameLanguage);
STEAM_BUILTIN(F_SteamAvailableLanguages);
STEAM_BUILTIN(F_SteamActivateOverlay);
STEAM_BUILTIN(F_SteamActivateOverlayBrowser);
STEAM_BUILTIN(F_SteamActivateOverlayStore);
STEAM_BUILTIN(F_SteamActivateOverlayUser);
STEAM_BUILTIN(F_SteamIsOverlayEnabled);
STEAM_BUILTIN(F_SteamIsOverlayActivated);
STEAM_BUILTIN(F_SteamStatsReady);
STEAM_BUILTIN(F_SteamSetAchievement);
STEAM_BUILTIN(F_SteamGetAchievement);
STEAM_BUILTIN(F_SteamClearAchievement);
STEAM_BUILTIN(F_SteamSetStatInt);
STEAM_BUILTIN(F_SteamSetStatFloat);
STEAM_BUILTIN(F_SteamSetStatAvgRate);
STEAM_BUILTIN(F_SteamGetStatInt);
STEAM_BUILTIN(F_SteamGetStatFloat);
STEAM_BUILTIN(F_SteamResetAllStats);
STEAM_BUILTIN(F_SteamResetAllStatsAchievements);
