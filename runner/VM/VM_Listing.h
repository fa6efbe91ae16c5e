// The listing of a code unit: one line per instruction, as
//
//   00000000 : 0500ff84                  push.i.e
//   00000004 : 000052c0 01000000         push.i    1
//
// the offset, the bytes of the word and its operand in memory order, the
// mnemonic with its type suffixes at column 36, and the operand at column 46
// (a branch's target as an absolute offset). The archive writer's assembler
// reads these lines back.
#pragma once

#include <cstddef>
#include <cstdint>

class VMBuffer;
class tagIConsole;

// Lists the buffer on the console, one Output per line.
void VM_ListCode(const char* codeName, const VMBuffer* buffer, tagIConsole* console);

// Formats the line of the instruction at offset into out (at most size - 1
// characters, no line break); gives the offset of the next instruction, or
// -1 past the end.
int32_t VM_ListLine(const char* codeName, const uint8_t* words, int32_t codeSize, int32_t offset, char* out,
                    size_t size);
