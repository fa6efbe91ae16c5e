// How the modules below the loop run events on the instances: the stage
// passes and walks of the loop's object event lists and its event dispatch,
// declared here so that the asynchronous results, the network, the
// joystick, the store and the gestures include nothing of runner/Run/. The
// loop fills them when the program loads (Run_Event.cpp), so every user, a
// test included, finds them set. A member left null runs nothing (and a
// list counts 0).
//
// A pass takes a new stage stamp, so instances made while it runs first
// take part in the next one; it walks the objects that have the event in
// ascending order and, of each, its own instances.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

using InstanceEventAction = void (*)(CInstance* instance, int type, int subEvent, void* context);

struct InstanceEventServices {
    // A pass of Other event subEvent. Gated: through the event gate of a
    // pending room change; not gated: the core dispatch on each instance's
    // object, so that results reach instances while a room change is pending.
    void (*otherPass)(int subEvent, bool gated) = nullptr;
    // A gated pass of Mouse-type event subEvent (the joystick events), and
    // how many objects have that event.
    void (*mousePass)(int subEvent) = nullptr;
    int32_t (*mouseObjects)(int subEvent) = nullptr;
    // The parts of a pass, for callers that choose the instances themselves:
    // a new stamp; whether an instance takes part in a pass of that stamp;
    // the walk of (type, subEvent) calling action on each instance that takes
    // part; gated dispatch on the instance's own object, as self and other.
    uint64_t (*takeStamp)() = nullptr;
    bool (*takesPart)(const CInstance* instance, uint64_t stamp) = nullptr;
    void (*walk)(int type, int subEvent, uint64_t stamp, InstanceEventAction action, void* context) = nullptr;
    void (*perform)(CInstance* instance, int type, int subEvent) = nullptr;
};

void InstanceEvents_Set(const InstanceEventServices& services);
const InstanceEventServices& InstanceEvents();
