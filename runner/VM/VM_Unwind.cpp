// Try records and the unwinding of an exception of the object runtime to
// the run that holds its handler (VM_Exec.h).
#include <cstring>

#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Internal.h"

namespace {

// The unwinding VM_ArrangeUnwind arranged: the call record whose try record
// takes the exception, and the value a catch position receives.
struct Unwind {
    VM_FRAME* frame = nullptr;
    VMCallRecord* record = nullptr;
    VMTryRecord* handler = nullptr;
    RValue value = {};
    bool active = false;
};
Unwind g_unwind;

VMTryRecord*& TryList(VMCallRecord* record) { return reinterpret_cast<VMTryRecord*&>(record->tryRecord); }

bool HasPosition(const VMTryRecord* t) { return t->catchPc >= 0 || t->finallyPc >= 0; }

void ClearUnwind()
{
    if (g_unwind.active) RValue::Free(&g_unwind.value);
    g_unwind = Unwind{};
}

// The run cannot resume at the handler: it ends, and so does the exception.
const VMInsn* GiveUp(VM_FRAME* f, const VMInsn* at, const char* why)
{
    ClearUnwind();
    f->unwinding = false;
    const VMObjectRuntime& rt = VM_Runtime();
    if (rt.exceptionResumed) rt.exceptionResumed();
    VM_AbandonRun(f, at);
    VM_ExecError(f, "Unable to resume at the exception handler: %s", why);
    return nullptr;
}

}  // namespace

void VM_FreeTryRecords(VMCallRecord* record)
{
    if (!record) return;
    VMTryRecord*& list = TryList(record);
    while (VMTryRecord* t = list) {
        list = t->next;
        if (g_unwind.handler == t) g_unwind.handler = nullptr;
        MEM_FREE(t);
    }
}

void VM_PushTry(int32_t catchPosition, int32_t finallyPosition)
{
    VM_FRAME* f = VM_CurrentFrame();
    if (!f || !f->frameBase) return;
    auto* t = static_cast<VMTryRecord*>(MEM_ALLOC(sizeof(VMTryRecord)));
    if (!t) return;
    t->buffer = f->Buffer();
    t->catchPc = catchPosition < 0 ? -1 : catchPosition;
    t->finallyPc = finallyPosition < 0 ? -1 : finallyPosition;
    VMTryRecord*& list = TryList(f->frameBase);
    t->next = list;
    list = t;
}

void VM_PopTry()
{
    VM_FRAME* f = VM_CurrentFrame();
    if (!f || !f->frameBase) return;
    VMTryRecord*& list = TryList(f->frameBase);
    if (VMTryRecord* t = list) {
        list = t->next;
        if (g_unwind.handler == t) g_unwind.handler = nullptr;
        MEM_FREE(t);
    }
}

int32_t VM_TryDepth()
{
    VM_FRAME* f = VM_CurrentFrame();
    int32_t n = 0;
    if (f && f->frameBase)
        for (const VMTryRecord* t = TryList(f->frameBase); t; t = t->next) ++n;
    return n;
}

bool VM_ArrangeUnwind(const RValue* value)
{
    ClearUnwind();
    for (VM_FRAME* f = VM_CurrentFrame(); f; f = f->previous) {
        for (VMCallRecord* rec = f->frameBase; rec; rec = rec->savedFrameBase) {
            for (VMTryRecord* t = TryList(rec); t; t = t->next) {
                if (!HasPosition(t)) continue;
                g_unwind.frame = f;
                g_unwind.record = rec;
                g_unwind.handler = t;
                g_unwind.value = RValue_Undefined();
                if (value) RValue::Assign(&g_unwind.value, value);
                g_unwind.active = true;
                // Every run from the innermost to this one stops after the
                // instruction it is in; this one then resumes.
                for (VM_FRAME* g = VM_CurrentFrame(); g; g = g->previous) {
                    g->stop = true;
                    if (g == f) break;
                }
                f->unwinding = true;
                return true;
            }
        }
    }
    return false;
}

const VMInsn* VM_ResumeAtHandler(VM_FRAME* f, const VMInsn* at)
{
    f->stop = false;
    f->unwinding = false;
    if (!g_unwind.active || g_unwind.frame != f) {
        VM_AbandonRun(f, at);
        return nullptr;
    }
    // The levels above the handler's call record go.
    VMStackItems items;
    bool found = false;
    for (VMCallRecord* rec = f->frameBase; rec; rec = rec->savedFrameBase) found = found || rec == g_unwind.record;
    while (found && f->frameBase != g_unwind.record && f->depth > 0) {
        VM_ReleaseLevel(f, at, items);
        at = VM_LeaveCall(f);
    }
    VMTryRecord* t = g_unwind.handler;
    if (!found || f->frameBase != g_unwind.record || !t) return GiveUp(f, at, "its try block has ended");
    // Try blocks entered inside this one have ended with it.
    VMTryRecord*& list = TryList(f->frameBase);
    while (list != t) {
        VMTryRecord* inner = list;
        list = inner->next;
        MEM_FREE(inner);
    }
    if (t->buffer != f->Buffer()) return GiveUp(f, at, "its try block lies in other code");
    const bool toCatch = t->catchPc >= 0;
    const int32_t pc = toCatch ? t->catchPc : t->finallyPc;
    // A position serves one throw: the next goes on outwards.
    if (toCatch) t->catchPc = -1;
    else t->finallyPc = -1;
    const int32_t index = VM_InstructionIndexAt(f->Buffer(), pc);
    if (index < 0) return GiveUp(f, at, "no instruction at its position");
    const VMInsn* resume = f->Decoded()->insns + index;

    // The stack there is the stack here cut back to the try hook's, plus
    // the thrown value at a catch position.
    int32_t hereCount = 0;
    const bool atEnd = !at || at == f->Decoded()->insns + f->Decoded()->count;
    auto* base = reinterpret_cast<uint8_t*>(f->frameBase);
    uint8_t endItem = VMI_VALUE;
    const uint8_t* here = nullptr;
    if (atEnd) {
        hereCount = f->sp < base ? 1 : 0;
        here = &endItem;
    } else {
        here = items.Items(f, at, &hereCount);
    }
    // Only a position the unit's own verification reached.
    VMStackItems thereItems(true);
    int32_t thereCount = 0;
    const uint8_t* there = thereItems.Items(f, resume, &thereCount);
    if (!there) return GiveUp(f, at, "its position was not verified as one");
    const int32_t keep = toCatch ? thereCount - 1 : thereCount;
    if (!here || keep < 0 || (toCatch && there[thereCount - 1] != VMI_VALUE) || keep > hereCount ||
        (keep > 0 && memcmp(here, there, static_cast<size_t>(keep)) != 0))
        return GiveUp(f, at, "the stack does not hold its try block's values");
    for (int32_t i = hereCount - 1; i >= keep; --i) VM_DropItem(f, here[i]);
    if (toCatch) {
        VM_PushValue(f, g_unwind.value);
        g_unwind.value = RValue_Undefined();
    }
    ClearUnwind();
    const VMObjectRuntime& rt = VM_Runtime();
    if (rt.exceptionResumed) rt.exceptionResumed();
    return resume;
}
