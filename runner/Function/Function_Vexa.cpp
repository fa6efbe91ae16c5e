#include "Function/Function_Vexa.h"

#include "Function/Function_IAP.h"
#include "JS/JS_Setup.h"

void InitVexaFunctions()
{
    InitIAPFunctions();
    // The object runtime's intrinsics close the family, for every archive.
    JS_RegisterIntrinsics();
}
