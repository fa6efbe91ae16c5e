// The running room's instance bookkeeping: its active and deactivated
// instance lists, the room-change request, the pending object-change,
// activation-change and depth-change lists that a step fills, and the
// update that applies them after every stage.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Code/Code_Error.h"
#include "Memory/Memory_Templates.h"
#include "Object/Object_Instance.h"

class CRoom {
public:
    CRoom() = default;
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Moves instances between the lists after activation changes: each
    // deactivated-list instance whose flag is now clear goes into the active
    // list by depth and back into its definition's lists; then each active
    // instance whose flag is set is appended to the deactivated list and
    // taken out of its definition's lists.
    void ApplyActivation();

    bool persistent = false;
    // Size in pixels.
    int32_t width = 0;
    int32_t height = 0;
    // Live instances in depth order.
    CInstanceList instances;
    // Deactivated instances in the order of deactivation.
    CInstanceList deactivated;
};

// The room being run, null when none.
extern CRoom* RunRoom;
// Values of RoomChangeRequest (defined with the error report, which writes
// it too): -1 nothing pending, a room index, -100 end the game, -200
// restart, -400 quit.
constexpr int32_t ROOM_CHANGE_NONE = -1;
constexpr int32_t ROOM_CHANGE_END_GAME = -100;
constexpr int32_t ROOM_CHANGE_RESTART = -200;
constexpr int32_t ROOM_CHANGE_QUIT = -400;

// Instances whose object changed during the step (still in the old
// definition's lists), whose deactivated flag changed, and whose depth changed.
extern List<CInstance> PendingObjectChangeList;
extern List<CInstance> PendingActivationList;
extern List<CInstance> PendingDepthChangeList;

// Applies the pending lists: activation changes, then object changes, then
// depth changes; each list is emptied.
void UpdateActiveLists();
// CInstance::ApplyObjectChange for each listed instance in order; empties the list.
void Run_ApplyObjectChanges();
// Takes each listed active instance out of the run room's list, then inserts
// them again by depth; deactivated ones stay. Empties the list.
void Run_ApplyDepthChanges();
// Empties the three lists.
void Run_ClearPendingLists();
// Takes an instance out of the three lists (an instance being deleted).
void Run_ForgetPending(CInstance* instance);
