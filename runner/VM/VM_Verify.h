// The bytecode verifier. Bytecode comes from outside (an archive, or the
// debugger link), so no unit runs before the verifier accepted it; the
// interpreter's handlers then rely on what it proved and check nothing twice.
//
// What it proves about a unit (its words, its size and the offset it starts
// at):
//  - structure: the size is a multiple of 4, no word or operand lies past
//    the end, every type a handler reads has a stack size (types 8 to 14
//    never, type 7 only in code from the debugger), branch, pushenv and
//    popenv targets are instruction starts inside the unit (or its end);
//  - indexes: string indexes below the string table's count, variable ids
//    inside their table (a built-in variable, or 100000 + a slot; none from
//    10000 to 99999; locals below VM_MAX_LOCAL_SLOTS, and the highest one
//    is kept for the locals object's size), call ids naming a built-in, a script, 499999 or an
//    existing extension function, and a call of a built-in passes a count
//    of arguments it accepts (its fixed count, or inside its range); the forms of the object runtime (targets
//    -8 to -14, operator and conversion modes, call.v, pushenv over an
//    object) only when the runtime is on;
//  - try blocks: a call of the try hook takes two constant positions
//    (pushed as .i, .i.e or a whole .d, each converted to .v), each -1 or an
//    instruction start, which the walk reaches as a throw would (a catch
//    block is often reached by nothing else);
//  - the value stack, by walking every path from the start with the kind of
//    each stack item (4-byte and 8-byte plain values, script values, string
//    handles, with-records): every instruction takes items of the kinds it
//    reads and never below the unit's base, paths that meet carry the same
//    items, ret and exit leave nothing but the returned value, and running
//    off the end leaves nothing or one script value. So a handler never takes
//    a string handle or a script value from bytes that were pushed as
//    something else. The deepest point of the walk is kept: the room a run
//    or call of the unit reserves.
//
// Main thread only (the context reads the runner's tables).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Function.h"

// Kinds of value-stack items.
enum VMItem : uint8_t {
    VMI_PLAIN4 = 1,  // .f .i .b .e: 4 plain bytes
    VMI_PLAIN8 = 2,  // .d .l: 8 plain bytes
    VMI_VALUE = 3,   // .v: a 16-byte script value that owns what it holds
    VMI_STRING = 4,  // .s .ds: a 32-bit handle of a string record it owns
    VMI_WITH = 5,    // the record of a with-block
};
// Bytes of one with-record on the value stack (no instruction sizes it).
constexpr int32_t VM_WITH_RECORD_SIZE = 32;
int32_t VM_ItemSize(uint8_t item);
// The item a value of the type is on the stack (0 for a type without one).
uint8_t VM_ItemOfType(int type);

// The result type of the typed form of a binary operator (type 1 the right
// operand, type 2 the left): VMT_VAR when either operand is a script value,
// else that of the pair (.d, .i, .l, .b or .s); -1 for a pair the operator
// does not take, which reports an error and leaves the number 0 as a .d.
int VM_BinaryResultType(int handler, int type1, int type2);
// The item that result takes on the stack.
uint8_t VM_BinaryResultItem(int handler, int type1, int type2);

// What the unit may refer to.
struct VMVerifyContext {
    bool archiveCode = true;     // false: code from the debugger link (type 7 allowed)
    bool objectRuntime = false;  // archive header flag bit 15
    uint32_t stringCount = 0;        // the archive's string table
    uint32_t debugStringCount = 0;   // the strings that came with debugger code
    int32_t builtinVariableCount = 0;
    int32_t globalCount = 0;     // slots of the global scope object
    int32_t instanceCount = 0;   // instance variable slots
    int32_t builtinCount = 0;    // built-in function registry
    // The name and the argument counts a built-in below builtinCount takes
    // (as the registry's record holds them); null: every count is accepted.
    void (*builtinCounts)(int32_t id, const char** name, BuiltinArity* arity) = nullptr;
    int32_t scriptCount = 0;
    bool (*scriptExists)(int32_t index) = nullptr;  // null: every index below the count
    int32_t extensionCount = 0;
    // The registry index of the object runtime's "@@try_hook@@" (-1: none).
    // A call of it takes its catch and finally positions as constants; the
    // catch position is reached with the stack of the hook plus the thrown
    // script value, the finally position with the stack of the hook.
    int32_t tryHookId = -1;
};

// The context of the running game: its tables.
VMVerifyContext VM_GameVerifyContext();

struct VMVerifyResult {
    bool ok = false;
    int32_t offset = 0;      // where the first fault lies
    char message[160] = "";
    int32_t instructions = 0;
    int32_t maxDepth = 0;    // bytes
    int32_t localSlots = 0;  // one past the highest local slot the unit names
};

// Limits of what a unit may ask of the verifier, the stack and its locals
// (whose object the interpreter sizes to the slots a unit names).
constexpr int32_t VM_MAX_LOCAL_SLOTS = 65536;
constexpr int32_t VM_MAX_UNIT_BYTES = 64 * 1024 * 1024;
constexpr int32_t VM_MAX_UNIT_DEPTH = 1024 * 1024;  // bytes of one unit's own stack use

// Verifies a unit that starts at `start`. True when it is accepted.
bool VM_Verify(const uint8_t* words, int32_t size, int32_t start, const VMVerifyContext& context,
               VMVerifyResult* result);

// The stack items at the start of the instruction at pc (innermost last), as
// a verified unit has them there, into a memory-manager block the caller
// frees; *count the number of items. Null when pc is no reachable
// instruction start (or the unit does not verify). The interpreter uses it to
// release what a run that ends early leaves on its stack.
uint8_t* VM_StackItemsAt(const uint8_t* words, int32_t size, int32_t start,
                         const VMVerifyContext& context, int32_t pc, int32_t* count);
