// Asking the main loop to end: the window system's quit message, and the
// quit signals a terminal or a service manager sends (SIGINT for Ctrl-C,
// SIGTERM, SIGHUP when the terminal closes).
#pragma once

// Posts the window system's quit message (an SDL_QUIT event), which ends the
// main loop at its next pump. Does nothing while SDL video is not running.
void Platform_PostQuit();

// Catches SIGINT, SIGTERM and SIGHUP: each only records that a quit was asked
// for, so the main loop can end after its frame and the game's end events
// and the shutdown still run; a message box on screen is closed (its child
// process ended) so the loop gets there. The handlers reset themselves, so a second
// signal of the same kind ends a process that no longer answers at once.
// Installing again while installed changes nothing; the removal puts the
// previous handlers back. Main thread only.
void Platform_InstallQuitSignals();
void Platform_RemoveQuitSignals();
// The quit signal caught since the last clear (0: none). Safe to read
// anywhere, also while a handler runs.
int Platform_QuitSignal();
void Platform_ClearQuitSignal();
