// The interpreter's side of debugging: line tables and source lines from the
// debug-information file (".kqdebug"), the breakpoint table, the stepping
// state, the strings of code sent by the debugger, and the seam through
// which the debugger link (networking) takes part.
//
// Breakpoints are kept by (code unit index, byte offset of an instruction),
// never by address: the debugger's requests are checked against the unit's
// instruction starts. Arming writes the break word over the instruction;
// while a debugger is connected the loop that honours breakpoints runs
// (VM_Exec.h), sees the word and pauses before running the real instruction.
//
// Main thread only.
#pragma once

#include <cstdint>

class CCode;
class VMBuffer;
class tagIConsole;
struct VM_FRAME;

// ---- line tables and source lines ---------------------------------------------

// An entry of a unit's line table: the statement starting at this code
// offset starts at this character of the unit's source.
struct VMLineEntry {
    int32_t codeOffset;
    int32_t sourceOffset;
};

// Gives the unit its line table and source text from the debug information
// once (a table whose entries are not ascending instruction offsets inside
// the unit is ignored for that unit).
void VM_PrepareDebugInfo(CCode* code);

// The last entry whose code offset is at or below the position; null without
// a table or when the first entry lies beyond it.
const VMLineEntry* VM_LineTableFind(const VMBuffer* lineTable, int32_t codePosition);

// The line of the entry's source offset: lines counted from 1, a
// "#line <part> <number>" line renumbering what follows it; -1 without an
// entry or a source. *partName (when given) receives the part's name of a
// "#line" directive as a memory-manager block the caller frees, else null.
int32_t Debug_SourceLineOf(const VMLineEntry* entry, const char* source, char** partName);
// The text of the line holding the entry's source offset, up to the next
// CR or LF, at most 255 bytes, in a buffer the next call reuses;
// "<unknown source line>" without an entry or a source.
const char* Debug_SourceLineText(const VMLineEntry* entry, const char* source);

// ---- breakpoints ---------------------------------------------------------------------

constexpr int32_t VM_BREAKPOINT_SLOTS = 255;

// Records a breakpoint at an instruction of a code unit, saving the word
// there. Ignored (false) when the unit has no bytecode, the offset is no
// instruction start of it, it is in the table already or the table is full.
bool Debug_InsertBreakpoint(int32_t codeIndex, int32_t offset);
// Frees the entry (the code is not touched); nothing when absent.
void VM_RemoveBreakpoint(int32_t codeIndex, int32_t offset);
// Writes the break word at every recorded instruction.
void Debug_ArmBreakpoints();
// Writes the saved words back, last entry first.
void VM_DisarmBreakpoints();
// Whether the break words are in the code now.
bool VM_BreakpointsArmed();
// Every entry free (start-up, and the debugger's request); armed words are
// written back first.
void VM_ClearBreakpoints();
int32_t VM_BreakpointCount();
// The start-up step "VM Init": the breakpoint table is emptied.
void VM_Init();

// ---- stepping and the debugger link ------------------------------------------------

// Set by the debugger's step commands, read before each instruction while a
// debugger is connected.
struct DebugStepState {
    int32_t kind = -1;  // -1 none, 0 into, 1 over, 2 out
    const char* source = nullptr;  // where execution last stopped
    int32_t line = -1;
    int32_t depth = 0;
    bool breakRequest = false;
};
DebugStepState& Debug_StepState();

// What the debugger link offers; every member may be null (no debugger).
struct VMDebuggerLink {
    bool (*connected)() = nullptr;
    void (*pauseLoop)() = nullptr;  // serves the debugger while it holds the game paused
    void (*tick)() = nullptr;       // the per-frame step of the link
    int64_t (*lastTick)() = nullptr;  // microseconds of its last tick (clock below)
    int64_t (*now)() = nullptr;       // the clock (default: the monotonic clock)
};
void VM_SetDebuggerLink(const VMDebuggerLink& link);

// Instructions counted by the debugger's loop (cleared at start-up).
uint32_t VM_DebugInstructionCount();

// The strings of code sent by the debugger (type 7 operands index them);
// the table stays the caller's.
void VM_SetDebugStrings(const char* const* strings, uint32_t count);
const char* VM_DebugString(uint32_t index);
uint32_t VM_DebugStringCount();

// Installs the interpreter's hooks of the error report: the running code's
// name, line and source line, and the stop of a run when an error arrives
// during a debugger watch.
void VM_InstallErrorHooks();
