/*
 * Turns bytecode back into readable text, one instruction per line. VM_ListCode walks a buffer by
 * feeding the offset that VM_ListLine returns into the next call, until that offset is -1 or
 * reaches the buffer's size. VM_ListLine decodes the word and builds the line from left to right
 * through a Line, which cuts whatever does not fit. Names and strings are looked up in the
 * runner's tables as they stand at the time of the call.
 */
#include "VM/VM_Listing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Format.h"
#include "Code/Code_Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Format.h"

namespace {

// The offset field takes 11 columns and a 12-byte instruction 24 hex digits, 35 together, so one
// blank still separates them from the mnemonic.
constexpr size_t kMnemonicColumn = 36;
constexpr size_t kOperandColumn = 46;

struct Line {
    char* out;
    size_t size;
    size_t length = 0;

    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (length + 1 >= size) return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(out + length, size - length, format, args);
        va_end(args);
        // vsnprintf gives the length the whole text would have had. With size 512, length 500 and
        // n 40 the sum does not fit, so length becomes 511, the place of the terminator.
        if (n > 0) length = length + static_cast<size_t>(n) < size ? length + static_cast<size_t>(n) : size - 1;
    }
    void PadTo(size_t column)
    {
        while (length < column && length + 1 < size) out[length++] = ' ';
        out[length] = '\0';
    }
};

}  // namespace

int32_t VM_ListLine(const char* codeName, const uint8_t* words, int32_t codeSize, int32_t offset, char* out,
                    size_t size)
{
    if (!out || size == 0) return -1;
    out[0] = '\0';
    if (!words || offset < 0 || offset + 4 > codeSize) return -1;
    const uint32_t w = Archive_U32(words + offset);
    const uint8_t opcode = VM_OpcodeOf(w);
    const bool hasOperand = (opcode & 0x40) != 0;
    int32_t operandSize = hasOperand ? VM_OperandSize(VM_Type1(w)) : 0;
    // A truncated operand shrinks to the bytes that are left, which keeps the byte dump inside the
    // code and the returned offset at codeSize or below.
    if (operandSize > codeSize - offset - 4) operandSize = codeSize - offset - 4;

    Line line{out, size};
    line.Append("%08x : ", static_cast<unsigned>(offset));
    for (int32_t i = 0; i < 4 + operandSize; ++i) line.Append("%02x", words[offset + i]);
    line.PadTo(kMnemonicColumn);
    line.Append("%s", VM_OpcodeName(opcode));
    // Each suffix counts as two columns, whatever its length.
    const int suffixes = VM_SuffixCount(opcode);
    // For push.i this gives 36 + 4 + 2 = 42, so four blanks lead to column 46. A suffix longer
    // than two characters moves the operand to the right.
    size_t counted = line.length + 2 * static_cast<size_t>(suffixes);
    if (suffixes >= 1) line.Append("%s", VM_TypeSuffix(VM_Type1(w)));
    if (suffixes >= 2) line.Append("%s", VM_TypeSuffix(VM_Type2(w)));
    for (; counted < kOperandColumn; ++counted) line.Append(" ");

    const uint8_t* operand = words + offset + 4;
    if (hasOperand) {
        const int type = VM_Type1(w);
        const uint32_t value = operandSize >= 4 ? Archive_U32(operand) : 0;
        switch (type) {
        case VMT_DOUBLE:
        case VMT_LONG:
            if (operandSize == 8) {
                if (type == VMT_DOUBLE) {
                    double d;
                    memcpy(&d, operand, 8);
                    line.Append("%f", d);
                } else {
                    int64_t l;
                    memcpy(&l, operand, 8);
                    line.Append("%lld", static_cast<long long>(l));
                }
            }
            break;
        case VMT_FLOAT: {
            float f;
            memcpy(&f, &value, 4);
            line.Append("%f", static_cast<double>(f));
            break;
        }
        case VMT_INT:
            // Ids below 100000 are shown by their built-in function's name; higher ones stay plain
            // numbers.
            if (opcode == VMOP_CALL && static_cast<int32_t>(value) < 100000) {
                const char* name = nullptr;
                Builtin_Get(static_cast<int32_t>(value), &name, nullptr, nullptr, nullptr);
                line.Append("%s", name ? name : "<unknown>");
            } else {
                line.Append("%d", static_cast<int32_t>(value));
            }
            break;
        case VMT_BOOL: line.Append("%s", value == 1 ? "true" : "false"); break;
        case VMT_VAR:
            if (value & VM_REF_TARGET_IMMEDIATE)
                line.Append("$%s$", Variable_NameOf(codeName, VM_RefTarget(w, value), VM_RefId(value)));
            else
                line.Append("$unknown$");
            break;
        case VMT_STRING: {
            const char* text = STRG_Get(value);
            line.Append("\"%s\"", text ? text : "");
            break;
        }
        case VMT_DEBUG_STRING: {
            const char* text = operandSize >= 4 ? VM_DebugString(value) : nullptr;
            line.Append("\"%s\"", text ? text : "");
            break;
        }
        case VMT_IMMEDIATE: line.Append("%d", VM_Immediate(w)); break;
        default: break;
        }
    } else if (opcode & 0x20) {
        // The branch offset counts words from the branch itself: at offset 0x10 a value of 3 gives
        // 0x10 + 12 = 0x0000001c.
        line.Append("0x%08x", static_cast<unsigned>(offset + 4 * VM_BranchOffset(w)));
    }
    return offset + 4 + operandSize;
}

void VM_ListCode(const char* codeName, const VMBuffer* buffer, tagIConsole* console)
{
    if (!buffer || !console) return;
    char line[512];
    for (int32_t i = 0; i >= 0 && i < buffer->size;) {
        i = VM_ListLine(codeName, buffer->words, buffer->size, i, line, sizeof line);
        // With fewer than four bytes left the line comes back empty and is not printed, and the -1
        // ends the loop.
        if (line[0]) console->Output("%s\n", line);
    }
}
