// Pre-decoding: a verified buffer becomes an array of entries, each with its
// handler chosen once (specialised forms for constant pushes, stores to
// locals, conv.i.v and calls with a constant id) and its operand and branch
// target resolved.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Format.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Fast.h"
#include "VM/VM_Internal.h"
#include "VM/VM_Load.h"
#include "Variable/Variable_Builtin.h"

namespace {

// Each refusal or failed allocation in VM_Predecode overwrites this text, and success does not
// clear it. Read it right after a false return; longer messages are cut to 255 characters.
char g_refusal[256] = "";

const VMInsn* PushText(VM_FRAME* f, const VMInsn* in)
{
    // The text and its length were measured once by VM_Predecode, so no strlen runs here.
    // VM_HandlerFor picks this handler only when in->p is not null; a missing text goes to
    // VM_DoPush.
    VM_PushU32(f, VMStr_New(static_cast<const char*>(in->p), static_cast<size_t>(in->a)));
    return in + 1;
}

// Armed breakpoints are taken out of the code while it is read.
struct BreakpointsLifted {
    // The state is sampled before the constructor disarms anything, so the destructor arms again
    // only what was armed on entry, on each way out of the scope.
    bool armed = VM_BreakpointsArmed();
    BreakpointsLifted()
    {
        if (armed) VM_DisarmBreakpoints();
    }
    ~BreakpointsLifted()
    {
        if (armed) Debug_ArmBreakpoints();
    }
    BreakpointsLifted(const BreakpointsLifted&) = delete;
    BreakpointsLifted& operator=(const BreakpointsLifted&) = delete;
};

// Offsets of the entries sit in a map with one entry per word of code.
struct DecodedBlock {
    // The header must stay the first member: VM_Decoded casts the pointer to the whole block
    // straight to VMDecoded.
    VMDecoded header;
    // The real length is set by the allocation in VM_Predecode: one entry per instruction plus one
    // end entry.
    VMInsn insns[1];
};

}  // namespace

const VMInsn* VM_PushDouble(VM_FRAME* f, const VMInsn* in)
{
    VM_PushF64(f, in->op.d);
    return in + 1;
}
const VMInsn* VM_PushLong(VM_FRAME* f, const VMInsn* in)
{
    VM_PushI64(f, in->op.l);
    return in + 1;
}
const VMInsn* VM_PushWord(VM_FRAME* f, const VMInsn* in)
{
    // Floats, ints and bools share this handler because their 32 bits go to the stack unchanged;
    // only later readers give them a type.
    VM_PushU32(f, in->op.u);
    return in + 1;
}

// N when the built-in variable id is argumentN (0 to 15), else -1.
static int32_t ArgumentNumber(int32_t id)
{
    const BUILTIN_VARIABLE* variable = id < g_BuiltinVariableCount ? BuiltinVar_Get(id) : nullptr;
    const char* name = variable ? variable->name : nullptr;
    // The digit test comes before strtol, which would also accept spaces or a sign. A name such as
    // argument_count stops here.
    if (!name || strncmp(name, "argument", 8) != 0 || !isdigit(static_cast<unsigned char>(name[8]))) return -1;
    char* end = nullptr;
    const long n = strtol(name + 8, &end, 10);
    // The whole rest of the name must be a number without a leading zero: argument0 gives 0 and
    // argument15 gives 15, while argument07, argument1x and argument16 give -1.
    const bool plain = *end == 0 && (name[8] != '0' || name[9] == 0);
    return plain && n >= 0 && n <= 15 ? static_cast<int32_t>(n) : -1;
}

// The handler of a push or pop of self.name: the game-variable form, the
// form of a built-in variable kept in a float field, or the general one.
static VMHandlerFn SelfForm(uint32_t ref, VMHandlerFn game, VMHandlerFn field, VMHandlerFn general)
{
    const int32_t id = VM_RefId(ref);
    // Ids from 100000 up are the game's own variables. Below that, a built-in gets the field form
    // only if its table entry has a field; an id past the table gets the general form.
    if (id >= 100000) return game;
    const BUILTIN_VARIABLE* variable = id < g_BuiltinVariableCount ? BuiltinVar_Get(id) : nullptr;
    return variable && variable->field ? field : general;
}

// The variable a push reads as the fused runs take an index from it
// (VMIndexFrom), by the push's handler.
static int32_t IndexFrom(VMHandlerFn plain)
{
    // The comparison is with the unfused handler, so it works only once in.plain is chosen and
    // must not be given a fused one.
    if (plain == VM_DoPushLocal) return kVMIndexLocal;
    if (plain == VM_PushLocalReadFast) return kVMIndexLocalRead;
    if (plain == VM_PushSelfFast) return kVMIndexSelf;
    if (plain == VM_PushGlobalReadFast) return kVMIndexGlobalRead;
    if (plain == VM_PushGlobalFast) return kVMIndexGlobal;
    return kVMIndexNone;
}

VMHandlerFn VM_HandlerFor(const VMInsn& in)
{
    // The choice reads op, p and b as well as the word, so VM_Predecode must have filled them in
    // first. An entry with b unset would pick the wrong form for push.b.
    const uint32_t w = in.word;
    const int h = VM_HandlerOf(w);
    const bool operand = VM_HasOperand(w);
    const int t1 = VM_Type1(w);
    switch (h) {
    case VMH_PUSH:
        if (!operand) return VM_DoPush;
        switch (t1) {
        case VMT_DOUBLE: return VM_PushDouble;
        case VMT_LONG: return VM_PushLong;
        case VMT_FLOAT:
        case VMT_INT:
        case VMT_BOOL: return VM_PushWord;
        case VMT_IMMEDIATE: return VM_DoPushImmediate;
        case VMT_STRING: return in.p ? PushText : VM_DoPush;
        case VMT_VAR: {
            const uint32_t ref = in.op.u;
            const uint32_t flags = VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX | VM_REF_INSTANCE_ID | VM_REF_CLEAR_FLAG;
            // The mask tests four bits at once: the target must come from the instruction, and the
            // other three must be clear. A clear VM_REF_NO_INDEX means an index waits on the
            // stack, so this is an element read.
            if ((ref & flags) == VM_REF_TARGET_IMMEDIATE && VM_Immediate(w) == -7 && VM_RefId(ref) >= 100000)
                return VM_PushLocalElementFast;
            if ((ref & flags) == (VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX) && VM_Immediate(w) == TARGET_SELF)
                return SelfForm(ref, VM_PushSelfFast, VM_PushSelfFieldFast, VM_DoPush);
            if ((ref & flags) == (VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX) && VM_RefId(ref) >= 100000) {
                if (VM_Immediate(w) == TARGET_LOCAL) return VM_PushLocalReadFast;
                if (VM_Immediate(w) == TARGET_GLOBAL) return VM_PushGlobalReadFast;
            }
            return VM_DoPush;
        }
        default: return VM_DoPush;
        }
    case VMH_PUSH_LOCAL: return VM_DoPushLocal;
    case VMH_PUSH_GLOBAL: return VM_PushGlobalFast;
    case VMH_PUSH_BUILTIN: return in.b >= 0 ? VM_PushArgumentFast : VM_DoPushBuiltin;
    case VMH_PUSH_IMMEDIATE: return VM_DoPushImmediate;
    case VMH_POP: {
        const uint32_t ref = in.op.u;
        const uint32_t needed = VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX;
        // A reference with VM_REF_CLEAR_FLAG is kept out of the fast stores, since Store has to
        // change the value's flags for it. An indexed or instance-id reference fails the test too.
        const bool plain = operand && t1 == VMT_VAR && VM_Type2(w) == VMT_VAR &&
                           (ref & (needed | VM_REF_INSTANCE_ID | VM_REF_CLEAR_FLAG)) == needed;
        if (plain && VM_Immediate(w) == -7 && VM_RefId(ref) >= 100000) return VM_PopLocalFast;
        if (plain && VM_Immediate(w) == TARGET_SELF) return SelfForm(ref, VM_PopSelfFast, VM_PopSelfFieldFast, VM_DoPop);
        if (plain && VM_Immediate(w) == TARGET_GLOBAL && VM_RefId(ref) >= 100000) return VM_PopGlobalFast;
        // This is the indexed store with type 1 int, where the value lies above the index on the
        // stack; VM_DoPop takes them in that order when the fast form hands over.
        if (operand && t1 == VMT_INT && VM_Type2(w) == VMT_VAR && VM_Immediate(w) == -7 && VM_RefId(ref) >= 100000 &&
            (ref & (needed | VM_REF_INSTANCE_ID | VM_REF_CLEAR_FLAG)) == VM_REF_TARGET_IMMEDIATE)
            return VM_PopLocalElementFast;
        return VM_DoPop;
    }
    case VMH_DUP: return VM_DoDup;
    case VMH_CONV:
        // The two type bytes mirror each other: 0x52 turns an int into a var and 0x25 a var into
        // an int. If any of the low four bits of the sub field is set, the general handler runs.
        if ((VM_SubField(w) & 0x0f) == 0 && VM_TypeByte(w) == 0x52) return VM_ConvIntToVarFast;
        if ((VM_SubField(w) & 0x0f) == 0 && VM_TypeByte(w) == 0x25) return VM_ConvVarToIntFast;
        return VM_DoConv;
    case VMH_NEG: return VM_DoNeg;
    case VMH_NOT: return VM_DoNot;
    case VMH_SET: return VM_DoSet;
    case VMH_B: return VM_DoBranch;
    case VMH_BT: return VM_DoBranchTrue;
    case VMH_BF: return VM_DoBranchFalse;
    case VMH_CALL:
        if (operand && t1 == VMT_INT) {
            const int32_t id = in.op.i;
            // Ids 0 to 99999 are built-in functions and 100000 to 499998 scripts. The rest, such
            // as 499999, 500000 or a negative id, are left to VM_DoCall.
            if (id >= 0 && id < 100000) return VM_CallBuiltinFast;
            if (id >= 100000 && id < 500000 && id != 499999) return VM_CallScriptFast;
        }
        return VM_DoCall;
    case VMH_PUSHENV: return VM_DoPushEnv;
    case VMH_POPENV: return VM_DoPopEnv;
    case VMH_RET: return VM_DoRet;
    case VMH_EXIT: return VM_DoExit;
    case VMH_POPZ: return VM_DoPopNull;
    case VMH_BREAK: return VM_IsBreak(w) ? VM_DoBreak : VM_DoPopNull;
    default: return VM_DoBinary;  // mul to xor, shl, shr
    }
}

const char* VM_LastRefusal() { return g_refusal; }

bool VM_Predecode(VMBuffer* buffer, int32_t start, const char* name, bool debuggerCode)
{
    if (!buffer) return false;
    // The handlers pointer is set only at the very end, so a non-null one means that entries and
    // map are complete. Calling again is cheap and does not verify twice.
    if (buffer->handlers) return true;
    VMVerifyResult result;
    VMVerifyContext context = VM_GameVerifyContext();
    context.archiveCode = !debuggerCode;
    // The code as it is, without the break words of armed breakpoints.
    const BreakpointsLifted lifted;
    // Everything below relies on this check having passed: the instruction count sizes the block,
    // and branch targets index the map without a further test.
    if (!VM_Verify(buffer->words, buffer->size, start, context, &result)) {
        snprintf(g_refusal, sizeof g_refusal, "Bytecode of %s refused at offset %d: %s", name ? name : "<unknown>",
                 result.offset, result.message);
        return false;
    }
    const int32_t count = result.instructions;
    // The extra entry holds the end marker behind the last instruction.
    const size_t bytes = offsetof(DecodedBlock, insns) + sizeof(VMInsn) * (static_cast<size_t>(count) + 1);
    auto* block = static_cast<DecodedBlock*>(MEM_ALLOC(bytes));
    const int32_t words = buffer->size / 4;
    // The map has one word more than the code, so that a branch to the offset just past the code
    // also finds an entry.
    auto* map = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (static_cast<size_t>(words) + 1)));
    if (!block || !map) {
        MEM_FREE(block);
        MEM_FREE(map);
        snprintf(g_refusal, sizeof g_refusal, "Bytecode of %s cannot be prepared: out of memory", name);
        return false;
    }
    VMDecoded& d = block->header;
    d.magic = VM_DECODED_MAGIC;
    d.count = count;
    d.maxDepth = result.maxDepth;
    d.localSlots = result.localSlots;
    d.start = start;
    d.codeSize = buffer->size;
    d.insns = block->insns;

    // Operand words hold entry 0 in the map, as the interpreter's own map does.
    int32_t i = 0;
    for (int32_t o = 0; o < buffer->size; ++i) {
        VMInsn& in = d.insns[i];
        in.word = Archive_U32(buffer->words + o);
        in.pc = o;
        // Cleared before the operand is read, so an instruction without one has a zero operand.
        in.op.l = 0;
        const int size = VM_HasOperand(in.word) ? VM_InterpreterOperandSize(VM_Type1(in.word)) : 0;
        // An operand starts on a multiple of 4, not necessarily of 8, so it is copied bytewise. An
        // instruction at offset 8 with an 8-byte operand is entered at map[2], and the next one
        // starts at offset 20.
        if (size == 8) memcpy(&in.op.l, buffer->words + o + 4, 8);
        else if (size == 4) in.op.u = Archive_U32(buffer->words + o + 4);
        map[o / 4] = i;
        o += 4 + size;
    }
    map[words] = count;
    VMInsn& end = d.insns[count];
    end.word = 0;
    end.pc = buffer->size;
    // Running off the last instruction, or branching to the end of the code, lands on this handler
    // like on any other entry.
    end.fn = end.plain = VM_EndOfCode;
    end.label = VM_ThreadedLabel(VM_EndOfCode);
    // A second pass is needed because a forward branch can be resolved only when the map is filled
    // up to its target.
    for (i = 0; i < count; ++i) {
        VMInsn& in = d.insns[i];
        const int h = VM_HandlerOf(in.word);
        if (VM_IsBranchHandler(h) && !(h == VMH_POPENV && VM_TypeByte(in.word) == VM_POPENV_DROP)) {
            // The offset counts words from the branch itself: at pc 20 an offset of -3 gives 8,
            // found at map[2].
            const int32_t target = in.pc + 4 * VM_BranchOffset(in.word);
            in.jump = &d.insns[map[target / 4]];
        }
        if (h == VMH_PUSH_LOCAL || h == VMH_PUSH_GLOBAL || h == VMH_PUSH_BUILTIN || h == VMH_POP ||
            (h == VMH_PUSH && VM_HasOperand(in.word) && VM_Type1(in.word) == VMT_VAR))
            in.a = VM_RefId(in.op.u);
        if (h == VMH_CALL) in.a = static_cast<int32_t>(in.word & 0xffff);
        // Must precede the call of VM_HandlerFor, which takes the argument form when b is 0 or
        // more.
        if (h == VMH_PUSH_BUILTIN) in.b = ArgumentNumber(in.a);
        if (h == VMH_PUSH && VM_HasOperand(in.word) && VM_Type1(in.word) == VMT_STRING) {
            const char* text = STRG_Get(in.op.u);
            // The entry keeps the pointer and no copy, so the string table's text must stay in
            // place as long as the entries are used.
            in.p = text;
            in.a = text ? static_cast<int32_t>(strlen(text)) : 0;
        }
        in.fn = in.plain = VM_HandlerFor(in);
        // For push.b the field already holds the argument number; for the others it tells the
        // fused runs where an index comes from.
        if (h != VMH_PUSH_BUILTIN) in.b = IndexFrom(in.plain);
    }
    // Fusing changes only fn. Entries keep their places and their plain handler, so the map and
    // jump pointers stay right, and a branch into the middle of a run still finds an entry there.
    for (i = 0; i < count; ++i)
        if (VMHandlerFn fused = VM_Fuse(&d.insns[i], &d.insns[count])) d.insns[i].fn = fused;
    for (i = 0; i < count; ++i)
        if (VMHandlerFn fused = VM_FuseBranch(&d.insns[i])) d.insns[i].fn = fused;
    // Labels come last because they are derived from the final fn, after both fusing passes.
    for (i = 0; i < count; ++i) d.insns[i].label = VM_ThreadedLabel(d.insns[i].fn);
    d.entry = &d.insns[map[start / 4]];
    // From here on the block and the map belong to the buffer. A failure further up leaves both of
    // its fields untouched.
    buffer->handlers = block;
    buffer->offsetMap = map;
    return true;
}

const VMDecoded* VM_Decoded(const VMBuffer* buffer)
{
    if (!buffer || !buffer->handlers) return nullptr;
    const auto* d = static_cast<const VMDecoded*>(buffer->handlers);
    return d->magic == VM_DECODED_MAGIC ? d : nullptr;
}

int32_t VM_DecodedCount(const VMDecoded* decoded) { return decoded ? decoded->count : 0; }
int32_t VM_DecodedMaxDepth(const VMDecoded* decoded) { return decoded ? decoded->maxDepth : 0; }

int32_t VM_InstructionIndexAt(const VMBuffer* buffer, int32_t offset)
{
    const VMDecoded* d = VM_Decoded(buffer);
    // The offset just past the code is refused here, although the map has an entry for it, because
    // no instruction starts there.
    if (!d || offset < 0 || offset >= buffer->size || offset % 4 != 0) return -1;
    const auto* map = static_cast<const int32_t*>(buffer->offsetMap);
    const int32_t index = map[offset / 4];
    // An operand word maps to entry 0, whose pc is 0. Offset 4 inside a first instruction with an
    // operand therefore fails the pc comparison and gives -1.
    return index < d->count && d->insns[index].pc == offset ? index : -1;
}
