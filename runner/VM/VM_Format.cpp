/*
 * Maps opcode bytes and type codes to operand sizes, listing text and handler indices. The
 * functions are pure lookups with no shared state, and input outside a table yields 0, "unknown"
 * or an empty string instead of an error.
 */
#include "VM/VM_Format.h"

int VM_OperandSize(int type)
{
    switch (type) {
    case VMT_DOUBLE:
    case VMT_LONG: return 8;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
    case VMT_VAR:
    case VMT_STRING: return 4;
    default: return 0;
    }
}

int VM_InterpreterOperandSize(int type)
{
    // VM_InstructionSize steps by this result, so a push.ds with bit 30 set takes 8 bytes, word
    // included.
    return type == VMT_DEBUG_STRING ? 4 : VM_OperandSize(type);
}

const char* VM_OpcodeName(uint8_t opcode)
{
    switch (opcode) {
    case 0xc0: return "push";
    case 0x80: return "pushv";
    case 0xc1: return "push.l";
    case 0xc2: return "push.g";
    case 0xc3: return "push.b";
    case 0x84: return "push.i";
    case 0x45: return "pop";
    case 0x05: return "popv";
    case 0x86: return "dup";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0a: return "rem";
    case 0x0b: return "mod";
    case 0x0c: return "add";
    case 0x0d: return "sub";
    case 0x0e: return "and";
    case 0x0f: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0xb6: return "b";
    case 0xb7: return "bt";
    case 0xb8: return "bf";
    // The two call bytes differ only in bit 6, the word's operand bit 30; both select handler 25.
    case 0xd9:
    case 0x99: return "call";
    case 0xba: return "pushenv";
    case 0xbb: return "popenv";
    case 0x9c: return "ret";
    case 0x9d: return "exit";
    case 0x9e: return "popz";
    case 0xff: return "break";
    default: return "unknown";
    }
}

const char* VM_TypeSuffix(int type)
{
    static const char* const kSuffixes[8] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds"};
    if (type >= 0 && type < 8) return kSuffixes[type];
    return type == VMT_IMMEDIATE ? ".e" : "";
}

int VM_LegacyHandlerOf(uint8_t opcode)
{
    const int op = opcode & 0x1f;
    if (op == 0) return VMH_PUSH;
    // 1 to 16 land on VMH_POP to VMH_SHR: 3 becomes 7, VMH_CONV.
    if (op <= 16) return op + 4;
    // Six older numbers fold into one handler, so the result no longer tells them apart.
    if (op <= 22) return VMH_SET;
    // 23 becomes 22, VMH_B, and 30 becomes 29, VMH_EXIT.
    if (op <= 30) return op - 1;
    return VMH_BREAK;
}
