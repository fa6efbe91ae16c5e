#include "Function/Function_Vexa.h"

#include "Function/Function_IAP.h"

void InitVexaFunctions()
{
    InitIAPFunctions();
}
