// The bytecode assembler: text in the listing's syntax (runner/VM/
// VM_Listing.h), with labels and names, to the words of one code unit.
//
// One instruction per line; ";" or "#" starts a comment; a label is
// "name:" (alone or before an instruction). The mnemonic carries the type
// suffixes as the listing prints them (push.d, push.i.e, pop.v.v, add.v.v,
// conv.i.v, ret.v ...). Operands:
//   push.d 1.5   push.f 2   push.i 7   push.l 9   push.b true   push.e -3
//   push.s "text"            a string of the archive's table (or its index)
//   push.i.e 5               the 16-bit immediate form (0x84)
//   push.i @label            the byte offset of a label in the unit
//   push.v self.hp           a variable: <target>.<name>, the target self,
//   pop.v.v global.score     other, all, noone, global, builtin, local, an
//   pop.i.v stack.hp[]       object index or an instance id, or stack (the
//                            target is popped); "[]" pops an array index;
//                            "@name" is a built-in variable; a number is a
//                            variable id as it is
//   push.l.v i  push.g.v score  push.b.v @room_speed
//   pop.e.v 0x0102           the rotation form: its immediate
//   popv.v.v -9  pushv.v -9  the forms without a reference: the target
//   dup.v 1   dup.v 0x8002   the immediate
//   add.v.v [mode]           operators, conv, neg and not take the mode of
//                            the object runtime (bits 8 to 15), 0 if absent
//   set.v.v lt|le|eq|ne|ge|gt|<kind>
//   b label   bt label   bf label   pushenv label [object]   popenv label
//   popenv drop              leaves a with-block early
//   call.i name argc         a built-in, a script or an extension function
//   call.i 5 argc            by name, or a function id as it is
//   call.v argc              a function value (object runtime)
//   ret.v  exit.i  popz.v  break -1
//   .word 0x12345678         a raw word
// A line of a listing ("00000004 : 000052c0 01000000   push.i   1") is
// taken by its bytes, after a check that its mnemonic names the same opcode,
// so a listing reassembles to the same words.
//
// Locals get slots per unit in order of first use (their ids need no
// archive); instance and global variables, functions and strings named by
// text become references that the archive writer resolves through "VARI",
// "FUNC" and "STRG" (Archive_Bytecode.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace archive {

// A place in assembled code that names something the archive resolves.
struct CodeReference {
    enum Kind : uint8_t { Variable, Function, String };
    Kind kind = Variable;
    uint32_t offset = 0;  // the instruction's byte offset in the unit
    std::string name;     // a variable or function name, or the string's text
    int32_t scope = -1;   // a variable's table: -1 instance, -5 global, -6 built-in
};

struct AssembledCode {
    std::vector<uint8_t> bytes;
    std::vector<CodeReference> references;
    std::vector<std::string> locals;  // local slot i is named locals[i]
};

// Throws WriterError ("line N: ...") for a line it cannot read.
AssembledCode Assemble(std::string_view source);

}  // namespace archive
