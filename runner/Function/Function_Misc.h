// The misc family of built-ins: alarms, running events from script code,
// the game speed, debug output, variables by name (Function_Variable.h),
// dates (Function_Date.h), external calls (Function_External.h), and the
// rows whose bodies belong to other modules: window and clipboard helpers,
// the program priority and the window caption.
//
// Those other modules' rows are registered here in their places of the
// family's order with a stand-in body that leaves the result undefined;
// the owning module replaces it (Builtin_ReplaceFunction) from its own
// "Misc.." registration (Runner_SetFunctionFamily), which runs right after
// this one. The external-call rows are left out while the sandbox setting
// is on.
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

// Registers the family in its fixed order with its argument counts and flag
// bytes.
void InitMiscFunctions();

// show_debug_message: the value's text and a line feed on the release
// console (standard output, the debugger's text, the "-output" log). A
// string is printed as its text; any other value as string() writes it.
void Debug_ShowMessage(const RValue* value);
