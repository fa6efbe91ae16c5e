// What pointer gestures need of the display: its dots per inch.
#pragma once

// The horizontal and vertical dots per inch of the first display; 96 each
// when SDL's video is not running or the display does not say.
void Platform_DisplayDpi(float* x, float* y);
