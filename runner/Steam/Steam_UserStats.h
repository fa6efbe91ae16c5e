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
