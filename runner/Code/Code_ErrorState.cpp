#include "Code/Code_ErrorState.h"

#include "Code/Code_Console.h"
#include "Code/Code_Value.h"

namespace {
bool g_runtimeError = false;
RValue g_last = {{0}, 0, VALUE_UNDEFINED};
}  // namespace

bool Error_RuntimeFlag() { return g_runtimeError; }
void Error_SetRuntimeFlag(bool set) { g_runtimeError = set; }
const char* Error_LastText()
{
    const char* text = RValue_StringText(&g_last);
    return text ? text : "";
}
void Error_SetLastText(const char* text) { RValue_SetString(&g_last, text); }
void Error_ReportRuntime(const char* message, bool fatal) { Error_Show(message, fatal); }
void Error_Show(const char* text, bool)
{
    Error_SetLastText(text);
    Console_Release()->Output("ERROR!!! :: %s\n", text);
}
