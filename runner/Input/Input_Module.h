// The input layer's place in the runner: the window's events turned into the
// message handlers of Input_State.h, and the input's own services (the
// pointer, the views) and those of the window and the built-in variables
// installed. Its places in the loop, the step and the rooms the loop fills
// (Run/Run_Input.h).
//
// Key events arrive with SDL's numbers and leave as the runner's key codes
// (Platform_KeyCodes.h); Shift, Control and Alt are handed on twice, generic
// code first. Text events are split into UTF-16 units, one character call
// each; Backspace, Tab, Enter and Escape, which SDL's text events leave out,
// are added as character calls from their key-down events (repeats too, as
// Windows sends them).
//
// Main thread only.
#pragma once

struct WindowEvent;

void Input_HandleWindowEvent(const WindowEvent& event);
// Installs the services (every pass of the restart loop; idempotent).
void Input_Install();
// The input shutdown of the main loop's services stop.
void Input_Stop();
