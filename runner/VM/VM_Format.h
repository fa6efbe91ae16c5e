// The bytecode format: instruction words, opcodes, operand types and the
// sizes of operands and stack values, shared by the verifier, the
// interpreter, the listing, the archive's reference chains and the archive
// writer's assembler.
//
// Code is a sequence of little-endian 32-bit words; an instruction is one
// word, followed by one operand when bit 30 is set. Positions in code are
// byte offsets from the start of the code and always multiples of 4.
//
//   bits 24-31  opcode byte; its low five bits select one of 32 handlers
//   bit 30      an operand follows (its size is that of type 1)
//   bits 20-23  type 2, bits 16-19 type 1
//   bits 8-15   sub-field (comparison kind, object-runtime modes, dup swap)
//   bits 0-15   signed immediate
//   bits 0-22   branch forms: signed word offset from the instruction
#pragma once

#include <cstdint>

// ---- handlers (opcode & 0x1f) -------------------------------------------------

enum VMHandlerIndex : uint8_t {
    VMH_PUSH = 0,
    VMH_PUSH_LOCAL = 1,
    VMH_PUSH_GLOBAL = 2,
    VMH_PUSH_BUILTIN = 3,
    VMH_PUSH_IMMEDIATE = 4,
    VMH_POP = 5,
    VMH_DUP = 6,
    VMH_CONV = 7,
    VMH_MUL = 8,
    VMH_DIV = 9,
    VMH_REM = 10,
    VMH_MOD = 11,
    VMH_ADD = 12,
    VMH_SUB = 13,
    VMH_AND = 14,
    VMH_OR = 15,
    VMH_XOR = 16,
    VMH_NEG = 17,
    VMH_NOT = 18,
    VMH_SHL = 19,
    VMH_SHR = 20,
    VMH_SET = 21,
    VMH_B = 22,
    VMH_BT = 23,
    VMH_BF = 24,
    VMH_CALL = 25,
    VMH_PUSHENV = 26,
    VMH_POPENV = 27,
    VMH_RET = 28,
    VMH_EXIT = 29,
    VMH_POPZ = 30,
    VMH_BREAK = 31,
};

// Opcode bytes of the instruction set.
constexpr uint8_t VMOP_PUSH = 0xc0;
constexpr uint8_t VMOP_PUSHV = 0x80;
constexpr uint8_t VMOP_PUSH_LOCAL = 0xc1;
constexpr uint8_t VMOP_PUSH_GLOBAL = 0xc2;
constexpr uint8_t VMOP_PUSH_BUILTIN = 0xc3;
constexpr uint8_t VMOP_PUSH_IMMEDIATE = 0x84;
constexpr uint8_t VMOP_POP = 0x45;
constexpr uint8_t VMOP_POPV = 0x05;
constexpr uint8_t VMOP_DUP = 0x86;
constexpr uint8_t VMOP_CONV = 0x07;
constexpr uint8_t VMOP_SET = 0x15;
constexpr uint8_t VMOP_B = 0xb6;
constexpr uint8_t VMOP_BT = 0xb7;
constexpr uint8_t VMOP_BF = 0xb8;
constexpr uint8_t VMOP_CALL = 0xd9;
constexpr uint8_t VMOP_CALLV = 0x99;
constexpr uint8_t VMOP_PUSHENV = 0xba;
constexpr uint8_t VMOP_POPENV = 0xbb;
constexpr uint8_t VMOP_RET = 0x9c;
constexpr uint8_t VMOP_EXIT = 0x9d;
constexpr uint8_t VMOP_POPZ = 0x9e;
constexpr uint8_t VMOP_BREAK = 0xff;

// The word a breakpoint writes over an instruction: break, code 0.
constexpr uint32_t VM_BREAK_WORD = 0xFFFF0000u;
// The type byte of popenv that leaves a with-block early.
constexpr uint8_t VM_POPENV_DROP = 0xf0;
// Bit 23 of pushenv: the target is an object value of the object runtime.
constexpr uint32_t VM_PUSHENV_OBJECT = 1u << 23;

// ---- operand types ---------------------------------------------------------------

enum VMType : uint8_t {
    VMT_DOUBLE = 0,
    VMT_FLOAT = 1,
    VMT_INT = 2,
    VMT_LONG = 3,
    VMT_BOOL = 4,
    VMT_VAR = 5,
    VMT_STRING = 6,
    VMT_DEBUG_STRING = 7,  // a string of code sent by the debugger link
    VMT_DELETE = 8,        // pop.v: a delete (object runtime)
    VMT_DECLARE = 9,       // pop.v: a declaration in scope (object runtime)
    VMT_IMMEDIATE = 15,    // the instruction's 16-bit immediate
};

// ---- fields of a word --------------------------------------------------------------

inline uint8_t VM_OpcodeOf(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
inline int VM_HandlerOf(uint32_t word) { return static_cast<int>((word >> 24) & 0x1f); }
inline bool VM_HasOperand(uint32_t word) { return (word & 0x40000000u) != 0; }
inline int VM_Type1(uint32_t word) { return static_cast<int>((word >> 16) & 0xf); }
inline int VM_Type2(uint32_t word) { return static_cast<int>((word >> 20) & 0xf); }
inline uint8_t VM_TypeByte(uint32_t word) { return static_cast<uint8_t>(word >> 16); }
inline int32_t VM_Immediate(uint32_t word) { return static_cast<int16_t>(word & 0xffff); }
inline int VM_SubField(uint32_t word) { return static_cast<int>((word >> 8) & 0xff); }
// The signed 23-bit word offset of the branch forms.
inline int32_t VM_BranchOffset(uint32_t word)
{
    const uint32_t raw = word & 0x7fffffu;
    return (raw & 0x400000u) ? static_cast<int32_t>(raw) - 0x800000 : static_cast<int32_t>(raw);
}
// Handlers whose low 23 bits are a branch offset.
inline bool VM_IsBranchHandler(int handler)
{
    return handler == VMH_B || handler == VMH_BT || handler == VMH_BF || handler == VMH_PUSHENV ||
           handler == VMH_POPENV;
}
// The break instruction shares the handler of popz; only opcode 0xff breaks.
inline bool VM_IsBreak(uint32_t word) { return VM_OpcodeOf(word) == VMOP_BREAK; }

// ---- sizes ---------------------------------------------------------------------------

// Operand bytes by type, as the archive loader and the listing step over
// them: 8 for .d and .l, 4 for .f .i .b .v .s, 0 otherwise.
int VM_OperandSize(int type);
// Operand bytes by type as the interpreter steps over them: as
// VM_OperandSize, and 4 for .ds, which only code from the debugger carries.
int VM_InterpreterOperandSize(int type);
// Bytes an instruction takes in code (word and operand).
inline int VM_InstructionSize(uint32_t word)
{
    return 4 + (VM_HasOperand(word) ? VM_InterpreterOperandSize(VM_Type1(word)) : 0);
}
// Bytes one value of the type takes on the value stack; 0 for the types no
// value has (8 to 14). A ".s" value is a 32-bit handle of a string record.
inline int VM_StackSize(int type)
{
    static constexpr uint8_t kSizes[16] = {8, 4, 4, 8, 4, 16, 4, 4, 0, 0, 0, 0, 0, 0, 0, 4};
    return kSizes[type & 0xf];
}

// ---- variable references (the operand of variable access) ----------------------

constexpr uint32_t VM_REF_ID_MASK = 0x0fffffffu;
constexpr uint32_t VM_REF_CLEAR_FLAG = 1u << 28;  // pop: clear bit 1 of the value's flags
constexpr uint32_t VM_REF_TARGET_IMMEDIATE = 1u << 29;
constexpr uint32_t VM_REF_INSTANCE_ID = 1u << 30;  // 100000 is added to the target
constexpr uint32_t VM_REF_NO_INDEX = 1u << 31;
inline int32_t VM_RefId(uint32_t ref) { return static_cast<int32_t>(ref & VM_REF_ID_MASK); }

// Targets of the object runtime (besides those of variable access).
constexpr int32_t VM_TARGET_LOCAL_OR_SELF = -8;
constexpr int32_t VM_TARGET_PROPERTY = -9;
constexpr int32_t VM_TARGET_ELEMENT = -10;
constexpr int32_t VM_TARGET_JS_GLOBAL = -11;
constexpr int32_t VM_TARGET_SCOPE = -12;
constexpr int32_t VM_TARGET_ARGUMENT_SCOPE = -13;
constexpr int32_t VM_TARGET_UNSET = -14;
inline bool VM_IsObjectRuntimeTarget(int32_t target) { return target <= -8 && target >= -14; }

// The target of a reference whose target is the immediate (bit 29).
inline int32_t VM_RefTarget(uint32_t word, uint32_t ref)
{
    return VM_Immediate(word) + ((ref & VM_REF_INSTANCE_ID) ? 100000 : 0);
}

// ---- names ----------------------------------------------------------------------------

// The mnemonic of an opcode byte, "unknown" for a byte outside the set.
const char* VM_OpcodeName(uint8_t opcode);
// ".d" ".f" ".i" ".l" ".b" ".v" ".s" ".ds" for 0 to 7, ".e" for 15, "" otherwise.
const char* VM_TypeSuffix(int type);
// How many type suffixes the listing prints for an opcode: 1 with bit 7 set
// and bit 5 clear, 2 with both clear, none for the branch forms (bit 5).
inline int VM_SuffixCount(uint8_t opcode)
{
    if (opcode & 0x20) return 0;
    return (opcode & 0x80) ? 1 : 2;
}

// ---- the archive's older numbering ----------------------------------------------------

// Bytecode below version 15 numbers its handlers differently; the loader
// renumbers it (CODE_RelocateEntry). The handler an older opcode byte ends up
// with, so reference chains can be checked before the renumbering.
int VM_LegacyHandlerOf(uint8_t opcode);
