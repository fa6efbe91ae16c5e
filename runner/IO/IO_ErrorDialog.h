// The error dialog and the names of events in error reports.
#pragma once

#include <cstdint>

// What the error dialog shows: the text prepared by Error_Dialog (CR LF line
// breaks) and whether the player may go on with the game.
struct ErrorFormRecord {
    const char* text;
    bool canIgnore;
};

// Made during start-up; nothing to prepare on this platform.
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

// Replaces the dialog (null restores the default); returns the previous one.
using ErrorDialogFn = int (*)(const ErrorFormRecord& form);
ErrorDialogFn ErrorDialog_SetHook(ErrorDialogFn fn);

// The text of the default dialog's box, in a memory-manager block the caller
// frees: CRs dropped, lines longer than kErrorBoxColumns wrapped, and at most
// kErrorBoxLines lines; a longer text ends with a line saying that the full
// report is on the console.
constexpr int kErrorBoxLines = 40;
constexpr int kErrorBoxColumns = 100;
char* ErrorDialog_BoxText(const char* text);

// Names for the event line of an error report. Each returns a static buffer
// (or a constant text) that the next call of the same function may replace.
const char* Error_GetEventName(int32_t type, int32_t number);
const char* Error_GetKeyName(int32_t key);
const char* Error_GetMouseEventName(int32_t number);
const char* Error_GetOtherEventName(int32_t number);
const char* Error_GetAsyncEventName(int32_t number);
