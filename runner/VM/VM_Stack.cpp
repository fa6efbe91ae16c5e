// The handlers that move values between code, variables and the value
// stack: push, pushv, push.l, push.g, push.b, push.i, pop, popv, popz and
// dup. The verifier has proved the kinds of the items they take.
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Code/Code_With.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Fast.h"
#include "VM/VM_Internal.h"

namespace {

// Self and other may be script objects that are no instances (the global
// scope runs the global-init code).
KQObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<KQObjectBase*>(instance); }

RValue Unset()
{
    // The unset kind marks that no read has filled the value; callers test for it after the read
    // to report a variable without a value.
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}

// A value made in a local, ready to be placed on the stack: an array it
// became the owner of is left without one (stack values move, and an owner
// must stay where it is).
RValue Placed(RValue value, const RValue* made)
{
    // The value arrives as a copy, so ownership is compared with the address of the caller's
    // local, not with that of the parameter. An array owned by a real variable keeps its owner.
    if (value.Kind() == VALUE_ARRAY && value.pArr && value.pArr->owner == made) value.pArr->owner = nullptr;
    return value;
}

// A counted copy of a value, ready to be placed on the stack.
RValue CountedCopy(const RValue& source)
{
    RValue copy = RValue_Undefined();
    // The target starts as undefined because Assign works on an existing value, and raw bytes
    // would be taken for one.
    RValue::Assign(&copy, &source);
    switch (copy.Kind()) {
    case VALUE_ARRAY:
        // If the assignment made this local the owner, that address dies with the function, so the
        // array must not keep it.
        if (copy.pArr && copy.pArr->owner == &copy) copy.pArr->owner = nullptr;
        break;
    case VALUE_VEC3:
    case VALUE_UNDEFINED:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
    // For this group only the kind is carried over; the payload is set to 0.
    case VALUE_NULL: copy.v64 = 0; break;
    default: break;
    }
    return copy;
}

// The object name of a target for messages (self and other by their instances).
const char* TargetName(VM_FRAME* f, int32_t target)
{
    CInstance* instance = target == -1 ? f->self : target == -2 ? f->other : nullptr;
    if (target == -1 || target == -2) {
        CInstance* real = Variable_InstanceOf(AsObject(instance));
        return real ? Object_GetName(real->object_index) : "<unknown_object>";
    }
    return Target_ObjectName(target);
}

// A target as messages show it: self and other as their instances' ids.
int32_t TargetNumber(VM_FRAME* f, int32_t target)
{
    // Messages show an instance id where there is one. Without a real instance, as when self is
    // the global scope, the plain -1 or -2 is shown.
    if (target == -1 || target == -2) {
        CInstance* real = Variable_InstanceOf(AsObject(target == -1 ? f->self : f->other));
        if (real) return real->id;
    }
    return target;
}

// A variable's name: locals and globals by their tables, any other target
// by the instance table.
const char* NameOf(VM_FRAME* f, int32_t target, int32_t id)
{
    const int32_t scope = target == TARGET_LOCAL || target == TARGET_GLOBAL ? target : TARGET_SELF;
    return Variable_NameOf(f->Name(), scope, id);
}

// The parts a variable reference takes from the stack.
struct Reference {
    // Values taken into object and key are owned by the reference, so each TakeReference needs a
    // ReleaseReference after the last use. The two flags tell which of them were really taken.
    int32_t id;
    int32_t packed;
    int32_t target;
    bool immediate;
    RValue object = RValue_Undefined();  // targets -9 and -10
    RValue key = RValue_Undefined();     // target -10
    bool hasObject = false;
    bool hasKey = false;
};

Reference TakeReference(VM_FRAME* f, const VMInsn* in, bool hasRef)
{
    Reference r;
    // An instruction without an operand is treated as a plain reference: no index, a target from
    // the instruction word, and id -1, which names no variable.
    const uint32_t ref = hasRef ? in->op.u : VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX;
    r.id = hasRef ? VM_RefId(ref) : -1;
    // The 0 only holds the place until the index is popped below.
    r.packed = (ref & VM_REF_NO_INDEX) ? ARRAY_INDEX_NONE : 0;
    // The code's own index is never the "no index" mark.
    if (hasRef && !(ref & VM_REF_NO_INDEX)) r.packed = ArrayIndex_OfGame(VM_PopI32(f));
    r.immediate = (ref & VM_REF_TARGET_IMMEDIATE) != 0;
    // The order of pops is fixed: first the index, then the target, then the object and key.
    // Changing it would read each part from the wrong stack item.
    r.target = r.immediate ? VM_RefTarget(in->word, ref) : VM_PopI32(f);
    if (r.immediate && r.target == VM_TARGET_PROPERTY) {
        r.object = VM_PopValue(f);
        r.hasObject = true;
    } else if (r.immediate && r.target == VM_TARGET_ELEMENT) {
        // The object lies above its key, so it is taken first.
        r.object = VM_PopValue(f);
        r.key = VM_PopValue(f);
        r.hasObject = r.hasKey = true;
    }
    return r;
}

void ReleaseReference(Reference& r)
{
    if (r.hasObject) RValue::Free(&r.object);
    if (r.hasKey) RValue::Free(&r.key);
}

// A read of variable id on the reference's target into out.
bool ReadVariable(VM_FRAME* f, Reference& r, RValue* out)
{
    // Both failure marks are cleared first, because PushVariable chooses its message by them and
    // would otherwise report an earlier access.
    g_ArrayAccessFailure.failed = 0;
    Variable_ClearTargetNotFound();
    switch (r.target) {
    case TARGET_SELF: return Variable_ReadById(AsObject(f->self), r.id, r.packed, out);
    case TARGET_OTHER: return Variable_ReadById(AsObject(f->other), r.id, r.packed, out);
    // Marking the target as not found leads PushVariable to the message about a missing instance
    // instead of the general one.
    case TARGET_NOONE: Variable_SetTargetNotFound(); return false;
    case TARGET_GLOBAL: return Variable_ReadGlobal(r.id, r.packed, out);
    // A built-in variable that is runner-wide ignores the instance it gets.
    case TARGET_BUILTIN: return Variable_ReadById(AsObject(f->self), r.id, r.packed, out);
    case TARGET_LOCAL: return Variable_ReadById(VM_Locals(f), r.id, r.packed, out);
    case VM_TARGET_LOCAL_OR_SELF:
        // The local wins only if it exists and has a value. An unset local falls through to self,
        // as do ids below kVariableIdBase, which are not looked up among the locals.
        if (r.id >= kVariableIdBase && Variable_ReadById(VM_Locals(f), r.id, r.packed, out) &&
            out->Kind() != VALUE_UNSET)
            return true;
        return Variable_ReadById(AsObject(f->self), r.id, r.packed, out);
    default: break;
    }
    if (VM_IsObjectRuntimeTarget(r.target)) {
        // Nothing is read and out stays unset, so the caller decides whether that is an error.
        if (r.target == VM_TARGET_UNSET) return true;
        const VMObjectRuntime& rt = VM_Runtime();
        if (!rt.read) {
            // The missing runtime is reported here, and returning true keeps PushVariable from
            // adding its failed-read message.
            VM_RuntimeMissing(f);
            return true;
        }
        const bool ok = rt.read(f, r.target, r.id, r.packed, r.hasObject ? &r.object : nullptr,
                                r.hasKey ? &r.key : nullptr, out);
        // A runtime read that gives no value yields undefined, so it does not reach the unset
        // check in PushVariable.
        if (out->Kind() == VALUE_UNSET) *out = RValue_Undefined();
        return ok;
    }
    if (r.target == TARGET_ALL || r.target >= 0) return Variable_ReadOnTarget(r.target, r.id, r.packed, out);
    // Any other negative target fails without a mark and ends in the general message.
    return false;
}

void PushVariable(VM_FRAME* f, const VMInsn* in, bool hasRef)
{
    Reference r = TakeReference(f, in, hasRef);
    RValue out = Unset();
    const bool ok = ReadVariable(f, r, &out);
    if (!ok) {
        // The index failure is tested first because it has the most to tell: the index used and
        // the bounds it broke.
        const ArrayAccessFailure& a = g_ArrayAccessFailure;
        if (a.failed) {
            VM_ExecError(f, "Push :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                         a.first, a.second, a.rowCount, a.rowLength, TargetNumber(f, r.target),
                         NameOf(f, r.target, r.id), r.id, r.packed);
        } else if (Variable_TargetNotFound()) {
            VM_ExecError(f, "Unable to find any instance for object index '%d' name '%s'", r.target,
                         Object_GetName(r.target));
        } else {
            VM_ExecError(f, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", TargetNumber(f, r.target),
                         NameOf(f, r.target, r.id), r.id, r.packed);
        }
    } else if (out.Kind() == VALUE_UNSET && !ObjectRuntimeEnabled) {
        // A read can succeed and still find no value. With the object runtime enabled this is not
        // reported here: the unset value goes on the stack, and Store or VM_DoPopNull deals with
        // it.
        VM_ExecError(f, "Variable %s.%s(%d, %d) not set before reading it.", TargetName(f, r.target),
                     NameOf(f, r.target, r.id), r.id, r.packed);
    }
    ReleaseReference(r);
    // One value is pushed after an error too, so the stack keeps the shape the verifier worked
    // out. The address passed is that of the local, which may have become an array's owner.
    VM_PushValue(f, Placed(out, &out));
}

}  // namespace

// ---- push ---------------------------------------------------------------------------

const VMInsn* VM_DoPush(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    if (!VM_HasOperand(w)) {
        PushVariable(f, in, false);
        return in + 1;
    }
    switch (VM_Type1(w)) {
    case VMT_DOUBLE: VM_PushF64(f, in->op.d); break;
    case VMT_LONG: VM_PushI64(f, in->op.l); break;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL: VM_PushU32(f, in->op.u); break;
    case VMT_IMMEDIATE: VM_PushI32(f, VM_Immediate(w)); break;
    case VMT_STRING: {
        // This lookup runs on every execution, unlike PushText, and covers a missing text by
        // pushing one of length 0.
        const char* text = STRG_Get(in->op.u);
        VM_PushU32(f, VMStr_New(text, text ? strlen(text) : 0));
        break;
    }
    case VMT_DEBUG_STRING: {
        const char* text = VM_DebugString(in->op.u);
        VM_PushU32(f, VMStr_New(text, text ? strlen(text) : 0));
        break;
    }
    default: PushVariable(f, in, true); break;
    }
    return in + 1;
}

// The second template argument must be the full handler of the same instruction, because it takes
// over with the same entry whenever the fast form declines.
const VMInsn* VM_PushLocalElementFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_PushLocalElement, VM_DoPush>(f, in); }

const VMInsn* VM_PushSelfFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_PushSelf, VM_DoPush>(f, in); }

const VMInsn* VM_PushLocalReadFast(VM_FRAME* f, const VMInsn* in)
{
    return VMF_ThenFull<VMF_PushLocalRead, VM_DoPush>(f, in);
}

const VMInsn* VM_PushGlobalReadFast(VM_FRAME* f, const VMInsn* in)
{
    // Reading a global through push or through push.g uses the same fast form, but the flag and
    // the full handler differ: this one carries a reference operand and falls back to VM_DoPush.
    return VMF_ThenFull<VMF_PushGlobal<true>, VM_DoPush>(f, in);
}

const VMInsn* VM_PopGlobalFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_PopGlobal, VM_DoPop>(f, in); }

const VMInsn* VM_PushGlobalFast(VM_FRAME* f, const VMInsn* in)
{
    return VMF_ThenFull<VMF_PushGlobal<false>, VM_DoPushGlobal>(f, in);
}

const VMInsn* VM_PushSelfFieldFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_PushSelfField, VM_DoPush>(f, in); }

const VMInsn* VM_DoPushImmediate(VM_FRAME* f, const VMInsn* in)
{
    VM_PushI32(f, VM_Immediate(in->word));
    return in + 1;
}

const VMInsn* VM_DoPushLocal(VM_FRAME* f, const VMInsn* in)
{
    const VMInsn* next = VMF_PushLocal(f, in);
    // VMF_NotHandled() means the fast form did nothing, so the work below starts from an unchanged
    // stack.
    if (next != VMF_NotHandled()) return next;
    const int32_t id = in->a;
    KQObjectBase* locals = VM_Locals(f);
    const int32_t index = id - kVariableIdBase;
    // With a direct slot array the index is checked against its length; otherwise the scope's own
    // lookup finds the slot. Either way null means that there is no such variable.
    RValue* slot = locals->slots ? (index < locals->length ? &locals->slots[index] : nullptr)
                                 : Variable_SlotOf(locals, index);
    if (slot) {
        // Numbers and bools hold nothing counted, so their bits can be pushed as they are. Other
        // kinds go through Variable_ReadSlot.
        switch (slot->kind) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            VM_PushValue(f, *slot);
            return in + 1;
        default: break;
        }
    }
    RValue out = Unset();
    // A missing slot and a slot without a value both leave out unset and end in the same message.
    if (slot) Variable_ReadSlot(&out, slot, ARRAY_INDEX_NONE);
    if (out.Kind() == VALUE_UNSET)
        VM_ExecError(f, "local variable %s(%d, %d) not set before reading it.", Variable_NameOf(f->Name(), -7, id),
                     id, static_cast<int32_t>(0x80000000u));
    VM_PushValue(f, Placed(out, &out));
    return in + 1;
}

const VMInsn* VM_DoPushGlobal(VM_FRAME* f, const VMInsn* in)
{
    const int32_t id = in->a;
    // The id was stored in a by VM_Predecode; the scope counts its slots from 0, so the base is
    // taken off.
    RValue* slot = Variable_SlotOf(Variable_GlobalScope(), id - kVariableIdBase);
    RValue out = Unset();
    if (slot) Variable_ReadSlot(&out, slot, ARRAY_INDEX_NONE);
    if (out.Kind() == VALUE_UNSET)
        VM_ExecError(f, "global variable name '%s' index (%d) not set before reading it.",
                     Variable_NameOf(f->Name(), -5, id), id);
    VM_PushValue(f, Placed(out, &out));
    return in + 1;
}

const VMInsn* VM_DoPushBuiltin(VM_FRAME* f, const VMInsn* in)
{
    const int32_t id = in->a;
    // This zero is what gets pushed when the id is out of range or the variable has no getter.
    RValue out = RValue_Real(0.0);
    const BUILTIN_VARIABLE* variable = BuiltinVar_Get(id);
    if (!variable || id >= g_BuiltinVariableCount) {
        VM_ExecError(f, "DoPushBuiltin :: variable index is out of range %d max is %d", id, g_BuiltinVariableCount);
    } else if (variable->getter) {
        // The getter receives no instance, so this form suits only variables that do not depend on
        // one.
        variable->getter(nullptr, ARRAY_INDEX_NONE, &out);
    }
    VM_PushValue(f, Placed(out, &out));
    return in + 1;
}

// What the getter's copy gives a number: the argument's bits.
const VMInsn* VM_PushArgumentFast(VM_FRAME* f, const VMInsn* in)
{
    return VMF_ThenFull<VMF_PushArgument, VM_DoPushBuiltin>(f, in);
}

// ---- pop ---------------------------------------------------------------------------

RValue VM_PopAsValue(VM_FRAME* f, int type, bool keepLong)
{
    // The type decides how many bytes leave the stack, so it must match the item on top. The
    // result is owned by the caller, who has to free or store it.
    switch (type) {
    case VMT_DOUBLE: return RValue_Real(VM_PopF64(f));
    case VMT_FLOAT: return RValue_Real(VM_PopF32(f));
    case VMT_INT:
    case VMT_IMMEDIATE: return RValue_Real(VM_PopI32(f));
    case VMT_LONG: {
        const int64_t l = VM_PopI64(f);
        // As a double, a long is exact only up to 2^53: 9007199254740993 becomes 9007199254740992.
        // With keepLong all 64 bits stay.
        if (!keepLong) return RValue_Real(static_cast<double>(l));
        RValue v;
        v.v64 = l;
        v.flags = 0;
        v.kind = VALUE_INT64;
        return v;
    }
    case VMT_BOOL: {
        // Any non-zero word becomes exactly 1.0. The number is built as a real and only its kind
        // is changed, so a bool keeps its payload as a double.
        RValue v = RValue_Real(VM_PopI32(f) != 0 ? 1.0 : 0.0);
        v.kind = VALUE_BOOL;
        return v;
    }
    case VMT_STRING:
    case VMT_DEBUG_STRING: {
        RValue v = RValue_Undefined();
        // The popped handle is used up here; from now on the text belongs to the value.
        v.pStr = VMStr_Take(VM_PopU32(f));
        v.kind = VALUE_STRING;
        return v;
    }
    case VMT_VAR: return VM_PopValue(f);
    // An unknown type takes nothing from the stack.
    default: return RValue_Undefined();
    }
}

namespace {

// The value of a pop, by type 2 (the rules of pop: .f and .e are refused).
RValue TakeStored(VM_FRAME* f, int type, bool keepLong)
{
    if (type == VMT_FLOAT || type == VMT_IMMEDIATE) {
        // The refused item still has to leave the stack, otherwise the pops that follow would be
        // off by 4 bytes.
        VM_DropItem(f, VMI_PLAIN4);
        VM_ExecError(f, "Pop :: Execution Engine");
        return RValue_Undefined();
    }
    return VM_PopAsValue(f, type, keepLong);
}

bool WriteVariable(VM_FRAME* f, Reference& r, RValue* value, bool isDelete, bool* reported)
{
    *reported = false;
    switch (r.target) {
    // A delete on self, other, global or the built-in target is an ordinary write of the undefined
    // value that VM_DoPop passes.
    case TARGET_SELF: return Variable_WriteById(AsObject(f->self), r.id, r.packed, value);
    case TARGET_OTHER: return Variable_WriteById(AsObject(f->other), r.id, r.packed, value);
    case TARGET_GLOBAL: return Variable_WriteGlobal(r.id, r.packed, value);
    case TARGET_BUILTIN:
    // Unlike a read, a write to this target goes straight to self without looking among the
    // locals.
    case VM_TARGET_LOCAL_OR_SELF: return Variable_WriteById(AsObject(f->self), r.id, r.packed, value);
    case TARGET_LOCAL:
        // A delete answers on the stack only in the form the verifier knows
        // (a local named by the instruction).
        if (isDelete && r.immediate) {
            // The slot is not changed; the answer is 1 if it exists and holds undefined, else 0.
            // Returning true without the push would leave the stack one item short.
            RValue* slot = Variable_SlotOf(VM_Locals(f), r.id - kVariableIdBase);
            VM_PushI32(f, slot && slot->Kind() == VALUE_UNDEFINED ? 1 : 0);
            return true;
        }
        // With a target taken from the stack, nothing is changed and no answer is pushed.
        if (isDelete) return true;
        return Variable_WriteById(VM_Locals(f), r.id, r.packed, value);
    default: break;
    }
    if (VM_IsObjectRuntimeTarget(r.target)) {
        const VMObjectRuntime& rt = VM_Runtime();
        bool ok = true;
        // A null value pointer is how the runtime learns that this is a delete and not a store.
        if (rt.write) ok = rt.write(f, r.target, r.id, r.packed, r.hasObject ? &r.object : nullptr,
                                    r.hasKey ? &r.key : nullptr, isDelete ? nullptr : value);
        else VM_RuntimeMissing(f);
        // Only deletes of a property or an element leave an answer on the stack, 1 for success and
        // 0 for failure.
        if (isDelete && r.immediate && (r.target == VM_TARGET_PROPERTY || r.target == VM_TARGET_ELEMENT))
            VM_PushI32(f, ok ? 1 : 0);
        *reported = true;
        return true;
    }
    if (r.target >= 0) {
        // The target hubs report a target without instances themselves.
        const bool before = g_RuntimeError;
        // The flag is lowered so that an error raised by this very write can be told apart, then
        // joined with its old state. If it was set before and the write is clean, reported is
        // false but the flag ends up set again.
        g_RuntimeError = false;
        const bool ok = Variable_WriteOnTarget(r.target, r.id, r.packed, value);
        *reported = g_RuntimeError;
        g_RuntimeError = g_RuntimeError || before;
        return ok;
    }
    VM_ExecError(f, "Pop :: Execution Error - Variable references invalid object (%d).%s", r.target,
                 NameOf(f, r.target, r.id));
    *reported = true;
    return false;
}

void Store(VM_FRAME* f, Reference& r, RValue* value, uint32_t ref, bool isDelete)
{
    // Only bit 1 is cleared, in the caller's value and before the write, so that the stored value
    // lacks it.
    if (ref & VM_REF_CLEAR_FLAG) value->flags &= ~2u;
    // With the runtime enabled an unset value can reach this point from a push. It is refused
    // before any target is touched; a delete is exempt because it stores no value of its own.
    if (ObjectRuntimeEnabled && !isDelete && value->Kind() == VALUE_UNSET) {
        const VMObjectRuntime& rt = VM_Runtime();
        char message[256];
        snprintf(message, sizeof message, "Attempting to set variable %s to an invalid value",
                 NameOf(f, r.target, r.id));
        if (rt.throwError) rt.throwError(f, false, message);
        else VM_ExecError(f, "%s", message);
        return;
    }
    g_ArrayAccessFailure.failed = 0;
    bool reported = false;
    // One failure gives one message: this text appears only if WriteVariable has not already
    // reported the cause.
    if (!WriteVariable(f, r, value, isDelete, &reported) && !reported) {
        const ArrayAccessFailure& a = g_ArrayAccessFailure;
        if (a.failed)
            VM_ExecError(f, "Pop :: Execution Error - Variable Index [%d,%d] out of range [%d,%d] - %d.%s(%d,%d)",
                         a.first, a.second, a.rowCount, a.rowLength, TargetNumber(f, r.target),
                         NameOf(f, r.target, r.id), r.id, r.packed);
        else
            VM_ExecError(f, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                         NameOf(f, r.target, r.id));
    }
}

// The rotation form of pop (type 1 .e): the top item of s bytes moves n
// bytes deeper, the n bytes above its new place shift up, then the stack
// pointer moves by the high byte (only plain values are dropped).
void Rotate(VM_FRAME* f, uint32_t w)
{
    int32_t size = 0;
    switch (VM_Type2(w)) {
    case VMT_DOUBLE:
    case VMT_LONG: size = 8; break;
    case VMT_VAR: size = 16; break;
    case VMT_FLOAT:
    case VMT_INT:
    case VMT_BOOL:
    case VMT_STRING: size = 4; break;
    default: break;
    }
    // Both bytes are signed and count 4-byte units. With type 2 var and a low byte of 4, n is 16
    // and the top two values change places.
    const int32_t n = static_cast<int8_t>(w & 0xff) * 4;
    const int32_t drop = static_cast<int8_t>((w >> 8) & 0xff) * 4;
    if (size > 0 && n > 0) {
        // The item is saved first because the move overwrites it, and memmove is needed as the
        // ranges can overlap. A 4-byte item with n of 8 turns a, b, c into b, c, a.
        uint8_t item[16];
        memcpy(item, f->sp, static_cast<size_t>(size));
        memmove(f->sp, f->sp + size, static_cast<size_t>(n));
        memcpy(f->sp + n, item, static_cast<size_t>(size));
    }
    // The stack grows towards lower addresses, so a positive count removes items. Nothing is
    // freed, which is why only plain values may be dropped this way.
    f->sp += drop;
}

}  // namespace

const VMInsn* VM_DoPop(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int t1 = VM_Type1(w);
    const int t2 = VM_Type2(w);
    const bool hasRef = VM_HasOperand(w);
    const uint32_t ref = hasRef ? in->op.u : VM_REF_TARGET_IMMEDIATE | VM_REF_NO_INDEX;
    if (t1 == VMT_INT) {
        // With type 1 int the value lies above the parts of the reference, so it is popped first;
        // with type 1 var it lies below them. This form also turns a long into a real, while the
        // other keeps it.
        RValue value = TakeStored(f, t2, false);
        Reference r = TakeReference(f, in, hasRef);
        Store(f, r, &value, ref, false);
        ReleaseReference(r);
        RValue::Free(&value);
    } else if (t1 == VMT_VAR) {
        Reference r = TakeReference(f, in, hasRef);
        if (t2 == VMT_DELETE) {
            // A delete has no value on the stack, so none is popped and an undefined one stands in
            // for it.
            RValue none = RValue_Undefined();
            Store(f, r, &none, ref, true);
        } else if (t2 == VMT_DECLARE) {
            const VMObjectRuntime& rt = VM_Runtime();
            RValue undefinedValue = RValue_Undefined();
            // Declaring a variable writes undefined to the runtime's scope target, whatever target
            // the reference names; its parts are still taken and released.
            if (rt.write) rt.write(f, VM_TARGET_SCOPE, r.id, ARRAY_INDEX_NONE, nullptr, nullptr, &undefinedValue);
            else VM_RuntimeMissing(f);
        } else {
            RValue value = TakeStored(f, t2, true);
            Store(f, r, &value, ref, false);
            RValue::Free(&value);
        }
        // The object and key must live until the write is over, since the runtime gets pointers to
        // them.
        ReleaseReference(r);
    } else if (t1 == VMT_IMMEDIATE) {
        Rotate(f, w);
    } else {
        VM_ExecError(f, "Pop :: Execution Error - Instruction malformed");
    }
    return in + 1;
}

const VMInsn* VM_PopLocalFast(VM_FRAME* f, const VMInsn* in)
{
    // Same pattern as VM_DoPushLocal: after VMF_NotHandled() the value is still on the stack and
    // is popped below.
    const VMInsn* next = VMF_PopLocal(f, in);
    if (next != VMF_NotHandled()) return next;
    RValue value = VM_PopValue(f);
    KQObjectBase* locals = VM_Locals(f);
    const int32_t index = in->a - kVariableIdBase;
    RValue* slot = locals->slots ? (index < locals->length ? &locals->slots[index] : nullptr)
                                 : Variable_SlotOf(locals, index);
    auto plain = [](uint32_t kind) {
        return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
               kind == VALUE_UNDEFINED || kind == VALUE_UNSET;
    };
    // Both sides have to be plain: the old content then needs no release and the new one no
    // counting, so a raw copy is enough and nothing is freed. If either side holds counted data,
    // Variable_WriteSlot must do the work.
    if (slot && plain(value.kind) && plain(slot->kind)) {
        *slot = value;
        return in + 1;
    }
    if (slot) Variable_WriteSlot(slot, &value, ARRAY_INDEX_NONE);
    else VM_ExecError(f, "Pop :: Execution Error - Variable set failed %s - read only variable?",
                      Variable_NameOf(f->Name(), -7, in->a));
    // The popped value is still owned here after the write, so it is released on success and on
    // failure alike.
    RValue::Free(&value);
    return in + 1;
}

const VMInsn* VM_PopLocalElementFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_PopLocalElement, VM_DoPop>(f, in); }

const VMInsn* VM_PopSelfFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_PopSelf, VM_DoPop>(f, in); }

const VMInsn* VM_PopSelfFieldFast(VM_FRAME* f, const VMInsn* in) { return VMF_ThenFull<VMF_PopSelfField, VM_DoPop>(f, in); }

// ---- popz and dup -----------------------------------------------------------------------

void VM_DropItem(VM_FRAME* f, uint8_t item)
{
    switch (item) {
    case VMI_PLAIN4: f->sp += 4; break;
    case VMI_PLAIN8: f->sp += 8; break;
    case VMI_VALUE: {
        // A value may hold a counted reference, so moving the stack pointer alone would leak it.
        RValue v = VM_PopValue(f);
        RValue::Free(&v);
        break;
    }
    case VMI_STRING: VMStr_Release(VM_PopU32(f)); break;
    case VMI_WITH: {
        WITH_ITERATOR it;
        memcpy(&it, f->sp, sizeof it);
        // The record is copied out and taken off the stack before the loop is ended. VM_WithEnd
        // gets the addresses of self and other, so it can change both in the frame.
        f->sp += VM_WITH_RECORD_SIZE;
        VM_WithEnd(&it, &f->self, &f->other);
        break;
    }
    default: break;
    }
}

const VMInsn* VM_DoPopNull(VM_FRAME* f, const VMInsn* in)
{
    const int type = VM_Type1(in->word);
    if (type == VMT_VAR && ObjectRuntimeEnabled) {
        RValue v = VM_PopValue(f);
        // This is where an unset value that PushVariable let through is reported if the code
        // throws it away unused. It is freed in either case.
        if (v.Kind() == VALUE_UNSET) {
            const VMObjectRuntime& rt = VM_Runtime();
            if (rt.throwError) rt.throwError(f, false, "DoPopNull : Could not find variable");
        }
        RValue::Free(&v);
        return in + 1;
    }
    // Types from VMT_DEBUG_STRING upwards drop nothing.
    if (type < VMT_DEBUG_STRING) VM_DropItem(f, VM_ItemOfType(type));
    return in + 1;
}

const VMInsn* VM_DoDup(VM_FRAME* f, const VMInsn* in)
{
    const uint32_t w = in->word;
    const int type = VM_Type1(w);
    const int32_t size = type == VMT_IMMEDIATE ? 0 : VM_StackSize(type);
    const uint32_t d = w & 0xffff;
    // Any of bits 8 to 14 selects the swap form, which exists for 16-byte values only. Bits 4 to 7
    // give the count on top and bits 0 to 3 the count below.
    if ((d & 0x7f00) != 0) {
        if (type != VMT_VAR) {
            VM_ScriptError("Argument type %d currently unhandled by DoDup swap mode", type);
            return in + 1;
        }
        // The top e values move below the next m values.
        const size_t e = ((d >> 4) & 0xf) * 16;
        const size_t m = (d & 0xf) * 16;
        // Four bits count to 15 at most, which bounds the buffer. For 0x0121, e is 32 and m is 16,
        // so A, B, C from the top become C, A, B. Values only move, so no counts change.
        uint8_t moved[15 * 16];
        memcpy(moved, f->sp, e);
        memmove(f->sp, f->sp + e, m);
        memcpy(f->sp + m, moved, e);
        return in + 1;
    }
    if (size == 0 || type == VMT_DEBUG_STRING) return in + 1;
    auto copyOne = [&](const uint8_t* from, uint8_t* to) {
        if (type == VMT_VAR) {
            // Each stack item is released on its own, so a duplicate needs its own count; copying
            // the bits would free the same data twice.
            const RValue copy = CountedCopy(VM_PeekValue(from));
            memcpy(to, &copy, 16);
        } else if (type == VMT_STRING) {
            uint32_t handle;
            memcpy(&handle, from, 4);
            int32_t length = 0;
            const char* text = VMStr_Text(handle, &length);
            // The duplicate gets a handle and text of its own, because dropping an item releases
            // its handle. A handle without a string becomes 0.
            const uint32_t copy = VMStr_Get(handle) ? VMStr_New(text, static_cast<size_t>(length)) : 0;
            memcpy(to, &copy, 4);
        } else {
            memcpy(to, from, static_cast<size_t>(size));
        }
    };
    if (d & 0x8000) {
        // The source is worked out before the stack pointer moves. For ints, 0x8002 copies the
        // item 8 bytes below the top, leaving the original in place.
        const uint8_t* from = f->sp + static_cast<size_t>(d & 0x7fff) * static_cast<size_t>(size);
        f->sp -= size;
        copyOne(from, f->sp);
        return in + 1;
    }
    // The field holds the count less one: 0 duplicates the top item, 1 the top two.
    const size_t count = (d & 0x7fff) + 1;
    const size_t bytes = count * static_cast<size_t>(size);
    uint8_t* from = f->sp;
    // The new block ends exactly where the old one begins, so they never overlap and the order is
    // kept. Two ints with the stack pointer at 100 are copied to 92 and 96.
    f->sp -= bytes;
    for (size_t i = 0; i < count; ++i) copyOne(from + i * size, f->sp + i * size);
    return in + 1;
}
