// The main window and the display layer in the program's life: the window
// opens at "Create Window", the device at "Init Graphics", every frame is
// begun (after the pending display change) and ended with a present, and
// both go at the end of each run of the restart loop.
//
// Runner_Main installs this wiring for its run into every hook the caller
// left empty, and puts the hooks back when it goes.
#pragma once

struct MainLoopHooks;

class GraphicsWiring {
public:
    explicit GraphicsWiring(MainLoopHooks* hooks);
    ~GraphicsWiring();
    GraphicsWiring(const GraphicsWiring&) = delete;
    GraphicsWiring& operator=(const GraphicsWiring&) = delete;
};
