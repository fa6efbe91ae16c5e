/*
 * Builds one reply that describes the loaded game to the debugger and sends it in a single call.
 * Debug_SendGameStructure writes a header, then has the chunk writers append to the same buffer in
 * a fixed order, and fills in the total length last. Chunks carry a tag and counts but no byte
 * length, so a reader has to take every field in sequence, and a count that disagrees with its
 * entries would throw off all that follows. Bytecode goes out only in the code chunk; the later
 * chunks point at it by unit index and by addresses from the shared DebugCodeSpace, which is
 * refreshed beforehand.
 */
#include "Debug/Debug_Structure.h"

#include <algorithm>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Game.h"
#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_Wire.h"
#include "Object/Object_Def.h"
#include "Room/Room_Def.h"
#include "Room/Room_Run.h"
#include "Script/Script_Main.h"
#include "TimeLine/TimeLine_Main.h"
#include "Variable/Variable_Builtin.h"

namespace {

// The count comes from g_CodeUnitCount but the entries come from walking the linked list, so the
// two must agree for the packet to stay readable.
void WriteCodeChunk(IBuffer* out)
{
    Debug_WriteU32(out, kDebugTagCode);
    Debug_WriteU32(out, static_cast<uint32_t>(g_CodeUnitCount));
    for (const CCode* unit = g_CodeUnits; unit; unit = unit->next) {
        Debug_WriteU32(out, static_cast<uint32_t>(unit->index));
        Debug_WriteString(out, unit->name);
        // A unit compiled ahead of time has no bytecode: an empty blob.
        const bool bytecode = unit->code && unit->code->words && unit->code->size > 0;
        Debug_WriteBlob(out, bytecode ? unit->code->words : nullptr,
                        bytecode ? static_cast<uint32_t>(unit->code->size) : 0);
    }
}

// The address of a code unit's bytecode in the code space.
void WriteAddress(IBuffer* out, DebugCodeSpace* space, const CCode* code)
{
    // A null unit is written as address 0 without asking the code space, so callers may pass null
    // and the field keeps its place.
    Debug_WriteU64(out, DebugCodeSpace::Wire(code ? space->BaseOf(code) : 0));
}

// Null table entries are skipped, so the number of objects is known only after the walk: a zero is
// written first and patched at the end. Without an object table the chunk is just its tag and a
// count of 0.
void WriteObjectsChunk(IBuffer* out, DebugCodeSpace* space)
{
    Debug_WriteU32(out, kDebugTagObjects);
    const int32_t countAt = Debug_BufferPosition(out);
    Debug_WriteU32(out, 0);
    uint32_t count = 0;
    if (g_ObjectTable) {
        g_ObjectTable->ForEach([&](int32_t, CObject* object) {
            if (!object) return;
            ++count;
            Debug_WriteU32(out, static_cast<uint32_t>(object->index));
            // One bit per property: a solid, persistent but invisible object gives 1 + 4 = 5.
            Debug_WriteU32(out, (object->IsSolid() ? 1u : 0u) | (object->IsVisible() ? 2u : 0u) |
                                    (object->IsPersistent() ? 4u : 0u));
            Debug_WriteU32(out, static_cast<uint32_t>(object->spriteIndex));
            Debug_WriteU32(out, static_cast<uint32_t>(object->maskIndex));
            Debug_WriteU32(out, static_cast<uint32_t>(object->depth));
            Debug_WriteU32(out, static_cast<uint32_t>(object->parentIndex));
            Debug_WriteString(out, object->name);
            // Each event type gets a handler count, even when it is 0. The type number itself is
            // not written, so the reader knows it only by position.
            for (int type = 0; type < EVENT_TYPE_COUNT; ++type) {
                const CEventRow& row = object->events[type];
                const int32_t rowAt = Debug_BufferPosition(out);
                Debug_WriteU32(out, 0);
                uint32_t handlers = 0;
                for (int32_t sub = 0; sub < row.count; ++sub) {
                    const CEvent* event = row.events ? row.events[sub] : nullptr;
                    // Slots without code are left out, which is why each entry carries its own sub
                    // number: a row of three with code in slots 0 and 2 gives a count of 2 and
                    // entries 0 and 2.
                    if (!event || !event->code) continue;
                    ++handlers;
                    Debug_WriteU32(out, static_cast<uint32_t>(sub));
                    Debug_WriteU32(out, static_cast<uint32_t>(event->code->index));
                    WriteAddress(out, space, event->code);
                    Debug_WriteString(out, event->code->name);
                }
                // Patching must leave the write position at the end of the data, as the next row
                // is appended straight after.
                Debug_PatchU32(out, rowAt, handlers);
            }
        });
    }
    Debug_PatchU32(out, countAt, count);
}

void WriteScriptsChunk(IBuffer* out, DebugCodeSpace* space)
{
    Debug_WriteU32(out, kDebugTagScripts);
    const int32_t n = Script_Count();
    // Clamped because a negative count cast to unsigned would announce billions of entries while
    // the loop writes none.
    Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, n)));
    for (int32_t i = 0; i < n; ++i) {
        const CScript* script = Script_Get(i);
        // A null script still gets an entry, with index -1 and a null name, so that an entry's
        // position remains the script's index.
        const int32_t codeIndex = script ? script->codeIndex : -1;
        Debug_WriteS32(out, codeIndex);
        // A script without code carries no address.
        if (codeIndex >= 0) WriteAddress(out, space, script->code);
        Debug_WriteString(out, script ? script->name : nullptr);
    }
}

void WriteNamesChunk(IBuffer* out)
{
    Debug_WriteU32(out, kDebugTagNames);
    Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, g_BuiltinCount)));
    for (int i = 0; i < g_BuiltinCount; ++i) {
        // A missing record still takes a slot, keeping positions equal to function indices. The
        // built-in variables below differ: unnamed ones are dropped, so they are counted in a pass
        // of their own first.
        const BUILTIN_FUNCTION* record = Builtin_Record(i);
        Debug_WriteString(out, record ? record->name : nullptr);
    }
    uint32_t named = 0;
    for (int i = 0; i < g_BuiltinVariableCount; ++i) named += g_BuiltinVariables[i].name ? 1 : 0;
    Debug_WriteU32(out, named);
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
        if (g_BuiltinVariables[i].name) Debug_WriteString(out, g_BuiltinVariables[i].name);
    for (const auto* table : {&g_GlobalVariableNames, &g_InstanceVariableNames}) {
        // Variable ids are split by range: globals from 0, instance variables from 100000, so the
        // instance name at 5 goes out as 100005. The ranges stay apart only while the global table
        // holds at most 100000 names.
        const int32_t base = table == &g_GlobalVariableNames ? 0 : 100000;
        const int32_t length = table->items ? std::max(0, table->length) : 0;
        Debug_WriteU32(out, static_cast<uint32_t>(length));
        for (int32_t i = 0; i < length; ++i) {
            Debug_WriteS32(out, base + i);
            Debug_WriteString(out, table->items[i]);
        }
    }
    const int32_t locals = g_CodeLocals ? std::max(0, g_CodeLocalsCount) : 0;
    Debug_WriteU32(out, static_cast<uint32_t>(locals));
    for (int32_t i = 0; i < locals; ++i) {
        const CODE_LOCALS& unit = g_CodeLocals[i];
        const int32_t count = unit.names ? std::max(0, unit.count) : 0;
        Debug_WriteString(out, unit.codeName);
        Debug_WriteU32(out, static_cast<uint32_t>(count));
        for (int32_t j = 0; j < count; ++j) {
            // Numbering restarts at 200000 for each code unit, so a local's id means something
            // only together with its unit's name.
            Debug_WriteS32(out, 200000 + j);
            Debug_WriteString(out, unit.names[j]);
        }
    }
    // The string table's address is none: no address leaves the process.
    Debug_WriteU64(out, 0);
    const uint32_t strings = STRG_Count();
    Debug_WriteU32(out, strings);
    for (uint32_t i = 0; i < strings; ++i) Debug_WriteString(out, STRG_Get(i));
}

void WriteRoomCodeChunk(IBuffer* out, DebugCodeSpace* space)
{
    Debug_WriteU32(out, kDebugTagRoomCode);
    const int32_t n = Room_Count();
    Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, n)));
    // The debug information lists the instance creation code texts in this
    // order: rooms by index, their placed instances with code in order.
    uint32_t instanceText = 0;
    for (int32_t i = 0; i < n; ++i) {
        const CRoom* room = Room_FindByIndex(i);
        Debug_WriteString(out, Room_GetName(i));
        if (room && room->creationCode) {
            Debug_WriteU32(out, static_cast<uint32_t>(room->creationCode->index));
            WriteAddress(out, space, room->creationCode);
        } else {
            // Without creation code the index is all ones and no address follows, so the reader
            // must test the index before expecting one.
            Debug_WriteU32(out, 0xFFFFFFFFu);
        }
        // The placed instances with creation code (its field holds a place on
        // the code list once loaded).
        const int32_t countAt = Debug_BufferPosition(out);
        Debug_WriteU32(out, 0);
        uint32_t entries = 0;
        const RoomRecordBlock* block = room ? room->instanceBlock : nullptr;
        for (int32_t k = 0; block && k < block->count; ++k) {
            const uint8_t* record = block->records[k];
            int32_t id = -1;
            int32_t place = -1;
            // The fields are copied out of raw record bytes, which avoids relying on their
            // alignment.
            memcpy(&id, record + RoomInstanceRecord::kId, 4);
            memcpy(&place, record + RoomInstanceRecord::kCreationCode, 4);
            const CCode* unit = id >= 0 && place >= 0 ? Code_Get(place) : nullptr;
            if (!unit || unit->index == -1) continue;
            Debug_WriteU32(out, static_cast<uint32_t>(unit->index));
            WriteAddress(out, space, unit);
            // The text counter runs on across rooms and moves only for entries written: if the
            // first room writes two, they take texts 0 and 1 and the next room starts at 2.
            // Changing the skip test above would shift every later text.
            Debug_WriteString(out, DebugInfo_InstanceText(instanceText++));
            Debug_WriteU32(out, static_cast<uint32_t>(id));
            ++entries;
        }
        Debug_PatchU32(out, countAt, entries);
    }
}

void WriteTimeLinesChunk(IBuffer* out, DebugCodeSpace* space)
{
    Debug_WriteU32(out, kDebugTagTimeLines);
    const int32_t n = TimeLine_Count();
    Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, n)));
    for (int32_t i = 0; i < n; ++i) {
        Debug_WriteString(out, TimeLine_GetName(i));
        const CTimeLine* line = TimeLine_Get(i);
        const int32_t moments = line ? std::max(0, line->GetCount()) : 0;
        Debug_WriteU32(out, static_cast<uint32_t>(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const CEvent* event = line->GetMomentAction(m).event;
            const CCode* code = event ? event->code : nullptr;
            Debug_WriteU32(out, static_cast<uint32_t>(line->GetMomentTime(m)));
            // A moment without code sends -1 as all ones and, unlike a room, still an address of
            // 0, so every moment has the same three fields.
            Debug_WriteU32(out, static_cast<uint32_t>(code ? code->index : -1));
            WriteAddress(out, space, code);
        }
    }
}

}  // namespace

void Debug_SendGameStructure(kqSocket* client, IBuffer* out, DebugCodeSpace* codeSpace)
{
    // Must come before the chunks, which look up addresses but never refresh the code space
    // themselves.
    codeSpace->Refresh();
    out->Seek(0, 0);
    Debug_WriteU32(out, kDebugMagic);
    // Placeholder for the packet length, at offset 4 just after the magic.
    Debug_WriteU32(out, 0);
    Debug_WriteU32(out, 2);
    Debug_WriteU32(out, kDebugTagVersion);
    Debug_WriteU32(out, 4);
    Debug_WriteU32(out, static_cast<uint32_t>(kOSTypeForGames));
    WriteCodeChunk(out);
    WriteObjectsChunk(out, codeSpace);
    WriteScriptsChunk(out, codeSpace);
    WriteNamesChunk(out);
    WriteRoomCodeChunk(out, codeSpace);
    WriteTimeLinesChunk(out, codeSpace);
    // The write position, not the buffer's size, gives the length, so bytes left from a longer
    // earlier use are not sent. It counts from offset 0 and thus includes the header.
    const int32_t length = Debug_BufferPosition(out);
    Debug_PatchU32(out, 4, static_cast<uint32_t>(length));
    Console_Debug()->Output("Debug_SendGameStructure: packet size %d\n", static_cast<int>(length));
    Debug_SendPacket(client, Debug_BufferBytes(out), length);
}
