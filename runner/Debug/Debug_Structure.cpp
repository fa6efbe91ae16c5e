#include "Debug/Debug_Structure.h"

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_Wire.h"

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
    const int32_t length = Debug_BufferPosition(out);
    Debug_PatchU32(out, 4, static_cast<uint32_t>(length));
    Console_Debug()->Output("Debug_SendGameStructure: packet size %d\n", static_cast<int>(length));
    Debug_SendPacket(client, Debug_BufferBytes(out), length);
}
