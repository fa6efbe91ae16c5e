// The archive's bytecode references and the verification of its code.
//
// "VARI" and "FUNC" bind the bytecode to variables and functions. Each entry
// names one variable or function and the head of a reference chain: the
// archive offset of the first instruction that refers to it; the operand
// word after each such instruction holds the distance to the next one and
// is overwritten with the resolved id.
//   VARI (version 15 and above): {u32 global count, u32 instance count (0
//     means 2), u32 local count} (no more globals than entries, no more
//     instance slots than entries + 2, locals below VM_MAX_LOCAL_SLOTS), then
//     20-byte entries {u32 name, i32 kind,
//     i32 id, u32 occurrences, u32 first offset}; a distance is the low 28
//     bits of the word, signed, and the top 4 bits stay.
//   VARI (older): 12-byte entries {u32 name, u32 occurrences, u32 first
//     offset}; the distance is the low 29 bits, signed.
//   FUNC (version 15 and above): {u32 count}, count 12-byte entries {u32
//     name, u32 occurrences, u32 first offset}, then the code-locals table
//     (Variable_LoadCodeLocals); the distance is the whole word.
//   FUNC (older): 12-byte entries to the end of the chunk.
// The archive validator walks every chain before either pass reads a chunk:
// each occurrence must be an instruction start in "CODE" whose operand
// fits (a variable access or a call with a function id), the chain must
// have the stated count and meet no word twice. The pre-pass reads the VARI
// header and names; the full load patches both kinds of chain.
//
// After the full load every unit of "CODE" is verified (VM_Verify.h); one
// that fails refuses the archive with "Bytecode of %s refused at offset %d:
// %s".
//
// Main thread only.
#pragma once

#include <cstdint>

#include "VM/VM_Verify.h"

// The local slots the archive's VARI header declares (0 without one).
int32_t VM_ArchiveLocalCount();

// Registers the "VARI" and "FUNC" readers with the archive loader.
void VM_RegisterChunkReaders();

// Verifies every unit of the current archive's "CODE" chunk. On the first
// refusal the text is shown as a start-up failure and the result is false.
bool VM_VerifyArchive();
