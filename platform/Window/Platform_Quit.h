// Asking the main loop to end.
#pragma once

// Posts the window system's quit message (an SDL_QUIT event), which ends the
// main loop at its next pump. Does nothing while SDL video is not running.
void Platform_PostQuit();
