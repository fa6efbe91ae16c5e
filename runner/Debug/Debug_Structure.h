// The debugger's game-structure packet (command 2): the game's code units,
// objects, scripts, names, room and instance creation code and time lines,
// with code addresses in the link's code space (Debug_Wire.h). The packet is
// built whole in the client's reply buffer and handed to Debug_SendPacket,
// which queues what one send does not take.
#pragma once

class DebugCodeSpace;
class IBuffer;
class kqSocket;

constexpr unsigned kDebugTagVersion = 0x5645525F;    // "VER_"
constexpr unsigned kDebugTagCode = 0x434F4445;       // "CODE"
constexpr unsigned kDebugTagObjects = 0x4F424A5F;    // "OBJ_"
constexpr unsigned kDebugTagScripts = 0x53435254;    // "SCRT"
constexpr unsigned kDebugTagNames = 0x46554E43;      // "FUNC"
constexpr unsigned kDebugTagRoomCode = 0x43434F44;   // "CCOD"
constexpr unsigned kDebugTagTimeLines = 0x544D4C4E;  // "TMLN"

void Debug_SendGameStructure(kqSocket* client, IBuffer* buffer, DebugCodeSpace* codeSpace);
