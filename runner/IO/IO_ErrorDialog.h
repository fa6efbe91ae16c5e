// The error dialog.
#pragma once

#include "Code/Code_Error.h"

// Made during start-up: from then on the code's runtime errors open this
// dialog (Error_SetDialogHook).
void ErrorDialog_Create();

// Shows the error dialog "Code Error" and waits: 1 when the player chose
// Abort, 0 for Ignore (offered only when the record allows it). Copy puts the
// text on the clipboard and Clear drops it (a later Copy copies nothing);
// both keep the dialog open. The default dialog is a message box with the
// head of the text (a box does not scroll; the full report is on the
// console); where SDL cannot show a box (an X server without core fonts)
// the same choice comes up in the runner's own window, and only when that
// cannot be shown either (no display, SDL video not started, no font) it
// says so on standard error and answers Abort. With the scripted dialog answers (IO_InputQuery.h) it takes
// "copy", "clear", "ignore" or "abort" from them and never waits.
int ErrorDialog_Show(const ErrorFormRecord& form);

// Replaces the dialog (null restores the default) and, as ErrorDialog_Create
// does, makes this module's dialog the one runtime errors open; returns the
// previous one.
ErrorDialogFn ErrorDialog_SetHook(ErrorDialogFn fn);

// The text of the default dialog's box, in a memory-manager block the caller
// frees: CRs dropped, lines longer than kErrorBoxColumns wrapped, and at most
// kErrorBoxLines lines; a longer text ends with a line saying that the full
// report is on the console.
constexpr int kErrorBoxLines = 40;
constexpr int kErrorBoxColumns = 100;
char* ErrorDialog_BoxText(const char* text);
