// Stand-in for the error state of the error report until it lands.
#pragma once

bool Error_RuntimeFlag();
void Error_SetRuntimeFlag(bool set);
const char* Error_LastText();
void Error_SetLastText(const char* text);
void Error_ReportRuntime(const char* message, bool fatal);
void Error_Show(const char* text, bool fatal);
