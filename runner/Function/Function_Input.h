// The input built-ins: keyboard, mouse, joysticks, pointer devices, virtual
// keys and the GUI size (registered with the interaction family), and the
// gamepad family. Thin bindings over the typed cores of runner/Input.
//
// Main thread only.
#pragma once

// The keyboard, mouse, joystick, device and virtual-key rows.
void InitInputFunctions();
// The gamepad family (flag byte 1), then the controllers started.
void InitGamepadFunctions();
