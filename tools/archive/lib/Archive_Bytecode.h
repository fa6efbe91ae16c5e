// The bytecode chunks of an archive: "CODE" (the units, in the newer or the
// older entry form), and "VARI" and "FUNC", whose entries name the variables
// and functions that assembled code refers to and head the reference chains
// through the code (see runner/VM/VM_Load.h for the forms).
//
// WriteCode places the units and resolves what their references name: a
// string gets its index in the string table (so "STRG" must follow), an
// instance or global variable a slot in its table (in order of first use),
// and each variable and function a chain: the operand word of every
// occurrence holds the distance to the next one. WriteVariables and
// WriteFunctions then write the entries; they follow "CODE".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Archive_Chunks.h"

namespace archive {

// What WriteCode found, for the chunks that follow it.
struct BytecodeTables {
    struct Chain {
        std::string name;
        int32_t scope = -1;  // variables: -1 instance, -5 global, -6 built-in
        int32_t id = 0;      // a variable's slot in its table (-6 for a built-in)
        std::vector<uint32_t> offsets;  // archive offsets of the instructions
    };
    struct Locals {
        std::string codeName;
        std::vector<std::string> names;
    };
    bool newForm = true;
    std::vector<Chain> variables;
    std::vector<Chain> functions;
    int32_t globalCount = 0;
    int32_t instanceCount = 0;
    int32_t localCount = 0;  // the most slots one unit uses
    std::vector<Locals> codeLocals;
};

// Code entries of the newer form (version 15 and above: fixed records, the
// bytecode after them) or of the older form (the bytecode inside each entry).
// An empty optional is an empty slot. Assembled units are written in the
// form's numbering (the older one renumbers every handler but push.l, push.g,
// push.b and push.i, which it lacks). tables (may be null) receives what
// VARI and FUNC need.
void WriteCode(Writer& w, const std::vector<std::optional<CodeDesc>>& code, bool newForm,
               BytecodeTables* tables = nullptr);
void WriteVariables(Writer& w, const BytecodeTables& tables);
void WriteFunctions(Writer& w, const BytecodeTables& tables);

// An assembled unit in the older numbering (throws for what it lacks).
std::vector<uint8_t> ToOlderNumbering(const std::vector<uint8_t>& bytecode);

}  // namespace archive
