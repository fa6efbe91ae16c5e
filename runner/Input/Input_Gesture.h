// Gestures: the press, movement and release of a pointer device (here a
// device whose left button is held) turned into tap, double-tap, drag and
// flick events (ev_gesture, type 13).
//
// Each pressed device gets one live gesture; a gesture changes class as the
// touch develops by creating its successor and finishing itself: undecided ->
// tap or drag, tap -> double tap, double tap -> drag. Finished gestures raise
// events that are delivered in the same step, first to the instances under
// the gesture's position that have the event (sub-event t), then to every
// instance of the objects with the global event (64 + t). Each event carries
// a ds_map of its positions (event_data while it runs), freed at the start
// of the next step. Each event keeps its own copy of the instance list, so a
// later collection for the same gesture (the flick) cannot move it.
//
// Only archives of major version 2 or later (g_Version2) have gestures. Distances are in
// inches through the display's dots per inch; times in microseconds.
//
// Main thread only, inside the mouse stage.
#pragma once

#include <cstdint>

struct GestureSettings {
    int64_t dragTime = 160000;
    float dragDistance = 0.1f;
    float flickSpeed = 2.0f;
    int64_t doubleTapTime = 160000;
    float doubleTapDistance = 0.1f;
};
GestureSettings& Gesture_Settings();

// The clock and the display's dots per inch (tests inject their own). Null
// members: Timing_Time and Platform_DisplayDpi.
struct GestureServices {
    int64_t (*now)() = nullptr;
    void (*dpi)(float* x, float* y) = nullptr;
};
void Gesture_SetServices(const GestureServices& services);

constexpr int kEventGesture = 13;
enum GestureEventType { GESTURE_TAP, GESTURE_DOUBLE_TAP, GESTURE_DRAG_START, GESTURE_DRAGGING, GESTURE_DRAG_END,
                        GESTURE_FLICK };

// Once per mouse stage.
void Gesture_ProcessTouches();
// Every gesture and event freed (game end, tests).
void Gesture_Reset();
// The number of live gestures, for tests.
int32_t Gesture_LiveCount();
