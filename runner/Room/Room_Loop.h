// What the rooms need of the loop above them, declared here so that the
// room module includes nothing of runner/Run/: the events the room life
// cycle runs, the instances' collision structures, the destroy command of
// a layer's instances and the loop's run state. The loop fills these when
// the program loads (Run_Event.cpp), before any room is entered, so every
// user of the rooms, a test included, finds them set.
#pragma once

#include <cstdint>

class CInstance;

struct RoomLoopServices {
    // Perform_Event, Perform_Event_Object and Perform_Event_All.
    void (*performEvent)(CInstance* instance, CInstance* other, int type, int subEvent) = nullptr;
    void (*performEventObject)(CInstance* instance, CInstance* other, int32_t objectIndex, int type,
                               int subEvent) = nullptr;
    void (*performEventAll)(int type, int subEvent) = nullptr;
    // The stages' object event lists, built again for a new room.
    void (*buildObjectLists)() = nullptr;
    // An instance joins or leaves the collision structures.
    void (*collisionAdd)(CInstance* instance) = nullptr;
    void (*collisionRemove)(CInstance* instance) = nullptr;
    // Whether the spatial tree is in use; dropping it and building it again
    // (one rebuild instead of many removals).
    bool (*spatialTree)() = nullptr;
    void (*dropTree)() = nullptr;
    void (*rebuildTree)() = nullptr;
    // instance_destroy of a target, events run or not.
    void (*destroyTarget)(CInstance* self, CInstance* other, int32_t target, bool performEvents) = nullptr;
    // The loop's step counter, the end of the process and the headless run.
    void (*setStepCounter)(int32_t steps) = nullptr;
    void (*endProcess)() = nullptr;
    bool (*headless)() = nullptr;
};

void Room_SetLoopServices(const RoomLoopServices& services);
const RoomLoopServices& Room_Loop();
