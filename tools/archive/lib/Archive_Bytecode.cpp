/*
 * Turns the code units of an archive description into the code chunk, and then into the variable
 * and function chunks that depend on it. WriteCode patches string indices into a copy of each
 * unit, renumbers assembled units for the older form, writes them, and then links the occurrences
 * of a name through operand words already in the writer. What it learns goes into a
 * BytecodeTables, which WriteVariables and WriteFunctions read, so it has to run before them.
 */
#include "Archive_Bytecode.h"

#include <algorithm>
#include <cstring>

#include "Asset/Asset_Format.h"
#include "VM/VM_Format.h"

namespace archive {

namespace {

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Finds a chain by name and scope together, so a global and an instance variable of one name get
// separate chains. The reference points into the vector and is good until the next chain is added.
BytecodeTables::Chain& ChainOf(std::vector<BytecodeTables::Chain>& chains, const std::string& name, int32_t scope)
{
    for (BytecodeTables::Chain& c : chains)
        if (c.name == name && c.scope == scope) return c;
    chains.push_back(BytecodeTables::Chain{name, scope, 0, {}});
    return chains.back();
}

// Each occurrence's operand word: its flags stay, the rest becomes the
// distance to the next occurrence (0 at the last).
void LinkChain(Writer& w, const BytecodeTables::Chain& chain, bool function, bool newForm, const std::vector<uint8_t>& archive)
{
    for (size_t k = 0; k < chain.offsets.size(); ++k) {
        const uint32_t at = chain.offsets[k] + 4;
        // With occurrences at 100 and 140, the operand at 104 gets 40 and the one at 144 gets 0.
        const int64_t distance = k + 1 < chain.offsets.size()
                                     ? int64_t{chain.offsets[k + 1]} - int64_t{chain.offsets[k]}
                                     : 0;
        uint32_t old;
        memcpy(&old, archive.data() + at, 4);
        uint32_t word;
        // A function's operand is the distance and nothing else. A variable's keeps its top four
        // bits in the newer form and its top three in the older one, with the distance masked to
        // the bits below.
        if (function) word = static_cast<uint32_t>(distance);
        else if (newForm) word = (old & 0xf0000000u) | (static_cast<uint32_t>(distance) & 0x0fffffffu);
        else word = (old & 0xe0000000u) | (static_cast<uint32_t>(distance) & 0x1fffffffu);
        w.PutU32At(at, word);
    }
}

}  // namespace

std::vector<uint8_t> ToOlderNumbering(const std::vector<uint8_t>& bytecode)
{
    std::vector<uint8_t> out = bytecode;
    // Walks instruction by instruction, since an operand must not be taken for an opcode. Sizes
    // stay as they were, so the offsets recorded in the unit's references still hold after the
    // renumbering.
    for (size_t o = 0; o + 4 <= out.size();) {
        const uint32_t word = Read32(out, o);
        const uint8_t opcode = static_cast<uint8_t>(word >> 24);
        const int handler = opcode & 0x1f;
        int older;
        if (handler == VMH_PUSH) older = 0;
        else if (handler >= VMH_POP && handler <= VMH_CONV) older = handler - 4;
        else if (handler >= VMH_MUL && handler <= VMH_SHR) older = handler - 4;
        else if (handler == VMH_SET) older = 16 + static_cast<int>((word >> 8) & 0xff);
        else if (handler >= VMH_B && handler <= VMH_EXIT) older = handler + 1;
        else if (handler == VMH_POPZ || handler == VMH_BREAK) older = 31;
        else throw WriterError("the older bytecode has no " + std::string(VM_OpcodeName(opcode)));
        // The comparison kind in bits 8 to 15 becomes part of the opcode: kind 3 gives 16 + 3 =
        // 19. Kinds outside 1 to 6 throw, and the kind byte is then cleared.
        if (handler == VMH_SET && (older < 17 || older > 22)) throw WriterError("a comparison kind the older bytecode lacks");
        if (handler == VMH_SET) out[o + 1] = 0;
        // The opcode is the word's highest byte, at index 3 in little-endian order. Its top three
        // bits are kept and the low five replaced.
        out[o + 3] = static_cast<uint8_t>((opcode & 0xe0) | older);
        o += 4 + (VM_HasOperand(word) ? VM_OperandSize(VM_Type1(word)) : 0);
    }
    return out;
}

void WriteCode(Writer& w, const std::vector<std::optional<CodeDesc>>& code, bool newForm, BytecodeTables* tables)
{
    BytecodeTables local;
    BytecodeTables& t = tables ? *tables : local;
    t = BytecodeTables{};
    t.newForm = newForm;

    // The units' bytes with their strings resolved, in the form's numbering.
    std::vector<std::vector<uint8_t>> bytes(code.size());
    for (size_t i = 0; i < code.size(); ++i) {
        if (!code[i]) continue;
        bytes[i] = code[i]->bytecode;
        for (const CodeReference& r : code[i]->references) {
            if (r.kind != CodeReference::String) continue;
            // The string has to be in the table before its index can be asked for. The index goes
            // into the operand, four bytes past the instruction's start.
            w.Intern(r.name);
            const uint32_t index = w.StringIndex(r.name);
            memcpy(bytes[i].data() + r.offset + 4, &index, 4);
        }
        if (!newForm && code[i]->assembled) bytes[i] = ToOlderNumbering(bytes[i]);
        if (code[i]->assembled) {
            t.localCount = std::max<int32_t>(t.localCount, static_cast<int32_t>(code[i]->localNames.size()));
            t.codeLocals.push_back(BytecodeTables::Locals{code[i]->name, code[i]->localNames});
        }
    }

    std::vector<uint32_t> starts(code.size(), 0);
    w.BeginChunk("CODE");
    if (!newForm) {
        w.ListOf(
            code.size(), [&](size_t i) { return code[i].has_value(); },
            [&](size_t i) {
                w.Str(code[i]->name);
                w.Size(static_cast<uint32_t>(bytes[i].size()));
                starts[i] = w.Here();
                w.Bytes(bytes[i].data(), bytes[i].size());
            });
    } else {
        std::vector<uint32_t> fields(code.size(), 0);
        w.ListOf(
            code.size(), [&](size_t i) { return code[i].has_value(); },
            [&](size_t i) {
                w.Str(code[i]->name);
                w.Size(static_cast<uint32_t>(bytes[i].size()));
                // A unit that declares 2 locals but names 3 is written with 3.
                w.U16(std::max<uint16_t>(code[i]->locals, static_cast<uint16_t>(code[i]->localNames.size())));
                w.U16(code[i]->arguments);
                fields[i] = w.Here();
                w.I32(0);  // the bytecode's offset from this field, set below
                w.U32(0);  // offset inside a parent
            });
        for (size_t i = 0; i < code.size(); ++i) {
            if (!code[i]) continue;
            w.Align(4);
            // The field holds a distance from itself: at 200, with the bytecode at 260, it becomes
            // 60. Align comes first so that the distance includes the padding.
            w.PutU32At(fields[i], w.Here() - fields[i]);
            starts[i] = w.Here();
            w.Bytes(bytes[i].data(), bytes[i].size());
        }
    }
    w.EndChunk();

    // The chains, in code order; instance and global variables take slots in
    // order of first use.
    for (size_t i = 0; i < code.size(); ++i) {
        if (!code[i]) continue;
        for (const CodeReference& r : code[i]->references) {
            if (r.kind == CodeReference::String) continue;
            const bool function = r.kind == CodeReference::Function;
            BytecodeTables::Chain& chain = function ? ChainOf(t.functions, r.name, 0) : ChainOf(t.variables, r.name, r.scope);
            // An empty offset list marks the first use, so a slot is given once per chain. Globals
            // and instance variables count separately, both from 0.
            if (!function && chain.offsets.empty()) {
                if (r.scope == -5) chain.id = t.globalCount++;
                else if (r.scope == -6) chain.id = -6;
                else chain.id = t.instanceCount++;
            }
            chain.offsets.push_back(starts[i] + r.offset);
        }
    }
    // Linking waits until the offsets of all units are collected, since a chain may run from one
    // unit into the next.
    const std::vector<uint8_t>& archive = w.Data();
    for (const BytecodeTables::Chain& c : t.variables) LinkChain(w, c, false, newForm, archive);
    for (const BytecodeTables::Chain& c : t.functions) LinkChain(w, c, true, newForm, archive);
}

void WriteVariables(Writer& w, const BytecodeTables& t)
{
    w.BeginChunk("VARI");
    if (t.newForm) {
        w.Count(static_cast<uint32_t>(t.globalCount));
        w.Count(static_cast<uint32_t>(t.instanceCount));
        w.Count(static_cast<uint32_t>(t.localCount));
    }
    // The older form has neither the three counts nor scope and id: it stores the name, the number
    // of occurrences and the first offset.
    for (const BytecodeTables::Chain& c : t.variables) {
        w.Str(c.name);
        if (t.newForm) {
            w.I32(c.scope);
            w.I32(c.id);
        }
        w.Count(static_cast<uint32_t>(c.offsets.size()));
        w.U32(c.offsets.empty() ? 0 : c.offsets.front());
    }
    w.EndChunk();
}

void WriteFunctions(Writer& w, const BytecodeTables& t)
{
    w.BeginChunk("FUNC");
    if (t.newForm) w.Count(static_cast<uint32_t>(t.functions.size()));
    for (const BytecodeTables::Chain& c : t.functions) {
        w.Str(c.name);
        w.Count(static_cast<uint32_t>(c.offsets.size()));
        w.U32(c.offsets.empty() ? 0 : c.offsets.front());
    }
    if (t.newForm) {
        // The names of each unit's locals, for messages.
        w.Count(static_cast<uint32_t>(t.codeLocals.size()));
        for (const BytecodeTables::Locals& l : t.codeLocals) {
            w.Count(static_cast<uint32_t>(l.names.size()));
            w.Str(l.codeName);
            for (size_t k = 0; k < l.names.size(); ++k) {
                w.U32(static_cast<uint32_t>(k));
                w.Str(l.names[k]);
            }
        }
    }
    w.EndChunk();
}

}  // namespace archive
