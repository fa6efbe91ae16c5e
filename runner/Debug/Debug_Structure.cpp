#include "Debug/Debug_Structure.h"

#include <algorithm>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_Wire.h"
#include "Object/Object_Def.h"
#include "Room/Room_Def.h"
#include "Room/Room_Run.h"
#include "Script/Script_Main.h"
#include "TimeLine/TimeLine_Main.h"
#include "Variable/Variable_Builtin.h"

namespace {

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
    Debug_WriteU64(out, DebugCodeSpace::Wire(code ? space->BaseOf(code) : 0));
}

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
            Debug_WriteU32(out, (object->IsSolid() ? 1u : 0u) | (object->IsVisible() ? 2u : 0u) |
                                    (object->IsPersistent() ? 4u : 0u));
            Debug_WriteU32(out, static_cast<uint32_t>(object->spriteIndex));
            Debug_WriteU32(out, static_cast<uint32_t>(object->maskIndex));
            Debug_WriteU32(out, static_cast<uint32_t>(object->depth));
            Debug_WriteU32(out, static_cast<uint32_t>(object->parentIndex));
            Debug_WriteString(out, object->name);
            for (int type = 0; type < EVENT_TYPE_COUNT; ++type) {
                const CEventRow& row = object->events[type];
                const int32_t rowAt = Debug_BufferPosition(out);
                Debug_WriteU32(out, 0);
                uint32_t handlers = 0;
                for (int32_t sub = 0; sub < row.count; ++sub) {
                    const CEvent* event = row.events ? row.events[sub] : nullptr;
                    if (!event || !event->code) continue;
                    ++handlers;
                    Debug_WriteU32(out, static_cast<uint32_t>(sub));
                    Debug_WriteU32(out, static_cast<uint32_t>(event->code->index));
                    WriteAddress(out, space, event->code);
                    Debug_WriteString(out, event->code->name);
                }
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
    Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, n)));
    for (int32_t i = 0; i < n; ++i) {
        const CScript* script = Script_Get(i);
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
        const BUILTIN_FUNCTION* record = Builtin_Record(i);
        Debug_WriteString(out, record ? record->name : nullptr);
    }
    uint32_t named = 0;
    for (int i = 0; i < g_BuiltinVariableCount; ++i) named += g_BuiltinVariables[i].name ? 1 : 0;
    Debug_WriteU32(out, named);
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
        if (g_BuiltinVariables[i].name) Debug_WriteString(out, g_BuiltinVariables[i].name);
    // The global, instance and local name tables and the string table are
    // not sent yet: empty lists, and no string table.
    Debug_WriteU32(out, 0);
    Debug_WriteU32(out, 0);
    Debug_WriteU32(out, 0);
    Debug_WriteU64(out, 0);
    Debug_WriteU32(out, 0);
}

void WriteRoomCodeChunk(IBuffer* out, DebugCodeSpace* space)
{
    Debug_WriteU32(out, kDebugTagRoomCode);
    const int32_t n = Room_Count();
    Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, n)));
    for (int32_t i = 0; i < n; ++i) {
        const CRoom* room = Room_FindByIndex(i);
        Debug_WriteString(out, Room_GetName(i));
        if (room && room->creationCode) {
            Debug_WriteU32(out, static_cast<uint32_t>(room->creationCode->index));
            WriteAddress(out, space, room->creationCode);
        } else {
            Debug_WriteU32(out, 0xFFFFFFFFu);
        }
        // The placed instances' creation code is not listed yet.
        Debug_WriteU32(out, 0);
    }
}

void WriteTimeLinesChunk(IBuffer* out)
{
    Debug_WriteU32(out, kDebugTagTimeLines);
    const int32_t n = TimeLine_Count();
    Debug_WriteU32(out, static_cast<uint32_t>(std::max(0, n)));
    for (int32_t i = 0; i < n; ++i) {
        Debug_WriteString(out, TimeLine_GetName(i));
        // The moments are not listed yet.
        Debug_WriteU32(out, 0);
    }
}

}  // namespace

void Debug_SendGameStructure(kqSocket* client, IBuffer* out, DebugCodeSpace* codeSpace)
{
    codeSpace->Refresh();
    out->Seek(0, 0);
    Debug_WriteU32(out, kDebugMagic);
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
    WriteTimeLinesChunk(out);
    const int32_t length = Debug_BufferPosition(out);
    Debug_PatchU32(out, 4, static_cast<uint32_t>(length));
    Console_Debug()->Output("Debug_SendGameStructure: packet size %d\n", static_cast<int>(length));
    Debug_SendPacket(client, Debug_BufferBytes(out), length);
}
