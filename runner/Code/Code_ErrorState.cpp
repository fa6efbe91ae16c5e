/*
 * Holds one counted reference to the last error and writes shown errors to the release console;
 * Error_Show ignores the fatal flag and returns to its caller.
 */
#include "Code/Code_ErrorState.h"

#include "Code/Code_Console.h"
#include "Code/Code_Value.h"

bool g_RuntimeError = false;

namespace {
CSharedString* g_last = nullptr;
}  // namespace

CSharedString* Error_GetLastError() { return g_last; }
const char* Error_GetLastErrorText() { return g_last && g_last->text ? g_last->text : ""; }
void Error_SetLastError(CSharedString* record)
{
    // Counted before the release, because the record may already be g_last with no other owner.
    if (record) ++record->refCount;
    CSharedString::Release(g_last);
    g_last = record;
}
void Error_ReportRuntime(const char* message, bool fatal) { Error_Show(message, fatal); }
void Error_Show(const char* text, bool)
{
    CSharedString* record = CSharedString::New(text);
    CSharedString::Release(g_last);
    g_last = record;
    Console_Release()->Output("ERROR!!! :: %s\n", text);
}
