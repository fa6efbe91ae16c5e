// The interaction family: the dialogs (message boxes, questions, text input,
// login, file names), the highscore front ends, and the splash, message-box
// styling, menu and GPIO built-ins kept for compatibility, which do nothing
// on this platform; between them the keyboard, mouse and joystick rows of
// Function_Input. Thin bindings over IO_InputQuery and Run_Score.
//
// Every dialog is captioned with the window's caption (the game's display
// name, "Made with Orvanta: Studio" before the archive names one).
//
// Main thread only.
#pragma once

#include <string>

// Registers the family in its fixed order.
void InitInteractionFunctions();

// The caption every dialog shows.
std::string Dialog_Caption();

// The text of a message argument: the value's text with each "#" a line
// break (before layer mode; see Text_HashToNewline), line breaks as "\n".
std::string Dialog_MessageText(struct RValue* value);
