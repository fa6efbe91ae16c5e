// Modal message boxes through SDL. A box needs no window of the runner and
// works before SDL is started; it fails when there is no display to show it
// on. SDL shows each box from a child process of its own and waits for it;
// that child is marked to die with the thread that shows the box, and a
// quit signal can end it (Platform_EndMessageBoxChild), so a stopped program
// never leaves a box behind.
#pragma once

enum class MessageBoxIcon { Error, Warning, Information };

struct MessageBoxButton {
    int id;              // 0 or more: returned when the button is chosen
    const char* text;
    bool returnKey;      // chosen by the Return key
    bool escapeKey;      // chosen by the Escape key
};

constexpr int MESSAGEBOX_CLOSED = -1;  // the box was closed without a button
constexpr int MESSAGEBOX_FAILED = -2;  // no box could be shown

// Shows a box with no owner window and waits for the answer: the chosen
// button's id, MESSAGEBOX_CLOSED or MESSAGEBOX_FAILED. Line breaks are "\n";
// a "\r" is dropped. Once a quit signal was caught (Platform_Quit.h) no box
// is shown: the answer is MESSAGEBOX_CLOSED.
int Platform_ShowMessageBox(MessageBoxIcon icon, const char* title, const char* text,
                            const MessageBoxButton* buttons, int count);

// Test seam: a function that answers every box in place of SDL (null
// restores SDL), so that no box ever waits for a person in a test run.
// Returns the previous one.
using MessageBoxHookFn = int (*)(MessageBoxIcon icon, const char* title, const char* text,
                                 const MessageBoxButton* buttons, int count);
MessageBoxHookFn Platform_SetMessageBoxHook(MessageBoxHookFn hook);

// Ends the child process of the box on screen, if any (its answer is then
// "closed"). Async-signal-safe: quit and crash handlers call it.
void Platform_EndMessageBoxChild();

// Why the last box failed (SDL's error text).
const char* Platform_MessageBoxError();

// Lets the window settle before a modal box: while SDL video runs, pumps the
// pending window events twice with a 100 ms pause before each pump.
void Platform_PumpBeforeDialog();
