/*
 * Answers the debugger's requests with snapshots of the running or paused game, and carries out
 * its pause, step, breakpoint, restart, watch and data-structure write commands.
 * ProcessDebugPacket takes the command from the packet; queries go through ReplyToCommand, which
 * writes the header, lets ReadCommand append the answer and then fills in the length. A handler
 * reads its whole request and checks in.Ok() before it writes or applies anything, so a malformed
 * request sends no reply. Two tables live across requests: g_references resolves the handles of
 * objects and arrays sent earlier, and g_codeSpace translates between code units and debugger
 * addresses. Debug_ResetConnectionTables empties both.
 */
#include "Debug/Debug_Commands.h"

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Value.h"
#include "Code/Code_Variable.h"
#include "Debug/Debug_Link.h"
#include "Profiler/Profiler_Main.h"
#include "Debug/Debug_Structure.h"
#include "Debug/Debug_Wire.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_DrawState.h"
#include "JS/JS_Iterator.h"
#include "JS/JS_Object.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Object/Object_Base.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Timing.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSGrid.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSPool.h"
#include "Support/Support_DSStack.h"
#include "VM/VM_Debug.h"
#include "VM/VM_Exec.h"
#include "VM/VM_Internal.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Global.h"

namespace {

// Most entries of a list, stack, queue, priority queue or map sent in one answer;
// Debug_WriteCountHeader applies it.
constexpr int32_t kPageSize = 50;
constexpr int32_t kArrayRows = 10;
// A grid asked for as a whole is sent only up to this many cells: 20 by 20 goes out, 21 by 20
// gives no columns.
constexpr int32_t kGridCells = 400;
// Requests name a buffer's block, not a byte: block 3 starts at byte 3072.
constexpr int32_t kBufferBlock = 1024;
// This and kOutputBlock are what Debug_MemoryInUse deducts for the debug link's own memory.
constexpr int32_t kServerReceive = 65536;
constexpr int32_t kOutputBlock = 32768;

DebugReferenceTable g_references;
DebugCodeSpace g_codeSpace;

// These numbers are compared with the kind in the debugger's requests, so they are part of the
// protocol and can't be renumbered on this side alone.
constexpr int DS_KIND_LIST = 0;
constexpr int DS_KIND_MAP = 1;
constexpr int DS_KIND_STACK = 2;
constexpr int DS_KIND_QUEUE = 3;
constexpr int DS_KIND_PRIORITY = 4;
constexpr int DS_KIND_GRID = 5;

uint32_t B(bool on) { return on ? 1u : 0u; }

// Every set slot of an object, where the game reads its variables: its
// dense slots in order; else (the object runtime) its variable map's entries
// by id, in the map's order; else its slot map's entries in the map's order.
// Entries the map holds by name have no slot and are left out.
template <typename Fn>
void ForEachSetSlot(KQObjectBase* object, int32_t limit, Fn fn)
{
    // A null object visits nothing, which leaves a count of 0 in the block being written.
    if (!object) return;
    if (object->slots) {
        // The limit is exclusive, and taking the smaller bound keeps the walk inside the slot
        // array.
        const int32_t n = std::min(object->length, limit);
        for (int32_t i = 0; i < n; ++i) {
            if (object->slots[i].Kind() != VALUE_UNSET) fn(i, &object->slots[i]);
        }
        // The three stores are alternatives, not layers: the first one present is the only one
        // read.
        return;
    }
    if (object->properties) {
        for (CVariableListIterator it(*object->properties); !it.Done(); it.Next()) {
            const CVariableListNode* node = it.Node();
            // Integer keys from 100000 up are slots, so key 100007 is slot 7. Keys of another kind
            // and lower ids are passed over.
            if (node->key.Kind() != VALUE_INT32 || node->key.v32 < kVariableIdBase) continue;
            const int32_t slot = node->key.v32 - kVariableIdBase;
            if (slot < limit && node->value.Kind() != VALUE_UNSET) fn(slot, &node->value);
        }
        return;
    }
    if (const SlotHashMap* map = object->slotMap) {
        for (int32_t i = 0; i < map->capacity; ++i) {
            const SlotHashEntry& entry = map->entries[i];
            // A hash of 0 or a missing cell means the entry holds nothing, so both are tested
            // before the value is looked at.
            if (entry.hash == 0 || !entry.cell || entry.key >= limit) continue;
            if (entry.cell->Kind() != VALUE_UNSET) fn(entry.key, entry.cell);
        }
    }
}

// A block of id-value entries, its count written first and patched after.
template <typename Fill>
void WriteEntries(IBuffer* out, Fill fill)
{
    // The fill may write entries of varying size, so the place of the count is remembered here and
    // patched by position. The fill must raise n once per entry written, since the reader has only
    // this count to find the end of the block.
    const int32_t at = Debug_BufferPosition(out);
    Debug_WriteU32(out, 0);
    uint32_t n = 0;
    fill(n);
    Debug_PatchU32(out, at, n);
}

// The base tells the scopes apart on the wire: slot 3 is sent as 3 for a global, 100003 for an
// instance variable and 200003 for a local. A caller with a base above 0 passes INT32_MAX minus
// that base as the limit, so base + slot can't overflow.
void WriteVariables(IBuffer* out, KQObjectBase* object, int32_t base, int32_t limit)
{
    WriteEntries(out, [&](uint32_t& n) {
        ForEachSetSlot(object, limit, [&](int32_t slot, const RValue* value) {
            Debug_WriteS32(out, base + slot);
            Debug_WriteValue(out, value, &g_references);
            ++n;
        });
    });
}

void WriteGlobals(IBuffer* out, int32_t flags)
{
    // A block that was not asked for still sends a count of 0, so the fields after it keep their
    // place in the reply.
    if (!(flags & 8)) {
        Debug_WriteU32(out, 0);
        return;
    }
    WriteVariables(out, Variable_GlobalScope(), 0, Variable_GlobalCount());
}

void WriteLocals(IBuffer* out, int32_t flags)
{
    VM_FRAME* frame = VM_CurrentFrame();
    // No frame, or a frame without locals, looks the same to the reader as locals that were not
    // asked for.
    if (!(flags & 16) || !frame || !frame->locals) {
        Debug_WriteU32(out, 0);
        return;
    }
    WriteVariables(out, frame->locals, 200000, INT32_MAX - 200000);
}

// The order here is list, stack, map, queue, priority, grid, which differs from the DS_KIND
// numbering. Only the counts are used; the returned pools are ignored.
void WritePoolSizes(IBuffer* out)
{
    int32_t count = 0;
    DS_GetListPool(&count);
    Debug_WriteU32(out, static_cast<uint32_t>(count));
    DS_GetStackPool(&count);
    Debug_WriteU32(out, static_cast<uint32_t>(count));
    DS_GetMapPool(&count);
    Debug_WriteU32(out, static_cast<uint32_t>(count));
    DS_GetQueuePool(&count);
    Debug_WriteU32(out, static_cast<uint32_t>(count));
    DS_GetPriorityPool(&count);
    Debug_WriteU32(out, static_cast<uint32_t>(count));
    DS_GetGridPool(&count);
    Debug_WriteU32(out, static_cast<uint32_t>(count));
}

void WriteInstanceList(IBuffer* out, int32_t flags)
{
    if (!(flags & 1) || !RunRoom) {
        Debug_WriteU32(out, 0);
        return;
    }
    // The list is walked only once, so its length becomes known as the entries are written.
    // Nothing is filtered out: each instance linked in the room's list is sent.
    WriteEntries(out, [&](uint32_t& n) {
        for (CInstance* instance = RunRoom->instances.head; instance; instance = instance->listNext) {
            Debug_WriteU32(out, static_cast<uint32_t>(instance->id));
            Debug_WriteU32(out, static_cast<uint32_t>(instance->object_index));
            ++n;
        }
    });
}

void WriteCallStack(IBuffer* out, int32_t flags)
{
    if (!(flags & 64)) {
        // All ones stands for a call stack that was not asked for, because 0 is a valid number of
        // arguments here.
        Debug_WriteU32(out, 0xFFFFFFFFu);
        return;
    }
    const SCRIPT_ARGUMENTS& args = g_ScriptArguments;
    // A missing argument array or a negative count is sent as no arguments, which also keeps the
    // loop below from reading through null.
    const int32_t argc = args.values ? std::max(0, args.count) : 0;
    Debug_WriteU32(out, static_cast<uint32_t>(argc));
    for (int32_t i = 0; i < argc; ++i) Debug_WriteValue(out, args.values[i], &g_references);
    VM_FRAME* frame = VM_CurrentFrame();
    // The records are gathered first because their number goes out before them. The walk runs from
    // the current call outwards and ends at the frame's depth, or sooner at a record that has no
    // saved code.
    std::vector<VMCallRecord*> records;
    for (VMCallRecord* record = frame ? frame->frameBase : nullptr;
         record && static_cast<int32_t>(records.size()) < frame->depth && record->savedCode;
         record = record->savedFrameBase)
        records.push_back(record);
    Debug_WriteU32(out, static_cast<uint32_t>(records.size()));
    for (VMCallRecord* record : records) {
        Debug_WriteU64(out, DebugCodeSpace::Wire(g_codeSpace.BaseOf(record->savedCode)));
        // A record without a saved next instruction, self or other sends 0 in that field, so each
        // record keeps the same layout.
        Debug_WriteU32(out, record->savedNext ? static_cast<uint32_t>(record->savedNext->pc) : 0u);
        Debug_WriteU32(out, record->savedSelf ? static_cast<uint32_t>(record->savedSelf->id) : 0u);
        Debug_WriteU32(out, record->savedOther ? static_cast<uint32_t>(record->savedOther->id) : 0u);
        const int32_t count = std::max(0, record->argc);
        Debug_WriteU32(out, static_cast<uint32_t>(count));
        RValue** values = record->Arguments();
        for (int32_t i = 0; i < count; ++i) Debug_WriteValue(out, values[i], &g_references);
        WriteLocals(out, flags);
    }
}

void WriteSettings(IBuffer* out, int32_t flags)
{
    if (!(flags & 2)) {
        Debug_WriteU32(out, 0);
        return;
    }
    // 38 words follow: the 35 GPU states, then colour, alpha and the 3D flag. This count and the
    // size of the array below have to change together.
    Debug_WriteU32(out, 38);
    int32_t states[35] = {};
    GPUState_Get().WriteToBuffer(states);
    for (int32_t state : states) Debug_WriteS32(out, state);
    Debug_WriteU32(out, Draw_GetColour());
    // The shift leaves the top byte of the colour word as a value from 0 to 255.
    Debug_WriteU32(out, Draw_GetColourWord() >> 24);
    Debug_WriteU32(out, B(GR_Get3DMode()));
}

void WriteSurfaces(IBuffer* out, int32_t flags)
{
    if (!(flags & 4)) {
        Debug_WriteU32(out, 0);
        return;
    }
    const int32_t textures = GR_Texture_TableCount();
    Debug_WriteS32(out, textures);
    // With no textures the count of 0 is the whole block; neither the application surface nor a
    // surface list follows.
    if (textures < 1) return;
    Debug_WriteS32(out, GR_ApplicationSurface());
    WriteEntries(out, [&](uint32_t& n) {
        // The callback has no captures, so the buffer and the counter reach it through the data
        // pointer.
        struct Context {
            IBuffer* out;
            uint32_t* n;
        } context{out, &n};
        GR_Surface_ForEachId(
            [](int32_t id, void* data) {
                auto* c = static_cast<Context*>(data);
                Debug_WriteS32(c->out, id);
                ++*c->n;
            },
            &context);
    });
}

void WritePendingError(IBuffer* out)
{
    DebugLinkState& state = Debug_State();
    // The text is written before it is cleared, and clearing it means each error is reported once:
    // the next status sends an empty string unless a new error has come in.
    Debug_WriteString(out, state.hasPendingError ? state.pendingErrorText.c_str() : "");
    state.pendingErrorText.clear();
    state.hasPendingError = false;
}

// ---- the queries ---------------------------------------------------------------------

void SendProfile(DebugRequest& in, IBuffer* out)
{
    const uint32_t echo = in.U32();
    const int32_t flags = in.S32();
    if (!in.Ok()) return;
    DebugLinkState& state = Debug_State();
    Debug_WriteU32(out, B(Debug_IsPaused()));
    Debug_WriteU32(out, echo);
    // No frame counted since the last query: 0, not a division by zero.
    const int32_t average = state.fpsCount > 0 ? static_cast<int32_t>(state.fpsTotal / static_cast<float>(state.fpsCount)) : 0;
    // The total and the count restart after each query, so the average covers only the frames
    // since the last one: a total of 180 over 3 frames gives 60.
    Debug_WriteS32(out, average);
    state.fpsTotal = 0.0f;
    state.fpsCount = 0;
    Debug_WriteU32(out, Debug_MemoryInUse(out));
    Debug_WriteU64(out, 0);
    Debug_SendOutput(out);
    // The profiler is switched before its data is written at the end, so this reply already
    // follows the new setting.
    Profiler_Get().SetEnabled((flags & 1) != 0);
    // Bit 2 turns pacing off, not on. The link's state and the frame timing hold separate copies
    // of the setting, so both are changed together.
    state.framePacing = (flags & 2) == 0;
    FrameTiming_Get().frameSync = state.framePacing;
    Profiler_Get().WriteToBuffer(out);
}

void SendStatus(DebugRequest& in, IBuffer* out)
{
    // Bits: 1 instance list, 2 settings, 4 surfaces, 8 globals, 16 locals, 32 the current self, 64
    // call stack. A value of 24 asks for globals and locals.
    const int32_t flags = in.S32();
    if (!in.Ok()) return;
    const bool paused = Debug_IsPaused();
    // This word tells the reader which layout follows: a running game sends only globals, pool
    // sizes and the instance list, a paused one the full state.
    Debug_WriteU32(out, B(paused));
    if (!paused) {
        WriteGlobals(out, flags);
        WritePoolSizes(out);
        WriteInstanceList(out, flags);
        return;
    }
    Debug_WriteU32(out, Debug_MemoryInUse(out));
    Debug_WriteU64(out, 0);
    if (VM_FRAME* frame = VM_CurrentFrame()) {
        const uint32_t base = frame->code ? g_codeSpace.BaseOf(frame->code) : 0;
        Debug_WriteU64(out, DebugCodeSpace::Wire(base));
        // A negative pc is sent as 0, since the field is unsigned.
        Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, VM_FramePc(frame))));
        Debug_WriteU32(out, frame->self ? static_cast<uint32_t>(frame->self->id) : 0);
        Debug_WriteU32(out, frame->other ? static_cast<uint32_t>(frame->other->id) : 0);
        WriteLocals(out, flags);
        if ((flags & 32) && frame->self) {
            Debug_WriteU32(out, 1);
            Debug_WriteInstance(out, frame->self);
        } else {
            Debug_WriteU32(out, 0);
        }
        WriteCallStack(out, flags);
    } else {
        // With the game paused outside any code, this one value stands in for the code address and
        // all the frame fields after it.
        Debug_WriteU64(out, ~uint64_t{0});
    }
    WriteGlobals(out, flags);
    Debug_SendOutput(out);
    WritePoolSizes(out);
    WriteInstanceList(out, flags);
    WriteSettings(out, flags);
    WriteSurfaces(out, flags);
    WritePendingError(out);
}

void SendInstances(DebugRequest& in, IBuffer* out)
{
    // The argument is the smallest size of one entry in the request: 4 bytes for an id here, 8 or
    // 12 where an entry has more fields. It must follow any change to what the loop below reads.
    const uint32_t n = in.Count(4);
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < n; ++i) ids.push_back(in.S32());
    if (!in.Ok()) return;
    Debug_WriteU32(out, n);
    for (int32_t id : ids) {
        Debug_WriteU32(out, static_cast<uint32_t>(id));
        // A negative id is not looked up. An id that isn't found answers with itself and a 0, so
        // the answers stay in step with the request.
        CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
        if (!instance) {
            Debug_WriteU32(out, 0);
            continue;
        }
        Debug_WriteU32(out, 1);
        Debug_WriteInstance(out, instance);
    }
}

// A reference the runner never sent (or one of another kind) answers as
// missing; what the table holds is alive while it holds it.
const RValue* Referenced(uint64_t handle, uint32_t kind)
{
    const RValue* value = g_references.Find(handle);
    // The kind is checked because the callers go on to read pObj or pArr: an array's handle sent
    // in an object query must not be read as an object.
    return value && value->Kind() == kind && value->ptr ? value : nullptr;
}

void SendObjects(DebugRequest& in, IBuffer* out)
{
    const uint32_t n = in.Count(8);
    std::vector<uint64_t> references;
    for (uint32_t i = 0; i < n; ++i) references.push_back(in.U64());
    if (!in.Ok()) return;
    Debug_WriteU32(out, n);
    for (uint64_t reference : references) {
        Debug_WriteU64(out, reference);
        const RValue* held = Referenced(reference, VALUE_OBJECT);
        if (!held) {
            Debug_WriteU32(out, 0);
            continue;
        }
        Debug_WriteU32(out, 1);
        KQObjectBase* object = held->pObj;
        // The properties are counted while they are iterated, so the number of names need not be
        // known beforehand.
        WriteEntries(out, [&](uint32_t& count) {
            CPropertyIterator names(object, 0);
            RValue name;
            name.v64 = 0;
            name.flags = 0;
            name.kind = VALUE_UNDEFINED;
            while (names.Next(&name)) {
                const char* text = name.Kind() == VALUE_STRING && name.pStr ? name.pStr->text : nullptr;
                RValue value;
                value.v64 = 0;
                value.flags = 0;
                // The value starts as unset, and that is what is sent for a name that has no text
                // to look up.
                value.kind = VALUE_UNSET;
                if (text) JS_GetOwn(object, &value, text);
                Debug_WriteString(out, text);
                Debug_WriteValue(out, &value, &g_references);
                // Both are released on each turn, because value is made anew and name is filled
                // again by the next call; without this, what they hold would pile up with each
                // property.
                RValue::Free(&value);
                RValue::Free(&name);
                ++count;
            }
        });
    }
}

void SendArrays(DebugRequest& in, IBuffer* out)
{
    const uint32_t n = in.Count(12);
    std::vector<std::pair<uint64_t, int32_t>> arrays;
    for (uint32_t i = 0; i < n; ++i) {
        // The reference is read in its own statement because the order in which function arguments
        // are evaluated is not fixed. With both reads inside the call, the start could be taken
        // from the packet first.
        const uint64_t reference = in.U64();
        arrays.emplace_back(reference, in.S32());
    }
    if (!in.Ok()) return;
    Debug_WriteU32(out, n);
    for (const auto& [reference, start] : arrays) {
        Debug_WriteU64(out, reference);
        const RValue* held = Referenced(reference, VALUE_ARRAY);
        // A missing array answers with 0 rows and 0 sent, the same as an empty one.
        const CSharedArray* array = held ? held->pArr : nullptr;
        const int32_t rows = array && array->rows ? array->rowCount : 0;
        const int32_t first = std::max(0, start);
        int32_t sent = 0;
        // A start of 0 or more asks for a page, a negative one for the whole array if it is small
        // enough. With 25 rows, start 20 sends 5, start 30 sends 0 and start -1 sends none; with 8
        // rows, start -1 sends all 8.
        if (start >= 0) sent = std::max(0, std::min(rows - start, kArrayRows));
        else sent = rows <= kArrayRows ? rows : 0;
        Debug_WriteU32(out, static_cast<uint32_t>(rows));
        Debug_WriteU32(out, static_cast<uint32_t>(first));
        Debug_WriteU32(out, static_cast<uint32_t>(sent));
        for (int32_t r = 0; r < sent; ++r) {
            const CSharedArrayRow& row = array->rows[first + r];
            // A row without items goes out with length 0, so the reader still finds one length per
            // row.
            const int32_t length = row.items ? row.length : 0;
            Debug_WriteU32(out, static_cast<uint32_t>(length));
            for (int32_t i = 0; i < length; ++i) Debug_WriteValue(out, &row.items[i], &g_references);
        }
    }
}

// ---- data structures ----------------------------------------------------------------

void WriteValues(IBuffer* out, int32_t count, const std::function<const RValue*(int32_t)>& at)
{
    // The index given to the callback counts from the start of the page; the caller's lambda adds
    // the start.
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(out, at(i), &g_references);
}

void SendDSContents(DebugRequest& in, IBuffer* out)
{
    struct Item {
        uint32_t kind, index;
        int32_t start;
    };
    const uint32_t n = in.Count(12);
    std::vector<Item> items;
    for (uint32_t i = 0; i < n; ++i) {
        Item item;
        item.kind = in.U32();
        item.index = in.U32();
        item.start = in.S32();
        items.push_back(item);
    }
    if (!in.Ok()) return;
    Debug_WriteU32(out, n);
    for (const Item& item : items) {
        Debug_WriteU32(out, item.kind);
        Debug_WriteU32(out, item.index);
        // The echoed start is raised to 0, but the signed value is kept in start below, where a
        // negative one asks for the whole structure.
        Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, item.start)));
        const auto index = static_cast<int32_t>(item.index);
        int32_t start = item.start;
        switch (item.kind) {
        case DS_KIND_LIST:
            if (CDS_List* list = DSList_Get(index)) {
                // This call also sets a negative start to 0. The lambda captures start by
                // reference and runs afterwards, so it sees the corrected value.
                const int32_t count = Debug_WriteCountHeader(out, list->Size(), &start);
                WriteValues(out, count, [&](int32_t i) { return list->Get(start + i); });
            } else {
                // All ones takes the place of the size when no such structure exists, and nothing
                // else follows for this item. The other kinds answer in the same way.
                Debug_WriteU32(out, 0xFFFFFFFFu);
            }
            break;
        case DS_KIND_STACK:
            if (CDS_Stack* stack = DSStack_Get(index)) {
                const int32_t count = Debug_WriteCountHeader(out, stack->Size(), &start);
                // A stack is sent from the top down: with 7 items, start 0 and i 0 give items[6].
                WriteValues(out, count, [&](int32_t i) { return &stack->items[stack->count - 1 - (start + i)]; });
            } else {
                Debug_WriteU32(out, 0xFFFFFFFFu);
            }
            break;
        case DS_KIND_QUEUE:
            if (CDS_Queue* queue = DSQueue_Get(index)) {
                const int32_t count = Debug_WriteCountHeader(out, queue->Size(), &start);
                // Positions count from the queue's head, not from the start of its storage: with
                // head 4 and start 2 the first entry sent is items[6].
                WriteValues(out, count, [&](int32_t i) { return &queue->items[queue->head + start + i]; });
            } else {
                Debug_WriteU32(out, 0xFFFFFFFFu);
            }
            break;
        case DS_KIND_PRIORITY:
            if (CDS_Priority* priority = DSPriority_Get(index)) {
                const int32_t count = Debug_WriteCountHeader(out, priority->Size(), &start);
                for (int32_t i = 0; i < count; ++i) {
                    Debug_WriteValue(out, &priority->values[start + i], &g_references);
                    const RValue& p = priority->priorities[start + i];
                    // The priority goes out as a bare f64 without a kind, so one that is not a
                    // real is sent as 0.
                    Debug_WriteF64(out, p.Kind() == VALUE_REAL ? p.val : 0.0);
                }
            } else {
                Debug_WriteU32(out, 0xFFFFFFFFu);
            }
            break;
        case DS_KIND_GRID:
            if (CDS_Grid* grid = DSGrid_Get(index)) {
                // For a grid, start is a column and a single column is sent per request; only a
                // negative start asks for the whole grid.
                int32_t columns = 1;
                int32_t first = start;
                if (start < 0) {
                    first = 0;
                    // The product is taken in 64 bits, since the width times the height of a large
                    // grid could overflow 32. A grid over the limit still reports its size, with 0
                    // columns.
                    columns = int64_t{grid->width} * grid->height <= kGridCells ? grid->width : 0;
                } else if (start >= grid->width) {
                    columns = 0;  // past the last column: nothing to send
                }
                Debug_WriteU32(out, static_cast<uint32_t>(grid->width));
                Debug_WriteU32(out, static_cast<uint32_t>(grid->height));
                Debug_WriteU32(out, static_cast<uint32_t>(columns));
                // The cells go out column by column with y rising, so the reader gets width and
                // height above to place them.
                for (int32_t c = 0; c < columns; ++c)
                    for (int32_t y = 0; y < grid->height; ++y)
                        Debug_WriteValue(out, grid->Cell(first + c, y), &g_references);
            } else {
                Debug_WriteU32(out, 0xFFFFFFFFu);
            }
            break;
        case DS_KIND_MAP: {
            // The lock is held from the lookup to the end of the walk, so that no other holder
            // changes the map between the size in the header and the entries written after it.
            const DSLockGuard lock;
            if (CDS_Map* map = DSMap_Get(index)) {
                const int32_t count = Debug_WriteCountHeader(out, map->Size(), &start);
                int32_t seen = 0;
                int32_t written = 0;
                map->ForEach([&](CDS_MapEntry* entry) {
                    // The walk isn't ended early, so entries outside the page are passed over:
                    // with start 50 and count 50, those numbered 50 to 99 are written.
                    if (seen++ < start || written >= count) return;
                    Debug_WriteValue(out, &entry->key, &g_references);
                    Debug_WriteValue(out, &entry->value, &g_references);
                    ++written;
                });
                for (; written < count; ++written)
                    Console_Debug()->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), start,
                                            count);
            } else {
                Debug_WriteU32(out, 0xFFFFFFFFu);
            }
            break;
        }
        // An unknown kind gets only the three echoed words above.
        default:
            break;
        }
    }
}

void WriteDSValue(DebugRequest& in, IBuffer* out)
{
    const uint32_t kind = in.U32();
    const auto index = static_cast<int32_t>(in.U32());
    // Its meaning depends on the kind: a place in a list, the distance from the top of a stack or
    // from the head of a queue, the turn in a map's walk, or a grid's column. The row is used for
    // grids only.
    const auto position = static_cast<int32_t>(in.U32());
    const auto row = static_cast<int32_t>(in.U32());
    const uint32_t valueKind = in.U32();
    RValue value = RValue_Real(0.0);
    std::string text;
    // The value's length in the request depends on its kind: a string for kind 1, otherwise eight
    // bytes of f64.
    if (valueKind == 1) text = in.String();
    else value.val = in.F64();
    // Leaving here needs no cleanup, because the shared string is made only after the request has
    // proved complete.
    if (!in.Ok()) return;
    if (valueKind == 1) {
        value.kind = VALUE_STRING;
        value.pStr = CSharedString::New(text.c_str());
    }
    bool stored = false;
    auto store = [&](RValue* slot) {
        RValue::Assign(slot, &value);
        stored = true;
    };
    switch (kind) {
    case DS_KIND_LIST:
        if (CDS_List* list = DSList_Get(index); list && position >= 0 && position < list->Size()) {
            list->Replace(position, &value);
            stored = true;
        }
        break;
    case DS_KIND_MAP: {
        const DSLockGuard lock;
        if (CDS_Map* map = DSMap_Get(index); map && position >= 0 && position < map->Size()) {
            int32_t seen = 0;
            map->ForEach([&](CDS_MapEntry* entry) {
                // The place counts entries in the order of ForEach, the same order SendDSContents
                // sends them in, so the debugger can write back to an entry by the position it was
                // shown at.
                if (seen++ == position) store(&entry->value);
            });
        }
        break;
    }
    case DS_KIND_STACK:
        if (CDS_Stack* stack = DSStack_Get(index); stack && position >= 0 && position < stack->Size())
            store(&stack->items[stack->count - 1 - position]);
        break;
    case DS_KIND_QUEUE:
        if (CDS_Queue* queue = DSQueue_Get(index); queue && position >= 0 && position < queue->Size())
            store(&queue->items[queue->head + position]);
        break;
    case DS_KIND_PRIORITY:
        if (CDS_Priority* priority = DSPriority_Get(index); priority && position >= 0 && position < priority->Size())
            store(&priority->values[position]);
        break;
    case DS_KIND_GRID:
        // Inside checks the column and the row together, so no separate range test is needed for
        // grids.
        if (CDS_Grid* grid = DSGrid_Get(index); grid && grid->Inside(position, row)) {
            grid->SetCell(position, row, &value);
            stored = true;
        }
        break;
    default:
        break;
    }
    // Gives up this function's own hold on the value, whether or not it was stored.
    RValue::Free(&value);
    // The answer is 1 when a value was written and 0 when the structure, the kind or the position
    // did not match.
    Debug_WriteU32(out, B(stored));
}

void SendBuffers(DebugRequest& in, IBuffer* out)
{
    const uint32_t n = in.Count(8);
    std::vector<std::pair<int32_t, uint32_t>> items;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t index = in.S32();
        items.emplace_back(index, in.U32());
    }
    if (!in.Ok()) return;
    Debug_WriteU32(out, n);
    for (const auto& [index, block] : items) {
        Debug_WriteU32(out, static_cast<uint32_t>(index));
        IBuffer* buffer = index >= 0 ? Buffer_Get(index) : nullptr;
        // The reply buffer itself is answered as missing: its size and contents change while this
        // answer is written into it.
        if (!buffer || buffer == out) {
            Debug_WriteU32(out, 0xFFFFFFFFu);
            continue;
        }
        const int64_t size = buffer->m_size;
        int64_t offset = int64_t{block} * kBufferBlock;
        // A block past the end falls back to the last one. For 2500 bytes, block 9 would start at
        // 9216 and becomes 2048, with 452 bytes sent. Using size - 1 keeps a buffer of exactly
        // 2048 bytes on the block at 1024 rather than on an empty one. An empty buffer gives
        // offset 0 and length 0.
        if (offset >= size) offset = size > 0 ? (size - 1) / kBufferBlock * kBufferBlock : 0;
        const int64_t length = std::max<int64_t>(0, std::min<int64_t>(size - offset, kBufferBlock));
        Debug_WriteU32(out, static_cast<uint32_t>(size));
        Debug_WriteU32(out, static_cast<uint32_t>(buffer->m_kind));
        Debug_WriteU32(out, static_cast<uint32_t>(buffer->m_alignment));
        Debug_WriteU32(out, static_cast<uint32_t>(buffer->m_position));
        Debug_WriteU32(out, static_cast<uint32_t>(offset));
        Debug_WriteU32(out, static_cast<uint32_t>(length));
        if (length > 0) out->WriteBytes(buffer->m_data + offset, 1, static_cast<int32_t>(length));
    }
}

// The pixels of a surface or a texture, over the whole texture; s32 -1
// alone when they cannot be read (no device, no such surface or texture).
void SendSurfaces(DebugRequest& in, IBuffer* out)
{
    const uint32_t n = in.Count(8);
    std::vector<std::pair<int32_t, bool>> items;
    for (uint32_t i = 0; i < n; ++i) {
        const auto id = static_cast<int32_t>(in.U32());
        items.emplace_back(id, in.U32() != 0);
    }
    if (!in.Ok()) return;
    Debug_WriteU32(out, n);
    // Geometry still waiting in the vertex builder is drawn first, so the pixels read below
    // include it.
    if (GR_Device()) VertexBuilder_Flush();
    for (const auto& [id, isTexture] : items) {
        // A texture id is used as it is, a surface id is turned into the id of its texture. A
        // surface that doesn't exist becomes -1 and is answered as unreadable.
        const int32_t textureId = isTexture ? id : (GR_Surface_Exists(id) ? GR_Surface_GetTexture(id) : -1);
        CTexture* texture = GR_Device() && textureId >= 0 ? GR_Texture_GetTexture(textureId) : nullptr;
        uint8_t* pixels = texture && texture->width > 0 && texture->height > 0
                              ? GR_Texture_ReadPixels(texture, 0, 0, texture->width, texture->height)
                              : nullptr;
        if (!pixels) {
            Debug_WriteS32(out, -1);
            continue;
        }
        // Four bytes per pixel, multiplied in 64 bits so that the product of the two sizes can't
        // overflow.
        const int64_t bytes = int64_t{texture->width} * texture->height * 4;
        Debug_WriteS32(out, textureId);
        // A surface id of -1 tells the reader that a plain texture was asked for.
        Debug_WriteS32(out, isTexture ? -1 : id);
        Debug_WriteU32(out, static_cast<uint32_t>(texture->width));
        Debug_WriteU32(out, static_cast<uint32_t>(texture->height));
        Debug_WriteU32(out, static_cast<uint32_t>(bytes));
        out->WriteBytes(pixels, 1, static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
        // The pixels come in a block that belongs to the caller, so it is released here once it
        // has been copied into the reply.
        MEM_FREE(pixels);
    }
}

// One watch as the debugger compiled it, its fix-ups applied.
struct Watch {
    uint32_t id = 0;
    std::vector<uint8_t> code;
    std::vector<std::string> strings;
    bool fixable = true;  // every fix-up lay inside the code
};

// Writes a word of the watch's code; an offset outside the code (or off a
// word boundary) spoils the watch instead of writing anywhere.
void FixWord(Watch& watch, int64_t at, uint32_t word, bool keepTop)
{
    // The whole word has to lie inside the code: in 16 bytes of code, 12 is the last place
    // accepted.
    if (at < 0 || at % 4 != 0 || at + 4 > static_cast<int64_t>(watch.code.size())) {
        // Nothing sets this back to true, so one bad fix-up is enough for EvaluateWatch to refuse
        // the watch.
        watch.fixable = false;
        return;
    }
    uint8_t* cell = watch.code.data() + at;
    uint32_t old;
    memcpy(&old, cell, 4);
    // Keeps the top four bits of the word already there and replaces the lower 28: an old
    // 0xA0000000 with the word 100006 (0x186A6) becomes 0xA00186A6.
    if (keepTop) word = (old & 0xF0000000u) | (word & 0x0FFFFFFFu);
    memcpy(cell, &word, 4);
}

bool ReadWatch(DebugRequest& in, Watch* watch)
{
    watch->id = in.U32();
    // The text isn't used, but it has to be read to reach the fields behind it.
    in.String();  // the watch's text
    const uint32_t size = in.U32();
    const uint8_t* bytes = in.Bytes(size);
    if (!in.Ok()) return false;
    // The code is copied because the fix-ups below change it, and the bytes belong to the packet.
    watch->code.assign(bytes, bytes + size);
    for (uint32_t fixups = in.Count(8), f = 0; f < fixups && in.Ok(); ++f) {
        const std::string name = in.String();
        // A name that is neither built in nor listed yet is added to the name list, so a watch can
        // name a variable the game has not used. The code carries the id plus one: the first
        // listed name, id 100000, is written as 100001. The offset plus 4 addresses the word after
        // the one the debugger points at.
        const int id = Variable_IdByName(name.c_str());
        for (uint32_t c = in.Count(4), k = 0; k < c && in.Ok(); ++k)
            FixWord(*watch, int64_t{in.U32()} + 4, static_cast<uint32_t>(id + 1), true);
    }
    for (uint32_t fixups = in.Count(8), f = 0; f < fixups && in.Ok(); ++f) {
        const std::string name = in.String();
        int id = -1;
        Builtin_Find(name.c_str(), &id);
        // Here the function's id replaces the whole word, unlike the variable fix-ups above, which
        // keep its top bits.
        for (uint32_t c = in.Count(4), k = 0; k < c && in.Ok(); ++k)
            FixWord(*watch, int64_t{in.U32()} + 4, static_cast<uint32_t>(id), false);
    }
    for (uint32_t strings = in.Count(4), i = 0; i < strings && in.Ok(); ++i) watch->strings.push_back(in.String());
    // These offsets point just past the word to replace. The subtraction is done in 64 bits so
    // that an offset below 4 turns negative and FixWord rejects it, instead of wrapping round to a
    // large one.
    for (uint32_t exits = in.Count(4), e = 0; e < exits && in.Ok(); ++e)
        FixWord(*watch, int64_t{in.U32()} - 4, 0xC0070000u, false);
    return in.Ok();
}

// Made the first time a watch runs with no code frame, then shared by later watches until
// Debug_ResetConnectionTables deletes it.
CInstance* g_watchInstance = nullptr;

// Runs the watch's code, verified as debugger code, in the running code's
// context (or on a scratch instance); a refusal or a runtime error gives
// "Unable to evaluate".
// The branches a watch may take: a million, some milliseconds of plain code.
constexpr uint32_t kWatchBranchBudget = 1u << 20;

void EvaluateWatch(Watch& watch, RValue* result)
{
    // The refusal text is set first, so each early exit and each failure below leaves it in place;
    // only a run without an error replaces it.
    RValue_SetString(result, "Unable to evaluate");
    // The upper bound makes sure that the size fits the 32-bit field it is stored in below.
    if (!watch.fixable || watch.code.empty() || watch.code.size() % 4 != 0 || watch.code.size() > INT32_MAX / 2)
        return;
    // These pointers lead into watch.strings and the array itself is local, so the debug strings
    // must be withdrawn at the end, before this function returns.
    std::vector<const char*> strings;
    for (const std::string& text : watch.strings) strings.push_back(text.c_str());
    VM_SetDebugStrings(strings.data(), static_cast<uint32_t>(strings.size()));
    CCode* unit = new CCode(-1, 1);
    unit->code = new VMBuffer();
    auto* words = static_cast<uint8_t*>(MEM_ALLOC(watch.code.size()));
    memcpy(words, watch.code.data(), watch.code.size());
    unit->code->words = words;
    // Hands the copied words to the code buffer, so they go with the unit when it is deleted below
    // and must not be freed here.
    unit->code->ownsWords = true;
    unit->code->size = static_cast<int32_t>(watch.code.size());
    // Code that is refused here is never run, and the refusal text stays as the result.
    if (VM_Predecode(unit->code, 0, "watch", true)) {
        VM_FRAME* frame = VM_CurrentFrame();
        if (!frame && !g_watchInstance) g_watchInstance = new CInstance(0.0f, 0.0f, 0, 0, false);
        CInstance* self = frame ? frame->self : g_watchInstance;
        CInstance* other = frame ? frame->other : g_watchInstance;
        // Both error settings belong to the game. They are saved here and put back after the run,
        // so an error in a watch isn't displayed and the game's own errors are handled as before.
        const bool savedWatch = g_ErrorWatch;
        const bool savedDisplay = g_ErrorOptions.displayErrors;
        g_ErrorWatch = true;
        g_ErrorOptions.displayErrors = false;
        // Cleared before the run so that an earlier error isn't blamed on the watch, and again
        // afterwards so that the watch's error doesn't carry over into the game.
        g_RuntimeError = false;
        RValue value = RValue_Undefined();
        // A watch that loops (or calls code that does) is refused past its
        // budget instead of holding the game and the link.
        VM_SetBranchBudget(kWatchBranchBudget);
        // The frame's own locals are passed, not a copy, so the watch works on the live variables
        // of the stopped code.
        const bool ran = VM_ExecuteBytecode(unit, self, other, &value, frame ? frame->locals : nullptr, 0, nullptr,
                                            nullptr, true);
        // The limit is taken off again straight after the run, so the game's own code isn't held
        // to it.
        VM_SetBranchBudget(0);
        if (ran && !g_RuntimeError) RValue::Assign(result, &value);
        RValue::Free(&value);
        g_RuntimeError = false;
        g_ErrorWatch = savedWatch;
        g_ErrorOptions.displayErrors = savedDisplay;
    }
    delete unit;
    // Has to happen before the local string array goes out of scope, and it is reached whether or
    // not the code was accepted.
    VM_SetDebugStrings(nullptr, 0);
}

void EvaluateWatches(DebugRequest& in, IBuffer* out)
{
    const uint32_t n = in.Count(4);
    std::vector<Watch> watches;
    for (uint32_t w = 0; w < n; ++w) {
        watches.emplace_back();
        // All watches are read before the first one runs, so a request that breaks off in a later
        // watch runs none of them.
        if (!ReadWatch(in, &watches.back())) return;
    }
    Debug_WriteU32(out, n);
    for (Watch& watch : watches) {
        Debug_WriteU32(out, watch.id);
        RValue result = RValue_Undefined();
        EvaluateWatch(watch, &result);
        Debug_WriteValue(out, &result, &g_references);
        RValue::Free(&result);
    }
}

// One query into the reply; false when its request was malformed.
bool ReadCommand(uint32_t command, DebugRequest& in, IBuffer* out)
{
    switch (command) {
    case DEBUG_CMD_PROFILE: SendProfile(in, out); break;
    case DEBUG_CMD_INSTANCES: SendInstances(in, out); break;
    case DEBUG_CMD_OBJECTS: SendObjects(in, out); break;
    case DEBUG_CMD_WATCHES: EvaluateWatches(in, out); break;
    case DEBUG_CMD_STATUS: SendStatus(in, out); break;
    case DEBUG_CMD_ARRAYS: SendArrays(in, out); break;
    case DEBUG_CMD_DS: SendDSContents(in, out); break;
    case DEBUG_CMD_BUFFERS: SendBuffers(in, out); break;
    case DEBUG_CMD_DS_WRITE: WriteDSValue(in, out); break;
    case DEBUG_CMD_SURFACES: SendSurfaces(in, out); break;
    // An unknown command is only logged and adds nothing to the reply; the request doesn't count
    // as malformed because of it.
    default:
        Console_Debug()->Output("Debug_ReadCommand: unknown command %d\n", static_cast<int>(command));
        break;
    }
    return in.Ok();
}

// Decides which commands are answered through ReplyToCommand. It must name the cases of
// ReadCommand plus the batch: a query added only to ReadCommand would work inside a batch, but
// sent alone it would be reported as unknown.
bool IsQuery(uint32_t command)
{
    switch (command) {
    case DEBUG_CMD_PROFILE:
    case DEBUG_CMD_INSTANCES:
    case DEBUG_CMD_OBJECTS:
    case DEBUG_CMD_WATCHES:
    case DEBUG_CMD_STATUS:
    case DEBUG_CMD_ARRAYS:
    case DEBUG_CMD_DS:
    case DEBUG_CMD_BUFFERS:
    case DEBUG_CMD_DS_WRITE:
    case DEBUG_CMD_SURFACES:
    case DEBUG_CMD_BATCH:
        return true;
    default:
        return false;
    }
}

bool ReplyToCommand(uint32_t command, kqSocket* client, IBuffer* out, DebugRequest& in)
{
    // The same buffer serves each reply, so writing starts over at its beginning.
    out->Seek(0, 0);
    Debug_WriteU32(out, kDebugMagic);
    // Holds the place of the length at byte 4; the value isn't known until the answer has been
    // written.
    Debug_WriteU32(out, 0);
    Debug_WriteU32(out, command);
    // A batch is a count followed by commands with their requests, each answered behind its own
    // command word. Batches don't nest: ReadCommand has no case for one and treats it as unknown.
    if (command == DEBUG_CMD_BATCH) {
        const uint32_t n = in.Count(4);
        Debug_WriteU32(out, n);
        for (uint32_t i = 0; i < n && in.Ok(); ++i) {
            const uint32_t sub = in.U32();
            if (!in.Ok()) break;
            Debug_WriteU32(out, sub);
            ReadCommand(sub, in, out);
        }
    } else {
        ReadCommand(command, in, out);
    }
    // A malformed request sends nothing and applies nothing more.
    if (!in.Ok()) return false;
    // The length covers the 12 header bytes as well as the answer, and only this many bytes are
    // sent, so leftovers of a longer earlier reply stay behind.
    const int32_t length = Debug_BufferPosition(out);
    Debug_PatchU32(out, 4, static_cast<uint32_t>(length));
    Debug_SendPacket(client, Debug_BufferBytes(out), length);
    return true;
}

void SendSelectedInstance(kqSocket* client, IBuffer* out)
{
    out->Seek(0, 0);
    Debug_WriteU32(out, kDebugMagic);
    // This reply is always four words, so its length of 16 is written directly instead of being
    // patched.
    Debug_WriteU32(out, 16);
    Debug_WriteU32(out, DEBUG_CMD_SELECTED);
    Debug_WriteS32(out, Debug_State().selectedInstance);
    Debug_SendPacket(client, Debug_BufferBytes(out), 16);
}

bool SetBreakpoints(DebugRequest& in)
{
    const uint32_t n = in.Count(12);
    std::vector<std::pair<uint32_t, bool>> changes;
    for (uint32_t i = 0; i < n; ++i) {
        // Addresses travel as 64 bits, while the code space works with 32, so the upper half is
        // dropped. The address is read before the pair is built, to fix the order of the two
        // reads.
        const auto address = static_cast<uint32_t>(in.U64());
        changes.emplace_back(address, in.U32() != 0);
    }
    // No breakpoint is touched until the whole list has been read, so a packet that is cut short
    // changes none of them.
    if (!in.Ok()) return false;
    // The result is not looked at: an address that belongs to no code is passed over and the rest
    // still apply.
    for (const auto& [address, set] : changes) Debug_SetBreakpointAt(address, set);
    return true;
}

}  // namespace

// ---- the packet ----------------------------------------------------------------------

bool ProcessDebugPacket(kqSocket* client, IBuffer* reply, const uint8_t* bytes, int32_t size)
{
    if (!reply) return false;
    DebugRequest in(bytes, size);
    // Three words precede the command and are not used here, but each has to be read to get past
    // it.
    in.U32();
    in.U32();
    in.U32();
    const uint32_t command = in.U32();
    if (!in.Ok()) return false;
    if (IsQuery(command)) return ReplyToCommand(command, client, reply, in);
    switch (command) {
    case DEBUG_CMD_GAME_STRUCTURE:
        // The code space is passed along because the addresses in later status replies and
        // breakpoint requests are resolved through it.
        Debug_SendGameStructure(client, reply, &g_codeSpace);
        return true;
    case DEBUG_CMD_PAUSE:
        Debug_SetPaused(true);
        return true;
    case DEBUG_CMD_RESUME:
        Debug_SetPaused(false);
        return true;
    case DEBUG_CMD_STEP: {
        const uint32_t kind = in.U32();
        if (!in.Ok()) return false;
        Debug_SetStepMode(static_cast<int32_t>(kind));
        return true;
    }
    case DEBUG_CMD_BREAKPOINTS:
        return SetBreakpoints(in);
    case DEBUG_CMD_RESTART:
        // Only records the wish to restart; the room change itself doesn't happen inside this
        // call.
        RoomChangeRequest = ROOM_CHANGE_RESTART;
        return true;
    case DEBUG_CMD_SELECTED:
        SendSelectedInstance(client, reply);
        return true;
    default:
        Console_Release()->Output("ProcessDebugPacket called with unknown command %d\n", static_cast<int>(command));
        // False is kept for a missing reply buffer or a malformed request, so an unknown command
        // is logged and still counts as handled.
        return true;
    }
}

// After this, handles and code addresses given out earlier no longer resolve, so a new connection
// has to ask for the game structure and the values again.
void Debug_ResetConnectionTables()
{
    g_references.Clear();
    delete g_watchInstance;
    g_watchInstance = nullptr;
    g_codeSpace = DebugCodeSpace();
}

void Debug_SetStepMode(int32_t kind)
{
    // The game runs on; the line the step starts from is set after the
    // resume, which forgets the last stop's.
    Debug_SetPaused(false);
    // The step is described by where it starts: source line, code source and call depth.
    DebugStepState& step = Debug_StepState();
    if (VM_FRAME* frame = VM_CurrentFrame()) {
        // A frame that has no current instruction yet counts as being at its beginning.
        const int32_t pc = frame->current ? VM_FramePc(frame) : 0;
        step.line = Debug_SourceLineOf(VM_LineTableFind(frame->LineTable(), pc), frame->Source(), nullptr);
        step.source = frame->Source();
        step.depth = frame->depth;
    } else {
        // With no code running there is no starting line, so -1, null and depth 0 describe the
        // start.
        step.line = -1;
        step.source = nullptr;
        step.depth = 0;
    }
    // Set last, once the starting point is in place on either path.
    step.kind = kind;
}

bool Debug_SetBreakpointAt(uint32_t address, bool set)
{
    const CCode* code = nullptr;
    int32_t offset = 0;
    // Fails for an address outside the known code units; the code's own index and offset then
    // stand in for the address below.
    if (!g_codeSpace.Locate(address, &code, &offset) || !code) return false;
    // Inserting can fail and passes its result on, while removing reports true whether or not a
    // breakpoint was there.
    if (set) return Debug_InsertBreakpoint(code->index, offset);
    VM_RemoveBreakpoint(code->index, offset);
    return true;
}

uint32_t Debug_CodeBase(int32_t codeIndex)
{
    // A walk along the list of all code units, so the cost grows with their number. The result is
    // 0 when no unit has the index.
    for (const CCode* unit = g_CodeUnits; unit; unit = unit->next)
        if (unit->index == codeIndex) return g_codeSpace.BaseOf(unit);
    return 0;
}

// Writes the size and the page's count, and returns how many entries the caller must write after
// them. With 120 entries, start 100 gives 20, start 0 gives 50, and start -1 gives 0 because the
// whole is over a page; with 30 entries, start -1 gives all 30. A negative start is changed to 0
// for the caller, who adds it to each index.
int32_t Debug_WriteCountHeader(IBuffer* buffer, int32_t size, int32_t* start)
{
    int32_t count = 0;
    if (*start < 0) {
        *start = 0;
        count = size <= kPageSize ? size : 0;
    } else {
        count = std::min(size - *start, kPageSize);
    }
    Debug_WriteU32(buffer, static_cast<uint32_t>(size));
    Debug_WriteU32(buffer, static_cast<uint32_t>(count));
    return std::max(0, count);
}

uint32_t Debug_MemoryInUse(const IBuffer* reply)
{
    const struct mallinfo2 info = mallinfo2();
    // Capped well below the 64-bit limit before the conversion to a signed type, which the
    // subtractions below need because they may go under zero.
    int64_t used = static_cast<int64_t>(std::min<size_t>(info.uordblks, INT64_MAX / 2));
    // What the debug link itself uses is taken off. With 10000000 bytes in use, a reply buffer of
    // 1000000 and output waiting, 8901696 is reported.
    used -= kServerReceive;
    used -= reply ? reply->m_size : 0;
    used -= Debug_OutputLength() > 0 ? kOutputBlock : 0;
    // A small heap can drop below zero after the deductions and is reported as 0; anything too
    // large for the field is reported as its maximum.
    return static_cast<uint32_t>(std::clamp<int64_t>(used, 0, UINT32_MAX));
}

// Writes a fixed run of fields with no names or tags, so their order and width are the format: one
// field moved, added or dropped shifts everything the debugger reads after it.
void Debug_WriteInstance(IBuffer* out, CInstance* instance)
{
    // The box may lag behind the instance's position, so it is brought up to date before the bbox
    // fields below are sent.
    if (Collision_BoxStale(instance)) Compute_BoundingBox(instance, true);
    auto f = [&](float v) { Debug_WriteF32(out, v); };
    // Keeps the low 32 bits, so an index of -1 goes out as 0xFFFFFFFF.
    auto u = [&](int64_t v) { Debug_WriteU32(out, static_cast<uint32_t>(v)); };
    u(instance->id);
    u(instance->object_index);
    f(instance->x);
    f(instance->y);
    f(instance->direction);
    f(instance->friction);
    f(instance->gravity);
    f(instance->gravity_direction);
    f(instance->hspeed);
    f(instance->vspeed);
    f(instance->speed);
    f(instance->xprevious);
    f(instance->yprevious);
    u(instance->sprite_index);
    f(instance->image_alpha);
    f(instance->image_angle);
    u(instance->image_blend);
    f(instance->image_index);
    u(instance->GetImageNumber());
    f(instance->image_speed);
    f(instance->image_xscale);
    f(instance->image_yscale);
    // One word per element of the alarm array; changing the array's size would move the fields
    // that follow.
    for (int32_t alarm : instance->alarm) u(alarm);
    u(instance->path_index);
    f(instance->path_position);
    f(instance->path_positionprevious);
    u(instance->path_endaction);
    f(instance->path_scale);
    f(instance->path_speed);
    f(instance->path_orientation);
    f(instance->xstart);
    f(instance->ystart);
    u(B(instance->persistent));
    f(instance->depth);
    u(B(instance->visible));
    u(instance->mask_index);
    u(B(instance->solid));
    u(instance->bbox_top);
    u(instance->bbox_bottom);
    u(instance->bbox_left);
    u(instance->bbox_right);
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    // Size and origin are sent as scaled, sign included: a sprite 32 wide at image_xscale -2 gives
    // -64. Without a sprite all four are 0.
    f(sprite ? static_cast<float>(sprite->GetWidth()) * instance->image_xscale : 0.0f);
    f(sprite ? static_cast<float>(sprite->GetHeight()) * instance->image_yscale : 0.0f);
    f(sprite ? static_cast<float>(sprite->GetXOrigin()) * instance->image_xscale : 0.0f);
    f(sprite ? static_cast<float>(sprite->GetYOrigin()) * instance->image_yscale : 0.0f);
    // Fields 57 to 74: what the physics variables of these names read, all
    // 0 without a body; u marks the flags and kinds, the rest are f32.
    static const struct {
        const char* name;
        // True sends the value as a u32 of 0 or 1, false as an f32.
        bool whole;
    } kPhysics[] = {
        {"phy_active", true},      {"phy_fixed_rotation", true}, {"phy_angular_velocity", false},
        {"phy_linear_velocity_x", false}, {"phy_linear_velocity_y", false}, {"phy_speed_x", false},
        {"phy_speed_y", false},    {"phy_position_x", false},    {"phy_position_y", false},
        {"phy_rotation", false},   {"phy_bullet", true},         {"phy_com_x", false},
        {"phy_com_y", false},      {"phy_dynamic", true},        {"phy_kinematic", true},
        {"phy_inertia", false},    {"phy_mass", false},          {"phy_sleeping", true},
    };
    for (const auto& field : kPhysics) {
        double value = 0.0;
        if (instance->physicsObject) {
            // The value is read through the built-in variable's own getter, so the debugger sees
            // what game code would read. A name without an entry or a getter leaves the field at
            // 0.
            const BUILTIN_VARIABLE* variable = BuiltinVar_Get(BuiltinVar_Find(field.name));
            RValue read = RValue_Real(0.0);
            if (variable && variable->getter && variable->getter(instance, 0, &read) && read.Kind() == VALUE_REAL)
                value = read.val;
            else if (read.Kind() == VALUE_BOOL)
                value = read.val;
            RValue::Free(&read);
        }
        if (field.whole) u(value != 0.0 ? 1 : 0);
        else f(static_cast<float>(value));
    }
    u(instance->timeline_index);
    u(B(instance->timeline_running));
    f(instance->timeline_speed);
    f(instance->timeline_position);
    u(B(instance->timeline_loop));
    // The instance's own variables come last, because their number varies while the fields before
    // them have fixed places.
    WriteVariables(out, instance, 100000, INT32_MAX - 100000);
}
