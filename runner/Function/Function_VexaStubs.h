// The built-ins of the platform module that other platforms serve and this
// one answers with fixed values or console lines: advertising, social
// networks, analytics, clickables, Windows Phone tiles, the console and store
// services of other platforms (151 names answering -1), the Windows 8 family
// and the push notifications.
//
// Main thread only.
#pragma once

#include <cstdint>

// The module's stub rows, then the 151 console and store names.
void Vexa_RegisterStubRows();
int32_t Vexa_OtherPlatformNameCount();
const char* Vexa_OtherPlatformName(int32_t index);

// The Windows 8 family: every name answers 0 with "Windows8 functionality
// not supported\n". Its shutdown does nothing.
void InitWin8Functions();
void Win8_Quit();

// The push notifications ("InitPushFunctions..." on the console first), and
// the asynchronous stage's push step, which does nothing here.
void InitPushFunctions();
void Push_Update();
