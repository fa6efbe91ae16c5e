// Stand-in for the error state of the error report until it lands.
#pragma once

struct CSharedString;

extern bool g_RuntimeError;
CSharedString* Error_GetLastError();
const char* Error_GetLastErrorText();
void Error_SetLastError(CSharedString* record);
void Error_ReportRuntime(const char* message, bool fatal);
void Error_Show(const char* text, bool fatal);
