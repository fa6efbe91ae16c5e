// The in-app purchase built-ins (iap_*): thin bindings over IAP/IAP_Main.h.
// Registered by the platform module's family (InitVexaFunctions). The five
// deprecated names share one body, which ends the game with the fatal error
// "IAP routine has been deprecated".
//
// Main thread only.
#pragma once

// Registers the 14 names in their fixed order with their argument counts.
void InitIAPFunctions();
