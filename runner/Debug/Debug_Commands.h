// The debugger's commands: what the runner does with each packet past the
// token, the replies to the queries, the breakpoints and steps through the
// interpreter's seam (VM/VM_Debug.h), and the state packets.
//
// Each packet is read whole and checked before anything is applied; a packet
// whose reads run past its end is refused (the link then closes). Replies are
// built in the client's reply buffer from its start and sent through
// Debug_SendPacket (queued when the socket does not take them at once).
//
// Main thread (or the link's poll thread while the main thread waits in a
// dialog).
#pragma once

#include <cstdint>

class CInstance;
class IBuffer;
class kqSocket;

// Debugger command numbers.
enum DebugCommand : uint32_t {
    DEBUG_CMD_PROFILE = 1,
    DEBUG_CMD_GAME_STRUCTURE = 2,
    DEBUG_CMD_PAUSE = 3,
    DEBUG_CMD_RESUME = 4,
    DEBUG_CMD_STEP = 6,
    DEBUG_CMD_INSTANCES = 7,
    DEBUG_CMD_OBJECTS = 8,
    DEBUG_CMD_BREAKPOINTS = 9,
    DEBUG_CMD_WATCHES = 10,
    DEBUG_CMD_STATUS = 11,
    DEBUG_CMD_ARRAYS = 12,
    DEBUG_CMD_DS = 13,
    DEBUG_CMD_RESTART = 14,
    DEBUG_CMD_SELECTED = 15,
    DEBUG_CMD_BUFFERS = 16,
    DEBUG_CMD_DS_WRITE = 17,
    DEBUG_CMD_SURFACES = 18,
    DEBUG_CMD_BATCH = 19,
};

// One packet of a connected client (its header checked by the link): false
// when it is malformed (nothing of it was applied).
bool ProcessDebugPacket(kqSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t size);
// The handle table and code space of the connection start afresh.
void Debug_ResetConnectionTables();

// The step command: the current line, source and depth of the running code
// (none without it), then the kind; the game runs on.
void Debug_SetStepMode(int32_t kind);
// The breakpoint at a code-space address (low 32 bits): set or removed when
// it names an instruction start of a unit with bytecode; false otherwise.
bool Debug_SetBreakpointAt(uint32_t address, bool set);
// The base of a code unit's bytecode in the code space (0: none).
uint32_t Debug_CodeBase(int32_t codeIndex);

// Block writers shared by the packets.
void Debug_WriteInstance(IBuffer* buffer, CInstance* instance);
// The paged-list header: u32 size, u32 count (negative past the end);
// returns the count and the start actually used.
int32_t Debug_WriteCountHeader(IBuffer* buffer, int32_t size, int32_t* start);
// The heap figure of the packets: what the C heap holds less the link's own
// buffers, as u32.
uint32_t Debug_MemoryInUse(const IBuffer* reply);
