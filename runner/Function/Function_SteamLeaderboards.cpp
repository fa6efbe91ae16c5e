// The steam_* leaderboard built-ins: bindings over the Steam layer's
// leaderboards (Steam/Steam_Leaderboards.h), listed by the Steam family's
// table (Function_Steam.cpp).
#include "Function/Function_SteamShared.h"
#include "Steam/Steam_Leaderboards.h"

namespace {

// Turns leaderboard calls from scripts into calls to Steam_CreateLeaderboard, Steam_DownloadScores
// and Steam_UploadScore. Each body first lets Steam_OffReal store -1 and returns with it if Steam
// is off, arguments are short or the statistics interface is absent; the arguments are read only
// after that test. Built-ins that share a layer function differ in the fixed values they pass.
void* Stats() { return Steam_Interface(STEAM_USER_STATS); }

}  // namespace

STEAM_BUILTIN(F_SteamCreateLeaderboard)
{
    if (Steam_OffReal(result, argc, 3) || !Stats()) return;
    RValue_SetReal(result, Steam_CreateLeaderboard(KQGS(args, 0), KQGI32(args, 1), KQGI32(args, 2)));
}

STEAM_BUILTIN(F_SteamDownloadScores)
{
    if (Steam_OffReal(result, argc, 3) || !Stats()) return;
    // The 0 tells this download apart from the around-user and friends ones, which pass 1 and 2 in
    // the same place.
    RValue_SetReal(result, Steam_DownloadScores(KQGS(args, 0), 0, KQGI32(args, 1), KQGI32(args, 2)));
}

STEAM_BUILTIN(F_SteamDownloadScoresAroundUser)
{
    if (Steam_OffReal(result, argc, 3) || !Stats()) return;
    RValue_SetReal(result, Steam_DownloadScores(KQGS(args, 0), 1, KQGI32(args, 1), KQGI32(args, 2)));
}

STEAM_BUILTIN(F_SteamDownloadFriendsScores)
{
    if (Steam_OffReal(result, argc, 1) || !Stats()) return;
    // The script gives no range here, so both range values are 0.
    RValue_SetReal(result, Steam_DownloadScores(KQGS(args, 0), 2, 0, 0));
}

STEAM_BUILTIN(F_SteamUploadScore)
{
    if (Steam_OffReal(result, argc, 2) || !Stats()) return;
    // -1 fills the buffer place and false the last flag: score 500 becomes Steam_UploadScore(name,
    // 500, -1, false).
    RValue_SetReal(result, Steam_UploadScore(KQGS(args, 0), KQGI32(args, 1), -1, false));
}

STEAM_BUILTIN(F_SteamUploadScoreBuffer)
{
    if (Steam_OffReal(result, argc, 3) || !Stats()) return;
    RValue_SetReal(result, Steam_UploadScore(KQGS(args, 0), KQGI32(args, 1), KQGI32(args, 2), false));
}

STEAM_BUILTIN(F_SteamUploadScoreExt)
{
    if (Steam_OffReal(result, argc, 3) || !Stats()) return;
    RValue_SetReal(result, Steam_UploadScore(KQGS(args, 0), KQGI32(args, 1), -1, KQGB(args, 2)));
}

STEAM_BUILTIN(F_SteamUploadScoreBufferExt)
{
    if (Steam_OffReal(result, argc, 4) || !Stats()) return;
    RValue_SetReal(result, Steam_UploadScore(KQGS(args, 0), KQGI32(args, 1), KQGI32(args, 2), KQGB(args, 3)));
}
