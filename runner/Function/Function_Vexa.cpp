#include "Function/Function_Vexa.h"

#include "Function/Function_IAP.h"
#include "Function/Function_VexaPlatform.h"
#include "Function/Function_VexaStubs.h"
#include "IO/IO_Achievement.h"
#include "JS/JS_Setup.h"

void InitVexaFunctions()
{
    AchievementCache_Reset();
    AchievementCache_Load();
    InitIAPFunctions();
    // No achievement service on this platform.
    Achievement_SetAvailable(false);
    Vexa_RegisterPlatformRows();
    Vexa_RegisterStubRows();
    Vexa_FillMiscRows();
    InitWin8Functions();
    // The object runtime's intrinsics close the family, for every archive.
    JS_RegisterIntrinsics();
}

void Vexa_Shutdown()
{
    AchievementCache_Save();
    Win8_Quit();
}
