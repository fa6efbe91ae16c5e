/*
 * Verifies a unit of bytecode before it runs and can report which stack items lie at a given
 * instruction. A first pass cuts the words into instructions and checks their operands, calls and
 * branch targets. A second pass walks the paths reachable from the start and simulates the stack
 * by item kinds, not values. At a branch target it stores the stack it arrived with, and another
 * path coming there must bring the same one. Both passes share the members of one verifier object,
 * and the walk relies on the indexes and target marks that the first pass leaves behind.
 */
#include "VM/VM_Verify.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Format.h"
#include "Memory/Memory_Manager.h"
#include "VM/VM_Format.h"

namespace {

// Functions and variables are numbered by ranges. Built-ins start at 0, scripts and variable table
// slots at 100000, extension functions at 500000. 100003 is therefore script 3 in a call and slot
// 3 in a variable reference. The script_execute number 499999 lies inside the script range and has
// to be tested before it.
constexpr int32_t kScriptIdBase = 100000;
constexpr int32_t kExtensionIdBase = 500000;
constexpr int32_t kScriptExecuteId = 499999;
constexpr int32_t kBuiltinVariableLimit = 10000;
// Every stored stack state together may hold this many items; a unit that
// needs more is refused rather than allowed to take the memory.
constexpr int64_t kMaxStoredItems = 16 * 1024 * 1024;

// One decoded instruction. Branch and try targets are kept as indexes into the instruction array,
// not as byte offsets, so the walk can follow them without looking them up again.
struct Insn {
    int32_t offset;
    uint32_t word;
    uint32_t operand;  // the first operand word (0 without one)
    int32_t target;    // branch: the target's instruction index (count: the end), -1 none
    int32_t catchAt;   // a try hook: the catch and finally instruction indexes, -1 none
    int32_t finallyAt;
};

// A stack of items with its depth in bytes.
struct Stack {
    // One byte per item holding its VMI kind, the lowest item first; the top is items[count - 1].
    uint8_t* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Kept beside the count because items differ in size: a 4-byte value and a script value make a
    // count of 2 and a depth of 20.
    int32_t depth = 0;

    ~Stack() { MEM_FREE(items); }
    // Grows by doubling from 64 until n fits, which keeps repeated pushes cheap. On failure the
    // old block and capacity stay as they were, so the destructor still frees the right memory.
    bool Reserve(int32_t n)
    {
        if (n <= capacity) return true;
        int32_t grown = capacity ? capacity * 2 : 64;
        while (grown < n) grown *= 2;
        auto* p = static_cast<uint8_t*>(MEM_REALLOC(items, static_cast<size_t>(grown)));
        if (!p) return false;
        items = p;
        capacity = grown;
        return true;
    }
    // Replaces the whole content with a stored state. The byte depth is passed in rather than
    // added up again from the items.
    bool Assign(const uint8_t* from, int32_t n, int32_t bytes)
    {
        if (!Reserve(n)) return false;
        if (n) memcpy(items, from, static_cast<size_t>(n));
        count = n;
        depth = bytes;
        return true;
    }
};

// Checks one unit. It keeps the words pointer and a reference to the context, so both have to
// outlive it. The checking methods return false after a fault, and callers pass that straight up
// to Run.
class Verifier {
public:
    Verifier(const uint8_t* words, int32_t size, int32_t start, const VMVerifyContext& context,
             VMVerifyResult* result)
        : m_words(words), m_size(size), m_start(start), m_ctx(context), m_result(result)
    {
    }
    ~Verifier()
    {
        MEM_FREE(m_insns);
        MEM_FREE(m_indexOfWord);
        MEM_FREE(m_isTarget);
        MEM_FREE(m_storedAt);
        MEM_FREE(m_storedCount);
        MEM_FREE(m_storedDepth);
        MEM_FREE(m_pool);
        MEM_FREE(m_work);
    }
    // The destructor frees raw arrays, so a copy would free them a second time.
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    bool Run(int32_t capturePc, uint8_t** captured, int32_t* capturedCount);

private:
    bool Fail(int32_t offset, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool Structure();
    bool CheckStatic(const Insn& in);
    bool CheckType(const Insn& in, int type);
    bool CheckReference(const Insn& in, uint32_t ref);
    bool CheckCall(const Insn& in);
    bool Local(const Insn& in, int32_t slot);
    bool CheckBranch(Insn& in);
    bool CheckTryHook(int32_t index);
    bool TryPosition(const Insn& at, int32_t index, int32_t* position);
    bool Walk(int32_t capturePc, uint8_t** captured, int32_t* capturedCount);
    // Applies one instruction to m_stack. On return, fall tells whether execution can go on to the
    // next instruction, and jump holds the index of a branch target reached with the resulting
    // stack, or -1.
    bool Step(const Insn& in, bool* fall, int32_t* jump);
    bool Reach(int32_t index, int32_t from);
    bool EndState(int32_t from);

    // Stack operations on m_stack; the offset names the instruction.
    bool Push(int32_t offset, uint8_t item);
    bool Pop(int32_t offset, uint8_t item);
    bool PopType(int32_t offset, int type);
    bool PushType(int32_t offset, int type);
    bool PopReferenceParts(const Insn& in, bool hasRef, uint32_t ref, int32_t target);
    // The index of the item whose top lies `bytes` below the stack's top, or
    // -1 when no item boundary lies there.
    int32_t ItemAtDepth(int32_t bytes) const;

    const uint8_t* m_words;
    int32_t m_size;
    int32_t m_start;
    const VMVerifyContext& m_ctx;
    VMVerifyResult* m_result;

    Insn* m_insns = nullptr;
    int32_t m_count = 0;
    int32_t* m_indexOfWord = nullptr;  // instruction index by word, -1 inside an operand
    uint8_t* m_isTarget = nullptr;
    int64_t* m_storedAt = nullptr;     // pool position of a target's state, -1 none
    int32_t* m_storedCount = nullptr;
    int32_t* m_storedDepth = nullptr;
    // Holds the stored stack states back to back. They are addressed by position rather than by
    // pointer because growing the pool can move it.
    uint8_t* m_pool = nullptr;
    int64_t m_poolUsed = 0;
    int64_t m_poolCapacity = 0;
    // Indexes of instructions whose state is stored but not yet walked from. An index enters once,
    // when its state is first stored, so one slot per instruction is enough.
    int32_t* m_work = nullptr;
    int32_t m_workCount = 0;
    Stack m_stack;
    int32_t m_maxDepth = 0;
    int32_t m_localSlots = 0;
};

bool Verifier::Fail(int32_t offset, const char* format, ...)
{
    // The first message stays: a more general failure reported further up the call chain does not
    // overwrite the precise one. The false result lets a check end with "return Fail(...)".
    if (m_result && m_result->message[0] == '\0') {
        m_result->offset = offset;
        va_list args;
        va_start(args, format);
        vsnprintf(m_result->message, sizeof m_result->message, format, args);
        va_end(args);
    }
    return false;
}

// Decodes in two rounds: the first counts the instructions so that the arrays can be sized, the
// second fills them. The static checks come after that, because a forward branch can be resolved
// only when the word index is complete.
bool Verifier::Structure()
{
    // The reported offset is rounded down to a word: a size of 10 is reported at offset 8.
    if (m_size < 0 || m_size % 4 != 0)
        return Fail(m_size < 0 ? 0 : m_size & ~3, "the size is no multiple of 4");
    if (m_size > VM_MAX_UNIT_BYTES) return Fail(0, "the unit is larger than %d bytes", VM_MAX_UNIT_BYTES);
    // A start equal to the size passes; it means the end of the unit, which Walk treats as a run
    // without instructions.
    if (m_start < 0 || m_start % 4 != 0 || m_start > m_size)
        return Fail(m_start < 0 ? 0 : m_start, "the start lies outside the unit");

    const int32_t wordCount = m_size / 4;
    for (int32_t o = 0; o < m_size;) {
        const uint32_t word = Archive_U32(m_words + o);
        if (m_ctx.archiveCode && VM_HasOperand(word) && VM_Type1(word) == VMT_DEBUG_STRING)
            return Fail(o, "a debugger string operand in archive code");
        const int32_t length = VM_InstructionSize(word);
        // Compared with the bytes that are left, so the sum of offset and length is never formed
        // beyond the unit. The second round below can then read operands without testing again.
        if (length > m_size - o) return Fail(o, "the operand runs past the end of the unit");
        o += length;
        ++m_count;
    }
    // One more than the count, so that an empty unit still asks for a block of non-zero size.
    const size_t n = static_cast<size_t>(m_count) + 1;
    m_insns = static_cast<Insn*>(MEM_ALLOC(sizeof(Insn) * n));
    m_indexOfWord = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (static_cast<size_t>(wordCount) + 1)));
    m_isTarget = static_cast<uint8_t*>(MEM_ALLOC(n));
    if (!m_insns || !m_indexOfWord || !m_isTarget) return Fail(0, "out of memory");
    for (int32_t w = 0; w <= wordCount; ++w) m_indexOfWord[w] = -1;
    int32_t i = 0;
    for (int32_t o = 0; o < m_size; ++i) {
        Insn& in = m_insns[i];
        in.offset = o;
        in.word = Archive_U32(m_words + o);
        // The operand word is read only for types whose operand has at least 4 bytes. An 8-byte
        // operand leaves just its first word here; TryPosition reads a double from the unit
        // itself.
        in.operand = VM_HasOperand(in.word) && VM_InterpreterOperandSize(VM_Type1(in.word)) >= 4
                         ? Archive_U32(m_words + o + 4)
                         : 0;
        in.target = -1;
        in.catchAt = in.finallyAt = -1;
        m_indexOfWord[o / 4] = i;
        o += VM_InstructionSize(in.word);
    }
    // This entry makes a branch to the very end resolve to m_count, which Reach takes as the end
    // of the unit.
    m_indexOfWord[wordCount] = m_count;  // the end
    if (m_indexOfWord[m_start / 4] < 0) return Fail(m_start, "the start is no instruction start");
    // This covers instructions that no path reaches as well. The branches have to be resolved
    // before the try hooks are looked at, since CheckTryHook asks whether a branch enters a hook's
    // arguments.
    for (i = 0; i < m_count; ++i) {
        if (!CheckStatic(m_insns[i])) return false;
        if (!CheckBranch(m_insns[i])) return false;
    }
    if (m_ctx.objectRuntime && m_ctx.tryHookId >= 0) {
        for (i = 0; i < m_count; ++i)
            if (!CheckTryHook(i)) return false;
    }
    return true;
}

// The constant the instruction at index pushes and converts to .v in the
// next one: false when it is no such pair.
bool Verifier::TryPosition(const Insn& at, int32_t index, int32_t* position)
{
    // Reads the two instructions at index and index + 1, so the caller makes sure that both exist.
    // A pair that does not match returns false without a message, while a constant with a bad
    // value reports its own fault.
    const Insn& push = m_insns[index];
    const Insn& conv = m_insns[index + 1];
    if (VM_HandlerOf(conv.word) != VMH_CONV || VM_Type2(conv.word) != VMT_VAR || (VM_SubField(conv.word) & 3) != 0)
        return false;
    const int h = VM_HandlerOf(push.word);
    int64_t value = 0;
    if (h == VMH_PUSH_IMMEDIATE) {
        // The low 16 bits are signed, so 0xffff gives -1, the value for no position.
        value = static_cast<int16_t>(push.word & 0xffff);
    } else if (h == VMH_PUSH && VM_HasOperand(push.word) && VM_Type1(push.word) == VMT_INT) {
        value = static_cast<int32_t>(push.operand);
    } else if (h == VMH_PUSH && VM_HasOperand(push.word) && VM_Type1(push.word) == VMT_DOUBLE) {
        double d;
        memcpy(&d, m_words + push.offset + 4, 8);
        // The range is tested before the conversion, since converting a double outside the range
        // of int64_t is undefined. Written as a negated test it also refuses NaN, and the second
        // comparison refuses fractions such as 4.5.
        if (!(d >= -1.0 && d < static_cast<double>(m_size)) || d != static_cast<double>(static_cast<int64_t>(d)))
            return Fail(at.offset, "a try position that is no instruction start");
        value = static_cast<int64_t>(d);
    } else {
        return false;
    }
    // The conversion has to name the type that was really pushed; an immediate push counts as an
    // int.
    if (VM_Type1(conv.word) != (h == VMH_PUSH_IMMEDIATE ? VMT_INT : VM_Type1(push.word))) return false;
    if (value == -1) {
        *position = -1;
        return true;
    }
    // Unlike a branch target, a position equal to the unit's size is refused: a handler has to
    // begin at a real instruction.
    if (value < 0 || value >= m_size || value % 4 != 0 || m_indexOfWord[value / 4] < 0)
        return Fail(at.offset, "the try position %lld is no instruction start", static_cast<long long>(value));
    *position = m_indexOfWord[value / 4];
    return true;
}

// A call of the try hook: its arguments (the finally position pushed first)
// are the four instructions before it, which no branch enters.
bool Verifier::CheckTryHook(int32_t index)
{
    Insn& in = m_insns[index];
    if (VM_HandlerOf(in.word) != VMH_CALL || !VM_HasOperand(in.word) || VM_Type1(in.word) != VMT_INT ||
        static_cast<int32_t>(in.operand) != m_ctx.tryHookId)
        return true;
    const int32_t startIndex = m_indexOfWord[m_start / 4];
    // The hook takes exactly two arguments, each made by a push and a conversion, so at least four
    // instructions have to precede it. When that fails, the loop and the calls below are skipped
    // and no index before the array is read.
    bool entered = (in.word & 0xffff) != 2 || index < 4;
    // The first of the four, at index - 4, may be a target, because a path entering there still
    // runs all of them. With the call at index 10, instructions 7 to 10 may not be entered and 6
    // may.
    for (int32_t k = index - 3; !entered && k <= index; ++k) entered = m_isTarget[k] || k == startIndex;
    int32_t catchAt = -1;
    int32_t finallyAt = -1;
    // Fail keeps the first message: a position's own fault is reported.
    if (entered || !TryPosition(in, index - 4, &finallyAt) || !TryPosition(in, index - 2, &catchAt))
        return Fail(in.offset, "a try block's positions are not constants");
    in.catchAt = catchAt;
    in.finallyAt = finallyAt;
    // Marking the handler as a target makes the walk stop there when it falls in from above and
    // compare that stack with the one a throw brings.
    if (catchAt >= 0) m_isTarget[catchAt] = 1;
    if (finallyAt >= 0) m_isTarget[finallyAt] = 1;
    return true;
}

bool Verifier::CheckType(const Insn& in, int type)
{
    // This keeps types without a stack size away from the walk, where PopType and PushType would
    // pass over them without moving an item.
    if (VM_StackSize(type) == 0) return Fail(in.offset, "type %d has no stack size", type);
    if (type == VMT_DEBUG_STRING && m_ctx.archiveCode)
        return Fail(in.offset, "a debugger string in archive code");
    return true;
}

// Checks that a variable reference names something that exists. Targets of the object runtime are
// settled first, because their ids are names and are not held against the variable tables.
bool Verifier::CheckReference(const Insn& in, uint32_t ref)
{
    const int32_t id = VM_RefId(ref);
    int32_t target = 0;
    bool known = (ref & VM_REF_TARGET_IMMEDIATE) != 0;
    if (known) {
        target = VM_RefTarget(in.word, ref);
        if (VM_IsObjectRuntimeTarget(target)) {
            if (!m_ctx.objectRuntime) return Fail(in.offset, "target %d needs the object runtime", target);
            return true;  // names of the object runtime: properties, scopes
        }
    }
    // Ids below 10000 belong to the built-in variables, ids from 100000 on are slots in the other
    // tables, and the gap between them is refused.
    if (id < kBuiltinVariableLimit) {
        if (id >= m_ctx.builtinVariableCount)
            return Fail(in.offset, "variable %d is no built-in variable", id);
        return true;
    }
    if (id < kScriptIdBase) return Fail(in.offset, "variable id %d lies between the tables", id);
    const int32_t slot = id - kScriptIdBase;
    if (known && target == -7) return Local(in, slot);
    // When the target is not known to be global, the larger table sets the limit. With 40 instance
    // and 25 global variables, id 100030 (slot 30) passes here, but with target -5 it is refused.
    int32_t limit = m_ctx.instanceCount > m_ctx.globalCount ? m_ctx.instanceCount : m_ctx.globalCount;
    if (known && target == -5) limit = m_ctx.globalCount;
    if (slot >= limit) return Fail(in.offset, "variable %d lies outside its table", id);
    return true;
}

bool Verifier::Local(const Insn& in, int32_t slot)
{
    if (slot >= VM_MAX_LOCAL_SLOTS) return Fail(in.offset, "local %d lies past the local slots", slot);
    // Keeps the highest slot used plus one, which Run reports as the number of local slots: a use
    // of slot 4 makes it at least 5.
    if (slot + 1 > m_localSlots) m_localSlots = slot + 1;
    return true;
}

// Sorts the callee by its number range and checks that it exists. The argument count is in the low
// 16 bits of the instruction and is checked for built-ins, when the context can describe them, and
// for script_execute.
bool Verifier::CheckCall(const Insn& in)
{
    const int32_t f = static_cast<int32_t>(in.operand);
    const int32_t argc = static_cast<int32_t>(in.word & 0xffff);
    if (f >= 0 && f < kScriptIdBase) {
        if (f >= m_ctx.builtinCount) return Fail(in.offset, "call of built-in %d, which does not exist", f);
        if (!m_ctx.builtinCounts) return true;
        const char* name = nullptr;
        BuiltinArity arity(kBuiltinAnyArgs);
        m_ctx.builtinCounts(f, &name, &arity);
        if (arity.Accepts(argc)) return true;
        if (!name) name = "a built-in";
        char counts[96];
        Builtin_DescribeCounts(arity, counts, sizeof counts);
        return Fail(in.offset, "call of %s with %d argument%s, which takes %s", name, argc, argc == 1 ? "" : "s",
                    counts);
    }
    // Has to come before the script range, which contains this number and would read it as script
    // 399999.
    if (f == kScriptExecuteId) {
        if (argc < 1) return Fail(in.offset, "script_execute without an argument");
        return true;
    }
    if (f >= kScriptIdBase && f < kExtensionIdBase) {
        const int32_t index = f - kScriptIdBase;
        const bool exists = index < m_ctx.scriptCount && (!m_ctx.scriptExists || m_ctx.scriptExists(index));
        if (!exists) return Fail(in.offset, "call of script %d, which does not exist", index);
        return true;
    }
    if (f >= kExtensionIdBase && f - kExtensionIdBase < m_ctx.extensionCount) return true;
    return Fail(in.offset, "call of function %d, which does not exist", f);
}

bool Verifier::CheckBranch(Insn& in)
{
    const int handler = VM_HandlerOf(in.word);
    if (!VM_IsBranchHandler(handler)) return true;
    // This form only removes a with-record and has no target, so its offset field is not read as a
    // branch.
    if (handler == VMH_POPENV && VM_TypeByte(in.word) == VM_POPENV_DROP) return true;
    // Offsets count words from the branch itself: a branch at byte 20 with offset -3 goes to byte
    // 8. The sum is formed in 64 bits so that it cannot overflow before the range test.
    const int64_t target = int64_t{in.offset} + 4 * int64_t{VM_BranchOffset(in.word)};
    if (target < 0 || target > m_size || m_indexOfWord[target / 4] < 0)
        return Fail(in.offset, "the branch target %lld is no instruction start",
                    static_cast<long long>(target));
    in.target = m_indexOfWord[target / 4];
    if (in.target < m_count) m_isTarget[in.target] = 1;
    return true;
}

// Checks what one instruction shows by itself, without regard to the stack. The walk relies on
// this having passed. Some malformed forms are let through here because they are reported at run
// time, and Step lets them move nothing.
bool Verifier::CheckStatic(const Insn& in)
{
    const uint32_t w = in.word;
    const int h = VM_HandlerOf(w);
    const bool operand = VM_HasOperand(w);
    const int t1 = VM_Type1(w);
    const int t2 = VM_Type2(w);
    // Returns true when the object runtime is there and otherwise reports the fault, so it can
    // stand directly in a condition or a return.
    auto needRuntime = [&](const char* what) {
        return m_ctx.objectRuntime || Fail(in.offset, "%s needs the object runtime", what);
    };
    switch (h) {
    case VMH_PUSH:
        if (!operand) {
            if (t1 != VMT_VAR) return Fail(in.offset, "pushv of type %d", t1);
            if (VM_IsObjectRuntimeTarget(VM_Immediate(w))) return needRuntime("the target");
            return true;
        }
        if (!CheckType(in, t1)) return false;
        if (t1 == VMT_STRING && in.operand >= m_ctx.stringCount)
            return Fail(in.offset, "string %u lies outside the string table", in.operand);
        if (t1 == VMT_DEBUG_STRING && in.operand >= m_ctx.debugStringCount)
            return Fail(in.offset, "debugger string %u does not exist", in.operand);
        if (t1 == VMT_VAR) return CheckReference(in, in.operand);
        return true;
    case VMH_PUSH_LOCAL:
    case VMH_PUSH_GLOBAL:
    case VMH_PUSH_BUILTIN: {
        if (!operand || t1 != VMT_VAR) return Fail(in.offset, "a variable push without a reference");
        const int32_t id = VM_RefId(in.operand);
        if (h == VMH_PUSH_BUILTIN) {
            if (id >= m_ctx.builtinVariableCount)
                return Fail(in.offset, "variable %d is no built-in variable", id);
            return true;
        }
        // The subtraction below needs this test first, since a smaller id would give a negative
        // slot.
        if (id < kScriptIdBase) return Fail(in.offset, "variable %d lies outside its table", id);
        if (h == VMH_PUSH_LOCAL) return Local(in, id - kScriptIdBase);
        if (id - kScriptIdBase >= m_ctx.globalCount) return Fail(in.offset, "variable %d lies outside its table", id);
        return true;
    }
    case VMH_PUSH_IMMEDIATE:
        return true;
    case VMH_POP: {
        if (!operand && VM_IsObjectRuntimeTarget(VM_Immediate(w)) && !needRuntime("the target"))
            return false;
        if (t1 == VMT_INT) {
            if (!CheckType(in, t2)) return false;
        } else if (t1 == VMT_VAR) {
            if (t2 == VMT_DELETE || t2 == VMT_DECLARE) {
                if (!needRuntime("a delete or declaration")) return false;
                // A declaration needs an operand whose target is immediate and is the scope
                // target; without an operand there would be no name to declare.
                if (t2 == VMT_DECLARE && !(operand && (in.operand & VM_REF_TARGET_IMMEDIATE) &&
                                            VM_RefTarget(w, in.operand) == VM_TARGET_SCOPE))
                    return Fail(in.offset, "a declaration outside the scope chain");
            } else if (!CheckType(in, t2)) {
                return false;
            }
        } else if (t1 == VMT_IMMEDIATE) {
            if (t2 == VMT_DEBUG_STRING && m_ctx.archiveCode)
                return Fail(in.offset, "a debugger string in archive code");
            return true;
        } else {
            return true;  // malformed: reported when it runs, nothing taken
        }
        return !operand || CheckReference(in, in.operand);
    }
    case VMH_DUP:
        if (t1 == VMT_DEBUG_STRING && m_ctx.archiveCode)
            return Fail(in.offset, "a debugger string in archive code");
        return true;
    case VMH_CONV:
        // With a mode set the result kind follows from the mode and not from the second type, so
        // only the first type is checked. Step makes the same distinction.
        if ((VM_SubField(w) & 0x03) != 0) return needRuntime("a conversion mode") && CheckType(in, t1);
        return CheckType(in, t1) && CheckType(in, t2);
    case VMH_MUL:
    case VMH_DIV:
    case VMH_REM:
    case VMH_MOD:
    case VMH_ADD:
    case VMH_SUB:
    case VMH_AND:
    case VMH_OR:
    case VMH_XOR:
    case VMH_SHL:
    case VMH_SHR:
        if ((VM_SubField(w) & 0x0f) != 0 && !needRuntime("an operator mode")) return false;
        return CheckType(in, t1) && CheckType(in, t2);
    case VMH_NEG:
    case VMH_NOT:
        if ((VM_SubField(w) & 0x0f) != 0 && !needRuntime("an operator mode")) return false;
        return CheckType(in, t1);
    case VMH_SET:
        // Comparison kinds from 7 on exist only with the object runtime; the lower ones need no
        // more than valid types.
        if ((VM_SubField(w) & 0x0f) >= 7 && !needRuntime("a comparison of this kind")) return false;
        return CheckType(in, t1) && CheckType(in, t2);
    case VMH_CALL:
        if (operand && t1 == VMT_INT) return CheckCall(in);
        if (!operand && t1 == VMT_VAR) return needRuntime("a call of a function value");
        return true;  // reported when it runs, nothing taken
    case VMH_PUSHENV:
        if ((w & VM_PUSHENV_OBJECT) && !needRuntime("a with over an object value")) return false;
        return true;
    case VMH_RET:
        if (t1 == VMT_IMMEDIATE) return true;
        return CheckType(in, t1);
    case VMH_POPZ:
    case VMH_BREAK:
        if (!VM_IsBreak(w) && t1 == VMT_DEBUG_STRING && m_ctx.archiveCode)
            return Fail(in.offset, "a debugger string in archive code");
        return true;
    default:
        return true;
    }
}

// ---- the stack walk --------------------------------------------------------------

bool Verifier::Push(int32_t offset, uint8_t item)
{
    const int32_t size = VM_ItemSize(item);
    // Tested before the item is added, so the depth never passes the limit, not even for a moment.
    if (m_stack.depth > VM_MAX_UNIT_DEPTH - size)
        return Fail(offset, "the stack grows past %d bytes", VM_MAX_UNIT_DEPTH);
    if (!m_stack.Reserve(m_stack.count + 1)) return Fail(offset, "out of memory");
    m_stack.items[m_stack.count++] = item;
    m_stack.depth += size;
    if (m_stack.depth > m_maxDepth) m_maxDepth = m_stack.depth;
    return true;
}

bool Verifier::Pop(int32_t offset, uint8_t item)
{
    // Indexed by the item kind, so its order has to follow the VMI values; a new kind needs an
    // entry here.
    static const char* const kNames[] = {"nothing", "a 4-byte value", "an 8-byte value",
                                         "a script value", "a string", "a with-record"};
    if (m_stack.count == 0) return Fail(offset, "takes %s below the unit's base", kNames[item]);
    const uint8_t top = m_stack.items[m_stack.count - 1];
    // The kind has to match exactly. A string and a plain 4-byte value have the same size and
    // still do not replace each other.
    if (top != item) return Fail(offset, "takes %s where the stack holds %s", kNames[item], kNames[top]);
    --m_stack.count;
    m_stack.depth -= VM_ItemSize(item);
    return true;
}

bool Verifier::PopType(int32_t offset, int type)
{
    const uint8_t item = VM_ItemOfType(type);
    return item == 0 || Pop(offset, item);
}

bool Verifier::PushType(int32_t offset, int type)
{
    const uint8_t item = VM_ItemOfType(type);
    return item == 0 || Push(offset, item);
}

// Walks down from the top and adds up item sizes. Take a script value, a 4-byte value and an
// 8-byte value on top: 0 gives index 2, 8 gives index 1, 12 gives index 0, 28 gives -2 for the
// base, and 10 gives -1 because it falls inside the 4-byte item.
int32_t Verifier::ItemAtDepth(int32_t bytes) const
{
    int32_t at = 0;
    for (int32_t i = m_stack.count - 1; i >= 0; --i) {
        if (at == bytes) return i;
        if (at > bytes) return -1;
        at += VM_ItemSize(m_stack.items[i]);
    }
    return at == bytes ? -2 : -1;  // -2: the base itself
}

// Takes off what a variable reference finds on the stack: the index first, as it lies on top, and
// then the target when the reference does not hold it. A property target takes one script value,
// an element target two.
bool Verifier::PopReferenceParts(const Insn& in, bool hasRef, uint32_t ref, int32_t target)
{
    if (hasRef) {
        if (!(ref & VM_REF_NO_INDEX) && !Pop(in.offset, VMI_PLAIN4)) return false;
        if (!(ref & VM_REF_TARGET_IMMEDIATE) && !Pop(in.offset, VMI_PLAIN4)) return false;
    }
    // A target taken from the stack is not known here, so no further parts can be derived from it.
    if (hasRef && !(ref & VM_REF_TARGET_IMMEDIATE)) return true;
    if (target == VM_TARGET_PROPERTY) return Pop(in.offset, VMI_VALUE);
    if (target == VM_TARGET_ELEMENT) return Pop(in.offset, VMI_VALUE) && Pop(in.offset, VMI_VALUE);
    return true;
}

bool Verifier::Step(const Insn& in, bool* fall, int32_t* jump)
{
    const uint32_t w = in.word;
    const int32_t o = in.offset;
    const int h = VM_HandlerOf(w);
    const bool operand = VM_HasOperand(w);
    const int t1 = VM_Type1(w);
    const int t2 = VM_Type2(w);
    *fall = true;
    *jump = -1;
    switch (h) {
    case VMH_PUSH: {
        if (operand && t1 != VMT_VAR) {
            if (t1 == VMT_IMMEDIATE) return Push(o, VMI_PLAIN4);
            return PushType(o, t1);
        }
        // Without an operand word the reference is made up with an immediate target and no index.
        // PopReferenceParts then takes only the values that a property or element target needs.
        const uint32_t ref = operand ? in.operand : VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX;
        const int32_t target = VM_RefTarget(w, ref);
        return PopReferenceParts(in, operand, ref, target) && Push(o, VMI_VALUE);
    }
    case VMH_PUSH_LOCAL:
    case VMH_PUSH_GLOBAL:
    case VMH_PUSH_BUILTIN:
        return Push(o, VMI_VALUE);
    case VMH_PUSH_IMMEDIATE:
        return Push(o, VMI_PLAIN4);
    case VMH_POP: {
        const uint32_t ref = operand ? in.operand : VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX;
        const int32_t target = VM_RefTarget(w, ref);
        // The order depends on the first type: here the value lies above the reference parts,
        // while for a script value it lies below them. Exchanging the two would make Pop meet the
        // wrong kinds.
        if (t1 == VMT_INT)
            return PopType(o, t2) && PopReferenceParts(in, operand, ref, target);
        if (t1 == VMT_VAR) {
            if (!PopReferenceParts(in, operand, ref, target)) return false;
            if (t2 == VMT_DELETE || t2 == VMT_DECLARE) {
                // A delete of a local or of a property answers whether it happened.
                const bool immediate = (ref & VM_REF_TARGET_IMMEDIATE) != 0;
                if (t2 == VMT_DELETE && immediate &&
                    (target == -7 || target == VM_TARGET_PROPERTY || target == VM_TARGET_ELEMENT))
                    return Push(o, VMI_PLAIN4);
                return true;
            }
            return PopType(o, t2);
        }
        if (t1 != VMT_IMMEDIATE) return true;
        // The rotation: the top item moves n bytes deeper, then h bytes are dropped.
        int32_t itemSize = 0;
        switch (t2) {
        case VMT_DOUBLE:
        case VMT_LONG: itemSize = 8; break;
        case VMT_VAR: itemSize = 16; break;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL:
        case VMT_STRING: itemSize = 4; break;
        default: break;
        }
        // Both counts are signed bytes in units of 4 bytes: the low byte tells how far the item
        // moves down, the next one how much is dropped afterwards.
        const int32_t n = static_cast<int8_t>(w & 0xff) * 4;
        const int32_t drop = static_cast<int8_t>((w >> 8) & 0xff) * 4;
        if (n < 0 || drop < 0) return Fail(o, "a rotation with a negative count");
        if (itemSize > 0) {
            if (m_stack.count == 0 || VM_ItemSize(m_stack.items[m_stack.count - 1]) != itemSize)
                return Fail(o, "the rotation's item is not on top");
            // Finds the highest item that stays in place. With a script value, two 4-byte values
            // and an 8-byte value on top, and n = 8, the search at depth 16 gives index 0. The
            // 8-byte item then goes to index 1 and the two small ones move up to 2 and 3.
            const int32_t below = ItemAtDepth(itemSize + n);
            if (below == -1 || (below == -2 && m_stack.depth != itemSize + n))
                return Fail(o, "the rotation cuts an item");
            const int32_t first = below == -2 ? 0 : below + 1;  // lowest moved item
            const uint8_t item = m_stack.items[m_stack.count - 1];
            memmove(m_stack.items + first + 1, m_stack.items + first,
                    static_cast<size_t>(m_stack.count - 1 - first));
            m_stack.items[first] = item;
        }
        for (int32_t dropped = 0; dropped < drop;) {
            if (m_stack.count == 0) return Fail(o, "the rotation drops below the base");
            const uint8_t top = m_stack.items[m_stack.count - 1];
            // Only plain values may go this way; strings, script values and with-records are
            // refused.
            if (top != VMI_PLAIN4 && top != VMI_PLAIN8) return Fail(o, "the rotation drops a value it cannot release");
            dropped += VM_ItemSize(top);
            if (dropped > drop) return Fail(o, "the rotation cuts an item");
            if (!Pop(o, top)) return false;
        }
        return true;
    }
    case VMH_DUP: {
        const int32_t size = VM_StackSize(t1);
        if (size == 0 || t1 == VMT_IMMEDIATE) return true;
        const uint32_t d = w & 0xffff;
        // For script values and strings the items have to be of that one kind. For the other types
        // 0 stands for plain data, where 4-byte and 8-byte items may be mixed.
        const uint8_t kindClass = t1 == VMT_VAR ? VMI_VALUE : t1 == VMT_STRING || t1 == VMT_DEBUG_STRING ? VMI_STRING : 0;
        auto fits = [&](uint8_t item) {
            return kindClass ? item == kindClass : (item == VMI_PLAIN4 || item == VMI_PLAIN8);
        };
        if ((d & 0x7f00) != 0) {
            if (t1 != VMT_VAR) return true;  // refused when it runs, nothing moved
            // Two groups of script values change places, with their sizes in bits 4 to 7 and bits
            // 0 to 3.
            const int32_t e = static_cast<int32_t>((d >> 4) & 0xf);
            const int32_t m = static_cast<int32_t>(d & 0xf);
            if (m_stack.count < e + m) return Fail(o, "the swap reaches below the base");
            for (int32_t i = 0; i < e + m; ++i)
                if (m_stack.items[m_stack.count - 1 - i] != VMI_VALUE)
                    return Fail(o, "the swap moves something other than script values");
            return true;  // all script values: the item kinds stay as they are
        }
        if (d & 0x8000) {
            // This form copies a single item from further down, counted in units of the type's
            // size. For script values 0x8000 copies the top item and 0x8001 the one below it.
            const int64_t at = int64_t{d & 0x7fff} * size;
            const int32_t index = at > VM_MAX_UNIT_DEPTH ? -1 : ItemAtDepth(static_cast<int32_t>(at));
            if (index < 0 || VM_ItemSize(m_stack.items[index]) != size || !fits(m_stack.items[index]))
                return Fail(o, "dup takes a value it cannot copy");
            return Push(o, m_stack.items[index]);
        }
        // The count field holds one less than the number of units. For a 4-byte type a field of 1
        // means 8 bytes, which may be two 4-byte items or one 8-byte item; a block that begins
        // inside an item is refused.
        const int64_t bytes = (int64_t{d & 0x7fff} + 1) * size;
        if (bytes > m_stack.depth) return Fail(o, "dup copies from below the base");
        int32_t first = m_stack.count;
        for (int64_t at = 0; at < bytes;) {
            if (first == 0) return Fail(o, "dup copies from below the base");
            const uint8_t item = m_stack.items[--first];
            if (!fits(item)) return Fail(o, "dup copies a value it cannot copy");
            at += VM_ItemSize(item);
            if (at > bytes) return Fail(o, "dup cuts an item");
        }
        // The end is fixed before the copies are pushed, because each push raises the count and
        // the loop would otherwise go on copying its own copies.
        const int32_t end = m_stack.count;
        for (int32_t i = first; i < end; ++i)
            if (!Push(o, m_stack.items[i])) return false;
        return true;
    }
    case VMH_CONV: {
        const int mode = VM_SubField(w) & 0x03;
        if (!PopType(o, t1)) return false;
        // Bit 0 gives a plain 4-byte result and bit 1 a script value; if both are set, bit 0
        // decides.
        if (mode & 1) return Push(o, VMI_PLAIN4);
        if (mode & 2) return Push(o, VMI_VALUE);
        return PushType(o, t2);
    }
    case VMH_MUL:
    case VMH_DIV:
    case VMH_REM:
    case VMH_MOD:
    case VMH_ADD:
    case VMH_SUB:
    case VMH_AND:
    case VMH_OR:
    case VMH_XOR:
    case VMH_SHL:
    case VMH_SHR:
        // The first type describes the operand on top and the second the one below it, so they
        // come off in this order.
        if (!PopType(o, t1) || !PopType(o, t2)) return false;
        if ((VM_SubField(w) & 0x0f) != 0) return Push(o, VMI_VALUE);
        return Push(o, VM_BinaryResultItem(h, t1, t2));
    case VMH_NEG:
    case VMH_NOT: {
        const int mode = VM_SubField(w) & 0x0f;
        if (!PopType(o, t1)) return false;
        if (mode == 0) return PushType(o, t1);
        if (h == VMH_NOT && mode == 1) return Push(o, VMI_PLAIN4);
        return Push(o, VMI_VALUE);
    }
    case VMH_SET:
        return PopType(o, t1) && PopType(o, t2) && Push(o, VMI_PLAIN4);
    case VMH_B:
        *fall = false;
        *jump = in.target;
        return true;
    case VMH_BT:
    case VMH_BF:
        *jump = in.target;
        return Pop(o, VMI_PLAIN4);
    case VMH_CALL: {
        const int32_t argc = static_cast<int32_t>(w & 0xffff);
        if (operand && t1 == VMT_INT) {
        } else if (!operand && t1 == VMT_VAR) {
            // Calling a function value takes two script values off before the arguments.
            if (!Pop(o, VMI_VALUE) || !Pop(o, VMI_VALUE)) return false;
        } else {
            return true;
        }
        for (int32_t i = 0; i < argc; ++i)
            if (!Pop(o, VMI_VALUE)) return false;
        // A throw inside the try block resumes at its catch position with
        // the thrown value, or at its finally position.
        if (in.catchAt >= 0) {
            // The thrown value is pushed only while the catch position is recorded. It is taken
            // off again so that the finally position and the path after the call start from the
            // stack without it. The arguments are already gone, so the handlers see the stack from
            // before the hook's arguments were pushed.
            if (!Push(o, VMI_VALUE) || !Reach(in.catchAt, o) || !Pop(o, VMI_VALUE)) return false;
        }
        if (in.finallyAt >= 0 && !Reach(in.finallyAt, o)) return false;
        return Push(o, VMI_VALUE);
    }
    case VMH_PUSHENV:
        *jump = in.target;
        if (!Pop(o, (w & VM_PUSHENV_OBJECT) ? VMI_VALUE : VMI_PLAIN4)) return false;
        return Push(o, VMI_WITH);
    case VMH_POPENV:
        if (VM_TypeByte(w) == VM_POPENV_DROP) return Pop(o, VMI_WITH);
        if (m_stack.count == 0 || m_stack.items[m_stack.count - 1] != VMI_WITH)
            return Fail(o, "popenv without a with-record");
        // Back to the body with the record; past the block without it.
        if (!Reach(in.target, o)) return false;
        return Pop(o, VMI_WITH);
    case VMH_RET:
        *fall = false;
        if (t1 != VMT_IMMEDIATE && !PopType(o, t1)) return false;
        // Once the returned value is off, nothing may be left, not even an open with-record.
        if (m_stack.count != 0) return Fail(o, "ret leaves values on the stack");
        return true;
    case VMH_EXIT:
        *fall = false;
        if (m_stack.count != 0) return Fail(o, "exit leaves values on the stack");
        return true;
    case VMH_POPZ:
    case VMH_BREAK:
        if (VM_IsBreak(w)) {
            // The index is looked at but stays on the stack, since the instruction after it still
            // uses it.
            if (VM_Immediate(w) == -1 &&
                (m_stack.count == 0 || m_stack.items[m_stack.count - 1] != VMI_PLAIN4))
                return Fail(o, "the index check finds no index");
            return true;
        }
        return t1 >= VMT_DEBUG_STRING || PopType(o, t1);
    default:
        return true;
    }
}

// Running off the end is allowed with an empty stack or with a single script value on it.
bool Verifier::EndState(int32_t from)
{
    const bool fits = m_stack.count == 0 || (m_stack.count == 1 && m_stack.items[0] == VMI_VALUE);
    if (!fits) return Fail(from, "the unit ends with values on the stack");
    return true;
}

// Execution arrives at instruction `index` with the current stack.
bool Verifier::Reach(int32_t index, int32_t from)
{
    // The end has no entry in the instruction array, so its stack is judged by EndState instead of
    // being stored.
    if (index == m_count) return EndState(from);
    if (m_storedAt[index] >= 0) {
        const uint8_t* stored = m_pool + m_storedAt[index];
        // The depth needs no comparison because equal items add up to equal bytes. A loop that
        // leaves one more value per round fails here when it comes back to its head.
        if (m_storedCount[index] != m_stack.count ||
            (m_stack.count && memcmp(stored, m_stack.items, static_cast<size_t>(m_stack.count)) != 0))
            return Fail(m_insns[index].offset, "paths meet here with different stack contents");
        return true;
    }
    // The arriving stack is stored whole, so many targets under a deep stack could fill the
    // memory; this limit stops that.
    if (m_poolUsed + m_stack.count > kMaxStoredItems) return Fail(from, "too many stack states");
    if (m_poolUsed + m_stack.count > m_poolCapacity) {
        int64_t grown = m_poolCapacity ? m_poolCapacity * 2 : 1024;
        while (grown < m_poolUsed + m_stack.count) grown *= 2;
        auto* p = static_cast<uint8_t*>(MEM_REALLOC(m_pool, static_cast<size_t>(grown)));
        if (!p) return Fail(from, "out of memory");
        m_pool = p;
        m_poolCapacity = grown;
    }
    if (m_stack.count) memcpy(m_pool + m_poolUsed, m_stack.items, static_cast<size_t>(m_stack.count));
    // An empty stack gets a position too, so a state is known to be stored by its position and not
    // by its count.
    m_storedAt[index] = m_poolUsed;
    m_storedCount[index] = m_stack.count;
    m_storedDepth[index] = m_stack.depth;
    m_poolUsed += m_stack.count;
    m_work[m_workCount++] = index;
    return true;
}

// Takes recorded instructions from the work list and follows each one forward until its path ends
// or joins a target. Going on ends the path there, so an instruction is stepped at most once and
// loops in the code end as well.
bool Verifier::Walk(int32_t capturePc, uint8_t** captured, int32_t* capturedCount)
{
    const size_t n = static_cast<size_t>(m_count) + 1;
    m_storedAt = static_cast<int64_t*>(MEM_ALLOC(sizeof(int64_t) * n));
    m_storedCount = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * n));
    m_storedDepth = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * n));
    m_work = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * n));
    if (!m_storedAt || !m_storedCount || !m_storedDepth || !m_work) return Fail(0, "out of memory");
    // -1 marks an instruction that has no state yet; the count and depth arrays are read only
    // where this is no longer so.
    for (size_t i = 0; i < n; ++i) m_storedAt[i] = -1;

    const int32_t startIndex = m_indexOfWord[m_start / 4];
    m_stack.count = 0;
    m_stack.depth = 0;
    if (startIndex == m_count) return EndState(m_start);
    // The start has a stored state like a branch target, so a path that falls into it from above
    // has to be compared as well.
    m_isTarget[startIndex] = 1;
    if (!Reach(startIndex, m_start)) return false;

    while (m_workCount > 0) {
        int32_t index = m_work[--m_workCount];
        if (!m_stack.Assign(m_pool + m_storedAt[index], m_storedCount[index], m_storedDepth[index]))
            return Fail(0, "out of memory");
        for (;;) {
            const Insn& in = m_insns[index];
            // The state is taken before the instruction acts. Verify passes -1 as the position,
            // which matches no offset.
            if (in.offset == capturePc && captured) {
                *captured = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(m_stack.count) + 1));
                if (!*captured) return false;
                if (m_stack.count) memcpy(*captured, m_stack.items, static_cast<size_t>(m_stack.count));
                *capturedCount = m_stack.count;
                // Ends at once, so the paths still on the work list stay unchecked when a capture
                // succeeds.
                return true;
            }
            bool fall = false;
            int32_t jump = -1;
            if (!Step(in, &fall, &jump)) return false;
            if (jump >= 0 && !Reach(jump, in.offset)) return false;
            if (!fall) break;
            const int32_t next = index + 1;
            // A target needs its state compared or stored even when it is reached by falling
            // through. If it is new, Reach has put it on the work list and it is continued from
            // there.
            if (next == m_count || m_isTarget[next]) {
                if (!Reach(next, in.offset)) return false;
                break;
            }
            index = next;
        }
    }
    return true;
}

bool Verifier::Run(int32_t capturePc, uint8_t** captured, int32_t* capturedCount)
{
    // Cleared first because Fail writes only into an empty message; one left from an earlier run
    // would hide the new fault.
    if (m_result) *m_result = VMVerifyResult();
    if (!Structure() || !Walk(capturePc, captured, capturedCount)) {
        if (m_result) m_result->ok = false;
        return false;
    }
    if (m_result) {
        m_result->ok = true;
        m_result->instructions = m_count;
        m_result->maxDepth = m_maxDepth;
        m_result->localSlots = m_localSlots;
    }
    return true;
}

}  // namespace

// Sizes in bytes of the item kinds. The depth counts and the search by depth rest on these
// numbers, so they have to agree with what the instructions really move.
int32_t VM_ItemSize(uint8_t item)
{
    switch (item) {
    case VMI_PLAIN4:
    case VMI_STRING: return 4;
    case VMI_PLAIN8: return 8;
    case VMI_VALUE: return 16;
    case VMI_WITH: return VM_WITH_RECORD_SIZE;
    default: return 0;
    }
}

uint8_t VM_ItemOfType(int type)
{
    switch (type) {
    case VMT_DOUBLE:
    case VMT_LONG: return VMI_PLAIN8;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
    case VMT_IMMEDIATE: return VMI_PLAIN4;
    case VMT_VAR: return VMI_VALUE;
    case VMT_STRING:
    case VMT_DEBUG_STRING: return VMI_STRING;
    default: return 0;
    }
}

// The result type of a binary operator, or -1 for a pair it does not take. A script value on
// either side makes the result a script value. Otherwise double goes before long and long before
// int, so adding an int to a double gives a double. Types that cls does not list, such as float,
// give -1.
int VM_BinaryResultType(int handler, int type1, int type2)
{
    if (type1 == VMT_VAR || type2 == VMT_VAR) return VMT_VAR;
    auto cls = [](int t) -> char {
        switch (t) {
        case VMT_DOUBLE: return 'd';
        case VMT_INT: return 'i';
        case VMT_LONG: return 'l';
        case VMT_BOOL: return 'b';
        case VMT_STRING: return 's';
        default: return 0;
        }
    };
    // The second type belongs to the left operand, which was pushed first and lies deeper.
    const char left = cls(type2);
    const char right = cls(type1);
    const bool usual = (left == 'd' || left == 'i' || left == 'l') && (right == 'd' || right == 'i' || right == 'l');
    const int usualType = (left == 'd' || right == 'd') ? VMT_DOUBLE
                          : (left == 'l' || right == 'l') ? VMT_LONG
                                                          : VMT_INT;
    switch (handler) {
    case VMH_ADD:
        if (usual) return usualType;
        return left == 's' && right == 's' ? VMT_STRING : -1;
    case VMH_MUL:
        if (usual) return usualType;
        // A string result needs the string on the right and a double or an int on the left; a long
        // there gives -1.
        return (left == 'd' || left == 'i') && right == 's' ? VMT_STRING : -1;
    case VMH_SUB:
    case VMH_DIV:
    case VMH_MOD:
    case VMH_SHL:
    case VMH_SHR:
        return usual ? usualType : -1;
    case VMH_REM:
        if (!usual) return -1;
        if (left == 'i' && right == 'i') return VMT_INT;
        // Here long goes before double, unlike the usual rule: a long with a double gives a long,
        // while for VMH_MOD the same pair gives a double.
        return (left == 'l' || right == 'l') ? VMT_LONG : VMT_DOUBLE;
    case VMH_AND:
    case VMH_OR:
    case VMH_XOR:
        if (usual) return usualType;
        // A bool goes together with a double or another bool only; with an int or a long there is
        // no result.
        if ((left == 'd' && right == 'b') || (left == 'b' && right == 'd')) return VMT_DOUBLE;
        return left == 'b' && right == 'b' ? VMT_BOOL : -1;
    default:
        return -1;
    }
}

uint8_t VM_BinaryResultItem(int handler, int type1, int type2)
{
    const int type = VM_BinaryResultType(handler, type1, type2);
    // A pair without a result type counts as an 8-byte plain value, so the walk can go on past the
    // operator.
    return type < 0 ? static_cast<uint8_t>(VMI_PLAIN8) : VM_ItemOfType(type);
}

bool VM_Verify(const uint8_t* words, int32_t size, int32_t start, const VMVerifyContext& context,
               VMVerifyResult* result)
{
    VMVerifyResult local;
    // A caller that wants only the yes or no may pass null; the details then go into the local
    // result.
    if (!result) result = &local;
    // Null words with a size of 0 are let through as an empty unit, and a negative size is refused
    // by Structure.
    if (!words && size > 0) {
        *result = VMVerifyResult();
        snprintf(result->message, sizeof result->message, "no code");
        return false;
    }
    Verifier verifier(words, size, start, context, result);
    return verifier.Run(-1, nullptr, nullptr);
}

uint8_t* VM_StackItemsAt(const uint8_t* words, int32_t size, int32_t start,
                         const VMVerifyContext& context, int32_t pc, int32_t* count)
{
    // Returns the item kinds on the stack just before the instruction at pc, lowest first, in a
    // block from MEM_ALLOC that the caller has to free. An empty stack gives a block with a count
    // of 0, whereas null means that the unit failed before pc was reached or that no path leads
    // there.
    VMVerifyResult result;
    uint8_t* captured = nullptr;
    int32_t n = 0;
    Verifier verifier(words, size, start, context, &result);
    if (!verifier.Run(pc, &captured, &n) && !captured) return nullptr;
    if (count) *count = n;
    return captured;
}
