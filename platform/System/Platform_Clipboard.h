// The system clipboard's text through SDL (it needs SDL's video, that is an
// X server or Wayland). Without video the runner keeps a clipboard of its own
// for the run, so that copy and paste inside the game still work headless.
//
// Main thread only.
#pragma once

#include <string>

bool Platform_ClipboardHasText();
// "" when there is no text or it cannot be read.
std::string Platform_ClipboardGetText();
// An empty text empties the clipboard. False when the system refused it.
bool Platform_ClipboardSetText(const char* text);
