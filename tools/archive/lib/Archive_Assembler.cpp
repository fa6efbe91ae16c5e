/*
 * Assembles text into bytecode, in one pass over the lines and a patching step after it. Run
 * copies a listing line's bytes through ListingLine and hands other lines to Line, which looks up
 * the mnemonic and appends the instruction word and its operands. Labels map to byte offsets;
 * branches and pushed positions that name one wait in two lists until the last line is read. Names
 * of functions and of variables other than locals, and quoted strings, are not resolved here: they
 * are emitted without an id and a CodeReference goes to the caller. Bad input throws WriterError.
 */
#include "Archive_Assembler.h"

#include <charconv>
#include <cstring>
#include <map>
#include <optional>

#include "Archive_Text.h"
#include "Archive_Writer.h"
#include "VM/VM_Format.h"

namespace archive {

namespace {

constexpr uint8_t kOpcodes[] = {0xc0, 0x80, 0xc1, 0xc2, 0xc3, 0x84, 0x45, 0x05, 0x86, 0x07, 0x08, 0x09,
                                0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                0xb6, 0xb7, 0xb8, 0xd9, 0x99, 0xba, 0xbb, 0x9c, 0x9d, 0x9e, 0xff};

std::vector<Token> Split(std::string_view line) { return SplitLine(line, "#;"); }

// A whole number that fits 64 signed bits; *outOfRange tells a number that
// does not from a word that is none.
std::optional<int64_t> ParseInteger(std::string_view s, bool* outOfRange = nullptr)
{
    bool negative = false;
    uint64_t v = 0;
    if (outOfRange) *outOfRange = false;
    if (!ParseNumber(s, &negative, &v)) return std::nullopt;
    constexpr uint64_t kLargest = static_cast<uint64_t>(INT64_MAX);
    // A minus sign allows one more: 9223372036854775808 is out of range, -9223372036854775808 is
    // not.
    if (v > kLargest + (negative ? 1 : 0)) {
        if (outOfRange) *outOfRange = true;
        return std::nullopt;
    }
    // -2^63 has no positive counterpart: negate in unsigned arithmetic.
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int64_t Integer(const Token& t, int64_t lo, int64_t hi)
{
    bool outOfRange = false;
    const auto v = ParseInteger(t.text, &outOfRange);
    if (!v && !outOfRange) throw WriterError("\"" + t.text + "\" is not a number");
    if (!v || *v < lo || *v > hi) throw WriterError("\"" + t.text + "\" is out of range");
    return *v;
}

int TypeOfSuffix(std::string_view s)
{
    // The position is the type code that goes into the instruction word, so the order is fixed:
    // "i" is 2, "ds" is 7.
    static const char* const kNames[] = {"d", "f", "i", "l", "b", "v", "s", "ds"};
    for (int i = 0; i < 8; ++i)
        if (s == kNames[i]) return i;
    return s == "e" ? VMT_IMMEDIATE : -1;
}

struct Mnemonic {
    uint8_t opcode = 0;
    int type1 = 0;
    int type2 = 0;
};

// The opcode and types a mnemonic with its suffixes names.
std::optional<Mnemonic> ParseMnemonic(const std::string& token)
{
    std::optional<Mnemonic> found;
    for (uint8_t opcode : kOpcodes) {
        const std::string name = VM_OpcodeName(opcode);
        if (token.compare(0, name.size(), name) != 0) continue;
        // The name must end at a dot or at the token's end, so a name that merely begins a longer
        // word does not match.
        if (token.size() > name.size() && token[name.size()] != '.') continue;
        std::vector<int> types;
        bool ok = true;
        // Here at stands on a dot in each round. In neg.i.d it is 3 and then 5, giving "i" and
        // "d"; a dot with nothing after it gives an empty part and fails.
        for (size_t at = name.size(); at < token.size();) {
            const size_t next = token.find('.', at + 1);
            const std::string_view part(token.data() + at + 1, (next == std::string::npos ? token.size() : next) - at - 1);
            const int type = TypeOfSuffix(part);
            if (type < 0) {
                ok = false;
                break;
            }
            types.push_back(type);
            at = next == std::string::npos ? token.size() : next;
        }
        // A second type that is 0 may be left out (neg.i for neg.i.d).
        const int wanted = VM_SuffixCount(opcode);
        // A mismatch moves on to the next opcode, since two opcodes may share one name.
        if (!ok || (static_cast<int>(types.size()) != wanted && !(wanted == 2 && types.size() == 1))) continue;
        Mnemonic m;
        m.opcode = opcode;
        if (!types.empty()) m.type1 = types[0];
        if (types.size() > 1) m.type2 = types[1];
        // "call" names two opcodes: a function id (.i) or a function value (.v).
        if (name == "call" && ((opcode == 0x99) != (m.type1 == VMT_VAR))) continue;
        found = m;
        break;
    }
    return found;
}

// Opcode in the top byte, type2 in bits 20 to 23, type1 in bits 16 to 19: Word(0x84, 2, 0, 5) is
// 0x84020005. Masking lets a negative low half through as two's complement, -1 as 0xffff.
uint32_t Word(uint8_t opcode, int type1, int type2, uint32_t low16)
{
    return static_cast<uint32_t>(opcode) << 24 | static_cast<uint32_t>(type2 & 0xf) << 20 |
           static_cast<uint32_t>(type1 & 0xf) << 16 | (low16 & 0xffff);
}

class Assembler {
public:
    AssembledCode Run(std::string_view source);

private:
    void Line(const std::vector<Token>& t, size_t first);
    void ListingLine(std::string_view line);
    void Emit32(uint32_t v);
    void Emit64(uint64_t v);
    // A variable reference operand; fills the immediate (target) as well.
    uint32_t Reference(const std::string& text, uint32_t instruction, int32_t* immediate);
    int32_t Local(const std::string& name);
    void Branch(uint32_t instruction, const Token& target);

    AssembledCode m_out;
    // A label's byte offset in m_out.bytes, that of the instruction emitted next.
    std::map<std::string, uint32_t> m_labels;
    std::vector<std::pair<uint32_t, std::string>> m_branches;  // instruction offset, label
    // Kept apart from m_branches because the patch differs: a whole word holding the label's
    // absolute byte offset, not a relative count in the low 23 bits.
    std::vector<std::pair<uint32_t, std::string>> m_positions; // operand offset, label
};

// Low byte first: 0x84020005 becomes 05 00 02 84, which puts the opcode in the fourth byte.
void Assembler::Emit32(uint32_t v)
{
    for (int i = 0; i < 4; ++i) m_out.bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Assembler::Emit64(uint64_t v)
{
    Emit32(static_cast<uint32_t>(v));
    Emit32(static_cast<uint32_t>(v >> 32));
}

// Locals are numbered by first mention, so a repeated name gets its earlier index.
int32_t Assembler::Local(const std::string& name)
{
    for (size_t i = 0; i < m_out.locals.size(); ++i)
        if (m_out.locals[i] == name) return static_cast<int32_t>(i);
    m_out.locals.push_back(name);
    return static_cast<int32_t>(m_out.locals.size() - 1);
}

// Starts with two flags set and clears them as the text demands: "[]" removes the no-index mark,
// the target "stack" the immediate-target mark. For "global.score[]" the immediate is -5 and the
// name score is recorded in scope -5.
uint32_t Assembler::Reference(const std::string& text, uint32_t instruction, int32_t* immediate)
{
    std::string s = text;
    uint32_t ref = VM_REF_NO_INDEX | VM_REF_TARGET_IMMEDIATE;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, "[]") == 0) {
        ref &= ~VM_REF_NO_INDEX;
        s.resize(s.size() - 2);
    }
    const size_t dot = s.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == s.size())
        throw WriterError("a variable is <target>.<name>: \"" + text + "\"");
    const std::string target = s.substr(0, dot);
    const std::string name = s.substr(dot + 1);
    static const std::pair<const char*, int32_t> kTargets[] = {
        {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"builtin", -6}, {"local", -7}};
    int32_t targetValue = 0;
    bool known = false;
    for (const auto& [word, value] : kTargets)
        if (target == word) {
            targetValue = value;
            known = true;
        }
    if (target == "stack") {
        ref &= ~VM_REF_TARGET_IMMEDIATE;
        *immediate = 0;
    } else if (!known) {
        const auto v = ParseInteger(target);
        if (!v || *v < -32768 || *v > 100000 + 32767) throw WriterError("unknown target \"" + target + "\"");
        targetValue = static_cast<int32_t>(*v);
        // Numbers from 100000 up carry an instance flag and are stored less 100000 to fit the
        // signed 16-bit immediate: 100005 is stored as 5, and 40000 fits neither form.
        if (targetValue >= 100000) {
            ref |= VM_REF_INSTANCE_ID;
            targetValue -= 100000;
        } else if (targetValue > 32767) {
            throw WriterError("target \"" + target + "\" does not fit the instruction");
        }
    }
    if (ref & VM_REF_TARGET_IMMEDIATE) *immediate = targetValue;

    if (const auto id = ParseInteger(name)) {
        if (*id < 0 || *id > static_cast<int64_t>(VM_REF_ID_MASK)) throw WriterError("variable id out of range");
        return ref | static_cast<uint32_t>(*id);
    }
    // An @ name is recorded in scope -6 whatever its target.
    if (name[0] == '@') {
        m_out.references.push_back({CodeReference::Variable, instruction, name.substr(1), -6});
        return ref;
    }
    // Locals are numbered here and leave no reference: the first one named gets id 100000, the
    // next 100001.
    if (known && targetValue == -7) return ref | static_cast<uint32_t>(100000 + Local(name));
    // Targets other than global and builtin, numbers and stack among them, are recorded in scope
    // -1.
    const int32_t scope = known && targetValue == -5 ? -5 : known && targetValue == -6 ? -6 : -1;
    m_out.references.push_back({CodeReference::Variable, instruction, name, scope});
    return ref;
}

// The instruction word must already be emitted, because a numeric target is patched into it at
// once; a label waits for Run. The distance counts words from the instruction itself: at offset 16
// a target of 8 gives -2, stored as 0x7ffffe.
void Assembler::Branch(uint32_t instruction, const Token& target)
{
    if (const auto v = ParseInteger(target.text)) {
        // A listing's absolute target.
        const int64_t offset = (*v - static_cast<int64_t>(instruction)) / 4;
        uint32_t w;
        memcpy(&w, m_out.bytes.data() + instruction, 4);
        w = (w & ~0x7fffffu) | (static_cast<uint32_t>(offset) & 0x7fffffu);
        memcpy(m_out.bytes.data() + instruction, &w, 4);
        return;
    }
    m_branches.emplace_back(instruction, target.text);
}

void Assembler::ListingLine(std::string_view line)
{
    // The bytes, then the mnemonic; what follows is the listing's reading of
    // the operand, which the bytes already hold.
    std::string_view rest = line.substr(11);
    // Takes the next word off rest, empty when none is left. A carriage return ends a word, so
    // lines ending in CRLF read alike.
    auto word = [&rest]() {
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        size_t n = 0;
        while (n < rest.size() && rest[n] != ' ' && rest[n] != '\t' && rest[n] != '\r') ++n;
        const std::string_view w = rest.substr(0, n);
        rest.remove_prefix(n);
        return std::string(w);
    };
    const std::string hex = word();
    const std::string mnemonic = word();
    // At least one word is required, which also makes bytes[3] below valid.
    if (hex.size() < 8 || hex.size() % 8 != 0) throw WriterError("the bytes of a listing line are whole words");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        uint8_t b = 0;
        // The end check refuses a pair such as "4g", of which from_chars would read the 4 alone.
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
        if (error != std::errc() || end != hex.data() + i + 2) throw WriterError("\"" + hex + "\" is not hexadecimal");
        bytes.push_back(b);
    }
    // The opcode is the word's highest byte, hence the fourth. Only the start of the mnemonic is
    // compared; the bytes decide the types.
    const std::string name = VM_OpcodeName(bytes[3]);
    if (!mnemonic.empty() && mnemonic.rfind(name, 0) != 0)
        throw WriterError("\"" + mnemonic + "\" does not name the opcode of the bytes " + hex);
    m_out.bytes.insert(m_out.bytes.end(), bytes.begin(), bytes.end());
}

void Assembler::Line(const std::vector<Token>& t, size_t first)
{
    if (first >= t.size()) return;
    const std::string& what = t[first].text;
    // Operand 1 is the token after the mnemonic; asking for one that is absent is an error, so
    // optional operands test the token count first.
    const auto operand = [&](size_t i) -> const Token& {
        if (first + i >= t.size()) throw WriterError(what + " needs an operand");
        return t[first + i];
    };
    const bool hasOperand = [&](size_t i) { return first + i < t.size(); }(1);
    // Taken before anything is emitted: references and branches name the instruction's offset, not
    // its operand's.
    const uint32_t at = static_cast<uint32_t>(m_out.bytes.size());
    if (what == ".word") {
        Emit32(static_cast<uint32_t>(Integer(operand(1), INT32_MIN, UINT32_MAX)));
        return;
    }
    const auto m = ParseMnemonic(what);
    if (!m) throw WriterError("unknown instruction \"" + what + "\"");
    const uint8_t op = m->opcode;
    // Opcodes that differ only in the top three bits share a case: 0x99 and 0xd9 both give 0x19,
    // and op tells them apart there.
    const int h = op & 0x1f;
    const int t1 = m->type1, t2 = m->type2;
    // Accepts signed and unsigned spellings of 16 bits: -1 and 65535 both end up as 0xffff.
    auto small = [&](size_t i) { return static_cast<uint32_t>(Integer(operand(i), -32768, 65535)); };

    switch (h) {
    case VMH_PUSH:
        if (op == VMOP_PUSHV) {
            Emit32(Word(op, t1, t2, small(1)));
            return;
        }
        switch (t1) {
        case VMT_DOUBLE: {
            Emit32(Word(op, t1, t2, 0));
            const double d = Real(operand(1));
            uint64_t bits;
            memcpy(&bits, &d, 8);
            Emit64(bits);
            return;
        }
        case VMT_FLOAT: {
            Emit32(Word(op, t1, t2, 0));
            const float f = static_cast<float>(Real(operand(1)));
            uint32_t bits;
            memcpy(&bits, &f, 4);
            Emit32(bits);
            return;
        }
        case VMT_INT:
            Emit32(Word(op, t1, t2, 0));
            if (!operand(1).quoted && operand(1).text.size() > 1 && operand(1).text[0] == '@') {
                // "@name" pushes the byte offset of a label. The position recorded is that of the
                // operand word, which is still to be emitted, not that of the instruction.
                m_positions.emplace_back(static_cast<uint32_t>(m_out.bytes.size()), operand(1).text.substr(1));
                Emit32(0);
                return;
            }
            Emit32(static_cast<uint32_t>(Integer(operand(1), INT32_MIN, UINT32_MAX)));
            return;
        case VMT_LONG:
            Emit32(Word(op, t1, t2, 0));
            Emit64(static_cast<uint64_t>(Integer(operand(1), INT64_MIN, INT64_MAX)));
            return;
        case VMT_BOOL: {
            Emit32(Word(op, t1, t2, 0));
            const std::string& v = operand(1).text;
            Emit32(v == "true" ? 1u : v == "false" ? 0u : static_cast<uint32_t>(Integer(operand(1), 0, UINT32_MAX)));
            return;
        }
        case VMT_STRING:
        case VMT_DEBUG_STRING:
            Emit32(Word(op, t1, t2, 0));
            if (operand(1).quoted) {
                m_out.references.push_back({CodeReference::String, at, operand(1).text, 0});
                Emit32(0);
            } else {
                Emit32(static_cast<uint32_t>(Integer(operand(1), 0, UINT32_MAX)));
            }
            return;
        case VMT_IMMEDIATE: Emit32(Word(op, t1, t2, small(1))); return;
        case VMT_VAR: {
            int32_t immediate = 0;
            // Runs before the word is emitted, as the target it finds goes into the word's low 16
            // bits.
            const uint32_t ref = Reference(operand(1).text, at, &immediate);
            Emit32(Word(op, t1, t2, static_cast<uint32_t>(immediate)));
            Emit32(ref);
            return;
        }
        default: throw WriterError("push of this type has no operand form");
        }
    case VMH_PUSH_LOCAL:
    case VMH_PUSH_GLOBAL:
    case VMH_PUSH_BUILTIN: {
        const int32_t target = h == VMH_PUSH_LOCAL ? -7 : h == VMH_PUSH_GLOBAL ? -5 : -6;
        const std::string& name = operand(1).text;
        int32_t immediate = 0;
        // The operand here is the bare name, so the scope is put in front for Reference to parse:
        // x becomes "local.x" or "global.x", and for a built-in "builtin.@x". A number stays an
        // id.
        const std::string scoped =
            (h == VMH_PUSH_LOCAL ? "local." : h == VMH_PUSH_GLOBAL ? "global." : "builtin.") +
            (h == VMH_PUSH_BUILTIN && name[0] != '@' && !ParseInteger(name) ? "@" + name : name);
        const uint32_t ref = Reference(scoped, at, &immediate);
        Emit32(Word(op, t1, t2, static_cast<uint32_t>(target)));
        Emit32(ref);
        return;
    }
    case VMH_PUSH_IMMEDIATE: Emit32(Word(op, t1, t2, small(1))); return;
    case VMH_POP:
        if (op == VMOP_POPV) {
            Emit32(Word(op, t1, t2, small(1)));
            return;
        }
        if (t1 == VMT_IMMEDIATE) {
            Emit32(Word(op, t1, t2, small(1)));
            return;
        }
        if (t1 == VMT_INT || t1 == VMT_VAR) {
            int32_t immediate = 0;
            const uint32_t ref = Reference(operand(1).text, at, &immediate);
            Emit32(Word(op, t1, t2, static_cast<uint32_t>(immediate)));
            Emit32(ref);
            return;
        }
        Emit32(Word(op, t1, t2, 0));
        // Keeps the instruction's length in step with the type: eight zero bytes, four or none.
        if (VM_OperandSize(t1) == 8) Emit64(0);
        else if (VM_OperandSize(t1) == 4) Emit32(0);
        return;
    case VMH_DUP: Emit32(Word(op, t1, t2, small(1))); return;
    case VMH_SET: {
        static const std::pair<const char*, uint32_t> kKinds[] = {{"lt", 1}, {"le", 2}, {"eq", 3},
                                                                   {"ne", 4}, {"ge", 5}, {"gt", 6}};
        // The comparison goes into bits 8 to 15, so "lt" gives 0x0100; a number from 0 to 255 is
        // taken as it is.
        uint32_t kind = 0;
        bool named = false;
        for (const auto& [word, value] : kKinds)
            if (operand(1).text == word) {
                kind = value;
                named = true;
            }
        if (!named) kind = static_cast<uint32_t>(Integer(operand(1), 0, 255));
        Emit32(Word(op, t1, t2, kind << 8));
        return;
    }
    case VMH_B:
    case VMH_BT:
    case VMH_BF:
        Emit32(static_cast<uint32_t>(op) << 24);
        Branch(at, operand(1));
        return;
    case VMH_PUSHENV: {
        uint32_t w = static_cast<uint32_t>(op) << 24;
        if (first + 2 < t.size()) {
            if (t[first + 2].text != "object") throw WriterError("pushenv takes a label and, for an object, object");
            // Set before Branch, which replaces only the low 23 bits and keeps those above.
            w |= VM_PUSHENV_OBJECT;
        }
        Emit32(w);
        Branch(at, operand(1));
        return;
    }
    case VMH_POPENV:
        // The word drop is taken before labels, so a label of that name cannot be a popenv target.
        if (operand(1).text == "drop") {
            Emit32(static_cast<uint32_t>(op) << 24 | static_cast<uint32_t>(VM_POPENV_DROP) << 16);
            return;
        }
        Emit32(static_cast<uint32_t>(op) << 24);
        Branch(at, operand(1));
        return;
    case VMH_CALL:
        if (op == VMOP_CALLV) {
            Emit32(Word(op, t1, t2, small(1)));
            return;
        }
        if (t1 != VMT_INT) throw WriterError("call takes .i (a function id) or .v (a function value)");
        {
            const uint32_t argc = static_cast<uint32_t>(Integer(operand(2), 0, 65535));
            // The argument count is written second in the source but comes first in the bytes, in
            // the instruction word; the function id follows.
            Emit32(Word(op, t1, t2, argc));
            if (const auto id = ParseInteger(operand(1).text)) {
                Emit32(static_cast<uint32_t>(*id));
            } else {
                m_out.references.push_back({CodeReference::Function, at, operand(1).text, 0});
                Emit32(0);
            }
        }
        return;
    case VMH_RET:
    case VMH_EXIT:
    case VMH_POPZ: Emit32(Word(op, t1, t2, 0)); return;
    case VMH_BREAK:
        if (op == VMOP_BREAK) {
            // The upper half is fixed, whatever the types; without an operand the low half is 0.
            Emit32(0xffff0000u | (hasOperand ? small(1) & 0xffff : 0));
            return;
        }
        Emit32(Word(op, t1, t2, 0));
        return;
    default: {
        // Operators and conv: an optional mode in the sub-field.
        const uint32_t mode = hasOperand ? static_cast<uint32_t>(Integer(operand(1), 0, 255)) : 0;
        Emit32(Word(op, t1, t2, mode << 8));
        return;
    }
    }
}

AssembledCode Assembler::Run(std::string_view source)
{
    size_t lineNumber = 0;
    while (!source.empty()) {
        ++lineNumber;
        const size_t end = source.find('\n');
        const std::string_view line = source.substr(0, end);
        source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
        try {
            size_t start = 0;
            while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
            const std::string_view body = line.substr(start);
            // "%08x : " opens a line of a listing.
            if (body.size() >= 11 && body.compare(8, 3, " : ") == 0 &&
                body.substr(0, 8).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos) {
                ListingLine(body);
                continue;
            }
            const std::vector<Token> t = Split(body);
            size_t first = 0;
            // Several labels may stand before one instruction, and all get its offset. A lone
            // colon or a quoted token is no label.
            while (first < t.size() && !t[first].quoted && t[first].text.size() > 1 && t[first].text.back() == ':') {
                const std::string label = t[first].text.substr(0, t[first].text.size() - 1);
                if (!m_labels.emplace(label, static_cast<uint32_t>(m_out.bytes.size())).second)
                    throw WriterError("label \"" + label + "\" is defined twice");
                ++first;
            }
            Line(t, first);
        } catch (const WriterError& e) {
            // Errors found after this loop, such as an undefined label, carry no line number.
            throw WriterError("line " + std::to_string(lineNumber) + ": " + e.what());
        }
    }
    // Only now are all labels known, so a branch may go forward: from 4 to a label at 20 the
    // offset is (20 - 4) / 4 = 4.
    for (const auto& [at, label] : m_branches) {
        const auto it = m_labels.find(label);
        if (it == m_labels.end()) throw WriterError("label \"" + label + "\" is not defined");
        const int64_t offset = (static_cast<int64_t>(it->second) - static_cast<int64_t>(at)) / 4;
        uint32_t w;
        memcpy(&w, m_out.bytes.data() + at, 4);
        w = (w & ~0x7fffffu) | (static_cast<uint32_t>(offset) & 0x7fffffu);
        memcpy(m_out.bytes.data() + at, &w, 4);
    }
    for (const auto& [at, label] : m_positions) {
        const auto it = m_labels.find(label);
        if (it == m_labels.end()) throw WriterError("label \"" + label + "\" is not defined");
        // The label's byte offset from the start of the code, undivided.
        memcpy(m_out.bytes.data() + at, &it->second, 4);
    }
    return std::move(m_out);
}

}  // namespace

AssembledCode Assemble(std::string_view source)
{
    // A new object for each call, so labels and locals do not carry over.
    Assembler assembler;
    return assembler.Run(source);
}

}  // namespace archive
